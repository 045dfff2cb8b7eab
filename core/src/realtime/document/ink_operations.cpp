// Ink strokes on the board: inserting a finished stroke with its points, the
// batch that carries several stroke operations as one commit, and the
// eraser's cut of a stroke into the pieces that survive it.
#include <cmath>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/json_access.h"
#include "kit/uuid.h"
#include "realtime/document/board_families.h"
#include "realtime/document/board_steps.h"
#include "realtime/document/content_values.h"
#include "realtime/document/document.h"
#include "realtime/document/values.h"
#include "scene/eraser.h"

namespace quro_core::realtime::document {

using kit::json_access::member;
using kit::json_access::member_or_null;
using nlohmann::ordered_json;

namespace {

// A stroke needs two points to form a line. The eraser's cut keeps to the same minimum when it
// reads stored points back, so anything inserted under this rule can later be cut.
constexpr std::size_t kMinStrokePoints = 2;
constexpr std::size_t kMaxStrokePoints = 65536;
constexpr double kMaxInkCoordinate = 100000;
constexpr std::size_t kMaxBatch = 256;
// This is an upper limit only: a cut may name no pieces at all, which erases the whole stroke.
constexpr std::size_t kMaxPieces = 256;
constexpr std::size_t kMaxStrokes = 4096;

constexpr std::string_view kBadPoints = "笔迹点数无效";
constexpr std::string_view kBadBatch = "批量操作无效";
constexpr std::string_view kBadPieces = "笔迹片段无效";

Result<ordered_json> refuse_ink(std::string_view text) { return fail(std::string(text)); }

// Whether `id` names a board object or an archived one.
bool ink_id_taken(const ordered_json& document, std::string_view id) {
  // A document without a scene, or with one of the lists missing or of another type, is not an
  // error here; that part simply holds no ids.
  const ordered_json* scene = member(document, "scene");
  for (const char* key : {"materials", "liveVideos", "ink", "texts"}) {
    const ordered_json* list = scene ? member(*scene, key) : nullptr;
    if (list == nullptr || !list->is_array()) continue;
    for (const auto& element : *list) {
      if (kit::json_access::text_member_is(element, "id", id)) return true;
    }
  }
  // Archived ids stay reserved, because a new object under the same id would collide with the
  // archive entry keyed by it. A null entry counts as free.
  const ordered_json* removed = member(document, "removed");
  const ordered_json* archived = removed ? member(*removed, id) : nullptr;
  return archived != nullptr && !archived->is_null();
}

// A stroke's points as stored: {"x", "y"} only, whatever else was sent.
ordered_json ink_stored_point(const ordered_json& x, const ordered_json& y) {
  ordered_json point = ordered_json::object();
  point["x"] = x;
  point["y"] = y;
  return point;
}

// Counts the strokes listed in the scene. Archived strokes are not included, and a missing list
// counts as 0.
std::size_t ink_ink_count(const ordered_json& document) {
  const ordered_json* scene = member(document, "scene");
  const ordered_json* ink = scene ? member(*scene, "ink") : nullptr;
  return ink != nullptr && ink->is_array() ? ink->size() : 0;
}

}  // namespace

// Checks the whole body before the first journal write. The record is this function's own copy, so
// a refusal at any check leaves the document as it was. The caller must already have put a string
// "id" into the record, since reading it as a string throws otherwise. The points go into
// "inkContent" under that id, while the scene's record carries only style, size and attachment.
Result<ordered_json> insert_ink(ordered_json& document, const Reduction& operation, ordered_json record) {
  const ordered_json& body = operation.body;
  const ordered_json* points = member(body, "points");
  // The count is limited before any point is copied, so an oversized list costs nothing more than
  // this test.
  if (points == nullptr || !points->is_array() || points->size() < kMinStrokePoints ||
      points->size() > kMaxStrokePoints) {
    return refuse_ink(kBadPoints);
  }
  ordered_json stored = ordered_json::array();
  stored.get_ref<ordered_json::array_t&>().reserve(points->size());
  for (const auto& point : *points) {
    // A missing coordinate reaches the range check as null instead of being read through a null
    // pointer.
    const ordered_json& x = member_or_null(point, "x");
    const ordered_json& y = member_or_null(point, "y");
    QURO_TRY_VOID(bounded(x, -kMaxInkCoordinate, kMaxInkCoordinate));
    QURO_TRY_VOID(bounded(y, -kMaxInkCoordinate, kMaxInkCoordinate));
    stored.push_back(ink_stored_point(x, y));
  }
  const ordered_json& color_value = member_or_null(body, "color");
  QURO_TRY_VOID(color(color_value));
  const ordered_json& width = member_or_null(body, "width");
  QURO_TRY_VOID(bounded(width, 0.1, 128));
  QURO_TRY(ordered_json stroke_size, size(member_or_null(body, "size")));
  QURO_TRY_VOID(attachment(document, body));

  record["size"] = std::move(stroke_size);
  record["width"] = width;
  record["color"] = color_value;
  // Only an attached stroke has a page and a base size; the three keys are
  // kept in the form the attachment rule checked.
  if (const auto parent = kit::json_access::text_member(body, "parentId")) {
    record["parentId"] = *parent;
    const ordered_json& page_id = member_or_null(body, "pageId");
    if (!page_id.is_null()) record["pageId"] = page_id;
    // This check comes after the record has begun to change, which is harmless: the document
    // itself is first written further down.
    QURO_TRY(record["baseSize"], size(member_or_null(body, "baseSize")));
  }
  record["revision"] = operation.version;
  record["authorParticipantId"] = operation.author;

  Journal& journal = operation.journal;
  const std::string id = record["id"].get<std::string>();
  // The cut looks the points up in this same map by stroke id, so both sides must keep the same
  // key.
  journal.set(journal.object_member(document, "inkContent"), id, std::move(stored));
  return finish_insert(journal, document, "ink", std::move(record), operation.version);
}

// Runs each member through the reducer on the same document and journal. If a later member is
// refused, the writes of the earlier ones are still in place, and it is for the caller to take
// them back through the journal so that the batch counts as one change.
Result<ordered_json> ink_batch(ordered_json& document, const Reduction& operation) {
  const ordered_json* operations = member(operation.body, "operations");
  if (operations == nullptr || !operations->is_array() || operations->empty() ||
      operations->size() > kMaxBatch) {
    return refuse_ink(kBadBatch);
  }
  // Every member is stamped with the same new version: the sequence is put
  // back before each, so the batch advances the document by one.
  const ordered_json before = member_or_null(document, "sequence");
  ordered_json replies = ordered_json::array();
  for (const auto& element : *operations) {
    const auto path = kit::json_access::text_member(element, "path");
    // A batch inside a batch is refused, which bounds the recursion through the reducer. The slash
    // in the prefix matters: "ink/" followed by anything else passes, while a path such as
    // "inkwell" does not.
    if (!path || path == "ink/batch" || !(*path == "ink" || path->starts_with("ink/"))) {
      return refuse_ink(kBadBatch);
    }
    operation.journal.set(document, "sequence", before);
    // Author, time and connections come from the batch itself, so a member cannot claim others of
    // its own.
    QURO_TRY(ordered_json reply,
             Document::reduce(document, operation.author, *path, member_or_null(element, "body"),
                              operation.at, operation.connections, operation.journal));
    replies.push_back(std::move(reply));
  }
  return ordered_json{{"replies", std::move(replies)}};
}

// For callers that need no undo: the journal lives only for this call and is dropped without
// taking anything back.
Result<ordered_json> Document::cut(ordered_json& document, std::string_view stroke_id, const ordered_json& stroke,
                                   const ordered_json& body, std::string_view revision) {
  Journal kept;
  return cut(document, stroke_id, stroke, body, revision, kept);
}

// Replaces one stroke by the pieces named in the body. Each piece gets a span of the old points,
// shifted by its offset, and a record derived from the old one; then the original is archived and
// the pieces are listed. Points of accepted pieces are written while later pieces are still
// unchecked, so after a refusal the caller has to undo the journal. The original's own points stay
// in "inkContent".
Result<ordered_json> Document::cut(ordered_json& document, std::string_view stroke_id, const ordered_json& stroke,
                                   const ordered_json& body, std::string_view revision, Journal& journal) {
  const ordered_json* pieces = member(body, "pieces");
  if (pieces == nullptr || !pieces->is_array() || pieces->size() > kMaxPieces) return refuse_ink(kBadPieces);
  const ordered_json* content = member(document, "inkContent");
  const ordered_json* stroke_points = content ? member(*content, stroke_id) : nullptr;
  if (stroke_points == nullptr || !stroke_points->is_array()) return refuse_ink("笔迹数据缺失");
  // The points are copied out before any piece is written. Adding a member to "inkContent" can
  // move its members to new storage, after which `stroke_points` would dangle.
  std::vector<scene::eraser::Point> points;
  points.reserve(stroke_points->size());
  for (const auto& point : *stroke_points) {
    const ordered_json* x = member(point, "x");
    const ordered_json* y = member(point, "y");
    if (x == nullptr || y == nullptr || !x->is_number() || !y->is_number()) return refuse_ink("笔迹数据无效");
    // Stored coordinates are 32-bit floats on every client.
    points.push_back({static_cast<double>(x->get<float>()), static_cast<double>(y->get<float>())});
  }
  const std::size_t n = points.size();
  if (n < 2) return refuse_ink(kBadPieces);
  // The extra one stands for the stroke being cut, which is still counted but is about to leave.
  // With 4096 strokes listed, one piece gives 4097 and passes, while two give 4098 and are
  // refused.
  if (pieces->size() + ink_ink_count(document) > kMaxStrokes + 1) return refuse_ink(kBadPieces);

  // Ids already used by earlier pieces of this request. They are not in the scene until the loop
  // has ended, so the document check alone would miss a duplicate.
  std::unordered_set<std::string> taken;
  ordered_json records = ordered_json::array();
  for (const auto& piece : *pieces) {
    const auto id = kit::json_access::text_member(piece, "id");
    if (!id) return refuse_ink("缺少对象 ID");
    const auto parsed = kit::Uuid::parse(*id);
    if (!parsed) return refuse_ink("无效对象 ID");
    // Ids are compared as text, so a second spelling of the same UUID would pass as a different
    // object.
    if (parsed->to_string() != *id) return refuse_ink("对象 ID 必须为规范 UUID");
    if (taken.contains(std::string(*id)) || ink_id_taken(document, *id)) return refuse_ink("对象 ID 已使用");
    taken.emplace(*id);

    const ordered_json* from_value = member(piece, "from");
    const ordered_json* to_value = member(piece, "to");
    if (from_value == nullptr || to_value == nullptr || !from_value->is_number() || !to_value->is_number()) {
      return refuse_ink(kBadPieces);
    }
    const double from = from_value->get<double>();
    const double to = to_value->get<double>();
    // Positions are point indices and may be fractional. With 5 points, 1.5 to 4 is accepted and
    // 1.5 to 4.2 is not. Writing the test as a negated conjunction also refuses NaN, for which
    // every comparison is false.
    if (!(0 <= from && from <= to && to <= static_cast<double>(n - 1))) return refuse_ink(kBadPieces);

    const ordered_json& offset = member_or_null(piece, "offset");
    const auto offset_x = finite_number(member(offset, "x"));
    const auto offset_y = finite_number(member(offset, "y"));
    if (!offset_x || !offset_y || std::abs(*offset_x) > kMaxInkCoordinate ||
        std::abs(*offset_y) > kMaxInkCoordinate) {
      return fail(std::string(kOutOfRange));
    }
    QURO_TRY(ordered_json piece_size, size(member_or_null(piece, "size")));
    QURO_TRY(ordered_json piece_placement, placement(member_or_null(piece, "placement")));

    const auto line = scene::eraser::span_points(points, from, to);
    const auto moved =
        scene::eraser::shifted(line, {static_cast<float>(*offset_x), static_cast<float>(*offset_y)});
    ordered_json piece_points = ordered_json::array();
    for (const auto& point : moved) {
      piece_points.push_back(ink_stored_point(static_cast<double>(point.x), static_cast<double>(point.y)));
    }
    journal.set(journal.object_member(document, "inkContent"), *id, std::move(piece_points));

    // Starting from the whole stroke lets a piece inherit whatever is not overwritten below, such
    // as colour, width, author and attachment.
    ordered_json record = stroke;
    record["id"] = *id;
    record["placement"] = std::move(piece_placement);
    record["size"] = std::move(piece_size);
    record["revision"] = revision;
    record["sceneRevision"] = revision;
    // Names the stroke cut just now, not the first ancestor: if A yields B and B is cut into C,
    // then C points to B.
    record["sourceId"] = stroke_id;
    records.push_back(std::move(record));
  }

  // Copied before the erase below, so the archive entry is right even if `stroke` refers to an
  // element of that list.
  ordered_json archived = stroke;
  archived["revision"] = revision;
  journal.set(journal.object_member(document, "removed"), stroke_id, std::move(archived));
  ordered_json& ink = journal.array_member(journal.object_member(document, "scene"), "ink");
  // Walking from the end keeps the remaining indices valid, since an erase shifts only elements
  // already visited. The decrement inside the condition also handles an empty list without
  // wrapping.
  for (std::size_t index = ink.size(); index-- > 0;) {
    if (kit::json_access::text_member_is(ink[index], "id", stroke_id)) journal.erase(ink, index);
  }
  // Copied, not moved, because the reply still needs the records. The pieces go to the end of the
  // list, not to the place the original had.
  for (const auto& record : records) journal.push(ink, record);

  ordered_json reply = ordered_json::object();
  reply["id"] = stroke_id;
  reply["revision"] = revision;
  reply["pieces"] = std::move(records);
  return reply;
}

}  // namespace quro_core::realtime::document
