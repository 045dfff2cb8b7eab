// Materials and live videos on the board: inserting them, moving, removing
// into the archive and restoring (these three serve ink strokes too),
// minimising a courseware window and sharing a video's playback; the
// courseware commit has its own file.
#include <chrono>
#include <limits>

#include <nlohmann/json.hpp>

#include "kit/json.h"
#include "kit/json_access.h"
#include "kit/rfc3339.h"
#include "kit/uuid.h"
#include "realtime/document/board_families.h"
#include "realtime/document/board_steps.h"
#include "realtime/document/content_values.h"
#include "realtime/document/document.h"
#include "realtime/document/values.h"

namespace quro_core::realtime::document {

using kit::json_access::member;
using kit::json_access::member_or_null;
using nlohmann::ordered_json;

namespace {

// Counted in Unicode scalars, not bytes, so a label in any script gets the same length. Longer
// labels are shortened, not refused.
constexpr std::size_t kMaxLabelScalars = 120;

Result<ordered_json> refuse_material(std::string_view text) { return fail(std::string(text)); }

// The result is empty when there is no manifest or its kind is not text. It is a view into
// `material`, which therefore has to outlive it.
std::optional<std::string_view> material_manifest_kind(const ordered_json& material) {
  const ordered_json* manifest = member(material, "manifest");
  return manifest ? kit::json_access::text(member(*manifest, "kind")) : std::nullopt;
}

// The duration of the first "video_playback" rendition. Only a non-negative
// integer is kept: anything else is stored as null ("no duration"), which
// every reader takes, so one odd manifest cannot make the scene unreadable.
ordered_json material_rendition_duration(const ordered_json& manifest) {
  const ordered_json* renditions = member(manifest, "renditions");
  if (renditions == nullptr || !renditions->is_array()) return nullptr;
  for (const auto& rendition : *renditions) {
    // The first rendition with this role decides alone: if its duration is unusable the result is
    // null, even when a later one has a good value.
    if (!kit::json_access::text_member_is(rendition, "role", "video_playback")) continue;
    const ordered_json* video = member(rendition, "video");
    const auto duration = non_negative_integer(video ? member(*video, "durationMs") : nullptr);
    if (duration) return *duration;
    return nullptr;
  }
  return nullptr;
}

// Whole milliseconds from `from` to `to` (RFC 3339 texts); 0 when either
// does not read or the difference is not positive.
std::uint64_t material_elapsed_ms(const ordered_json& from, std::string_view to) {
  if (!from.is_string()) return 0;
  const auto start = kit::parse_rfc3339(from.get_ref<const std::string&>());
  const auto end = kit::parse_rfc3339(to);
  // An end at or before the start gives 0, which also keeps a negative difference from turning
  // into a huge unsigned number below.
  if (!start || !end || end->instant <= start->instant) return 0;
  // Fractions of a millisecond are dropped: from 10:00:00Z to 10:00:01.5Z is 1500, and 1.9999
  // seconds count as 1999.
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(end->instant - start->instant).count());
}

// `position` is the position at the moment `at`. While a video plays, the current position is
// positionMs plus the time since anchorAt, so the document needs no write as it advances. The
// record is built anew, so a caller has to pass on everything that should survive.
ordered_json material_playback_record(bool playing, std::uint64_t position, std::uint64_t duration,
                             std::string_view at) {
  ordered_json playback = ordered_json::object();
  playback["playing"] = playing;
  playback["positionMs"] = position;
  playback["durationMs"] = duration;
  playback["anchorAt"] = at;
  return playback;
}

// Serves both moving and restoring; in either case the new placement is taken from the request
// body. The attachment check reads the record, not the body, because a restored object keeps the
// parent it was archived with.
Result<ordered_json> material_update_placement(ordered_json& document, const Reduction& operation,
                                      Collection collection, ordered_json record, bool restoring) {
  QURO_TRY(ordered_json checked, placement(member_or_null(operation.body, "placement")));
  record["placement"] = std::move(checked);
  // A restored stroke or text goes back only onto a parent that is there.
  if (restoring) QURO_TRY_VOID(attachment(document, record));
  return finish_update(operation.journal, document, scene_key(collection), std::move(record),
                       operation.version);
}

// Archives the record, takes the object off its list and then deals with what was attached to it.
// The record is a separate copy, so erasing the list element does not affect what was archived.
Result<ordered_json> material_remove_object(ordered_json& document, const Reduction& operation,
                                   Collection collection, std::string_view id, ordered_json record) {
  Journal& journal = operation.journal;
  const std::string& version = operation.version;
  // The version goes under "revision" for strokes and under "sceneRevision" for the other
  // collections.
  record[collection == Collection::Ink ? "revision" : "sceneRevision"] = version;
  journal.set(journal.object_member(document, "removed"), id, std::move(record));

  // Fetched only after the archive write: that write may add "removed" to the document and move
  // its members, which would leave an earlier reference to the scene dangling.
  ordered_json& scene = journal.object_member(document, "scene");
  ordered_json& list = journal.array_member(scene, scene_key(collection));
  // Goes backwards so that an erase shifts only elements already visited.
  for (std::size_t index = list.size(); index-- > 0;) {
    if (kit::json_access::text_member_is(list[index], "id", id)) journal.erase(list, index);
  }
  // Strokes drawn on the object go with it (their points stay); texts on it
  // stay listed, deleted.
  ordered_json& ink = journal.array_member(scene, "ink");
  for (std::size_t index = ink.size(); index-- > 0;) {
    if (kit::json_access::text_member_is(ink[index], "parentId", id)) journal.erase(ink, index);
  }
  // Fetching a list may add it to the scene and move the scene's members, so `list` and `ink` must
  // not be used from here on.
  ordered_json& texts = journal.array_member(scene, "texts");
  for (auto& text : texts) {
    if (!kit::json_access::text_member_is(text, "parentId", id)) continue;
    // This changes members inside a text and never the length of the list, so the loop over the
    // list stays valid.
    journal.set(text, "deleted", true);
    journal.set(text, "revision", version);
  }
  // Called directly, since no record is left to be written back through the update step.
  Document::finish(document, version, journal);
  return ordered_json{{"id", id}, {"sceneRevision", version}, {"revision", version}};
}

// The body asks with a boolean, but the record stores the version of the minimising operation. Any
// non-null value therefore means minimised, and opening the window again removes the key.
Result<ordered_json> material_minimize(ordered_json& document, const Reduction& operation, Collection collection,
                              ordered_json record) {
  if (collection != Collection::Materials) return refuse_material("只有课件窗口可以最小化");
  const ordered_json* wanted = member(operation.body, "minimized");
  if (wanted == nullptr || !wanted->is_boolean()) return refuse_material("最小化状态无效");
  const ordered_json* current = member(record, "minimized");
  const bool minimized_now = current != nullptr && !current->is_null();
  // Asking for the state the window already has is refused, so a repeated request does not produce
  // a new version.
  if (wanted->get<bool>() == minimized_now) return refuse_material("课件已是这个状态");

  if (wanted->get<bool>()) {
    record["minimized"] = operation.version;
    const ordered_json* playback = member(record, "playback");
    // A video that is already paused keeps its playback record unchanged.
    if (playback != nullptr && kit::json_access::flag(*playback, "playing")) {
      // A playing video pauses where it is now.
      const std::uint64_t elapsed = material_elapsed_ms(member_or_null(*playback, "anchorAt"), operation.at);
      const auto duration = non_negative_integer(member(*playback, "durationMs"));
      if (!duration) return refuse_material("视频时长无效");
      // An unreadable position counts as the beginning, whereas an unreadable duration is refused,
      // because there would be nothing to limit the result by.
      const std::uint64_t from = non_negative_integer(member(*playback, "positionMs")).value_or(0);
      // Comparing with the room left avoids an addition that wraps round to a small position. In
      // the usual case 58000 plus 5000 elapsed gives 63000, which the line below limits to a
      // duration of 60000.
      const std::uint64_t position =
          from > std::numeric_limits<std::uint64_t>::max() - elapsed ? std::numeric_limits<std::uint64_t>::max()
                                                                     : from + elapsed;
      record["playback"] = material_playback_record(false, std::min(position, *duration), *duration, operation.at);
    }
  } else {
    // Only the window state is undone. A video paused by minimising stays paused until a playback
    // operation starts it.
    record.erase("minimized");
  }
  return finish_update(operation.journal, document, scene_key(collection), std::move(record),
                       operation.version);
}

// Sets the shared state from the request, but takes the duration from the stored record, so a
// client cannot alter it. An object with no stored duration, such as an inserted PDF, is refused.
Result<ordered_json> material_playback(ordered_json& document, const Reduction& operation, Collection collection,
                              ordered_json record) {
  const bool play = kit::json_access::flag(operation.body, "playing");
  const ordered_json* minimized = member(record, "minimized");
  // Only starting is blocked while minimised; pausing or moving the position still goes through.
  if (play && minimized != nullptr && !minimized->is_null()) return refuse_material("视频已最小化");
  const auto position = non_negative_integer(member(operation.body, "positionMs"));
  if (!position) return refuse_material("视频位置无效");
  const ordered_json* stored = member(record, "playback");
  const auto duration = non_negative_integer(stored ? member(*stored, "durationMs") : nullptr);
  if (!duration) return refuse_material("视频时长无效");
  // A position equal to the duration is accepted: it is the end of the video.
  if (*position > *duration) return refuse_material("视频位置超出范围");
  record["playback"] = material_playback_record(play, *position, *duration, operation.at);
  return finish_update(operation.journal, document, scene_key(collection), std::move(record),
                       operation.version);
}

}  // namespace

// Copies the source ids and the manifest into the record, then gives it the starting state its
// kind needs: a page for a PDF, a paused playback for a video. Other kinds are inserted with
// neither. The only step handed the document to change is the last one, so a refusal before it
// leaves the board untouched.
Result<ordered_json> insert_material(ordered_json& document, const Reduction& operation, ordered_json record) {
  const ordered_json& source = member_or_null(operation.body, "source");
  for (const char* key : {"assetVersionId", "manifestId", "sourcePreparationSnapshotId", "sourceItemId"}) {
    const auto value = kit::json_access::text_member(source, key);
    if (!value) return refuse_material("缺少素材来源");
    if (!kit::Uuid::parse(*value)) return refuse_material("素材来源无效");
    record[key] = *value;
  }
  const ordered_json& manifest = member_or_null(operation.body, "manifest");
  // The manifest sent along must be the one the source names. The loop above has already required
  // the source's id to be a UUID, so two missing ids cannot pass as equal.
  if (!kit::json_equal(member_or_null(manifest, "manifestId"), member_or_null(source, "manifestId"))) {
    return refuse_material("素材版本不一致");
  }
  // The manifest becomes part of the room document, so its size is limited before it is copied.
  QURO_TRY_VOID(within(manifest, kMaxManifestBytes));
  record["manifest"] = manifest;

  const ordered_json& item = member_or_null(operation.body, "item");
  if (const auto label = kit::json_access::text_member(item, "label")) {
    record["label"] = first_scalars(*label, kMaxLabelScalars);
  }
  // Reads the kind from the record, so this has to come after the manifest is stored there.
  const auto kind = material_manifest_kind(record);
  if (kind == "pdf") {
    const ordered_json* start = member(item, "startPageId");
    // Without a usable start page the first page of the manifest is taken: if "startPageId" is
    // missing and the first page has the id "p1", the view starts on "p1". With no pages, or a
    // first page whose id is not text, there is nothing to start on and the insert is refused.
    if (start == nullptr || !start->is_string()) {
      const ordered_json* pages = member(manifest, "pages");
      start = pages != nullptr && pages->is_array() && !pages->empty() ? member(pages->front(), "pageId") : nullptr;
      if (start != nullptr && !start->is_string()) start = nullptr;
    }
    if (start == nullptr) return refuse_material("PDF 没有页面");
    // The view of the PDF starts on this page and every view operation
    // checks that its page is one of the PDF's: a page from elsewhere would
    // leave the view unusable for good.
    QURO_TRY_VOID(page(record, *start));
    record["pageId"] = *start;
  } else if (kind == "video") {
    // A missing or invalid start position does not refuse the insert; the video starts at 0.
    const auto start = non_negative_integer(member(item, "startPositionMs"));
    ordered_json playback = ordered_json::object();
    playback["playing"] = false;
    playback["positionMs"] = start.value_or(0);
    playback["anchorAt"] = operation.at;
    // The duration may be null here. The insert still succeeds, but playback operations on the
    // video are then refused for want of a duration.
    playback["durationMs"] = material_rendition_duration(manifest);
    record["playback"] = std::move(playback);
  }
  return finish_insert(operation.journal, document, "materials", std::move(record), operation.version);
}

// The record refers to the participant by id only, so that person has to be in the document at the
// time of the insert.
Result<ordered_json> insert_live_video(ordered_json& document, const Reduction& operation,
                                       ordered_json record) {
  const auto participant = kit::json_access::text_member(operation.body, "participantId");
  if (!participant || Document::person(document, *participant) == nullptr) {
    return refuse_material("视频成员不存在");
  }
  record["participantId"] = *participant;
  return finish_insert(operation.journal, document, "liveVideos", std::move(record), operation.version);
}

// Picks the handler by operation name. The record is moved into whichever branch runs, and each
// one returns at once, so it is never used after the move. Limits by collection are checked for
// minimising inside its handler and for courseware here.
Result<ordered_json> shared_update(ordered_json& document, const Reduction& operation, Collection collection,
                                   std::string_view name, std::string_view id, ordered_json record) {
  if (name == "placement") return material_update_placement(document, operation, collection, std::move(record), false);
  if (name == "restore") return material_update_placement(document, operation, collection, std::move(record), true);
  if (name == "remove") return material_remove_object(document, operation, collection, id, std::move(record));
  if (name == "minimize") return material_minimize(document, operation, collection, std::move(record));
  if (name == "playback") return material_playback(document, operation, collection, std::move(record));
  if (name == "courseware") {
    if (collection != Collection::Materials) return refuse_material("不是课件");
    return courseware_operation(document, operation, std::move(record));
  }
  return refuse_material("未知对象操作");
}

}  // namespace quro_core::realtime::document
