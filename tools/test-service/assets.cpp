/*
 * Answers the material calls of the test service from one store of assets, uploads, preparations
 * and published snapshots, with the bytes of originals kept as files in a folder. An API call
 * first reads the service's shared state, then locks the store, takes in waiting seeds and runs
 * its handler. An upload is created, gets a ticket, receives its one part and is completed; after
 * that, reading it steps it through scripted states until "ready" gives the asset a version.
 * Control calls set the script, seed a course, describe a tenant or reset the store. The store is
 * also written out as rows and restored from them.
 */
#include "assets.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "catalog.h"
#include "classroom_records.h"
#include "file_folder.h"
#include "kit/crypto.h"
#include "kit/rfc3339.h"
#include "material_reads.h"
#include "mp4_duration.h"
#include "pdf_pages.h"
#include "request_checks.h"
#include "server.h"

namespace quro_test_service {
namespace {

using nlohmann::ordered_json;

// The tenant is capture 1 of each route built on this root, so ids that follow are captures 2 and
// 3. The handlers read request.matches by these numbers; another group in front would shift them
// all.
constexpr const char* kAssetRoot = "/asset-api/v1/tenants/([^/]+)/";
// Every material call may move the area on (seeds taken, an upload or a
// conversion advancing as it is read), and none reaches past the area.
constexpr RouteRules kAssetApi{.faults = FaultPolicy::Apply, .access = Access::Api, .changes = Kept::Assets};
// The shared storage rules with one addition: a part that arrives changes its upload, so the call
// has to be marked as changing the area's kept data.
constexpr RouteRules kAssetStorage{.faults = kStorageRules.faults,
                                   .access = kStorageRules.access,
                                   .body_limit = kStorageRules.body_limit,
                                   .body = kStorageRules.body,
                                   .changes = Kept::Assets};
constexpr RouteRules kAssetControl{.faults = FaultPolicy::Exempt, .access = Access::Open};

// One material with what its manifest needs. The record has a "currentVersionId" only once there
// is a version to show; the fields beside it describe that version. Deleting sets a flag and
// leaves the entry in the list.
struct AssetEntry {
  std::string tenant;
  std::string course;
  ordered_json record;  // served as it is; the service's own are objects
  bool deleted = false;
  std::string manifest_id;
  std::uint64_t bytes = 0;
  std::string sha256;
  // The file of the current version's original in the area's folder;
  // empty when it has none.
  std::string original_file;
  std::string rendition_id;   // its rendition in the manifest
  ordered_json content;       // a web link's "content"; null for files
  std::vector<std::string> page_ids;  // one per page of a PDF original
  // The kind of the current version when it differs from the asset's: a
  // converted presentation's version is a "web_package".
  std::string version_kind;
  // A video's playback rendition, when its length could be read.
  std::string playback_id;
  std::optional<std::uint64_t> duration_ms;
  // A seeded version still being converted: the version it gets, and how
  // many list reads still show it without one.
  std::string converting_version;
  unsigned converting_reads = 0;
};

// What actually arrived for an upload: size and digest are measured from the received body, not
// taken from what the client announced.
struct StoredUploadPart {
  std::uint64_t bytes = 0;
  std::string sha256;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string file;  // the bytes, in the area's folder
};

// How completed uploads behave. The store's script is copied into an upload when the upload is
// created, so a script set later does not change uploads that already exist. With the default
// states, the first read after completion shows "sealing" and the second "ready".
struct UploadScript {
  std::vector<std::string> states{"sealing", "ready"};
  std::optional<std::string> failure_code;
  std::optional<std::string> failure_message;
  std::optional<ordered_json> ticket_headers;
  std::optional<std::string> ticket_url;
  std::optional<ordered_json> progress;
  // Only uploads of this file name follow the script; the others go the
  // plain way, so a long check can fail one upload among many.
  std::optional<std::string> file_name;
};

// One announced file and its progress. The size and sha256 here are the client's claims;
// finish_upload compares them with the stored part.
struct UploadEntry {
  std::string id;
  std::string tenant;
  std::string asset_id;
  std::string file_name;
  // The announced size as decimal text. create_upload has checked it with parse_size, which is why
  // finish_upload can turn it into a number without a further check.
  std::string bytes;
  std::string declared_mime;
  std::string sha256;
  std::string state = "uploading";
  // Raised when a complete or abort call gets past the revision and state checks. Stepping through
  // the script leaves it alone.
  std::uint64_t revision = 1;
  std::optional<std::string> failure_code;
  std::optional<std::string> failure_message;
  std::optional<StoredUploadPart> stored;
  ordered_json complete_parts;
  UploadScript script;
  std::size_t next_state = 0;  // into script.states, once completed
  bool completed = false;
};

// The revision is held twice, as a number here and as text in the record; save_preparation moves
// both together. The time is kept beside the record because it appears in the list summary and not
// in the full record.
struct PreparationEntry {
  std::string tenant;
  std::string course;
  ordered_json record;  // served as it is
  std::uint64_t revision = 1;
  std::string updated_at;
};

// Everything the area remembers. The one mutex guards all of it, and the functions that take an
// AssetStore& expect their caller to hold it. The vectors may move their entries when they grow,
// so a pointer or reference to an entry must not be used after another one is added.
struct AssetStore {
  std::mutex mutex;
  std::vector<AssetEntry> assets;  // creation order
  std::vector<UploadEntry> uploads;
  std::vector<PreparationEntry> preparations;
  // A snapshot carries no tenant. Its tenant is found through the preparation it names, as
  // get_snapshot and the shelf's snapshot_item do.
  std::vector<ordered_json> snapshots;
  UploadScript script;
  // Kept at 1 or more by set_script.
  std::size_t page_size = 50;
  // Refreshed from the service's shared state on each API call; null when there is none, and then
  // a presentation keeps its uploaded file.
  std::shared_ptr<const std::string> converted_presentation;
  // The last "createdAt" or "updatedAt" given, so that every one is distinct.
  std::chrono::sys_time<std::chrono::milliseconds> last_time{};
  // Where the uploaded and seeded originals live: on disk, not in memory.
  FileFolder files{"quro-uploads-"};
};

// What the service's shared state says about a request: its subject's
// refusal, and the address storage links point at.
struct AssetContext {
  std::optional<Reply> refused;
  std::string base_url;
  // Already removed from the shared state, so whoever holds this context has to put them into the
  // store, or they are lost.
  std::vector<MaterialSeed> seeds;  // not yet taken into the area
  std::shared_ptr<const std::string> converted_presentation;
};

// Collects everything an API call needs from the shared state under one lock and returns it by
// value. The service's lock is released again before the caller locks the store, so the two are
// not held at once. The exchange empties the waiting seeds, so two calls at the same time cannot
// both take them.
AssetContext asset_context(Service& service, const httplib::Request& request) {
  return service.locked([&](State& state) {
    const std::string tenant = request.matches[1];
    return AssetContext{refuse_outsider(state.catalog, request_subject(state, request), tenant), state.base_url,
                        std::exchange(state.material_seeds, {}), state.converted_presentation};
  });
}

// Declared early because take_seeds dates the preparations it adds.
std::string asset_time(AssetStore& store);

// Stores `bytes` as a new file of the area; its name, or empty when it
// could not be written (said on standard error: the asset then reads as
// having no original).
std::string keep_file(AssetStore& store, std::string_view bytes) {
  // The file gets a fresh id as its name, so it cannot replace the file of an earlier version.
  std::string name = classroom_id();
  if (auto saved = store.files.save(name, bytes); !saved) {
    fmt::print(stderr, "quro-test-service: cannot store a material's file: {}\n", saved.error());
    return {};
  }
  return name;
}

// The bytes of an original; empty for none.
std::string file_bytes(AssetStore& store, const std::string& name) {
  // Web links and assets still without an upload have no file; the early return keeps them from
  // being reported as read errors.
  if (name.empty()) return {};
  auto bytes = store.files.load(name);
  if (!bytes) {
    fmt::print(stderr, "quro-test-service: cannot read a material's file: {}\n", bytes.error());
    return {};
  }
  return std::move(*bytes);
}

// Turns seeds into ordinary entries of the store, in the order they were handed over. Each text
// has to be valid JSON, since parse throws otherwise. The caller holds the store's mutex.
void take_seeds(AssetStore& store, const std::vector<MaterialSeed>& seeds) {
  for (const MaterialSeed& seed : seeds) {
    for (const std::string& text : seed.assets) {
      AssetEntry& entry = store.assets.emplace_back();
      entry.tenant = seed.tenant;
      entry.course = seed.course;
      entry.record = ordered_json::parse(text);
    }
    for (const SeedOriginal& original : seed.originals) {
      AssetEntry& entry = store.assets.emplace_back();
      entry.tenant = seed.tenant;
      entry.course = seed.course;
      entry.record = ordered_json::parse(original.record);
      entry.manifest_id = original.manifest_id;
      entry.rendition_id = original.rendition_id;
      entry.bytes = original.bytes.size();
      // A seed without bytes keeps an empty digest, an empty file name and a size of 0, so no
      // empty file is written for it.
      if (!original.bytes.empty()) {
        entry.sha256 = quro_core::kit::sha256_hex(original.bytes);
        entry.original_file = keep_file(store, original.bytes);
      }
      entry.page_ids = original.page_ids;
      entry.version_kind = original.version_kind;
      if (!original.content.empty()) entry.content = ordered_json::parse(original.content);
      // The playback id is made together with the duration, because the manifest lists a playback
      // rendition only when a duration is known.
      if (original.duration_ms) {
        entry.duration_ms = original.duration_ms;
        entry.playback_id = classroom_id();
      }
      // Hides the version of a material that is still being converted: the id moves out of the
      // record into converting_version, and list_assets puts it back after the given number of
      // reads. A record without a version has nothing to hide and is left as it is.
      if (original.converting_reads > 0 && entry.record.contains("currentVersionId")) {
        entry.converting_version = entry.record["currentVersionId"];
        entry.converting_reads = original.converting_reads;
        entry.record.erase("currentVersionId");
      }
    }
    for (const std::string& text : seed.preparations) {
      PreparationEntry& entry = store.preparations.emplace_back();
      entry.tenant = seed.tenant;
      entry.course = seed.course;
      entry.record = ordered_json::parse(text);
      entry.updated_at = asset_time(store);
    }
    for (const std::string& text : seed.snapshots) store.snapshots.push_back(ordered_json::parse(text));
  }
}

// The shared answer to an outdated "expectedRevision", used by rename, delete, complete, abort,
// save and publish.
Reply asset_conflict() {
  return json_reply(409, ordered_json{{"message", "数据已改变，请刷新后重试"}, {"code", "REVISION_CONFLICT"}});
}

// Whether the body's "expectedRevision" is the text of `revision`.
bool asset_revision_matches(const ordered_json& body, std::uint64_t revision) {
  auto found = body.find("expectedRevision");
  return found != body.end() && found->is_string() && found->get<std::string>() == std::to_string(revision);
}

// True when each key is present with a text value. An empty text passes, so names go through
// name_fault as well.
bool asset_texts(const ordered_json& body, std::initializer_list<const char*> keys) {
  return std::ranges::all_of(keys, [&](const char* key) {
    auto found = body.find(key);
    return found != body.end() && found->is_string();
  });
}

std::string asset_time(AssetStore& store) {
  // The wall clock in milliseconds, moved on past the last record's time
  // when two records are made within one millisecond, so that every record
  // is dated the day it was made and the newest is always listed first.
  auto now = std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
  // Also covers a clock that was set back. If the last time given ended in .500 and the clock says
  // .500 or earlier, the result is .501, and the next call within that millisecond gives .502.
  if (now <= store.last_time) now = store.last_time + std::chrono::milliseconds(1);
  store.last_time = now;
  return quro_core::kit::write_rfc3339_utc(now);
}

// Finds a live asset of the tenant; a deleted one and one of another tenant look the same as none.
// Seeded records may be any JSON value, so the record is checked to be an object first, and ids
// are compared as JSON so that an id that is not a text simply fails to match. The pointer holds
// until the asset list changes.
AssetEntry* find_asset(AssetStore& store, const std::string& tenant, const std::string& id) {
  for (AssetEntry& entry : store.assets) {
    if (entry.tenant == tenant && !entry.deleted && entry.record.is_object() &&
        entry.record.value("id", ordered_json()) == ordered_json(id)) {
      return &entry;
    }
  }
  return nullptr;
}

// An empty tenant matches any upload. The storage call passes one because its address has just the
// upload id; the API routes need at least one character for the tenant, so they cannot get here
// with an empty one.
UploadEntry* find_upload(AssetStore& store, const std::string& tenant, const std::string& id) {
  for (UploadEntry& upload : store.uploads) {
    if (upload.id == id && (tenant.empty() || upload.tenant == tenant)) return &upload;
  }
  return nullptr;
}

// Works like find_asset, with the same checks for seeded records of any shape, but without a
// deleted flag, as preparations have none.
PreparationEntry* find_preparation(AssetStore& store, const std::string& tenant, const std::string& id) {
  for (PreparationEntry& entry : store.preparations) {
    if (entry.tenant == tenant && entry.record.is_object() &&
        entry.record.value("id", ordered_json()) == ordered_json(id)) {
      return &entry;
    }
  }
  return nullptr;
}

// The public view of an upload. The revision is written as text, the form in which clients send it
// back as "expectedRevision", and the failure members are left out unless they are set.
ordered_json upload_json(const UploadEntry& upload) {
  ordered_json record{{"id", upload.id}, {"state", upload.state}, {"revision", std::to_string(upload.revision)}};
  if (upload.failure_code) record["failureCode"] = *upload.failure_code;
  if (upload.failure_message) record["failureMessage"] = *upload.failure_message;
  return record;
}

// ---- Assets ------------------------------------------------------------------

Reply list_assets(AssetStore& store, const httplib::Request& request) {
  const std::string tenant = request.matches[1];
  const std::string course = request.get_param_value("courseId");
  std::vector<std::string> items;
  for (AssetEntry& entry : store.assets) {
    if (entry.tenant != tenant || entry.course != course || entry.deleted) continue;
    if (!entry.converting_version.empty()) {
      // With converting_reads at 2, the first two lists show the asset without a version and count
      // down to 0; the third puts the version back and shows it. Each list request for the course
      // counts, a request for a further page included, while reading the single asset does not.
      if (entry.converting_reads == 0) {
        entry.record["currentVersionId"] = std::exchange(entry.converting_version, {});
      } else {
        --entry.converting_reads;
      }
    }
    items.push_back(entry.record.dump());
  }
  return list_page(items, store.page_size, request);
}

Reply get_asset(AssetStore& store, const httplib::Request& request) {
  AssetEntry* entry = find_asset(store, request.matches[1], request.matches[2]);
  if (entry == nullptr) return message_reply(404, "素材不存在");
  return json_reply(200, entry->record);
}

// Adds an asset that has a name and a kind but no version. Its manifest cannot be read until an
// upload for it reaches "ready".
Reply create_asset(AssetStore& store, const httplib::Request& request) {
  auto body = request_object(request);
  if (!body || !asset_texts(*body, {"courseId", "name", "kind"})) return message_reply(422, "创建素材需要 courseId、name 和 kind");
  if (auto fault = name_fault((*body)["name"].get<std::string>(), "素材名称")) return message_reply(422, *fault);
  // The entry is added after all the checks, so a refused request leaves nothing in the store.
  AssetEntry& entry = store.assets.emplace_back();
  entry.tenant = request.matches[1];
  entry.course = (*body)["courseId"];
  entry.record = ordered_json{{"id", classroom_id()},
                              {"name", (*body)["name"]},
                              {"kind", (*body)["kind"]},
                              {"createdAt", asset_time(store)},
                              {"revision", "1"}};
  return json_reply(200, entry.record);
}

// Rename and delete share their lookup, their revision check and their conflict answer. A body
// with "expectedRevision" is needed for both, a name for renaming alone.
Reply change_asset(AssetStore& store, const httplib::Request& request, bool remove) {
  AssetEntry* entry = find_asset(store, request.matches[1], request.matches[2]);
  if (entry == nullptr) return message_reply(404, "素材不存在");
  auto body = request_object(request);
  if (!body || (!remove && !asset_texts(*body, {"name"}))) return message_reply(422, "请求格式不正确");
  if (!remove) {
    if (auto fault = name_fault((*body)["name"].get<std::string>(), "素材名称")) return message_reply(422, *fault);
  }
  // An asset's revision lives in its record as text, with no separate number. A record without one
  // counts as revision 0, so the client has to send "0" for it. After a rename, "1" becomes "2".
  const std::string revision_text = entry->record.value("revision", std::string());
  const std::uint64_t revision = revision_text.empty() ? 0 : std::stoull(revision_text);
  if (!asset_revision_matches(*body, revision)) return asset_conflict();
  if (remove) {
    // The entry stays in the list: find_asset and list_assets pass over it, while describe_assets
    // still shows it with its flag.
    entry->deleted = true;
    return json_reply(200, ordered_json{{"deleted", true}});
  }
  entry->record["name"] = (*body)["name"];
  entry->record["revision"] = std::to_string(revision + 1);
  return json_reply(200, entry->record);
}

// The manifest of an asset's current version, its original among its
// renditions.
std::string version_kind(const AssetEntry& entry) {
  // A converted presentation gives "web_package" here while its record still says "presentation";
  // for an entry without a differing version kind, the record's own kind is used.
  return entry.version_kind.empty() ? entry.record.value("kind", std::string()) : entry.version_kind;
}

// Built anew from the entry on each call. Sizes are written as text, but the duration as a number.
// Without a version, "assetVersionId" is null.
ordered_json asset_manifest(const AssetEntry& entry) {
  ordered_json manifest{{"manifestId", entry.manifest_id},
                        {"assetVersionId", entry.record.value("currentVersionId", ordered_json())},
                        {"kind", version_kind(entry)},
                        {"bytes", std::to_string(entry.bytes)},
                        {"sha256", entry.sha256}};
  if (!entry.content.is_null()) manifest["content"] = entry.content;
  // This asks for the asset's kind, not the version's. A PDF gets a "pages" list even when no page
  // ids are known; other kinds get no such member.
  if (entry.record.value("kind", std::string()) == "pdf") {
    ordered_json pages = ordered_json::array();
    for (const std::string& page : entry.page_ids) pages.push_back(ordered_json{{"pageId", page}});
    manifest["pages"] = std::move(pages);
  }
  // An entry without a rendition id, such as a saved web link, has no original to offer, so its
  // manifest has no "renditions" member at all.
  if (!entry.rendition_id.empty()) {
    manifest["renditions"] = ordered_json::array(
        {ordered_json{{"id", entry.rendition_id},
                      {"role", "original"},
                      {"blob", {{"bytes", std::to_string(entry.bytes)}, {"sha256", entry.sha256}}}}});
    // The playback rendition is added to the list made just above, so it needs the original to be
    // there. It names a duration but no blob.
    if (entry.duration_ms) {
      manifest["renditions"].push_back(ordered_json{
          {"id", entry.playback_id}, {"role", "video_playback"}, {"video", {{"durationMs", *entry.duration_ms}}}});
    }
  }
  return manifest;
}

Reply get_manifest(AssetStore& store, const httplib::Request& request) {
  AssetEntry* entry = find_asset(store, request.matches[1], request.matches[2]);
  if (entry == nullptr) return message_reply(404, "素材不存在");
  const std::string version = request.matches[3];
  // Only the current version has a manifest here. After a new upload the former version id is
  // answered with 404, as is any id while the asset has no version.
  if (entry->record.value("currentVersionId", ordered_json()) != ordered_json(version)) {
    return message_reply(404, "版本不存在");
  }
  return json_reply(200, asset_manifest(*entry));
}

// What the read side of the area sees of the store (material_reads.h).
AssetShelf asset_shelf(const std::shared_ptr<AssetStore>& store) {
  // Copies one entry out together with its manifest and the bytes of its file, so the result can
  // be used after the lock is gone. It reads the store without locking, so the callers below hold
  // the mutex. Capturing the shared pointer keeps the store alive as long as the shelf.
  const auto original = [store](const AssetEntry& entry) {
    return AssetShelf::Original{entry.tenant,
                                entry.course,
                                entry.record.value("id", std::string()),
                                entry.record.value("currentVersionId", std::string()),
                                version_kind(entry),
                                asset_manifest(entry),
                                file_bytes(*store, entry.original_file)};
  };
  // Each function put on the shelf locks the store itself. The mutex is not recursive, so they
  // must not be called by code that already holds it.
  AssetShelf shelf;
  shelf.take = [store](const std::vector<MaterialSeed>& seeds) {
    std::lock_guard guard(store->mutex);
    take_seeds(*store, seeds);
  };
  shelf.by_manifest = [store, original](const std::string& tenant,
                                        const std::string& manifest_id) -> std::optional<AssetShelf::Original> {
    std::lock_guard guard(store->mutex);
    for (const AssetEntry& entry : store->assets) {
      // An entry holds just its latest manifest id, so the id of a replaced version finds nothing.
      // Entries without a manifest have an empty id, which must not match an empty request.
      if (entry.tenant == tenant && !entry.deleted && !entry.manifest_id.empty() && entry.manifest_id == manifest_id &&
          entry.record.is_object()) {
        return original(entry);
      }
    }
    return std::nullopt;
  };
  shelf.by_asset = [store, original](const std::string& tenant,
                                     const std::string& asset_id) -> std::optional<AssetShelf::Original> {
    std::lock_guard guard(store->mutex);
    AssetEntry* entry = find_asset(*store, tenant, asset_id);
    // An asset that is still uploading or being converted has no version id yet and is treated as
    // not found.
    if (entry == nullptr || !entry->record.contains("currentVersionId")) return std::nullopt;
    return original(*entry);
  };
  shelf.snapshot_item = [store](const std::string& tenant, const std::string& snapshot,
                                const std::string& item) -> std::optional<ordered_json> {
    std::lock_guard guard(store->mutex);
    for (const ordered_json& published : store->snapshots) {
      // Snapshot ids are unique, so the search goes on past other ids but stops at the first
      // match, whatever that match then yields.
      if (published.value("id", std::string()) != snapshot) continue;
      if (find_preparation(*store, tenant, published.value("preparationId", std::string())) == nullptr) break;
      // A preparation published without items has null here, which ends the search with no result.
      const ordered_json& items = published["items"];
      if (!items.is_array()) break;
      for (const ordered_json& entry : items) {
        if (entry.is_object() && entry.value("id", ordered_json()) == ordered_json(item)) return entry;
      }
      break;
    }
    return std::nullopt;
  };
  return shelf;
}

// ---- Uploads -----------------------------------------------------------------

Reply create_upload(AssetStore& store, const httplib::Request& request) {
  // Announces a file for an existing asset. The checks run before anything is added, and the new
  // upload starts in state "uploading" with revision 1, waiting for its part.
  auto body = request_object(request);
  if (!body || !asset_texts(*body, {"assetId", "fileName", "bytes", "declaredMime", "sha256"})) {
    return message_reply(422, "创建上传需要 assetId、fileName、bytes、declaredMime 和 sha256");
  }
  if (auto fault = name_fault((*body)["fileName"].get<std::string>(), "文件名")) return message_reply(422, *fault);
  // The size arrives as text and has to lie between 1 and the body limit, so an empty file is
  // refused at this point.
  if (!parse_size((*body)["bytes"].get<std::string>(), kUploadBodyLimit)) {
    return message_reply(422, fmt::format("文件大小必须是 1 到 {} 之间的十进制整数（字节）", kUploadBodyLimit));
  }
  const std::string tenant = request.matches[1];
  if (find_asset(store, tenant, (*body)["assetId"]) == nullptr) return message_reply(404, "素材不存在");
  UploadEntry& upload = store.uploads.emplace_back();
  upload.id = classroom_id();
  upload.tenant = tenant;
  upload.asset_id = (*body)["assetId"];
  upload.file_name = (*body)["fileName"];
  upload.bytes = (*body)["bytes"];
  upload.declared_mime = (*body)["declaredMime"];
  upload.sha256 = (*body)["sha256"];
  // A script without a file name applies to each new upload. With the file name "b.pdf", an upload
  // of "a.pdf" keeps the default states "sealing" and "ready".
  if (!store.script.file_name || *store.script.file_name == upload.file_name) upload.script = store.script;
  return json_reply(200, upload_json(upload));
}

// The next scripted state of a completed upload (each read takes one, the
// last one stays); "ready" gives the asset its version.
void advance_upload(AssetStore& store, UploadEntry& upload) {
  // Uploads that are open or aborted are not completed, so reading them changes nothing. With two
  // states, next_state goes from 0 to 1 to 2, and further reads return here with the last state
  // kept.
  if (!upload.completed || upload.next_state >= upload.script.states.size()) return;
  upload.state = upload.script.states[upload.next_state++];
  // The script's failure details show up only together with one of these three states; in any
  // other state the script's code and message stay hidden.
  if (upload.state == "failed" || upload.state == "rejected" || upload.state == "expired") {
    upload.failure_code = upload.script.failure_code;
    upload.failure_message = upload.script.failure_message;
  }
  if (upload.state != "ready") return;
  // The asset may have been deleted since the upload began. The upload still reads "ready" then,
  // but no asset changes.
  if (AssetEntry* asset = find_asset(store, upload.tenant, upload.asset_id)) {
    // A new version gets new version, manifest and rendition ids, so clients that hold the old
    // ones cannot mistake the new file for the old.
    asset->record["currentVersionId"] = classroom_id();
    asset->manifest_id = classroom_id();
    asset->bytes = upload.stored ? upload.stored->bytes : 0;
    asset->sha256 = upload.stored ? upload.stored->sha256 : "";
    asset->original_file = upload.stored ? upload.stored->file : "";
    asset->rendition_id = classroom_id();
    // What described the former version is dropped before the kind is looked at. Otherwise a
    // second upload would add its page ids to the old ones, or keep a version kind that no longer
    // fits.
    asset->page_ids.clear();
    asset->version_kind.clear();
    const std::string kind = asset->record.value("kind", std::string());
    // Stands in for a conversion: the asset's version becomes the ready-made package instead of
    // the uploaded file. Size and digest are taken from the package too, because the manifest has
    // to describe the bytes that are served.
    if (kind == "presentation" && store.converted_presentation) {
      asset->original_file = keep_file(store, *store.converted_presentation);
      asset->bytes = store.converted_presentation->size();
      asset->sha256 = quro_core::kit::sha256_hex(*store.converted_presentation);
      asset->version_kind = "web_package";
    }
    if (kind == "pdf") {
      // The part went to disk when it arrived, so the file is read back to count its pages. A PDF
      // of three pages gets three new page ids, in page order.
      const std::size_t pages = pdf_page_count(file_bytes(store, asset->original_file));
      for (std::size_t page = 0; page < pages; ++page) asset->page_ids.push_back(classroom_id());
    }
    // Cleared for all kinds, so a duration from an earlier version cannot remain. For a video
    // whose length cannot be read it stays unset, and the manifest then leaves the playback
    // rendition out although an id is made.
    asset->duration_ms.reset();
    if (kind == "video") {
      asset->duration_ms = mp4_duration_ms(file_bytes(store, asset->original_file));
      asset->playback_id = classroom_id();
    }
  }
}

// Reading an upload is what moves it on: there is no timer, so a client that polls sees one
// further state per call. Asking for progress or a ticket does not advance it.
Reply get_upload(AssetStore& store, const httplib::Request& request) {
  UploadEntry* upload = find_upload(store, request.matches[1], request.matches[2]);
  if (upload == nullptr) return message_reply(404, "上传不存在");
  advance_upload(store, *upload);
  return json_reply(200, upload_json(*upload));
}

// Tells the client where to send the file and with which headers. It takes the base address as a
// third argument, by which the API wrapper recognises that it has to pass one.
Reply upload_ticket(AssetStore& store, const httplib::Request& request, const std::string& base_url) {
  UploadEntry* upload = find_upload(store, request.matches[1], request.matches[2]);
  if (upload == nullptr) return message_reply(404, "上传不存在");
  auto body = request_object(request);
  // The list has to be exactly [1]. A missing member reads as null and is refused like [1, 2] or
  // [2].
  if (!body || body->value("partNumbers", ordered_json()) != ordered_json::array({1})) {
    return message_reply(422, "只支持分片 1");
  }
  if (upload->state != "uploading") return message_reply(409, "上传已结束");
  // Address and path are joined without a separator, so base_url has to end in a slash. The path
  // has to match the storage route that leads to store_upload_part.
  const std::string url = upload->script.ticket_url.value_or(base_url + "storage/assets/uploads/" + upload->id + "/parts/1");
  // Without scripted headers, the client is asked to send the type it declared itself.
  ordered_json headers = upload->script.ticket_headers.value_or(
      ordered_json::array({ordered_json{{"name", "Content-Type"}, {"value", upload->declared_mime}}}));
  return json_reply(200, ordered_json{{"items", ordered_json::array({ordered_json{
                                                    {"partNumber", 1}, {"url", url}, {"requiredHeaders", headers}}})}});
}

Reply upload_progress(AssetStore& store, const httplib::Request& request) {
  UploadEntry* upload = find_upload(store, request.matches[1], request.matches[2]);
  if (upload == nullptr) return message_reply(404, "上传不存在");
  // Scripted progress replaces the real one completely and is sent whatever its shape. Otherwise
  // the list is empty before the part arrives and has one entry afterwards.
  if (upload->script.progress) return json_reply(200, *upload->script.progress);
  ordered_json parts = ordered_json::array();
  if (upload->stored) {
    parts.push_back(ordered_json{{"partNumber", 1}, {"bytes", upload->stored->bytes}, {"sha256", upload->stored->sha256}});
  }
  return json_reply(200, ordered_json{{"confirmedParts", std::move(parts)}});
}

// Completes or aborts an open upload. After a successful complete the revision goes from "1" to
// "2", so repeating the call with "1" gives a revision conflict, and repeating it with "2" is
// refused because the upload is no longer open.
Reply finish_upload(AssetStore& store, const httplib::Request& request, bool abort) {
  UploadEntry* upload = find_upload(store, request.matches[1], request.matches[2]);
  if (upload == nullptr) return message_reply(404, "上传不存在");
  auto body = request_object(request);
  if (!body) return message_reply(422, "请求格式不正确");
  if (!asset_revision_matches(*body, upload->revision)) return asset_conflict();
  if (upload->state != "uploading") return message_reply(409, "上传已结束");
  ++upload->revision;
  if (abort) {
    // The completed flag stays false, so later reads do not step an aborted upload through its
    // script.
    upload->state = "aborted";
    return json_reply(200, upload_json(*upload));
  }
  if (!upload->stored) return message_reply(409, "文件尚未上传");
  upload->complete_parts = body->value("parts", ordered_json());
  upload->completed = true;
  if (upload->stored->bytes != std::stoull(upload->bytes) || upload->stored->sha256 != upload->sha256) {
    // What arrived is not the file announced: processing refuses it.
    upload->script.states = {"failed"};
    // The size is looked at first: with "1000" announced and 900 bytes received the code is
    // SIZE_MISMATCH, and with equal sizes but another digest it is CHECKSUM_MISMATCH. This changes
    // the upload's own copy of the script, so other uploads are not touched.
    upload->script.failure_code = upload->stored->bytes != std::stoull(upload->bytes) ? "SIZE_MISMATCH" : "CHECKSUM_MISMATCH";
    upload->script.failure_message.reset();
  }
  // The answer to the complete call says "sealing" whatever the script holds. The scripted states,
  // a mismatch's "failed" included, begin with the next read.
  upload->state = "sealing";
  upload->next_state = 0;
  return json_reply(200, upload_json(*upload));
}

// Takes the file itself. The address names no tenant, so the upload is looked up by its id alone,
// which is capture 1 on this route.
Reply store_upload_part(AssetStore& store, const httplib::Request& request) {
  UploadEntry* upload = find_upload(store, "", request.matches[1]);
  if (upload == nullptr) return message_reply(404, "上传不存在");
  // Bytes are accepted while the upload is open and not afterwards, so the part that finish_upload
  // compared cannot be replaced later.
  if (upload->state != "uploading") return message_reply(409, "上传已结束");
  StoredUploadPart part;
  part.bytes = request.body.size();
  part.sha256 = quro_core::kit::sha256_hex(request.body);
  // The upload's bytes go to disk at once; a part sent again replaces them.
  if (auto saved = store.files.save(upload->id, request.body); !saved) {
    fmt::print(stderr, "quro-test-service: cannot store an upload: {}\n", saved.error());
    return message_reply(500, "文件无法保存，请稍后重试");
  }
  // The file is named after the upload, which is why sending the part again writes to the same
  // name.
  part.file = upload->id;
  for (const auto& [name, value] : request.headers) {
    std::string lower = name;
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
    // plain char can hold. When a header is repeated, the last value is the one kept.
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    part.headers[lower] = value;
  }
  // Set after the file was saved, so a failed write leaves the earlier part, or none, on record.
  upload->stored = std::move(part);
  return json_reply(200, ordered_json::object());
}

// ---- Preparations --------------------------------------------------------------

ordered_json default_stages() {
  // The starting stages of a new preparation. The minutes add up to 5 + 9 + 22 + 9 = 45, so
  // changing one of them means changing another.
  ordered_json stages = ordered_json::array();
  // A 45-minute lesson: a short warm-up, most of it for the new matter.
  for (const auto& [kind, minutes] : {std::pair{"warmup", 5}, {"review", 9}, {"teach", 22}, {"wrapup", 9}}) {
    stages.push_back(ordered_json{{"kind", kind}, {"minutes", minutes}});
  }
  return stages;
}

// Lists a course's preparations as summaries with a count of their items in place of the items
// themselves.
Reply list_preparations(AssetStore& store, const httplib::Request& request) {
  const std::string tenant = request.matches[1];
  const std::string course = request.get_param_value("courseId");
  std::vector<std::string> items;
  for (const PreparationEntry& entry : store.preparations) {
    if (entry.tenant != tenant || entry.course != course) continue;
    if (!entry.record.is_object() || !entry.record.contains("items")) {
      items.push_back(entry.record.dump());  // a summary a test handed out as it is
      continue;
    }
    // A record that gets here has "items", and it is expected to have "id", "title" and "revision"
    // as well, because the lookups on a const record do not supply missing members. The count is 0
    // when "items" is not a list.
    const ordered_json& listed = entry.record["items"];
    items.push_back(ordered_json{{"id", entry.record["id"]},
                                 {"title", entry.record["title"]},
                                 {"revision", entry.record["revision"]},
                                 {"itemCount", listed.is_array() ? listed.size() : 0},
                                 {"updatedAt", entry.updated_at}}
                        .dump());
  }
  return list_page(items, store.page_size, request);
}

Reply get_preparation(AssetStore& store, const httplib::Request& request) {
  PreparationEntry* entry = find_preparation(store, request.matches[1], request.matches[2]);
  if (entry == nullptr) return message_reply(404, "备课不存在");
  return json_reply(200, entry->record);
}

// The new record starts at revision "1", in step with the number in the entry, which is 1 by
// default.
Reply create_preparation(AssetStore& store, const httplib::Request& request) {
  auto body = request_object(request);
  if (!body || !asset_texts(*body, {"courseId", "title"})) return message_reply(422, "创建备课需要 courseId 和 title");
  PreparationEntry& entry = store.preparations.emplace_back();
  entry.tenant = request.matches[1];
  entry.course = (*body)["courseId"];
  entry.updated_at = asset_time(store);
  entry.record = ordered_json{{"id", classroom_id()},
                              {"title", (*body)["title"]},
                              {"revision", "1"},
                              {"stages", default_stages()},
                              {"items", ordered_json::array()}};
  return json_reply(200, entry.record);
}

Reply save_preparation(AssetStore& store, const httplib::Request& request) {
  PreparationEntry* entry = find_preparation(store, request.matches[1], request.matches[2]);
  if (entry == nullptr) return message_reply(404, "备课不存在");
  auto body = request_object(request);
  // The shape is checked before the revision, so a malformed body is answered with 422 even when
  // its revision is outdated, and nothing is changed in either case.
  if (!body || !asset_texts(*body, {"title"}) || !body->contains("stages") || !(*body)["stages"].is_array() ||
      !body->contains("items") || !(*body)["items"].is_array()) {
    return message_reply(422, "保存备课需要 title、stages 和 items");
  }
  if (!asset_revision_matches(*body, entry->revision)) return asset_conflict();
  // Number and text have to rise together, since the number is what the next request is checked
  // against and the text is what the client sees. If two clients both read "3", the first save
  // makes it 4 and the second gets a conflict.
  ++entry->revision;
  entry->updated_at = asset_time(store);
  entry->record["title"] = (*body)["title"];
  entry->record["revision"] = std::to_string(entry->revision);
  // Stages and items are replaced as a whole, not merged, so the client has to send the full
  // lists. Other members of the record, such as its id, stay as they are.
  entry->record["stages"] = (*body)["stages"];
  entry->record["items"] = (*body)["items"];
  return json_reply(200, entry->record);
}

// Freezes the present state of a preparation under a new id. The members are copied, so later
// saves do not reach the snapshot. The revision is left alone, and publishing the same one twice
// gives two snapshots.
Reply publish_preparation(AssetStore& store, const httplib::Request& request) {
  PreparationEntry* entry = find_preparation(store, request.matches[1], request.matches[2]);
  if (entry == nullptr) return message_reply(404, "备课不存在");
  auto body = request_object(request);
  if (!body) return message_reply(422, "请求格式不正确");
  if (!asset_revision_matches(*body, entry->revision)) return asset_conflict();
  const std::string id = classroom_id();
  store.snapshots.push_back(ordered_json{{"id", id},
                                         {"preparationId", entry->record["id"]},
                                         {"revision", entry->record["revision"]},
                                         {"stages", entry->record["stages"]},
                                         {"items", entry->record["items"]}});
  return json_reply(200, ordered_json{{"id", id}, {"preparationId", entry->record["id"]}});
}

// A published snapshot as a class reads it: its stages and each item's
// version, manifest, label and stage (an item that names only an upload
// takes its asset's current version; one without a version is left out).
Reply get_snapshot(AssetStore& store, const httplib::Request& request) {
  const std::string tenant = request.matches[1];
  const std::string id = request.matches[2];
  for (const ordered_json& published : store.snapshots) {
    if (published.value("id", std::string()) != id) continue;
    // Snapshots of all tenants share one list, so this lookup is what keeps a tenant from reading
    // another's; the answer is the same 404 as for an unknown id.
    if (find_preparation(store, tenant, published.value("preparationId", std::string())) == nullptr) break;
    ordered_json items = ordered_json::array();
    const ordered_json listed = published.value("items", ordered_json::array());
    for (const ordered_json& item : listed) {
      if (!item.is_object()) continue;
      const ordered_json source = item.value("source", ordered_json::object());
      std::string version = source.value("assetVersionId", std::string());
      std::string manifest = source.value("manifestId", std::string());
      // An item that names its version stays with it. For one that does not, the asset is looked
      // up on each read, so the answer changes when a newer upload becomes ready, and the item is
      // missing while its asset has no version.
      if (version.empty()) {
        const AssetEntry* asset = find_asset(store, tenant, source.value("assetId", std::string()));
        if (asset == nullptr || !asset->record.contains("currentVersionId")) continue;
        version = asset->record.value("currentVersionId", std::string());
        manifest = asset->manifest_id;
      }
      // The nested source is flattened: version and manifest ids move up to the item. An id or
      // label that the item lacks is sent as null, but a missing stage is left out.
      ordered_json flat{{"id", item.value("id", ordered_json())},
                        {"assetVersionId", version},
                        {"manifestId", manifest},
                        {"label", item.value("label", ordered_json())}};
      if (item.contains("stage")) flat["stage"] = item["stage"];
      items.push_back(std::move(flat));
    }
    return json_reply(200, ordered_json{{"id", id},
                                        {"preparationId", published.value("preparationId", ordered_json())},
                                        {"revision", published.value("revision", ordered_json())},
                                        {"stages", published.value("stages", ordered_json::array())},
                                        {"items", std::move(items)}});
  }
  return message_reply(404, "备课版本不存在");
}

// ---- Web links -----------------------------------------------------------------

// A web page saved as a material: an asset of kind "web_link" with a version
// at once, whose manifest names the page for the isolated web adapter.
Reply create_web_link(AssetStore& store, const httplib::Request& request) {
  auto body = request_object(request);
  if (!body || !asset_texts(*body, {"courseId", "name", "url"})) return message_reply(422, "保存网页需要 courseId、name 和 url");
  if (auto fault = name_fault((*body)["name"].get<std::string>(), "素材名称")) return message_reply(422, *fault);
  const std::string url = (*body)["url"];
  if (!url.starts_with("https://")) return message_reply(422, "网页地址必须是 HTTPS");
  AssetEntry& entry = store.assets.emplace_back();
  entry.tenant = request.matches[1];
  entry.course = (*body)["courseId"];
  // There is no file and no rendition id, so the manifest of a web link has a size of "0", an
  // empty digest and no renditions, and the content with the address is what a reader uses.
  entry.manifest_id = classroom_id();
  entry.content = ordered_json{{"adapterId", "isolated-web-v1"}, {"url", url}};
  entry.record = ordered_json{{"id", classroom_id()},
                              {"name", (*body)["name"]},
                              {"kind", "web_link"},
                              {"currentVersionId", classroom_id()},
                              {"createdAt", asset_time(store)},
                              {"revision", "1"}};
  return json_reply(200, entry.record);
}

// ---- Test control --------------------------------------------------------------

Reply set_script(AssetStore& store, const httplib::Request& request) {
  // Replaces the whole upload script. It is built apart and moved into the store at the end, so a
  // refused body changes nothing, and members that are not sent return to their defaults instead
  // of keeping earlier values.
  auto body = request_object(request);
  if (!body) return message_reply(400, "the script is a JSON object");
  UploadScript script;
  if (auto states = body->find("states"); states != body->end()) {
    // The list may not be empty: without any state, a completed upload would stay in "sealing" for
    // good.
    if (!states->is_array() || states->empty() ||
        !std::ranges::all_of(*states, [](const ordered_json& state) { return state.is_string(); })) {
      return message_reply(400, "\"states\" is a list of texts");
    }
    script.states = states->get<std::vector<std::string>>();
  }
  // Reads an optional text member. A value of another type counts as not given and is not refused.
  auto text = [&](const char* key) -> std::optional<std::string> {
    auto found = body->find(key);
    if (found == body->end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
  };
  script.failure_code = text("failureCode");
  script.failure_message = text("failureMessage");
  script.ticket_url = text("ticketUrl");
  script.file_name = text("fileName");
  if (auto headers = body->find("ticketHeaders"); headers != body->end()) script.ticket_headers = *headers;
  if (auto progress = body->find("progress"); progress != body->end()) script.progress = *progress;
  // The page size belongs to the store and not to the script, so leaving it out keeps the present
  // one. A size of 0 becomes 1, since a page has to hold something.
  if (auto size = body->find("pageSize"); size != body->end() && size->is_number_unsigned()) {
    store.page_size = std::max<std::size_t>(size->get<std::size_t>(), 1);
  }
  // Reaches uploads created from now on; existing ones go on with their own copies.
  store.script = std::move(script);
  return empty_reply(204);
}

// Adds a test's records to the course named in the address, after those already there. Both lists
// are optional, and a second call adds more instead of replacing the first ones.
Reply seed_course(AssetStore& store, const httplib::Request& request) {
  auto body = request_object(request);
  if (!body) return message_reply(400, "the course is a JSON object");
  for (const char* key : {"assets", "preparations"}) {
    auto list = body->find(key);
    if (list == body->end()) continue;
    if (!list->is_array()) return message_reply(400, "lists of JSON values");
    for (const ordered_json& item : *list) {
      if (std::string(key) == "assets") {
        AssetEntry& seeded = store.assets.emplace_back();
        seeded.tenant = request.matches[1];
        seeded.course = request.matches[2];
        // Stored unchecked, whatever its JSON type. This is why find_asset and find_preparation
        // make sure that a record is an object before they ask for its id.
        seeded.record = item;
      } else {
        PreparationEntry& seeded = store.preparations.emplace_back();
        seeded.tenant = request.matches[1];
        seeded.course = request.matches[2];
        seeded.record = item;
        seeded.updated_at = asset_time(store);
        // A whole preparation seeded with a revision keeps it.
        if (item.is_object() && item.contains("revision") && item["revision"].is_string()) {
          const std::string revision = item["revision"];
          // At most 18 digits get through, which fit into 64 bits, so the conversion cannot throw.
          // "12" gives revision 12, while "v2" or an empty text leaves the number at 1.
          if (!revision.empty() && std::ranges::all_of(revision, [](char c) { return c >= '0' && c <= '9'; }) &&
              revision.size() < 19) {
            seeded.revision = std::stoull(revision);
          }
        }
      }
    }
  }
  return empty_reply(204);
}

// Shows a test what the store holds for a tenant, including what the API hides: deleted assets,
// the headers a part came with and the parts named on completion. Reading it does not advance
// uploads or conversions. The snapshots are those of all tenants, as they carry none.
Reply describe_assets(AssetStore& store, const httplib::Request& request) {
  const std::string tenant = request.matches[1];
  ordered_json assets = ordered_json::array(), uploads = ordered_json::array(), preparations = ordered_json::array();
  for (const AssetEntry& entry : store.assets) {
    if (entry.tenant == tenant) assets.push_back(ordered_json{{"record", entry.record}, {"deleted", entry.deleted}});
  }
  for (const UploadEntry& upload : store.uploads) {
    if (upload.tenant != tenant) continue;
    ordered_json stored = nullptr;
    if (upload.stored) {
      stored = ordered_json{{"bytes", upload.stored->bytes}, {"sha256", upload.stored->sha256}, {"headers", upload.stored->headers}};
    }
    uploads.push_back(ordered_json{{"id", upload.id},
                                   {"assetId", upload.asset_id},
                                   {"state", upload.state},
                                   {"revision", std::to_string(upload.revision)},
                                   {"fileName", upload.file_name},
                                   {"bytes", upload.bytes},
                                   {"declaredMime", upload.declared_mime},
                                   {"sha256", upload.sha256},
                                   {"stored", std::move(stored)},
                                   {"completeParts", upload.complete_parts}});
  }
  for (const PreparationEntry& entry : store.preparations) {
    if (entry.tenant == tenant) preparations.push_back(entry.record);
  }
  return json_reply(200, ordered_json{{"assets", std::move(assets)},
                                      {"uploads", std::move(uploads)},
                                      {"preparations", std::move(preparations)},
                                      {"snapshots", store.snapshots}});
}


// ---- Kept across restarts -----------------------------------------------------

using nlohmann::json;

// Texts of ordered JSON keep their members' order; null stays null.
std::string ordered_text(const ordered_json& value) {
  // Compact output without escaping non-ASCII text. The replace handler puts a substitute
  // character where a text is not valid UTF-8; the default handler would throw and stop the whole
  // write.
  return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// The counterpart of ordered_text: the row holds a text that itself contains JSON. Storing the
// value directly in a plain json object would sort its members by name and lose their order.
ordered_json ordered_of(const json& text) { return ordered_json::parse(text.get<std::string>()); }

// Padded to ten digits so that order by text is order by position: 2 becomes "0000000002" and
// sorts before "0000000010", whereas "10" would sort before "2".
std::string row_key(std::size_t index) { return fmt::format("{:010}", index); }

template <class T>
json optional_json(const std::optional<T>& value) {
  return value ? json(*value) : json(nullptr);
}

// Missing and null both mean unset, so a member read this way may be absent from a row.
template <class T>
std::optional<T> optional_of(const json& row, const char* key) {
  auto found = row.find(key);
  if (found == row.end() || found->is_null()) return std::nullopt;
  return found->get<T>();
}

// Ticket headers and progress are arbitrary JSON from a test, so they are stored as ordered text.
// The member names have to agree with those read in script_of.
json script_row(const UploadScript& script) {
  return json{{"states", script.states},
              {"failure_code", optional_json(script.failure_code)},
              {"failure_message", optional_json(script.failure_message)},
              {"ticket_headers", script.ticket_headers ? json(ordered_text(*script.ticket_headers)) : json(nullptr)},
              {"ticket_url", optional_json(script.ticket_url)},
              {"progress", script.progress ? json(ordered_text(*script.progress)) : json(nullptr)},
              {"file_name", optional_json(script.file_name)}};
}

// The states are required, as at() throws when they are missing; the other members may be absent
// and then stay unset.
UploadScript script_of(const json& row) {
  UploadScript script;
  script.states = row.at("states").get<std::vector<std::string>>();
  script.failure_code = optional_of<std::string>(row, "failure_code");
  script.failure_message = optional_of<std::string>(row, "failure_message");
  if (auto headers = optional_of<std::string>(row, "ticket_headers")) script.ticket_headers = ordered_json::parse(*headers);
  script.ticket_url = optional_of<std::string>(row, "ticket_url");
  if (auto progress = optional_of<std::string>(row, "progress")) script.progress = ordered_json::parse(*progress);
  script.file_name = optional_of<std::string>(row, "file_name");
  return script;
}

// Writes the whole entry, hidden fields included, so a conversion that is under way continues
// after a restart with the reads it had left. The original itself is not in the row, just the name
// of its file.
json asset_row(const AssetEntry& entry) {
  return json{{"tenant", entry.tenant},
              {"course", entry.course},
              {"record", ordered_text(entry.record)},
              {"deleted", entry.deleted},
              {"manifest_id", entry.manifest_id},
              {"bytes", entry.bytes},
              {"sha256", entry.sha256},
              {"original_file", entry.original_file},
              {"rendition_id", entry.rendition_id},
              {"content", ordered_text(entry.content)},
              {"page_ids", entry.page_ids},
              {"version_kind", entry.version_kind},
              {"playback_id", entry.playback_id},
              {"duration_ms", optional_json(entry.duration_ms)},
              {"converting_version", entry.converting_version},
              {"converting_reads", entry.converting_reads}};
}

// Reads back what asset_row wrote. Apart from the duration, each member is required and at()
// throws without it, so a field added later needs a default here if rows written earlier are still
// to load.
AssetEntry asset_of(const json& row) {
  AssetEntry entry;
  entry.tenant = row.at("tenant").get<std::string>();
  entry.course = row.at("course").get<std::string>();
  entry.record = ordered_of(row.at("record"));
  entry.deleted = row.at("deleted").get<bool>();
  entry.manifest_id = row.at("manifest_id").get<std::string>();
  entry.bytes = row.at("bytes").get<std::uint64_t>();
  entry.sha256 = row.at("sha256").get<std::string>();
  entry.original_file = row.at("original_file").get<std::string>();
  entry.rendition_id = row.at("rendition_id").get<std::string>();
  entry.content = ordered_of(row.at("content"));
  entry.page_ids = row.at("page_ids").get<std::vector<std::string>>();
  entry.version_kind = row.at("version_kind").get<std::string>();
  entry.playback_id = row.at("playback_id").get<std::string>();
  entry.duration_ms = optional_of<std::uint64_t>(row, "duration_ms");
  entry.converting_version = row.at("converting_version").get<std::string>();
  entry.converting_reads = row.at("converting_reads").get<unsigned>();
  return entry;
}

// The position in the script and the completed flag are kept along with the upload's own script,
// so an upload restored half way shows its next state on the next read instead of starting over.
// Without a part, "stored" is null.
json upload_row(const UploadEntry& upload) {
  json stored = nullptr;
  if (upload.stored) {
    stored = json{{"bytes", upload.stored->bytes},
                  {"sha256", upload.stored->sha256},
                  {"headers", upload.stored->headers},
                  {"file", upload.stored->file}};
  }
  return json{{"id", upload.id},
              {"tenant", upload.tenant},
              {"asset_id", upload.asset_id},
              {"file_name", upload.file_name},
              {"bytes", upload.bytes},
              {"declared_mime", upload.declared_mime},
              {"sha256", upload.sha256},
              {"state", upload.state},
              {"revision", upload.revision},
              {"failure_code", optional_json(upload.failure_code)},
              {"failure_message", optional_json(upload.failure_message)},
              {"stored", std::move(stored)},
              {"complete_parts", ordered_text(upload.complete_parts)},
              {"script", script_row(upload.script)},
              {"next_state", upload.next_state},
              {"completed", upload.completed}};
}

UploadEntry upload_of(const json& row) {
  UploadEntry upload;
  upload.id = row.at("id").get<std::string>();
  upload.tenant = row.at("tenant").get<std::string>();
  upload.asset_id = row.at("asset_id").get<std::string>();
  upload.file_name = row.at("file_name").get<std::string>();
  upload.bytes = row.at("bytes").get<std::string>();
  upload.declared_mime = row.at("declared_mime").get<std::string>();
  upload.sha256 = row.at("sha256").get<std::string>();
  upload.state = row.at("state").get<std::string>();
  upload.revision = row.at("revision").get<std::uint64_t>();
  upload.failure_code = optional_of<std::string>(row, "failure_code");
  upload.failure_message = optional_of<std::string>(row, "failure_message");
  if (const json& stored = row.at("stored"); !stored.is_null()) {
    // The values are given by position, so they have to follow the order of the fields in
    // StoredUploadPart.
    upload.stored = StoredUploadPart{stored.at("bytes").get<std::uint64_t>(), stored.at("sha256").get<std::string>(),
                                     stored.at("headers").get<std::map<std::string, std::string>>(),
                                     stored.at("file").get<std::string>()};
  }
  upload.complete_parts = ordered_of(row.at("complete_parts"));
  upload.script = script_of(row.at("script"));
  upload.next_state = row.at("next_state").get<std::size_t>();
  upload.completed = row.at("completed").get<bool>();
  return upload;
}

json preparation_row(const PreparationEntry& entry) {
  return json{{"tenant", entry.tenant},
              {"course", entry.course},
              {"record", ordered_text(entry.record)},
              {"revision", entry.revision},
              {"updated_at", entry.updated_at}};
}

// Filled by position as well: the order is that of the fields in PreparationEntry.
PreparationEntry preparation_of(const json& row) {
  return PreparationEntry{row.at("tenant").get<std::string>(), row.at("course").get<std::string>(),
                          ordered_of(row.at("record")), row.at("revision").get<std::uint64_t>(),
                          row.at("updated_at").get<std::string>()};
}

// Writes one list as rows keyed by position. The kind is looked up before the loop, so an empty
// list also leaves its mark in the snapshot. Removing an entry from the middle would give the
// later ones new keys.
template <class Entry, class Write>
void add_rows(KeptSnapshot& into, const std::string& kind, const std::vector<Entry>& list, Write write) {
  KeptRows& rows = into[kind];
  for (std::size_t index = 0; index < list.size(); ++index) {
    rows[row_key(index)] = write(list[index]).dump(-1, ' ', false, json::error_handler_t::replace);
  }
}

// The reverse of add_rows. The keys are not used; the list takes the order in which the rows come,
// which is the creation order when they are sorted by key. The element type follows from what the
// read function returns.
template <class Read>
auto read_rows(const KeptSnapshot& kept, const std::string& kind, Read read) {
  std::vector<decltype(read(json()))> list;
  for (const auto& [key, value] : kept_rows(kept, kind)) list.push_back(read(json::parse(value)));
  return list;
}

// The materials, uploads (their files stay in the folder beside the
// database), preparations and published snapshots, and the test's upload
// script. Seeds the service was handed meanwhile are taken first, so what a
// commit keeps never depends on whether a material call came since.
KeptPart asset_part(const std::shared_ptr<AssetStore>& store) {
  return KeptPart{
      .rows = [store](Service& service, KeptSnapshot& into) {
        // The seeds are taken out under the service's lock, which is released before the store is
        // locked, in the same order as an API call does it.
        std::vector<MaterialSeed> seeds =
            service.locked([](State& state) { return std::exchange(state.material_seeds, {}); });
        std::lock_guard guard(store->mutex);
        take_seeds(*store, seeds);
        add_rows(into, "assets.assets", store->assets, asset_row);
        add_rows(into, "assets.uploads", store->uploads, upload_row);
        add_rows(into, "assets.preparations", store->preparations, preparation_row);
        add_rows(into, "assets.snapshots", store->snapshots, [](const ordered_json& snapshot) { return json(ordered_text(snapshot)); });
        // The settings are a single row. The last time given is kept as a count of milliseconds,
        // so that records made after a restart are still dated later than the restored ones. The
        // converted presentation is not written, since each API call brings it along.
        into["assets.settings"]["settings"] =
            json{{"script", script_row(store->script)},
                 {"page_size", store->page_size},
                 {"last_time", store->last_time.time_since_epoch().count()}}
                .dump(-1, ' ', false, json::error_handler_t::replace);
      },
      .restore = [store](Service&, const KeptSnapshot& kept) {
        std::lock_guard guard(store->mutex);
        // Restoring replaces the lists instead of adding to them, so whatever the store held
        // before is gone.
        store->assets = read_rows(kept, "assets.assets", asset_of);
        store->uploads = read_rows(kept, "assets.uploads", upload_of);
        store->preparations = read_rows(kept, "assets.preparations", preparation_of);
        store->snapshots = read_rows(kept, "assets.snapshots", [](const json& row) { return ordered_of(row); });
        const KeptRows& settings = kept_rows(kept, "assets.settings");
        // Without a settings row the script, the page size and the last time stay as they are.
        if (auto found = settings.find("settings"); found != settings.end()) {
          const json row = json::parse(found->second);
          store->script = script_of(row.at("script"));
          store->page_size = row.at("page_size").get<std::size_t>();
          store->last_time = std::chrono::sys_time<std::chrono::milliseconds>(
              std::chrono::milliseconds(row.at("last_time").get<std::int64_t>()));
        }
      },
      .files = [store](const std::filesystem::path& folder) {
        // Locked because requests read and write files through the same folder object while it is
        // given its lasting place.
        std::lock_guard guard(store->mutex);
        return store->files.keep_in(folder / "uploads");
      },
  };
}

}  // namespace

void add_asset_routes(Routes& routes) {
  // The single store of the area. The route handlers, the shelf and the kept part each hold a
  // shared pointer to it, so it lives on after this function returns.
  auto store = std::make_shared<AssetStore>();
  // An API handler: the tenant's members only, then the area's own lock.
  auto api = [store](auto handler) {
    return [store, handler](Service& service, const httplib::Request& request) -> Reply {
      // This takes and releases the service's lock, so it has to stay in front of the store's own
      // lock.
      AssetContext context = asset_context(service, request);
      std::lock_guard guard(store->mutex);
      // Comes before the refusal on purpose of the data: the seeds have already left the shared
      // state, and returning first would lose them when an outsider happens to make the first
      // call.
      take_seeds(*store, context.seeds);
      store->converted_presentation = context.converted_presentation;
      if (context.refused) return *context.refused;
      // Chosen at compile time from the handler's parameters, so handlers that need no address can
      // do without the third one.
      if constexpr (std::is_invocable_v<decltype(handler), AssetStore&, const httplib::Request&, const std::string&>) {
        return handler(*store, request, context.base_url);
      } else {
        return handler(*store, request);
      }
    };
  };
  auto open = [store](auto handler) {
    // For the storage and control calls: no membership check and no seeds. Seeds that are still
    // waiting in the shared state are therefore not seen by these calls until an API call, a
    // material read or a commit has taken them in.
    return [store, handler](Service&, const httplib::Request& request) -> Reply {
      std::lock_guard guard(store->mutex);
      return handler(*store, request);
    };
  };
  const std::string root = kAssetRoot;
  routes.add(Method::Get, root + "assets", api(list_assets), kAssetApi);
  routes.add(Method::Post, root + "assets", api(create_asset), kAssetApi);
  routes.add(Method::Get, root + "assets/([^/]+)", api(get_asset), kAssetApi);
  routes.add(Method::Post, root + "assets/([^/]+)/rename",
             api([](AssetStore& s, const httplib::Request& r) { return change_asset(s, r, false); }), kAssetApi);
  routes.add(Method::Post, root + "assets/([^/]+)/delete",
             api([](AssetStore& s, const httplib::Request& r) { return change_asset(s, r, true); }), kAssetApi);
  routes.add(Method::Get, root + "assets/([^/]+)/versions/([^/]+)/manifest", api(get_manifest), kAssetApi);
  routes.add(Method::Post, root + "uploads", api(create_upload), kAssetApi);
  routes.add(Method::Get, root + "uploads/([^/]+)", api(get_upload), kAssetApi);
  routes.add(Method::Post, root + "uploads/([^/]+)/tickets", api(upload_ticket), kAssetApi);
  routes.add(Method::Get, root + "uploads/([^/]+)/progress", api(upload_progress), kAssetApi);
  routes.add(Method::Post, root + "uploads/([^/]+)/complete",
             api([](AssetStore& s, const httplib::Request& r) { return finish_upload(s, r, false); }), kAssetApi);
  routes.add(Method::Post, root + "uploads/([^/]+)/abort",
             api([](AssetStore& s, const httplib::Request& r) { return finish_upload(s, r, true); }), kAssetApi);
  routes.add(Method::Get, root + "preparations", api(list_preparations), kAssetApi);
  routes.add(Method::Post, root + "preparations", api(create_preparation), kAssetApi);
  routes.add(Method::Get, root + "preparations/([^/]+)", api(get_preparation), kAssetApi);
  routes.add(Method::Post, root + "preparations/([^/]+)/save", api(save_preparation), kAssetApi);
  routes.add(Method::Post, root + "preparations/([^/]+)/publish", api(publish_preparation), kAssetApi);
  routes.add(Method::Get, root + "preparation-snapshots/([^/]+)", api(get_snapshot), kAssetApi);
  routes.add(Method::Post, root + "web-links", api(create_web_link), kAssetApi);
  // The number 1 is fixed in the path because an upload has a single part; upload_ticket hands out
  // this address.
  routes.add(Method::Put, "/storage/assets/uploads/([^/]+)/parts/1", open(store_upload_part), kAssetStorage);

  routes.add(Method::Post, "/_test/assets/reset",
             open([](AssetStore& s, const httplib::Request&) {
               // Empties the lists and returns script and page size to their defaults. The last
               // time given is left alone, so records made after a reset are still dated later
               // than those before it. The files go too, as no entry refers to them any more.
               s.assets.clear();
               s.uploads.clear();
               s.preparations.clear();
               s.snapshots.clear();
               s.script = {};
               s.page_size = 50;
               s.files.clear();
               return empty_reply(204);
             }),
             kAssetControl);
  routes.add(Method::Put, "/_test/assets/script", open(set_script), kAssetControl);
  routes.add(Method::Put, "/_test/assets/([^/]+)/courses/([^/]+)", open(seed_course), kAssetControl);
  routes.add(Method::Get, "/_test/assets/([^/]+)", open(describe_assets), kAssetControl);
  // The material reads work on this same store through the shelf, so an upload that has become
  // ready is visible to them at once.
  add_material_read_routes(routes, asset_shelf(store));
  routes.keep(asset_part(store));
}

}  // namespace quro_test_service
