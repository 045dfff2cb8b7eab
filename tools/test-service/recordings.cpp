/*
 * Takes in class recordings as numbered parts and serves each finished one as a single video. A
 * client announces a recording, receives links, puts the parts to them in any order and then asks
 * for completion, which succeeds only when every part has its exact length; from then on the video
 * link works. Descriptions live in one RecordingsStore shared by the routes, the bytes in one file
 * per recording. The store has its own mutex, separate from the service's lock, and the handlers
 * here finish with the service's lock before taking it. The same store is saved and restored
 * across restarts and read by other areas through class_recordings.
 */
#include "recordings.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "kit/crypto.h"
#include "kit/files.h"
#include "file_folder.h"
#include "kit/json.h"
#include "server.h"

namespace quro_test_service {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// 8 MiB: the part size of live recordings, and of finished ones until a test sets another.
constexpr std::uint64_t kLivePartBytes = 8'388'608;
constexpr std::uint64_t kMaxPartBytes = 64ull * 1024 * 1024;
// Captures the tenant as group 1 and the session as group 2. Routes that append a recording id to
// this pattern find it in group 3, while the storage routes have it in group 1.
constexpr const char* kRecordings = "/v1/tenants/([0-9a-fA-F-]{36})/sessions/([^/]+)/recordings";
// The rules of kStorageRules, plus the mark that storing a part changes the kept recordings.
constexpr RouteRules kRecordingStorage{.faults = kStorageRules.faults,
                                       .access = kStorageRules.access,
                                       .body_limit = kStorageRules.body_limit,
                                       .body = kStorageRules.body,
                                       .changes = Kept::Recordings};

}  // namespace

// The stored records sit in a named namespace: the store that holds them is
// shared with other areas, so it cannot hold types of this file only.
namespace recordings_area {

struct StoredPart {
  std::uint64_t bytes = 0;
  std::string sha256;
};

// One recording and the parts stored so far, numbered from 1. part_bytes is 0 until an
// announcement settles it and then stays fixed, because the offset of each stored part in the file
// was computed from it.
struct Recording {
  std::string tenant;
  std::string session;
  std::optional<std::uint64_t> bytes;  // known once the finished recording is announced
  std::uint64_t part_bytes = 0;
  bool live = false;
  bool complete = false;
  // Both times are kept as whatever JSON the client sent, null when it sent none.
  ordered_json started_at;
  ordered_json ended_at;
  std::map<std::uint64_t, StoredPart> parts;

  // Rounds up: 20,000,000 bytes in parts of 8,388,608 make 3 parts. An empty recording has 0
  // parts, and so has one whose size is not known yet.
  std::uint64_t part_count() const { return bytes ? (*bytes + part_bytes - 1) / part_bytes : 0; }
  // The length a part must have in the finished recording. Of 20,000,000 bytes, part 3 starts at
  // 16,777,216 and has the remaining 3,222,784; part 4 would start past the end and has 0. Call it
  // only with a number of at least 1 and with bytes known, as both are used without a check.
  std::uint64_t part_length(std::uint64_t number) const {
    const std::uint64_t offset = (number - 1) * part_bytes;
    return offset >= *bytes ? 0 : std::min(part_bytes, *bytes - offset);
  }
  // Compares lengths, not just presence: a last part stored during a live upload at another length
  // must be stored again at the exact one. Parts numbered past the end are ignored, and an empty
  // recording is whole without any part.
  bool whole() const {
    for (std::uint64_t number = 1; number <= part_count(); ++number) {
      auto found = parts.find(number);
      if (found == parts.end() || found->second.bytes != part_length(number)) return false;
    }
    return true;
  }
};

}  // namespace recordings_area

// Everything this area remembers, shared by its routes.
struct RecordingsStore {
  // Guards all the members below, including the files in the folder.
  std::mutex mutex;
  // Given to a recording whose first announcement is a finished one; live recordings use
  // kLivePartBytes whatever a test sets here.
  std::uint64_t part_bytes = kLivePartBytes;
  std::map<std::string, recordings_area::Recording> recordings;
  // Every id here must also be a key of recordings, since readers look it up with at(), which
  // throws on a missing key.
  std::vector<std::string> order;  // ids in announcement order
  // The class sessions of each lesson, by lesson id, as a test's settings gave them.
  std::map<std::string, std::vector<std::string>> lessons;
  // One file per recording, named by its id, each part at its own offset.
  // Without --state the folder is a temporary one that goes with the
  // service (the routes hold the store, so it ends when the server that
  // copied them does).
  FileFolder files{"quro-recordings-"};
};

namespace {

using recordings_area::Recording;
using recordings_area::StoredPart;

std::optional<json> json_body(const httplib::Request& request) {
  auto body = quro_core::kit::parse_strict(request.body);
  if (!body || !body->is_object()) return std::nullopt;
  return std::move(*body);
}

// The base address must end in a slash, since the path is appended as it is. The path has to match
// the storage route that store_part answers.
ordered_json link(const std::string& base_url, const std::string& id, std::uint64_t number) {
  return ordered_json{{"number", number},
                      {"url", base_url + "storage/recordings/" + id + "/parts/" + std::to_string(number)}};
}

std::string base_url_of(Service& service) {
  return service.locked([](State& state) { return state.base_url; });
}

// Handles two kinds of announcement for the same id. A live one, made while the size is unknown,
// only settles the part size; a finished one records the size and answers with links for the parts
// not stored yet, so a client that repeats it after an interruption sends only what is missing.
Reply announce(RecordingsStore& store, const std::string& base_url, const httplib::Request& request) {
  auto body = json_body(request);
  if (!body) return message_reply(400, "请求内容必须是 JSON 对象");
  auto id = quro_core::kit::get_string(*body, "recordingId");
  if (!id || id->empty()) return message_reply(400, "缺少 recordingId");
  auto live = quro_core::kit::get_optional_bool(*body, "live");
  // Two optionals are nested here: the outer one is empty for a value that is not a boolean, the
  // inner one when the key is absent, which counts as false.
  if (!live) return message_reply(400, "live 必须是布尔值");
  std::lock_guard guard(store.mutex);
  auto [found, created] = store.recordings.try_emplace(*id);
  Recording& recording = found->second;
  if (created) {
    recording.tenant = request.matches[1];
    recording.session = request.matches[2];
    // Only a new id is appended, so announcing again keeps the recording's place and lists it
    // once.
    store.order.push_back(*id);
  } else if (recording.tenant != request.matches[1] || recording.session != request.matches[2]) {
    return message_reply(409, "录像属于另一节课");
  }
  // A missing member becomes null, so a later announcement without "startedAt" also clears the
  // earlier time.
  auto member = [&](const char* name) {
    auto value = body->find(name);
    return value == body->end() ? ordered_json(nullptr) : ordered_json(*value);
  };
  if (live->value_or(false)) {
    if (recording.part_bytes == 0) recording.part_bytes = kLivePartBytes;
    recording.live = true;
    recording.started_at = member("startedAt");
    return json_reply(200, ordered_json{{"recordingId", *id}, {"partBytes", recording.part_bytes}});
  }
  auto bytes = quro_core::kit::get_uint64(*body, "bytes");
  if (!bytes) return message_reply(400, "bytes 必须是非负整数");
  // A recording first announced live keeps its 8 MiB parts even if a test has set another size
  // meanwhile, because parts may already lie at offsets computed from that size.
  if (recording.part_bytes == 0) recording.part_bytes = store.part_bytes;
  recording.bytes = *bytes;
  recording.started_at = member("startedAt");
  recording.ended_at = member("endedAt");
  ordered_json links = ordered_json::array();
  // A complete recording needs nothing more and gets an empty list along with "ready": true.
  if (!recording.complete) {
    for (std::uint64_t number = 1; number <= recording.part_count(); ++number) {
      if (!recording.parts.contains(number)) links.push_back(link(base_url, *id, number));
    }
  }
  return json_reply(200, ordered_json{
                             {"ready", recording.complete}, {"partBytes", recording.part_bytes}, {"parts", links}});
}

// Gives links for the numbers asked for, which a live upload needs because its total is not known.
// It does not look at what is stored, so a part can be sent again; whether the number and length
// fit is decided in store_part.
Reply part_links(RecordingsStore& store, const std::string& base_url, const httplib::Request& request) {
  auto body = json_body(request);
  if (!body) return message_reply(400, "请求内容必须是 JSON 对象");
  auto numbers = quro_core::kit::get_array(*body, "numbers");
  if (!numbers) return message_reply(400, "numbers 必须是数组");
  const std::string id = request.matches[3];
  std::lock_guard guard(store.mutex);
  if (!store.recordings.contains(id)) return message_reply(404, "录像不存在");
  ordered_json links = ordered_json::array();
  for (const json& number : numbers->get()) {
    // One bad number refuses the whole request. Zero is refused because parts count from 1, and a
    // negative or fractional number is not of the unsigned kind.
    if (!number.is_number_unsigned() || number.get<std::uint64_t>() == 0) {
      return message_reply(400, "分片编号必须是正整数");
    }
    links.push_back(link(base_url, id, number.get<std::uint64_t>()));
  }
  return json_reply(200, ordered_json{{"parts", std::move(links)}});
}

Reply complete(RecordingsStore& store, const httplib::Request& request) {
  auto body = json_body(request);
  if (!body) return message_reply(400, "请求内容必须是 JSON 对象");
  auto bytes = quro_core::kit::get_uint64(*body, "bytes");
  if (!bytes) return message_reply(400, "bytes 必须是非负整数");
  const std::string id = request.matches[3];
  std::lock_guard guard(store.mutex);
  auto found = store.recordings.find(id);
  if (found == store.recordings.end()) return message_reply(404, "录像不存在");
  Recording& recording = found->second;
  // An unknown size is unequal to any number, so a recording announced only as live gets 409 here.
  // Passing this check also means that whole() has a size to work with.
  if (recording.bytes != *bytes) return message_reply(409, "录像大小不一致");
  if (!recording.whole()) return message_reply(409, "录像分片不完整");
  recording.complete = true;
  // Replaces the announced end time only when the request carries one. Completing a second time
  // with the same size gives the same answer.
  if (auto ended = body->find("endedAt"); ended != body->end()) recording.ended_at = *ended;
  return json_reply(200, ordered_json{{"recordingId", id}, {"complete", true}});
}

// Writes one part's bytes at its offset in the recording's file; the
// caller holds the store's lock, so a reset cannot remove the folder under
// it.
bool write_part(RecordingsStore& store, const std::string& id, std::uint64_t offset, std::string_view bytes) {
  auto file = store.files.path(id);
  if (!file) return false;
  // Opened without truncating, because the other parts share the file. Parts may come in any
  // order: seeking past the end and writing there leaves a gap that the earlier parts fill later.
  quro_core::kit::UniqueFd fd(
      ::open(file->c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, quro_core::kit::kPrivateFileMode));
  if (!fd.valid() || ::lseek(fd.get(), static_cast<off_t>(offset), SEEK_SET) < 0) return false;
  // On disk before the part is answered as stored, as a kept upload must be.
  return quro_core::kit::write_all(fd.get(), bytes).has_value() && ::fdatasync(fd.get()) == 0 && fd.close() == 0;
}

Reply store_part(RecordingsStore& store, const httplib::Request& request) {
  const std::string id = request.matches[1];
  std::uint64_t number = 0;
  try {
    // The route admits at most 19 digits, and the largest such number is still below the 64-bit
    // limit of about 1.8e19.
    number = std::stoull(request.matches[2]);
  } catch (...) {
    return message_reply(400, "分片编号无效");
  }
  if (number == 0) return message_reply(400, "分片编号无效");
  // Hash outside the lock: parts are megabytes.
  const std::string digest = quro_core::kit::sha256_hex(request.body);
  std::lock_guard guard(store.mutex);
  auto found = store.recordings.find(id);
  if (found == store.recordings.end()) return message_reply(404, "录像不存在");
  Recording& recording = found->second;
  const std::uint64_t size = request.body.size();
  // A part number whose offset leaves a file's range can name no bytes.
  constexpr auto kMaxOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
  // Dividing instead of multiplying keeps the check itself from overflowing, and taking off one
  // part size first makes room for the whole part, not just its start. With a 64-bit off_t and 8
  // MiB parts, the highest number accepted is 1,099,511,627,775. This must come before the offset
  // is computed below.
  if (number - 1 > (kMaxOffset - recording.part_bytes) / recording.part_bytes) {
    return message_reply(400, "分片编号无效");
  }
  // While the size is unknown, a part may have any length up to the part size. Once it is known,
  // the length must be exact, and a number past the end admits no bytes.
  if (size > recording.part_bytes || (recording.bytes && size != recording.part_length(number))) {
    return message_reply(400, "分片长度不对");
  }
  // Part 3 of a recording with 8 MiB parts goes to offset 2 * 8,388,608 = 16,777,216.
  if (!write_part(store, id, (number - 1) * recording.part_bytes, request.body)) {
    return message_reply(500, "分片无法保存");
  }
  // Recorded only after the write has succeeded, so a listed part has its bytes on disk. Sending a
  // part again replaces its entry.
  recording.parts[number] = StoredPart{size, digest};
  return json_reply(200, ordered_json::object());
}

// The whole uploaded recording, for its link; 404 until it is complete.
Reply serve(RecordingsStore& store, const std::string& id) {
  std::lock_guard guard(store.mutex);
  auto found = store.recordings.find(id);
  if (found == store.recordings.end() || !found->second.complete) return message_reply(404, "录像不存在");
  const std::uint64_t bytes = found->second.bytes.value_or(0);
  // A live upload may have written a longer last part than the finished
  // recording has: the recording is the file's first `bytes`.
  std::string body(bytes, '\0');
  // An empty recording may have no file at all, as no part was needed for it, so nothing is
  // opened.
  if (bytes > 0) {
    auto file = store.files.path(id);
    if (!file) return message_reply(500, "录像无法读取");
    quro_core::kit::UniqueFd fd(::open(file->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid()) return message_reply(500, "录像无法读取");
    // One read may return fewer bytes than asked for, so it goes on from where the last one
    // stopped. An interrupted call is repeated, while a file that ends too early gives 500 rather
    // than a video padded with zeros.
    for (std::uint64_t done = 0; done < bytes;) {
      const ssize_t got = ::pread(fd.get(), body.data() + done, bytes - done, static_cast<off_t>(done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return message_reply(500, "录像无法读取");
      done += static_cast<std::uint64_t>(got);
    }
  }
  return Reply{.status = 200, .content_type = "video/mp4", .body = std::move(body), .headers = {}};
}

// Checks the whole body before it takes the lock, so a refused request changes nothing. A new part
// size does not reach recordings whose size is already settled.
Reply settings(RecordingsStore& store, const httplib::Request& request) {
  if (request.body.empty()) return empty_reply(204);
  auto body = json_body(request);
  if (!body) return message_reply(400, "test control bodies are JSON objects");
  auto part_bytes = quro_core::kit::get_optional_uint64(*body, "partBytes");
  // The outer optional is empty for a value of the wrong type, the inner one when the key is
  // absent, which leaves the size as it is.
  if (!part_bytes || (*part_bytes && (**part_bytes == 0 || **part_bytes > kMaxPartBytes))) {
    return message_reply(400, "\"partBytes\" is 1 to 64 MiB");
  }
  std::map<std::string, std::vector<std::string>> lessons;
  if (auto given = body->find("lessons"); given != body->end()) {
    if (!given->is_object()) return message_reply(400, "\"lessons\" maps lesson ids to arrays of texts");
    for (const auto& [lesson, sessions] : given->items()) {
      if (!sessions.is_array()) return message_reply(400, "\"lessons\" maps lesson ids to arrays of texts");
      for (const json& session : sessions) {
        if (!session.is_string()) return message_reply(400, "\"lessons\" maps lesson ids to arrays of texts");
        lessons[lesson].push_back(session.get<std::string>());
      }
    }
  }
  std::lock_guard guard(store.mutex);
  if (*part_bytes) store.part_bytes = **part_bytes;
  // Replaces the session list of the lessons collected above; other lessons keep theirs.
  for (auto& [lesson, sessions] : lessons) store.lessons[lesson] = std::move(sessions);
  return empty_reply(204);
}

ordered_json describe(const std::string& id, const Recording& recording) {
  ordered_json parts = ordered_json::object();
  for (const auto& [number, part] : recording.parts) {
    // JSON keys are texts, but the map is walked by number and ordered_json keeps that order, so
    // "2" comes before "10".
    parts[std::to_string(number)] = ordered_json{{"bytes", part.bytes}, {"sha256", part.sha256}};
  }
  return ordered_json{{"recordingId", id},
                      {"tenantId", recording.tenant},
                      {"classSessionId", recording.session},
                      {"bytes", recording.bytes ? ordered_json(*recording.bytes) : ordered_json(nullptr)},
                      {"partBytes", recording.part_bytes},
                      {"live", recording.live},
                      {"complete", recording.complete},
                      {"startedAt", recording.started_at},
                      {"endedAt", recording.ended_at},
                      {"parts", std::move(parts)}};
}


// ---- Kept across restarts -----------------------------------------------------

std::string recording_row(const Recording& recording) {
  // Writes one recording as the text of its kept row. recording_of reads each of these names back,
  // so the two must change together.
  json parts = json::object();
  for (const auto& [number, part] : recording.parts) {
    parts[std::to_string(number)] = json{{"bytes", part.bytes}, {"sha256", part.sha256}};
  }
  // The two times are stored as JSON text inside the row, because a plain json object would sort
  // their members by name. The replace handler at the end writes a substitute for invalid UTF-8
  // instead of throwing.
  return json{{"tenant", recording.tenant},
              {"session", recording.session},
              {"bytes", recording.bytes ? json(*recording.bytes) : json(nullptr)},
              {"part_bytes", recording.part_bytes},
              {"live", recording.live},
              {"complete", recording.complete},
              {"started_at", recording.started_at.dump()},
              {"ended_at", recording.ended_at.dump()},
              {"parts", std::move(parts)}}
      .dump(-1, ' ', false, json::error_handler_t::replace);
}

// The reverse of recording_row. at() throws when a name is missing, so a row must have all the
// fields.
Recording recording_of(const std::string& text) {
  const json row = json::parse(text);
  Recording recording;
  recording.tenant = row.at("tenant").get<std::string>();
  recording.session = row.at("session").get<std::string>();
  if (!row.at("bytes").is_null()) recording.bytes = row.at("bytes").get<std::uint64_t>();
  recording.part_bytes = row.at("part_bytes").get<std::uint64_t>();
  recording.live = row.at("live").get<bool>();
  recording.complete = row.at("complete").get<bool>();
  recording.started_at = ordered_json::parse(row.at("started_at").get<std::string>());
  recording.ended_at = ordered_json::parse(row.at("ended_at").get<std::string>());
  for (const auto& [number, part] : row.at("parts").items()) {
    recording.parts[std::stoull(number)] = StoredPart{part.at("bytes").get<std::uint64_t>(), part.at("sha256").get<std::string>()};
  }
  return recording;
}

// The recordings with their parts (their bytes stay in the folder beside
// the database), in announcement order, and the test's settings.
KeptPart recordings_part(const std::shared_ptr<RecordingsStore>& store) {
  // Each callback holds the shared pointer, so the store lives as long as they do, and each takes
  // the store's mutex itself.
  return KeptPart{
      .rows = [store](Service&, KeptSnapshot& into) {
        std::lock_guard guard(store->mutex);
        KeptRows& rows = into["recordings"];
        for (const auto& [id, recording] : store->recordings) rows[id] = recording_row(recording);
        // The announcement order needs a row of its own, because the recordings map is sorted by
        // id and cannot give it back.
        into["recordings.settings"]["settings"] =
            json{{"order", store->order}, {"lessons", store->lessons}, {"part_bytes", store->part_bytes}}.dump();
      },
      .restore = [store](Service&, const KeptSnapshot& kept) {
        std::lock_guard guard(store->mutex);
        store->recordings.clear();
        for (const auto& [id, text] : kept_rows(kept, "recordings")) store->recordings[id] = recording_of(text);
        const KeptRows& settings = kept_rows(kept, "recordings.settings");
        store->order.clear();
        store->lessons.clear();
        if (auto found = settings.find("settings"); found != settings.end()) {
          const json row = json::parse(found->second);
          for (const json& id : row.at("order")) {
            // Drops ids that have no recording, so that later at() look-ups by this list cannot
            // throw.
            if (store->recordings.contains(id.get<std::string>())) store->order.push_back(id.get<std::string>());
          }
          store->lessons = row.at("lessons").get<std::map<std::string, std::vector<std::string>>>();
          store->part_bytes = row.at("part_bytes").get<std::uint64_t>();
        }
      },
      .files = [store](const std::filesystem::path& folder) {
        std::lock_guard guard(store->mutex);
        // Puts the parts' bytes in a "recordings" folder beside the rows that describe them.
        return store->files.keep_in(folder / "recordings");
      },
  };
}

}  // namespace

std::shared_ptr<RecordingsStore> add_recordings_routes(Routes& routes) {
  // Every route below captures this pointer, so they work on one store, which lives as long as the
  // routes do. It is also returned, so that other areas can read the recordings.
  auto store = std::make_shared<RecordingsStore>();
  const RouteRules api{.faults = FaultPolicy::Apply, .access = Access::Api, .changes = Kept::Recordings};
  const RouteRules control{.faults = FaultPolicy::Exempt, .access = Access::Open};

  routes.add(
      Method::Post, kRecordings,
      [store](Service& service, const httplib::Request& request) {
        return announce(*store, base_url_of(service), request);
      },
      api);
  routes.add(
      Method::Post, std::string(kRecordings) + "/([0-9a-fA-F-]{36})/parts",
      [store](Service& service, const httplib::Request& request) {
        return part_links(*store, base_url_of(service), request);
      },
      api);
  routes.add(
      Method::Post, std::string(kRecordings) + "/([0-9a-fA-F-]{36})/complete",
      [store](Service&, const httplib::Request& request) { return complete(*store, request); }, api);
  routes.add(
      Method::Get, "/v1/tenants/([0-9a-fA-F-]{36})/lessons/([^/]+)/recordings",
      [store](Service& service, const httplib::Request& request) {
        const std::string tenant = request.matches[1];
        const std::string lesson = request.matches[2];
        ordered_json list = ordered_json::array();
        std::string base_url;
        // Copies what is needed from the state and gives the service's lock back before the
        // store's mutex is taken, so the two are not held together here. Seeded recordings go
        // first in the list, their relative links completed with the base address.
        service.locked([&](State& state) {
          base_url = state.base_url;
          auto seeded = state.demo_recordings.find(lesson);
          // Leaves only the lambda: a lesson without seeded recordings still gets the uploaded
          // ones below.
          if (seeded == state.demo_recordings.end()) return;
          for (const std::string& text : seeded->second) {
            ordered_json entry = ordered_json::parse(text);
            entry["url"] = state.base_url + entry.value("url", std::string());
            list.push_back(std::move(entry));
          }
        });
        std::lock_guard guard(store->mutex);
        // An unknown lesson gets an empty session list here, so the answer is 200 without uploaded
        // recordings, not 404. As this may insert into the map, the lock is needed for more than
        // reading.
        const std::vector<std::string>& sessions = store->lessons[lesson];
        for (const std::string& id : store->order) {
          const Recording& recording = store->recordings.at(id);
          // The session must belong to the lesson and the tenant must match too, so a session id
          // that two tenants share does not mix their recordings.
          if (recording.tenant != tenant ||
              std::find(sessions.begin(), sessions.end(), recording.session) == sessions.end()) {
            continue;
          }
          // The link is given even for an unfinished recording; serve answers 404 on it until the
          // upload is complete.
          list.push_back(ordered_json{{"recordingId", id},
                                      {"classSessionId", recording.session},
                                      {"bytes", recording.bytes ? ordered_json(*recording.bytes) : ordered_json(nullptr)},
                                      {"live", recording.live},
                                      {"complete", recording.complete},
                                      {"url", base_url + "storage/recordings/" + id + ".mp4"}});
        }
        return json_reply(200, ordered_json{{"recordings", std::move(list)}});
      },
      api);
  routes.add(
      Method::Put, "/storage/recordings/([0-9a-fA-F-]{36})/parts/([0-9]{1,19})",
      [store](Service&, const httplib::Request& request) { return store_part(*store, request); }, kRecordingStorage);

  // Open access lets a player fetch the link without a token.
  routes.add(
      Method::Get, "/storage/recordings/([0-9a-fA-F-]{36})\\.mp4",
      [store](Service&, const httplib::Request& request) { return serve(*store, request.matches[1]); },
      RouteRules{.faults = FaultPolicy::Apply, .access = Access::Open});

  routes.add(
      Method::Post, "/_test/recordings/reset",
      [store](Service&, const httplib::Request&) {
        // Files and descriptions go under one lock, so no upload can write into the folder while
        // it is cleared, and no description is left without its bytes.
        std::lock_guard guard(store->mutex);
        store->part_bytes = kLivePartBytes;
        store->files.clear();
        store->recordings.clear();
        store->order.clear();
        store->lessons.clear();
        return empty_reply(204);
      },
      control);
  routes.add(
      Method::Put, "/_test/recordings/settings",
      [store](Service&, const httplib::Request& request) { return settings(*store, request); }, control);
  routes.add(
      Method::Get, "/_test/recordings",
      [store](Service&, const httplib::Request&) {
        std::lock_guard guard(store->mutex);
        ordered_json list = ordered_json::array();
        // Lists all recordings, finished or not, in announcement order.
        for (const std::string& id : store->order) list.push_back(describe(id, store->recordings.at(id)));
        return json_reply(200, ordered_json{{"recordings", std::move(list)}});
      },
      control);
  routes.keep(recordings_part(store));
  return store;
}

// Copies out a tenant's recordings in announcement order, so the caller can use the list without
// the lock. It takes the store's mutex itself and must not be called by code that already holds
// it. Unfinished ones are included with complete false, and the times are JSON text: a text keeps
// its quotes, and a missing time is the word null.
std::vector<SessionRecording> class_recordings(RecordingsStore& store, std::string_view tenant) {
  std::lock_guard guard(store.mutex);
  std::vector<SessionRecording> list;
  for (const std::string& id : store.order) {
    const Recording& recording = store.recordings.at(id);
    if (recording.tenant != tenant) continue;
    list.push_back(SessionRecording{.id = id,
                                    .session = recording.session,
                                    .started_at = recording.started_at.dump(),
                                    .ended_at = recording.ended_at.dump(),
                                    .complete = recording.complete});
  }
  return list;
}

}  // namespace quro_test_service
