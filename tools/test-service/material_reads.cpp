/*
 * Hands out short web addresses for stored files and then serves the bytes behind them. A grant
 * handler checks the caller and the request, finds the file on the shelf, stores its bytes or
 * thumbnail under a new token and answers with a URL ending in that token; a later GET looks the
 * token up. The handlers share one store and one shelf for as long as the routes exist. Service
 * state is read under the service's lock and grants and counters under the store's own mutex; the
 * code here takes the two one after the other, never nested.
 */
#include "material_reads.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <string>
#include <vector>

#include <httplib.h>

#include "catalog.h"
#include "classroom_records.h"
#include "kit/crypto.h"
#include "kit/png.h"
#include "server.h"
#include "thumbnails.h"

namespace quro_test_service {
namespace {

using nlohmann::ordered_json;

constexpr RouteRules kReadApi{.faults = FaultPolicy::Apply, .access = Access::Api};
// Open because a grant lists no headers to send: the token in the path alone selects the bytes.
constexpr RouteRules kReadStorage{.faults = FaultPolicy::Apply, .access = Access::Open};
constexpr RouteRules kReadControl{.faults = FaultPolicy::Exempt, .access = Access::Open};
// In bytes. A rendering of exactly this size still passes; one byte more leaves that asset out of
// the answer.
constexpr std::size_t kThumbnailLimit = 2'097'152;

// The mutex guards every other field. A granted entry stays in its table after it is served, so
// the same URL can be fetched again.
struct ReadStore {
  std::mutex mutex;
  std::map<std::string, std::string> originals;   // grant token to bytes
  std::map<std::string, std::string> thumbnails;  // grant token to bytes
  int downloads = 0;
  // Downloads now between the two locked sections of serve_granted; max_concurrent is the highest
  // value this reached since the last reset.
  int running = 0;
  int max_concurrent = 0;
};

// A missing key, a value that is not text and a parent that is not an object all read as "", so
// callers cannot tell these from an empty string.
std::string read_text(const ordered_json& object, const char* key) {
  if (!object.is_object()) return {};
  auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The original's rendition id in a manifest the shelf gave.
std::string shelf_rendition_id(const ordered_json& manifest) {
  // The manifest must be an object and each role, where present, a string: value() throws on other
  // types. The first rendition with the role "original" wins, and without one the id is empty.
  const ordered_json renditions = manifest.value("renditions", ordered_json::array());
  for (const ordered_json& rendition : renditions) {
    if (rendition.value("role", std::string()) == "original") return read_text(rendition, "id");
  }
  return {};
}

// A read grant of `bytes`: its storage address, no headers needed.
ordered_json grant_original(ReadStore& store, const std::string& base_url, std::string bytes) {
  const std::string token = classroom_id();
  {
    std::lock_guard guard(store.mutex);
    store.originals[token] = std::move(bytes);
  }
  return ordered_json{{"items", ordered_json::array({ordered_json{
                                    {"url", base_url + "storage/assets/reads/" + token},
                                    {"headers", ordered_json::array()}}})}};
}

// Read at each request, since the port, and with it the address, is settled only after the routes
// are installed.
std::string base_of(Service& service) {
  return service.locked([](State& state) { return state.base_url; });
}

Reply read_grants(ReadStore& store, const AssetShelf& shelf, Service& service, const httplib::Request& request) {
  const std::string tenant = request.matches[1];
  auto refused = service.locked(
      [&](State& state) { return refuse_outsider(state.catalog, request_subject(state, request), tenant); });
  if (refused) return *refused;
  auto body = request_object(request);
  if (!body) return message_reply(422, "请求格式不正确");
  auto original = shelf.by_manifest(tenant, read_text(*body, "manifestId"));
  if (!original) return message_reply(404, "素材不存在");
  const ordered_json context = body->value("context", ordered_json());
  // A missing context is null here, reads as "" and fails the kind test. A manifest of another
  // course gets the same 404 as an unknown one.
  if (read_text(context, "kind") != "course" || read_text(context, "courseId") != original->course) {
    return message_reply(404, "素材不存在");
  }
  // The whole list must equal the one original id: a missing list, an empty one, or the right id
  // given twice is refused.
  if (body->value("renditionIds", ordered_json()) != ordered_json::array({shelf_rendition_id(original->manifest)})) {
    return message_reply(422, "只能读取原文件");
  }
  return json_reply(200, grant_original(store, base_of(service), std::move(original->bytes)));
}

// A picture's thumbnail is the picture reduced into the card's box and a
// PDF's is its first page, as the real service renders them; a picture too
// large to decode gets none. A stored video, or a PDF poppler cannot open,
// gets a poster picture of one colour (the cards show it); every other
// version gets a few bytes of its own.
std::optional<std::string> thumbnail_of(const AssetShelf::Original& original) {
  // Returned even when there is no picture, so an image never falls through to the poster or the
  // placeholder text below.
  if (original.kind == "image" && !original.bytes.empty()) return picture_thumbnail(original.bytes);
  if (original.kind == "pdf" && !original.bytes.empty()) {
    if (auto page = pdf_thumbnail(original.bytes)) return page;
  }
  if (!original.bytes.empty() && (original.kind == "video" || original.kind == "pdf")) {
    auto poster = original.kind == "video" ? quro_core::kit::solid_png(480, 270, {0x30, 0x50, 0x70, 0xFF})
                                           : quro_core::kit::solid_png(360, 480, {0xF4, 0xF4, 0xF0, 0xFF});
    if (poster) return std::move(*poster);
  }
  // Also reached by an image, video or PDF without bytes. The version id makes the content, and so
  // its hash, differ from version to version.
  return "QURO-THUMBNAIL " + original.version_id;
}

Reply thumbnail_grants(ReadStore& store, const AssetShelf& shelf, Service& service,
                       const httplib::Request& request) {
  const std::string tenant = request.matches[1];
  auto refused = service.locked(
      [&](State& state) { return refuse_outsider(state.catalog, request_subject(state, request), tenant); });
  if (refused) return *refused;
  auto body = request_object(request);
  if (!body || !body->value("assetIds", ordered_json()).is_array()) return message_reply(422, "请求格式不正确");
  const std::string course = read_text(*body, "courseId");
  const std::string base_url = base_of(service);
  ordered_json items = ordered_json::array();
  // An id that cannot be served is skipped, not refused, so the answer may hold fewer items than
  // were asked for; clients match them by assetVersionId. An id given twice gets two tokens.
  for (const ordered_json& id : (*body)["assetIds"]) {
    if (!id.is_string()) continue;
    auto original = shelf.by_asset(tenant, id.get<std::string>());
    if (!original || original->course != course || original->version_id.empty()) continue;
    std::optional<std::string> rendered = thumbnail_of(*original);
    if (!rendered || rendered->empty() || rendered->size() > kThumbnailLimit) continue;
    std::string bytes = std::move(*rendered);
    const std::string token = classroom_id();
    // Size and hash must be taken before the bytes are moved into the store below. The size
    // travels as text: 1536 bytes become "1536".
    items.push_back(ordered_json{{"assetVersionId", original->version_id},
                                 {"url", base_url + "storage/assets/thumbnails/" + token},
                                 {"headers", ordered_json::array()},
                                 {"blob", {{"bytes", std::to_string(bytes.size())},
                                           {"sha256", quro_core::kit::sha256_hex(bytes)}}}});
    // Locked only once rendering and hashing are done, so a slow picture does not hold up running
    // downloads.
    std::lock_guard guard(store.mutex);
    store.thumbnails[token] = std::move(bytes);
  }
  return json_reply(200, ordered_json{{"items", std::move(items)}});
}

// Whether the session's saved board archives a material of this source and
// shows none: the class removed it.
bool removed_from_board(const std::optional<std::string>& checkpoint, const std::string& snapshot,
                        const std::string& item) {
  if (!checkpoint) return false;
  // With exceptions off, broken JSON gives a discarded value, which is not an object, so an
  // unreadable board counts as removing nothing.
  const ordered_json document = ordered_json::parse(*checkpoint, nullptr, false);
  if (!document.is_object()) return false;
  const auto same_source = [&](const ordered_json& material) {
    return read_text(material, "sourcePreparationSnapshotId") == snapshot && read_text(material, "sourceItemId") == item;
  };
  const ordered_json scene = document.value("scene", ordered_json::object());
  const ordered_json listed = scene.is_object() ? scene.value("materials", ordered_json::array()) : ordered_json();
  // A listed material outweighs an archived one: if the same source was placed twice and one copy
  // removed, it can still be read.
  if (listed.is_array() && std::ranges::any_of(listed, same_source)) return false;
  const ordered_json removed = document.value("removed", ordered_json::object());
  if (!removed.is_object()) return false;
  return std::ranges::any_of(removed.items(), [&](const auto& entry) { return same_source(entry.value()); });
}

// Answers two kinds of request: without "renditionIds" the manifest and the preparation item, with
// it a grant for the original's bytes.
Reply realtime_material(ReadStore& store, const AssetShelf& shelf, Service& service,
                        const httplib::Request& request) {
  const std::string tenant = request.matches[1];
  const std::string session_id = request.matches[2];
  // What the handler needs from the service state, copied out under one lock so that parsing the
  // board and searching the shelf run after it is released.
  struct SessionView {
    bool found = false;
    bool joined = false;
    std::optional<std::string> checkpoint;
    std::string base_url;
    std::vector<MaterialSeed> seeds;
  };
  const SessionView view = service.locked([&](State& state) {
    SessionView seen;
    seen.base_url = state.base_url;
    // Takes the waiting seeds and leaves the list empty, so each batch reaches the shelf once.
    // This comes before the session checks because a refused request empties the list too.
    seen.seeds = std::exchange(state.material_seeds, {});
    auto session = state.classroom.sessions.find(session_id);
    if (session == state.classroom.sessions.end() || session->second.tenant != tenant) return seen;
    seen.found = true;
    const std::string subject = request_subject(state, request);
    seen.joined = std::ranges::any_of(session->second.participants,
                                      [&](const ClassroomParticipant& person) { return person.subject == subject; });
    seen.checkpoint = session->second.checkpoint;
    return seen;
  });
  // Must come before the first return, or the seeds taken above would be lost, and before the
  // lookups below, which may need them.
  shelf.take(view.seeds);
  if (!view.found) return classroom_refusal(404, "NOT_FOUND", "课堂不存在");
  if (!view.joined) return classroom_refusal(403, "FORBIDDEN", "只有课堂成员可以读取课堂素材");
  auto body = request_object(request);
  if (!body) return classroom_refusal(400, "INVALID", "请求格式不正确");
  const std::string snapshot = read_text(*body, "preparationSnapshotId");
  const std::string item_id = read_text(*body, "itemId");
  auto item = shelf.snapshot_item(tenant, snapshot, item_id);
  if (!item) return classroom_refusal(404, "NOT_FOUND", "备课素材不存在");
  const ordered_json source = item->value("source", ordered_json::object());
  auto original = shelf.by_asset(tenant, read_text(source, "assetId"));
  // The item names one exact version; if the shelf gives another for that asset, the answer is 404
  // and not the other file.
  if (!original || original->version_id != read_text(source, "assetVersionId")) {
    return classroom_refusal(404, "NOT_FOUND", "素材版本不存在");
  }
  // Only the key's presence counts: "renditionIds": null is still a request for bytes and fails
  // the comparison with 400.
  if (body->contains("renditionIds")) {
    if ((*body)["renditionIds"] != ordered_json::array({shelf_rendition_id(original->manifest)})) {
      return classroom_refusal(400, "INVALID", "只能读取原文件");
    }
    // Checked for bytes only; the manifest and item of a removed material can still be read.
    if (removed_from_board(view.checkpoint, snapshot, item_id)) {
      return classroom_refusal(410, "GONE", "素材已从课堂移除");
    }
    return json_reply(200, grant_original(store, view.base_url, std::move(original->bytes)));
  }
  item->erase("teacherNote");  // never leaves the teacher's preparation
  return json_reply(200, ordered_json{{"manifest", original->manifest}, {"item", *item}});
}

// Serves one granted file, counting how many run at once.
Reply serve_granted(ReadStore& store, std::map<std::string, std::string> ReadStore::*table,
                    const httplib::Request& request) {
  std::string bytes;
  {
    std::lock_guard guard(store.mutex);
    auto found = (store.*table).find(request.matches[1]);
    if (found == (store.*table).end()) return message_reply(404, "文件不存在");
    // Copied, not moved: the entry must remain for another fetch, and the reply is then built
    // without the lock.
    bytes = found->second;
    ++store.downloads;
    // With one download running and a peak of 1, a second raises running to 2 and the peak to 2.
    // An unknown token has already returned and changes no counter.
    store.max_concurrent = std::max(store.max_concurrent, ++store.running);
  }
  // A short pause lets downloads that run together overlap visibly.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  {
    std::lock_guard guard(store.mutex);
    --store.running;
  }
  Reply reply = text_reply(200, std::move(bytes));
  reply.content_type = "application/octet-stream";
  return reply;
}

}  // namespace

void add_material_read_routes(Routes& routes, AssetShelf shelf) {
  auto store = std::make_shared<ReadStore>();
  auto shared_shelf = std::make_shared<AssetShelf>(std::move(shelf));
  // Turns a four-argument handler into the two-argument form that routes take. The captured shared
  // pointers keep store and shelf alive after this function returns.
  const auto with = [store, shared_shelf](auto handler) {
    return [store, shared_shelf, handler](Service& service, const httplib::Request& request) {
      return handler(*store, *shared_shelf, service, request);
    };
  };
  // Each group matches one path segment without a slash; the handlers read them by position, the
  // tenant as matches[1] and the session as matches[2].
  const std::string assets = "/asset-api/v1/tenants/([^/]+)/";
  routes.add(Method::Post, assets + "read-grants", with(read_grants), kReadApi);
  routes.add(Method::Post, assets + "thumbnail-grants", with(thumbnail_grants), kReadApi);
  routes.add(Method::Post, "/v1/tenants/([^/]+)/sessions/([^/]+)/realtime/material", with(realtime_material), kReadApi);
  routes.add(Method::Get, "/storage/assets/reads/([^/]+)",
             [store](Service&, const httplib::Request& request) {
               return serve_granted(*store, &ReadStore::originals, request);
             },
             kReadStorage);
  routes.add(Method::Get, "/storage/assets/thumbnails/([^/]+)",
             [store](Service&, const httplib::Request& request) {
               return serve_granted(*store, &ReadStore::thumbnails, request);
             },
             kReadStorage);
  routes.add(Method::Get, "/_test/material-reads",
             [store](Service&, const httplib::Request&) {
               std::lock_guard guard(store->mutex);
               return json_reply(200, ordered_json{{"downloads", store->downloads},
                                                   {"maxConcurrent", store->max_concurrent}});
             },
             kReadControl);
  routes.add(Method::Post, "/_test/material-reads/reset",
             [store](Service&, const httplib::Request&) {
               std::lock_guard guard(store->mutex);
               // The running count is left alone: zeroing it during a download would take it to -1
               // when that download ends. Granted files stay as well.
               store->downloads = 0;
               store->max_concurrent = 0;
               return empty_reply(204);
             },
             kReadControl);
}

}  // namespace quro_test_service
