// Board operations of the reducer: path parsing, who may do what, object id
// resolution and the shared insert and update skeleton with its revision
// checks. The operation families plug in where this file says so.
#include <algorithm>
#include <array>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/json_access.h"
#include "kit/uuid.h"
#include "realtime/document/board_families.h"
#include "realtime/document/board_steps.h"
#include "realtime/document/document.h"
#include "realtime/document/operation_path.h"
#include "realtime/document/reduction.h"
#include "realtime/document/values.h"

namespace quro_core::realtime::document {

using kit::json_access::member;
using nlohmann::ordered_json;

// These keys name the lists inside the document's "scene". They are not always the path spelling:
// the path segment "live-videos" maps to the key "liveVideos", so a new collection needs an entry
// both here and in `collection_named`.
std::string_view scene_key(Collection collection) {
  switch (collection) {
    case Collection::Ink: return "ink";
    case Collection::Texts: return "texts";
    case Collection::Materials: return "materials";
    case Collection::LiveVideos: return "liveVideos";
  }
  return "";
}

namespace {

std::optional<Collection> collection_named(std::string_view segment) {
  if (segment == "ink") return Collection::Ink;
  if (segment == "texts") return Collection::Texts;
  if (segment == "materials") return Collection::Materials;
  if (segment == "live-videos") return Collection::LiveVideos;
  return std::nullopt;
}

Result<ordered_json> refuse_board(std::string_view text) { return fail(std::string(text)); }

// The teacher passes at once. For a student the permission flag is checked first, then the limit
// on arranging. "materials/{id}/placement" is refused even with canEditMaterials;
// "materials/{id}/playback" passes with that flag; "materials/{id}/view" passes without it;
// "materials/{id}/view/control" has four segments, loses the exemption and needs the flag again.
Result<void> check_authority(const Reduction& operation, Collection collection,
                             const std::vector<std::string_view>& segments) {
  if (operation.teacher) return {};
  const std::size_t n = segments.size();
  const bool arranging = collection == Collection::Materials || collection == Collection::LiveVideos;
  // Following a PDF view or courseware page needs no board permission, but
  // taking control of the view does. Text paths never read a third segment,
  // so they get no exemption at all.
  const bool exempt = collection != Collection::Texts && n >= 3 &&
                      (segments[2] == "view" || segments[2] == "courseware") &&
                      !(n >= 4 && segments[3] == "control");
  if (!exempt) {
    const std::string_view needed = arranging ? "canEditMaterials" : "canWriteBoard";
    if (!kit::json_access::flag(operation.author_record, needed)) return fail("没有白板操作权限");
  }
  if (arranging) {
    // Requiring a third segment also keeps students from adding these objects, since "live-videos"
    // has one segment and "materials/from-preparation" has two.
    const bool allowed = n >= 3 && (segments[2] == "view" || segments[2] == "playback" ||
                                    segments[2] == "courseware");
    if (!allowed) return fail("只有老师可以摆放课件和画面");
  }
  return {};
}

// The result points into `list`, so it holds only until that list is changed. A value that is not
// an array counts as holding nothing.
const ordered_json* find_by_id(const ordered_json& list, std::string_view id) {
  if (!list.is_array()) return nullptr;
  for (const auto& element : list) {
    if (kit::json_access::text_member_is(element, "id", id)) return &element;
  }
  return nullptr;
}

// Whether `id` is taken anywhere: on the board or in the removal archive.
bool id_in_use(const ordered_json& document, std::string_view id) {
  const ordered_json* scene = member(document, "scene");
  for (const Collection collection :
       {Collection::Materials, Collection::LiveVideos, Collection::Ink, Collection::Texts}) {
    const ordered_json* list = scene ? member(*scene, scene_key(collection)) : nullptr;
    if (list != nullptr && find_by_id(*list, id) != nullptr) return true;
  }
  // The archive is keyed by id, across all collections. An entry that is null counts as free, just
  // as a missing one does.
  const ordered_json* removed = member(document, "removed");
  const ordered_json* archived = removed ? member(*removed, id) : nullptr;
  return archived != nullptr && !archived->is_null();
}

std::size_t count_of(const ordered_json& list) { return list.is_array() ? list.size() : 0; }

// Adds the family's own keys to the new `record` (id, classSessionId,
// placement and sceneRevision so far), then `finish_insert`.
Result<ordered_json> family_insert(ordered_json& document, const Reduction& operation,
                                   Collection collection, ordered_json record) {
  switch (collection) {
    case Collection::Ink: return insert_ink(document, operation, std::move(record));
    case Collection::Materials: return insert_material(document, operation, std::move(record));
    case Collection::LiveVideos: return insert_live_video(document, operation, std::move(record));
    case Collection::Texts: break;  // texts are written, never inserted
  }
  return refuse_board("未知对象操作");
}

// Operation `name` on `record` (from the board, or from the archive for a
// restore), ending in `finish_update` or the family's own ending.
Result<ordered_json> family_update(ordered_json& document, const Reduction& operation,
                                   Collection collection, const std::vector<std::string_view>& segments,
                                   std::string_view id, ordered_json record) {
  // Reading the third segment is sound because `update` refuses an empty name as unknown before it
  // calls this.
  const std::string_view name = segments[2];
  // A cut does not end in `finish_update`, so the document's version is finished here, and only
  // after the whole cut has succeeded.
  if (name == "cut") {
    QURO_TRY(ordered_json reply,
             Document::cut(document, id, record, operation.body, operation.version, operation.journal));
    Document::finish(document, operation.version, operation.journal);
    return reply;
  }
  if (name == "view") return pdf_view_operation(document, operation, segments, std::move(record));
  return shared_update(document, operation, collection, name, id, std::move(record));
}

Result<ordered_json> insert(ordered_json& document, const Reduction& operation,
                            Collection collection, std::string_view id) {
  const ordered_json* scene = member(document, "scene");
  const ordered_json* list = scene ? member(*scene, scene_key(collection)) : nullptr;
  // The limit counts what is on the board in this one collection, not the archive. With 4095
  // strokes one more is accepted; with 4096 the insert is refused before anything is written.
  const std::size_t limit = collection == Collection::Ink ? 4096 : 128;
  if (list != nullptr && count_of(*list) >= limit) return refuse_board("对象数量达到上限");
  const ordered_json* body_placement = member(operation.body, "placement");
  // A body without a placement is passed on as null, so `placement` alone decides what becomes of
  // it.
  QURO_TRY(ordered_json placement_record,
           placement(body_placement ? *body_placement : ordered_json(nullptr)));
  ordered_json record = ordered_json::object();
  record["id"] = id;
  const ordered_json* room = member(document, "room");
  record["classSessionId"] = room ? *room : ordered_json(nullptr);
  record["placement"] = std::move(placement_record);
  // The operation's version doubles as the object's first scene revision, the value that later
  // updates of a material or live video must name as expectedObjectRevision.
  record["sceneRevision"] = operation.version;
  return family_insert(document, operation, collection, std::move(record));
}

// Runs the checks shared by updates on a copy of the record, in this order: the object exists, a
// student owns the stroke, the revision matches, the operation is known. The order decides which
// refusal the caller sees when several apply. The document itself is left alone until the family
// writes its result.
Result<ordered_json> update(ordered_json& document, const Reduction& operation,
                            Collection collection, const std::vector<std::string_view>& segments,
                            std::string_view id, const ordered_json* existing) {
  const std::string_view name = segments.size() >= 3 ? segments[2] : std::string_view();
  ordered_json record;
  if (existing != nullptr) {
    record = *existing;
  } else {
    // An object that is not on the board can only be restored. Its archived copy then goes through
    // the same ownership and revision checks as a live record.
    const ordered_json* removed = member(document, "removed");
    const ordered_json* archived = removed ? member(*removed, id) : nullptr;
    if (name != "restore" || archived == nullptr || archived->is_null()) return refuse_board("对象已移除");
    record = *archived;
  }
  const bool ink = collection == Collection::Ink;
  if (ink && !operation.teacher &&
      !kit::json_access::text_member_is(record, "authorParticipantId", operation.author)) {
    return refuse_board("只能编辑自己的笔迹");
  }
  // The caller must name the revision it last saw. If the record moved from "a" to "b" meanwhile,
  // a request still naming "a" is refused instead of overwriting the newer change. A missing
  // revision on either side is refused too. Views and courseware skip this check here.
  if (name != "view" && name != "courseware") {
    const auto expected = kit::json_access::text_member(operation.body, "expectedObjectRevision");
    const auto current = kit::json_access::text_member(record, ink ? "revision" : "sceneRevision");
    if (!expected || !current || *expected != *current) return refuse_board("对象已更新，请重试");
  }
  static constexpr std::array<std::string_view, 7> kSharedOperations = {
      "view", "remove", "restore", "playback", "minimize", "placement", "courseware"};
  // Cutting is known for ink only; "cut" on a material or live video ends as an unknown operation.
  const bool known = (ink && name == "cut") ||
                     std::find(kSharedOperations.begin(), kSharedOperations.end(), name) !=
                         kSharedOperations.end();
  if (!known) return refuse_board("未知对象操作");
  return family_update(document, operation, collection, segments, id, std::move(record));
}

}  // namespace

ordered_json finish_insert(Journal& journal, ordered_json& document, std::string_view collection,
                           ordered_json record, std::string_view version) {
  // The reply is copied before the record is moved into the list; after the push, `record` no
  // longer holds it.
  ordered_json reply = record;
  ordered_json& scene = journal.object_member(document, "scene");
  journal.push(journal.array_member(scene, collection), std::move(record));
  Document::finish(document, version, journal);
  return reply;
}

ordered_json finish_update(Journal& journal, ordered_json& document, std::string_view collection,
                           ordered_json record, std::string_view version) {
  // The new revision is stamped before the reply is copied, so the caller gets the value its next
  // update must name. Ink needs "revision" as well, because `update` compares that key for strokes
  // and "sceneRevision" for the rest.
  record["sceneRevision"] = version;
  if (collection == "ink") record["revision"] = version;
  ordered_json reply = record;
  ordered_json& scene = journal.object_member(document, "scene");
  (void)journal.array_member(scene, collection);
  upsert(journal, scene, collection, std::move(record), "id");
  Document::finish(document, version, journal);
  return reply;
}

// Replaces one member of the material and replies with that member alone, not the whole record. It
// leaves the material's sceneRevision as it was, so a placement change prepared before this write
// still passes the revision check in `update`.
ordered_json finish_material_state(Journal& journal, ordered_json& document, ordered_json material,
                                   std::string_view member, ordered_json state, std::string_view version) {
  ordered_json reply = state;
  material[std::string(member)] = std::move(state);
  ordered_json& scene = journal.object_member(document, "scene");
  (void)journal.array_member(scene, "materials");
  upsert(journal, scene, "materials", std::move(material), "id");
  Document::finish(document, version, journal);
  return reply;
}

ordered_json finish_insert(ordered_json& document, std::string_view collection, ordered_json record,
                           std::string_view version) {
  // This journal ends with the call, so the caller has no record from which to take the change
  // back. A caller that may still refuse later must pass its own journal to the other overload.
  Journal kept;
  return finish_insert(kept, document, collection, std::move(record), version);
}

ordered_json finish_update(ordered_json& document, std::string_view collection, ordered_json record,
                           std::string_view version) {
  Journal kept;
  return finish_update(kept, document, collection, std::move(record), version);
}

Result<ordered_json> board_operation(ordered_json& document, const Reduction& operation) {
  // The batch path is matched whole before splitting; otherwise "batch" would be read as the id of
  // a stroke.
  if (operation.path == "ink/batch") return ink_batch(document, operation);

  const auto segments = split_path(operation.path);
  const auto collection = collection_named(segments[0]);
  if (!collection) return refuse_board("未知白板对象");
  QURO_TRY_VOID(check_authority(operation, *collection, segments));

  const std::size_t n = segments.size();
  // Inserts are "ink", "live-videos" and "materials/from-preparation", whose ids come from the
  // body. Other paths carry the id as their second segment, so "texts" or "materials" alone is
  // refused for lacking one.
  const bool is_insert = (n == 1 && (*collection == Collection::Ink ||
                                     *collection == Collection::LiveVideos)) ||
                         (n == 2 && *collection == Collection::Materials &&
                          segments[1] == "from-preparation");
  std::string_view id;
  if (is_insert) {
    const auto body_id = kit::json_access::text_member(
        operation.body, *collection == Collection::Ink ? "id" : "instanceId");
    if (!body_id) return refuse_board("缺少对象 ID");
    id = *body_id;
  } else {
    if (n == 1) return refuse_board("缺少对象 ID");
    id = segments[1];
  }
  const auto parsed = kit::Uuid::parse(id);
  if (!parsed) return refuse_board("无效对象 ID");
  // Ids are compared as plain text throughout, so only the canonical spelling is accepted; two
  // spellings of one UUID would otherwise pass as two objects.
  if (parsed->to_string() != id) return refuse_board("对象 ID 必须为规范 UUID");

  const ordered_json* scene = member(document, "scene");
  const ordered_json* list = scene ? member(*scene, scene_key(*collection)) : nullptr;
  const ordered_json* existing = list ? find_by_id(*list, id) : nullptr;
  const bool is_text = *collection == Collection::Texts;

  // An id already on the board in this collection rules out an insert, but for a text it means an
  // edit or a delete.
  if (existing != nullptr) {
    if (is_insert) return refuse_board("对象 ID 已使用");
    if (is_text) return write_text(document, operation, id, existing);  // edit or delete
    return update(document, operation, *collection, segments, id, existing);
  }
  if (is_insert || is_text) {
    // The lookup above covered this collection only. This one adds the other collections and the
    // archive, so a new text cannot take the id of a stroke or of a removed object.
    if (id_in_use(document, id)) return refuse_board("对象 ID 已使用");
    if (is_text) return write_text(document, operation, id, nullptr);  // a new text
    return insert(document, operation, *collection, id);
  }
  // With no record on the board, `update` goes on only for a restore from the archive and
  // otherwise answers that the object was removed.
  return update(document, operation, *collection, segments, id, nullptr);
}

}  // namespace quro_core::realtime::document
