/*
 * Runs material, live-video, ink and courseware operations through apply() and checks both the
 * reply and the JSON document it leaves behind. The helpers build request bodies, and with() swaps
 * single members to turn an accepted body into a refused one. Each test starts from its own
 * fixture() document, whose first commit produces "7". That number becomes the document's sequence
 * and, except for courseware commits, the version stamped on the touched object, so a follow-up
 * operation must quote it. Refusals are written as rows of sender, path, body and expected
 * message, or checked through error().
 */
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "control/courseware/document.h"
#include "realtime/document/content_fixture.h"

namespace content_fixture::material_operations_test {

// Member order matters here: ordered_json keeps insertion order, and the insert test copies these
// members into its expected record before comparing dump() text.
ordered_json source() {
  return {{"assetVersionId", kAsset},
          {"manifestId", kManifest},
          {"sourcePreparationSnapshotId", kSnapshot},
          {"sourceItemId", kItem}};
}

// The body that the scene access writes to "materials/from-preparation".
ordered_json insert_body(ordered_json manifest, ordered_json item = ordered_json::object()) {
  // An accepted insert needs a manifest whose "manifestId" equals the one in source(). The default
  // item is an empty object, so such an insert carries no label, start page or start position.
  return {{"instanceId", kFresh}, {"placement", kPlacement}, {"expectedSceneRevision", "6"},
          {"preparationSnapshotId", kSnapshot}, {"itemId", kItem}, {"source", source()},
          {"manifest", std::move(manifest)}, {"item", std::move(item)}};
}

// Only the "video_playback" rendition gets the given duration. The "original" one says 1, so a
// stored duration of 1 would mean that the wrong rendition was read.
ordered_json video_manifest(ordered_json duration) {
  ordered_json video = ordered_json::object();
  // A discarded value leaves "durationMs" out altogether. A null is not discarded and would be
  // written as a JSON null.
  if (!duration.is_discarded()) video["durationMs"] = std::move(duration);
  return {{"manifestId", kManifest},
          {"kind", "video"},
          {"renditions", ordered_json::array({{{"role", "original"}, {"video", {{"durationMs", 1}}}},
                                              {{"role", "video_playback"}, {"video", video}}})}};
}

// The body is taken by value, so the caller's object stays as it was and calls can be nested. An
// existing key is replaced in its old position, a new one is appended.
ordered_json with(ordered_json body, const std::string& key, ordered_json value) {
  body[key] = std::move(value);
  return body;
}

// Versions travel as decimal strings, not as numbers.
ordered_json revision(const char* value) { return {{"expectedObjectRevision", value}}; }

TEST(RealtimeMaterials, InsertFromAPreparationKeepsTheListedKeys) {
  ordered_json document = fixture();
  // "label" is copied from the item into the record; "note" is not, and so is missing from the
  // expected record below.
  ordered_json body = insert_body(pdf_manifest(), {{"label", "第一课"}, {"note", "dropped"}});
  body["placement"]["shadow"] = true;  // not a placement member: not stored
  const auto reply = apply(document, kTeacher, "materials/from-preparation", body);
  ASSERT_TRUE(reply) << reply.error();
  // Members are added in the order in which the operation stores them, because the comparison is
  // on dump() text and a different order would fail.
  ordered_json expected = {{"id", kFresh}, {"classSessionId", kRoom}, {"placement", kPlacement}, {"sceneRevision", "7"}};
  const ordered_json sent_source = source();
  // The source members end up directly in the record, not under a "source" object.
  for (const auto& [key, value] : sent_source.items()) expected[key] = value;
  expected["manifest"] = pdf_manifest();
  expected["label"] = "第一课";
  // The item names no start page, so the record opens on the manifest's first page.
  expected["pageId"] = kPage1;
  EXPECT_EQ(reply->dump(), expected.dump());
  EXPECT_EQ(document["scene"]["materials"].back().dump(), expected.dump());
  EXPECT_EQ(document["sequence"], "7");
  EXPECT_EQ(document["scene"]["revision"], "7");
}

// A PDF record is given a "pageId" and a video record a "playback" object; each row names the
// member to compare.
TEST(RealtimeMaterials, InsertStartsPdfsOnAPageAndVideosPaused) {
  std::string chinese;
  // This character takes three bytes in UTF-8, so the string is 130 characters or 390 bytes. The
  // expected label is its first 360 bytes, which is 120 characters; a limit counted in bytes would
  // keep only 40.
  for (int i = 0; i < 130; ++i) chinese += "课";
  struct Row {
    const char* name;
    ordered_json body;
    const char* key;       // the record's member to look at
    ordered_json expected;
  };
  // Unusable numbers do not refuse an insert. A duration of -5 or 1.5 is stored as null, and a
  // start position of 12.5 falls back to 0, while 5000 within a 90000 video is kept.
  const Row rows[] = {
      {"first listed page", insert_body(pdf_manifest()), "pageId", kPage1},
      {"start page", insert_body(pdf_manifest(), {{"startPageId", kPage2}}), "pageId", kPage2},
      {"label cut to 120 characters", insert_body(pdf_manifest(), {{"label", chinese}}), "label",
       chinese.substr(0, 120 * 3)},
      {"video with its duration", insert_body(video_manifest(90000), {{"startPositionMs", 5000}}), "playback",
       {{"playing", false}, {"positionMs", 5000}, {"anchorAt", kAt}, {"durationMs", 90000}}},
      {"video without a playback rendition", insert_body({{"manifestId", kManifest}, {"kind", "video"}}),
       "playback", {{"playing", false}, {"positionMs", 0}, {"anchorAt", kAt}, {"durationMs", nullptr}}},
      {"duration that no reader takes", insert_body(video_manifest(-5), {{"startPositionMs", 12.5}}), "playback",
       {{"playing", false}, {"positionMs", 0}, {"anchorAt", kAt}, {"durationMs", nullptr}}},
      {"fractional duration", insert_body(video_manifest(1.5)), "playback",
       {{"playing", false}, {"positionMs", 0}, {"anchorAt", kAt}, {"durationMs", nullptr}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Every row inserts under the same id, and an id already in use is refused, so the document
    // cannot be shared between rows.
    ordered_json document = fixture();
    const auto reply = apply(document, kTeacher, "materials/from-preparation", row.body);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ((*reply)[row.key].dump(), row.expected.dump());
  }
}

TEST(RealtimeMaterials, InsertRefusals) {
  ordered_json no_pages = pdf_manifest();
  no_pages["pages"] = ordered_json::array();
  ordered_json other_version = pdf_manifest();
  // Another accepted id rather than a malformed one, so the refusal comes from the mismatch with
  // source() and not from the id's form.
  other_version["manifestId"] = kAsset;
  ordered_json huge = pdf_manifest();
  // The manifest is otherwise valid; the 300,000 extra characters alone push the content over the
  // size limit.
  huge["notes"] = std::string(300'000, 'x');
  // The source is refused in two ways: a member that is absent or not a string counts as missing,
  // while a string such as "m-1" that is no valid id counts as invalid. A null manifest gets the
  // same message as one of another version. For live videos, an absent participant and an unknown
  // one are also reported alike.
  expect_refusals({
      {kTeacher, "materials/from-preparation", with(insert_body(pdf_manifest()), "source", ordered_json::object()),
       "缺少素材来源"},
      {kTeacher, "materials/from-preparation",
       with(insert_body(pdf_manifest()), "source", with(source(), "sourceItemId", 7)), "缺少素材来源"},
      {kTeacher, "materials/from-preparation",
       with(insert_body(pdf_manifest()), "source", with(source(), "manifestId", "m-1")), "素材来源无效"},
      {kTeacher, "materials/from-preparation", insert_body(other_version), "素材版本不一致"},
      {kTeacher, "materials/from-preparation", insert_body(nullptr), "素材版本不一致"},
      {kTeacher, "materials/from-preparation", insert_body(no_pages), "PDF 没有页面"},
      {kTeacher, "materials/from-preparation", insert_body(pdf_manifest(), {{"startPageId", kFresh2}}),
       "页面不属于此 PDF"},
      {kTeacher, "materials/from-preparation", insert_body(huge), "白板内容过大"},
      {kStudent, "materials/from-preparation", insert_body(pdf_manifest()), "只有老师可以摆放课件和画面"},
      {kTeacher, "live-videos", {{"instanceId", kFresh}, {"placement", kPlacement}, {"participantId", kFresh2}},
       "视频成员不存在"},
      {kTeacher, "live-videos", {{"instanceId", kFresh}, {"placement", kPlacement}}, "视频成员不存在"},
  });
}

// The participant shown needs no board permission: kViewer is refused when operating playback in a
// later test, yet the teacher can put that participant's video on the board.
TEST(RealtimeMaterials, LiveVideoShowsAnyParticipant) {
  ordered_json document = fixture();
  const auto reply = apply(document, kTeacher, "live-videos",
                           {{"instanceId", kFresh}, {"placement", kPlacement}, {"participantId", kViewer}});
  ASSERT_TRUE(reply) << reply.error();
  const ordered_json expected = {{"id", kFresh}, {"classSessionId", kRoom}, {"placement", kPlacement},
                                 {"sceneRevision", "7"}, {"participantId", kViewer}};
  EXPECT_EQ(document["scene"]["liveVideos"].back().dump(), expected.dump());
}

// Follows one PDF through removal, a refused restore and an accepted one. The removal commits as
// "7"; the refused attempt uses up no number, so the restore commits as "8".
TEST(RealtimeMaterials, RemovalArchivesAndTakesAttachedContentAlong) {
  ordered_json document = fixture();
  const auto reply = apply(document, kTeacher, "materials/" + kPdf + "/remove", revision("5"));
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, ordered_json({{"id", kPdf}, {"sceneRevision", "7"}, {"revision", "7"}}));
  EXPECT_EQ(find(document, "materials", kPdf), nullptr);
  // The archived copy carries the version of the removal, not the "5" it had before. A restore has
  // to quote this "7".
  EXPECT_EQ(document["removed"][kPdf]["sceneRevision"], "7");
  // The stroke on it is gone, not archived, its points kept; the text on it
  // is deleted in place.
  EXPECT_EQ(find(document, "ink", kInkOnPdf), nullptr);
  EXPECT_FALSE(document["removed"].contains(kInkOnPdf));
  EXPECT_TRUE(document["inkContent"].contains(kInkOnPdf));
  EXPECT_EQ((*find(document, "texts", kTextOnPdf))["deleted"], true);
  EXPECT_EQ((*find(document, "texts", kTextOnPdf))["revision"], "7");
  // The text that is not on the PDF keeps its old revision, so the removal reaches attached texts
  // only.
  EXPECT_EQ((*find(document, "texts", kText))["revision"], "4");

  // Restoring needs the removal's version, appends with the new placement,
  // keeps the archive and brings back nothing attached.
  ordered_json moved = kPlacement;
  // An x that differs from the original placement shows that the restored window takes its place
  // from the request, not from the archive.
  moved["x"] = 99;
  EXPECT_EQ(apply(document, kTeacher, "materials/" + kPdf + "/restore", with(revision("5"), "placement", moved)).error(),
            "对象已更新，请重试");
  ASSERT_TRUE(apply(document, kTeacher, "materials/" + kPdf + "/restore", with(revision("7"), "placement", moved)));
  EXPECT_EQ(document["scene"]["materials"].back()["id"], kPdf);
  EXPECT_EQ(document["scene"]["materials"].back()["placement"]["x"], 99);
  EXPECT_EQ(document["scene"]["materials"].back()["sceneRevision"], "8");
  // The archive entry is not updated by the restore: it still says "7" while the live window says
  // "8".
  EXPECT_EQ(document["removed"][kPdf]["sceneRevision"], "7");
  EXPECT_EQ(find(document, "ink", kInkOnPdf), nullptr);
  EXPECT_EQ((*find(document, "texts", kTextOnPdf))["deleted"], true);
  // The archived id stays taken.
  EXPECT_EQ(apply(document, kTeacher, "live-videos", {{"instanceId", kPdf}, {"placement", kPlacement}, {"participantId", kStudent}}).error(),
            "对象 ID 已使用");
}

TEST(RealtimeMaterials, StrokesAreRemovedAndRestoredLikeWindows) {
  ordered_json document = fixture();
  ASSERT_TRUE(apply(document, kStudent, "ink/" + kInk + "/remove", revision("3")));
  // A stroke has two versions. Its removal moves "revision" to "7" and leaves "sceneRevision" at
  // "3", whereas an archived window has its "sceneRevision" moved. The restore must quote
  // "revision", and then sets both to "8".
  EXPECT_EQ(document["removed"][kInk]["revision"], "7");
  EXPECT_EQ(document["removed"][kInk]["sceneRevision"], "3");
  ASSERT_TRUE(apply(document, kStudent, "ink/" + kInk + "/restore", with(revision("7"), "placement", kPlacement)));
  // This refers into the ink array, so it must not be read after the next apply(), which takes
  // another stroke out of that array.
  const ordered_json& stroke = document["scene"]["ink"].back();
  EXPECT_EQ(stroke["id"], kInk);
  EXPECT_EQ(stroke["revision"], "8");
  EXPECT_EQ(stroke["sceneRevision"], "8");
  // A stroke cannot come back onto a parent that is gone.
  ASSERT_TRUE(apply(document, kTeacher, "materials/" + kPdf + "/remove", revision("5")));
  // Removing the PDF drops its strokes without archiving them, so the archive entry is written by
  // hand. Its revision matches the "9" sent below, which lets the request get as far as the parent
  // check.
  document["removed"][kInkOnPdf] = {{"id", kInkOnPdf}, {"revision", "9"}, {"authorParticipantId", kStudent},
                                    {"parentId", kPdf}, {"baseSize", {{"x", 1}, {"y", 1}}}};
  EXPECT_EQ(apply(document, kTeacher, "ink/" + kInkOnPdf + "/restore", with(revision("9"), "placement", kPlacement)).error(),
            "附着素材已删除");
}

TEST(RealtimeMaterials, MinimiseAndPlaybackRefusals) {
  ordered_json minimized_video = fixture();
  // The video lasts 60000 ms, so 60001 is out of range, while -1 and 12.5 are invalid as positions
  // whatever the duration. Windows without a duration, such as a PDF or a live video, refuse
  // playback even at 0. The courseware rows send neither patch nor hash and still get the message
  // about the kind of window, so the kind is checked before those members.
  expect_refusals({
      {kTeacher, "live-videos/" + kLive + "/minimize", with(revision("5"), "minimized", true), "只有课件窗口可以最小化"},
      {kTeacher, "ink/" + kInk + "/minimize", with(revision("3"), "minimized", true), "只有课件窗口可以最小化"},
      {kTeacher, "materials/" + kWeb + "/minimize", with(revision("5"), "minimized", "yes"), "最小化状态无效"},
      {kTeacher, "materials/" + kWeb + "/minimize", with(revision("5"), "minimized", false), "课件已是这个状态"},
      {kStudent, "materials/" + kWeb + "/minimize", with(revision("5"), "minimized", true), "只有老师可以摆放课件和画面"},
      {kStudent, "materials/" + kVideo + "/playback", with(with(revision("5"), "playing", true), "positionMs", 12.5),
       "视频位置无效"},
      {kStudent, "materials/" + kVideo + "/playback", with(revision("5"), "positionMs", -1), "视频位置无效"},
      {kStudent, "materials/" + kVideo + "/playback", with(revision("5"), "positionMs", 60001), "视频位置超出范围"},
      {kStudent, "materials/" + kPdf + "/playback", with(revision("5"), "positionMs", 0), "视频时长无效"},
      {kStudent, "live-videos/" + kLive + "/playback", with(revision("5"), "positionMs", 0), "视频时长无效"},
      {kViewer, "materials/" + kVideo + "/playback", with(revision("5"), "positionMs", 0), "没有白板操作权限"},
      {kTeacher, "materials/" + kPdf + "/courseware", {{"expectedRevision", "0"}}, "不是课件"},
      {kTeacher, "live-videos/" + kLive + "/courseware", {{"expectedRevision", "0"}}, "不是课件"},
  });
}

TEST(RealtimeMaterials, PlaybackIsSharedFromTheCommitTime) {
  ordered_json document = fixture();
  // A position equal to the duration is accepted, so the range includes its end. The last argument
  // is the commit time, which is stored as the new anchor.
  const auto reply = apply(document, kStudent, "materials/" + kVideo + "/playback",
                           {{"expectedObjectRevision", "5"}, {"playing", true}, {"positionMs", 60000}},
                           "2025-03-01T10:00:02Z");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ((*reply)["playback"].dump(),
            R"({"playing":true,"positionMs":60000,"durationMs":60000,"anchorAt":"2025-03-01T10:00:02Z"})");
  // Playback counts as a change to the window: its version moves, and the next request must quote
  // "7".
  EXPECT_EQ((*reply)["sceneRevision"], "7");
  // "playing" that is not a boolean pauses.
  ASSERT_TRUE(apply(document, kStudent, "materials/" + kVideo + "/playback",
                    {{"expectedObjectRevision", "7"}, {"playing", "yes"}, {"positionMs", 0}}));
  EXPECT_EQ((*find(document, "materials", kVideo))["playback"]["playing"], false);
}

// While a video plays, its position is the stored one plus the time since the anchor. Minimising
// works this out at the commit time, stores it with "playing" false and moves the anchor.
TEST(RealtimeMaterials, MinimisingPausesAPlayingVideoWhereItIs) {
  struct Row {
    const char* at;
    int position;  // stored "positionMs" afterwards
  };
  // The stored position is 1000 and the anchor 10:00:00Z. At 10:00:02.5Z that gives 1000 + 2500 =
  // 3500; an hour later it would be 3601000, which is cut to 60000. A commit before the anchor
  // adds nothing rather than going backwards.
  const Row rows[] = {
      {"2025-03-01T10:00:02.5Z", 3500},
      {"2025-03-01T18:00:02+08:00", 3000},  // the same instant as 10:00:02Z
      {"2025-03-01T09:59:00Z", 1000},      // before the anchor: no time passed
      {"2025-03-01T11:00:00Z", 60000},     // capped at the duration
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.at);
    ordered_json document = fixture();
    // Index 1 has to be the video in the fixture's list. Playing is set directly in the document,
    // so the window's version stays "5" and its anchor and position are untouched.
    ordered_json& video = document["scene"]["materials"][1];
    video["playback"]["playing"] = true;
    ASSERT_TRUE(apply(document, kTeacher, "materials/" + kVideo + "/minimize",
                      with(revision("5"), "minimized", true), row.at));
    const ordered_json& stored = *find(document, "materials", kVideo);
    // "minimized" holds the version of the commit that minimised the window, not a boolean.
    // Undoing it removes the member instead of storing false.
    EXPECT_EQ(stored["minimized"], "7");
    // The anchor is stored as the text that was passed in, so the row with +08:00 keeps its offset
    // and is not rewritten to UTC.
    EXPECT_EQ(stored["playback"].dump(), ordered_json({{"playing", false},
                                                       {"positionMs", row.position},
                                                       {"durationMs", 60000},
                                                       {"anchorAt", row.at}})
                                             .dump());
    // Playing a minimised video is refused; pausing or seeking it is not.
    EXPECT_EQ(apply(document, kStudent, "materials/" + kVideo + "/playback",
                    {{"expectedObjectRevision", "7"}, {"playing", true}, {"positionMs", 0}})
                  .error(),
              "视频已最小化");
    // Still "7", because the refused playback above changed nothing.
    ASSERT_TRUE(apply(document, kTeacher, "materials/" + kVideo + "/minimize",
                      with(revision("7"), "minimized", false)));
    EXPECT_FALSE(find(document, "materials", kVideo)->contains("minimized"));
  }
}

TEST(RealtimeMaterials, PlacementMovesLiveVideos) {
  ordered_json document = fixture();
  ordered_json moved = kPlacement;
  // A negative stacking position is valid and stored unchanged.
  moved["zIndex"] = -3;
  ASSERT_TRUE(apply(document, kTeacher, "live-videos/" + kLive + "/placement", with(revision("5"), "placement", moved)));
  EXPECT_EQ(document["scene"]["liveVideos"][0]["placement"]["zIndex"], -3);
  EXPECT_EQ(document["scene"]["liveVideos"][0]["sceneRevision"], "7");
}

// The body a page sends to move from the material's record to `state`.
ordered_json courseware_step(const ordered_json& record, const ordered_json& state) {
  namespace courseware = quro_core::control::courseware;
  // The hash covers the whole target state, not the patch, so it describes the result of applying
  // the patch to the record's state. value() throws if no hash could be made, which fails the test
  // at this point.
  return {{"expectedRevision", record["revision"]},
          {"patch", courseware::diff(record["state"], state)},
          {"hash", courseware::hash(state).value()}};
}

TEST(RealtimeMaterials, CoursewareCommitsKeepTheRecordOnTheMaterial) {
  namespace courseware = quro_core::control::courseware;
  ordered_json document = fixture();
  const std::string path = "materials/" + kWeb + "/courseware";
  const ordered_json first = {{"path", "index.html"}, {"data", {{"step", 1}}}};
  // The material has no courseware commit yet, so courseware::record() supplies the starting
  // record, with the revision and state that the first step is built on.
  const auto reply = apply(document, kStudent, path, courseware_step(courseware::record(*find(document, "materials", kWeb)), first));
  ASSERT_TRUE(reply) << reply.error();
  // A reference into the document that is read again below. It stays usable because the later
  // operations in this test are all expected to be refused.
  const ordered_json& stored = (*find(document, "materials", kWeb))["courseware"];
  EXPECT_EQ(reply->dump(), stored.dump());
  // Courseware revisions count on their own from "0" for each material, so this commit is "1"
  // although the document's sequence goes to "7".
  EXPECT_EQ(stored["revision"], "1");
  EXPECT_EQ(stored["by"], kStudent);
  EXPECT_EQ(stored["at"], kAt);
  EXPECT_EQ(stored["state"].dump(), first.dump());
  // The window's own revision stays, so a concurrent move still lands.
  EXPECT_EQ((*find(document, "materials", kWeb))["sceneRevision"], "5");
  EXPECT_EQ(document["sequence"], "7");

  // A patch made against the old revision is refused and changes nothing.
  const ordered_json stale = {{"expectedRevision", "0"},
                              {"patch", {{"data", {{"step", 2}}}}},
                              {"hash", courseware::hash({{"path", "index.html"}, {"data", {{"step", 2}}}}).value()}};
  // The patch and the hash agree with each other, both leading to step 2; what is out of date is
  // the revision "0", now that the record stands at "1". The two refusals further down quote the
  // current revision, so they come from the sender's rights and the kind of material instead.
  EXPECT_EQ(apply(document, kTeacher, path, stale).error(), "课件状态已更新，请重试");
  EXPECT_EQ(document["sequence"], "7");
  // A student without both permissions is not the controller, and the
  // board permission exemption does not make him one.
  EXPECT_EQ(apply(document, kViewer, path, courseware_step(stored, first)).error(), "老师尚未授权你操作课件");
  // Not a courseware: refused before any commit.
  EXPECT_EQ(apply(document, kTeacher, "materials/" + kPdf + "/courseware", courseware_step(stored, first)).error(),
            "不是课件");
}

}  // namespace content_fixture::material_operations_test
