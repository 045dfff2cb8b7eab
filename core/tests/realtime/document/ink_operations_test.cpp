/*
 * Runs ink operations (insert, batch, cut) through `apply` on fresh copies of one fixture document
 * and checks the reply, the stored records and the error texts. A stroke lives in two places: its
 * record in the scene's "ink" list and its points in "inkContent" under the same id, so tests look
 * at both. The first commit on a fixture is stamped "7", which is why that revision appears
 * throughout. The helpers at the top build valid bodies, and a test then spoils one member of them
 * to reach one refusal.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "realtime/document/content_fixture.h"

namespace content_fixture::ink_operations_test {

// x runs from 0 to 999 and starts again, so that even 65537 points stay inside the coordinate
// range and just their number can be refused. x is a float and y an integer, which shows later in
// the stored text.
ordered_json points(std::size_t count) {
  ordered_json list = ordered_json::array();
  for (std::size_t i = 0; i < count; ++i) list.push_back({{"x", static_cast<double>(i % 1000)}, {"y", 1}});
  return list;
}

// A body that is accepted as it stands. It names no parent, so the stroke is unattached.
ordered_json stroke_body(const std::string& id = kFresh, ordered_json stroke_points = points(2)) {
  return {{"id", id}, {"placement", kPlacement}, {"points", std::move(stroke_points)}, {"color", 16711680},
          {"width", 3.5}, {"size", {{"x", 40}, {"y", 10}}}};
}

// The body is taken by value, so the caller's own copy keeps its old member.
ordered_json with(ordered_json body, const std::string& key, ordered_json value) {
  body[key] = std::move(value);
  return body;
}

// A canonical UUID numbered `number`.
std::string piece_id(int number) {
  // The text is 36 characters and a terminator, so 40 bytes hold it as long as the number has at
  // most 12 digits. Number 1 ends in "000000000001".
  char id[40];
  std::snprintf(id, sizeof id, "70000000-0000-4000-8000-%012d", number);
  return id;
}

// `from` and `to` are positions counted in points: 1.5 lies halfway between the second and the
// third. They are passed as JSON so that a test can also send text in their place.
ordered_json piece(const std::string& id, ordered_json from, ordered_json to, ordered_json offset = {{"x", 0}, {"y", 0}}) {
  return {{"id", id}, {"from", std::move(from)}, {"to", std::move(to)}, {"offset", std::move(offset)},
          {"size", {{"x", 40}, {"y", 10}}}, {"placement", kPlacement}};
}

// "3" is the revision of the fixture's stroke `kInk`; a cut that names another one is refused.
// `pieces` need not be a list, which the refusal tests use.
ordered_json cut_body(ordered_json pieces, const char* revision = "3") {
  return {{"expectedObjectRevision", revision}, {"pieces", std::move(pieces)}};
}

const std::string kCut = "ink/" + kInk + "/cut";

TEST(RealtimeInk, StrokeInsertKeepsItsListedKeysAndPoints) {
  ordered_json document = fixture();
  ordered_json sent = points(2);
  sent[0]["pressure"] = 0.5;  // not a point member: not stored
  ordered_json body = stroke_body(kFresh, sent);
  body["pageId"] = kPage1;  // an unattached stroke has no page
  body["tool"] = "pen";
  const auto reply = apply(document, kStudent, "ink", body);
  ASSERT_TRUE(reply) << reply.error();
  // Text is compared, so the order of the members counts too: it is the record's own order, not
  // that of the body sent. "pageId", "tool" and the points are not part of the record.
  const ordered_json expected = {{"id", kFresh}, {"classSessionId", kRoom}, {"placement", kPlacement},
                                 {"sceneRevision", "7"}, {"size", {{"x", 40}, {"y", 10}}}, {"width", 3.5},
                                 {"color", 16711680}, {"revision", "7"}, {"authorParticipantId", kStudent}};
  EXPECT_EQ(reply->dump(), expected.dump());
  EXPECT_EQ(document["scene"]["ink"].back().dump(), expected.dump());
  // The points are kept outside the record, under the stroke's id. Numbers keep their kind: the
  // float x is written 0.0, the integer y as 1.
  EXPECT_EQ(document["inkContent"][kFresh].dump(), R"([{"x":0.0,"y":1},{"x":1.0,"y":1}])");

  // Attached to a page of the PDF.
  ordered_json attached = with(stroke_body(kFresh2), "parentId", kPdf);
  attached["pageId"] = kPage2;
  // As with the points, a member that is not known ("z") is left out of what is stored.
  attached["baseSize"] = {{"x", 300}, {"y", 200}, {"z", 1}};
  ASSERT_TRUE(apply(document, kTeacher, "ink", attached));
  const ordered_json& stored = document["scene"]["ink"].back();
  EXPECT_EQ(stored["parentId"], kPdf);
  EXPECT_EQ(stored["pageId"], kPage2);
  EXPECT_EQ(stored["baseSize"].dump(), R"({"x":300,"y":200})");
  EXPECT_EQ(stored["authorParticipantId"], kTeacher);
}

TEST(RealtimeInk, StrokeInsertBounds) {
  struct Row {
    const char* name;
    ordered_json body;
    const char* expected;  // empty: accepted
  };
  // The range includes its ends: a coordinate of 100000 is taken, 100000.5 is not.
  ordered_json far = points(2);
  far[1]["x"] = 100000;
  ordered_json too_far = points(2);
  too_far[1]["x"] = 100000.5;
  ordered_json text_x = points(2);
  text_x[0]["x"] = "1";
  ordered_json other_page = with(stroke_body(), "parentId", kPdf);
  // The id belongs to no page of the PDF. A base size is given because an attached stroke without
  // one is refused as well, with another error.
  other_page["pageId"] = kFresh2;
  other_page["baseSize"] = {{"x", 1}, {"y", 1}};
  // Most limits come as a pair, the last value taken and the first one refused: 2 and 1 points,
  // 65536 and 65537 points, width 0.1 and 0.09, colour 4294967295 (32 bits all set) and
  // 4294967296. A colour must also be an integer, so 255.0 is refused although it is whole.
  const Row rows[] = {
      {"two points", stroke_body(), ""},
      {"65536 points", stroke_body(kFresh, points(65536)), ""},
      {"one point", stroke_body(kFresh, points(1)), "笔迹点数无效"},
      {"65537 points", stroke_body(kFresh, points(65537)), "笔迹点数无效"},
      {"points not a list", with(stroke_body(), "points", ordered_json::object()), "笔迹点数无效"},
      {"x at the edge", stroke_body(kFresh, far), ""},
      {"x past the edge", stroke_body(kFresh, too_far), "坐标或尺寸超出范围"},
      {"x as text", stroke_body(kFresh, text_x), "坐标或尺寸超出范围"},
      {"widest colour", with(stroke_body(), "color", 4294967295LL), ""},
      {"colour past 32 bits", with(stroke_body(), "color", 4294967296LL), "颜色无效"},
      {"colour as a float", with(stroke_body(), "color", 255.0), "颜色无效"},
      {"thinnest", with(stroke_body(), "width", 0.1), ""},
      {"widest", with(stroke_body(), "width", 128), ""},
      {"too thin", with(stroke_body(), "width", 0.09), "坐标或尺寸超出范围"},
      {"too wide", with(stroke_body(), "width", 128.5), "坐标或尺寸超出范围"},
      {"no size", with(stroke_body(), "size", nullptr), "坐标或尺寸超出范围"},
      {"parent gone", with(stroke_body(), "parentId", kFresh2), "附着素材已删除"},
      {"page of another PDF", other_page, "页面不属于此 PDF"},
      {"attached without a base size", with(stroke_body(), "parentId", kLive), "坐标或尺寸超出范围"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts from a new fixture, since an id used by an accepted row could not be
    // inserted again.
    ordered_json document = fixture();
    const std::string before = document.dump();
    const auto reply = apply(document, kStudent, "ink", row.body);
    if (std::string(row.expected).empty()) {
      EXPECT_TRUE(reply) << reply.error();
    } else {
      ASSERT_FALSE(reply);
      EXPECT_EQ(reply.error(), row.expected);
      EXPECT_EQ(document.dump(), before);
    }
  }
  ordered_json document = fixture();
  EXPECT_EQ(apply(document, kViewer, "ink", stroke_body()).error(), "没有白板操作权限");
}

TEST(RealtimeInk, BatchIsAllOrNothingUnderOneVersion) {
  ordered_json full = ordered_json::array();
  // 256 operations are the most a batch takes. The sequence moves once for the whole batch, so
  // each reply carries "7", and the 2 strokes of the fixture become 258.
  for (int i = 0; i < 256; ++i) full.push_back({{"path", "ink"}, {"body", stroke_body(piece_id(i))}});
  ordered_json document = fixture();
  const auto reply = apply(document, kStudent, "ink/batch", {{"operations", full}});
  ASSERT_TRUE(reply) << reply.error();
  ASSERT_EQ((*reply)["replies"].size(), 256u);
  for (const auto& member : (*reply)["replies"]) EXPECT_EQ(member["revision"], "7");
  EXPECT_EQ(document["sequence"], "7");
  EXPECT_EQ(document["scene"]["revision"], "7");
  EXPECT_EQ(document["scene"]["ink"].size(), 258u);

  // Mixed members: a move, a cut and a new stroke, all stamped 7.
  document = fixture();
  // Members run in order and see what earlier ones did. The placement change expects revision "3"
  // and stamps the stroke "7", so the cut that follows has to expect "7", although the batch has
  // not been committed yet.
  ordered_json mixed = ordered_json::array(
      {{{"path", "ink/" + kInk + "/placement"}, {"body", {{"expectedObjectRevision", "3"}, {"placement", kPlacement}}}},
       {{"path", "ink/" + kInk + "/cut"}, {"body", cut_body(ordered_json::array({piece(piece_id(1), 0, 2)}), "7")}},
       {{"path", "ink"}, {"body", stroke_body()}}});
  const auto mixed_reply = apply(document, kStudent, "ink/batch", {{"operations", mixed}});
  ASSERT_TRUE(mixed_reply) << mixed_reply.error();
  EXPECT_EQ((*mixed_reply)["replies"][1]["pieces"][0]["revision"], "7");
  EXPECT_EQ(document["sequence"], "7");

  // The extra stroke is valid and has an unused id, so the count of 257 is the sole reason for the
  // refusal.
  ordered_json too_many = full;
  too_many.push_back({{"path", "ink"}, {"body", stroke_body(piece_id(999))}});
  ordered_json third_refused = ordered_json::array({{{"path", "ink"}, {"body", stroke_body(piece_id(1))}},
                                                    {{"path", "ink"}, {"body", stroke_body(piece_id(2))}},
                                                    {{"path", "ink"}, {"body", stroke_body(piece_id(3), points(1))}}});
  const auto batch = [](ordered_json operations) { return ordered_json{{"operations", std::move(operations)}}; };
  // Members must be ink operations: a text, a batch inside a batch, a path that merely starts with
  // the letters "ink" and a member without a path are refused as a faulty batch. A member that
  // fails by itself gives its own error instead. In the last row the second removal finds the
  // stroke already removed by the first.
  expect_refusals({
      {kStudent, "ink/batch", batch(too_many), "批量操作无效"},
      {kStudent, "ink/batch", batch(ordered_json::array()), "批量操作无效"},
      {kStudent, "ink/batch", ordered_json::object(), "批量操作无效"},
      {kStudent, "ink/batch", batch({{{"path", "texts/" + kFresh}, {"body", nullptr}}}), "批量操作无效"},
      {kStudent, "ink/batch", batch({{{"path", "ink/batch"}, {"body", batch(full)}}}), "批量操作无效"},
      {kStudent, "ink/batch", batch({{{"path", "inky"}}}), "批量操作无效"},
      {kStudent, "ink/batch", batch({{{"body", stroke_body()}}}), "批量操作无效"},
      // The first two members leave no trace when the third is refused.
      {kStudent, "ink/batch", batch(third_refused), "笔迹点数无效"},
      {kViewer, "ink/batch", batch({{{"path", "ink"}, {"body", stroke_body()}}}), "没有白板操作权限"},
      {kStudent, "ink/batch", batch({{{"path", "ink/" + kInkOnPdf + "/remove"}, {"body", {{"expectedObjectRevision", "4"}}}},
                                     {{"path", "ink/" + kInkOnPdf + "/remove"}, {"body", {{"expectedObjectRevision", "4"}}}}}),
       "对象已移除"},
  });
}

TEST(RealtimeInk, CutGeometry) {
  // The fixture's stroke: (0,0) (10,0) (20,10) (30,10) (40,0).
  struct Row {
    const char* name;
    ordered_json piece;
    std::vector<std::pair<double, double>> expected;
  };
  // The whole part of a position picks a point and the fraction goes along the segment after it.
  // From 1.5 to 3 starts halfway between (10,0) and (20,10), at (15,5), then takes points 2 and 3.
  // An empty span still gives two equal points. The offset is subtracted: with (5,-2.5) the first
  // point (0,0) becomes (-5,2.5).
  const Row rows[] = {
      {"whole stroke", piece(piece_id(1), 0, 4), {{0, 0}, {10, 0}, {20, 10}, {30, 10}, {40, 0}}},
      {"whole stroke moved", piece(piece_id(1), 0, 4, {{"x", 5}, {"y", -2.5}}),
       {{-5, 2.5}, {5, 2.5}, {15, 12.5}, {25, 12.5}, {35, 2.5}}},
      {"from 1.5 to 3", piece(piece_id(1), 1.5, 3), {{15, 5}, {20, 10}, {30, 10}}},
      {"empty span", piece(piece_id(1), 2, 2), {{20, 10}, {20, 10}}},
      {"within one segment", piece(piece_id(1), 0.25, 0.75), {{2.5, 0}, {7.5, 0}}},
      {"to the last point", piece(piece_id(1), 3.5, 4), {{35, 5}, {40, 0}}},
      // The offset is taken as a 32-bit float, the result rounded to one.
      {"offset rounded to 32 bits", piece(piece_id(1), 0, 1, {{"x", 0.1}, {"y", 0}}),
       {{static_cast<double>(static_cast<float>(0.0 - static_cast<double>(0.1f))), 0},
        {static_cast<double>(static_cast<float>(10.0 - static_cast<double>(0.1f))), 0}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ordered_json document = fixture();
    const auto reply = apply(document, kStudent, kCut, cut_body(ordered_json::array({row.piece})));
    ASSERT_TRUE(reply) << reply.error();
    const ordered_json& stored = document["inkContent"][row.piece["id"].get<std::string>()];
    ASSERT_EQ(stored.size(), row.expected.size()) << stored.dump();
    for (std::size_t i = 0; i < row.expected.size(); ++i) {
      // Exact comparison works here because the expected values either have an exact binary form,
      // such as 2.5, or are computed with the same rounding to 32 bits.
      EXPECT_EQ(stored[i]["x"].get<double>(), row.expected[i].first) << i;
      EXPECT_EQ(stored[i]["y"].get<double>(), row.expected[i].second) << i;
    }
  }
}

TEST(RealtimeInk, CutReplacesTheStrokeByItsPieces) {
  ordered_json document = fixture();
  // The span between 1.5 and 2.5 belongs to neither piece and is thereby erased.
  const auto reply = apply(document, kStudent, kCut,
                           cut_body(ordered_json::array({piece(piece_id(1), 0, 1.5), piece(piece_id(2), 2.5, 4)})));
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(find(document, "ink", kInk), nullptr);
  EXPECT_EQ(document["removed"][kInk]["revision"], "7");
  // The record leaves the scene and is noted under "removed", but the points of the old stroke
  // stay.
  EXPECT_TRUE(document["inkContent"].contains(kInk));
  EXPECT_EQ((*reply)["id"], kInk);
  EXPECT_EQ((*reply)["revision"], "7");
  ASSERT_EQ((*reply)["pieces"].size(), 2u);
  // A piece is the stroke's record with its own id, placement, size,
  // revisions and the stroke it came from.
  ordered_json expected = fixture()["scene"]["ink"][0];
  // Assigning to an existing member keeps its place, and "sourceId" is new and goes last, so the
  // text matches the stored order. The size and placement that `piece` sends equal those of the
  // fixture's stroke and need no change here.
  expected["id"] = piece_id(2);
  expected["sceneRevision"] = "7";
  expected["revision"] = "7";
  expected["sourceId"] = kInk;
  EXPECT_EQ((*reply)["pieces"][1].dump(), expected.dump());
  EXPECT_EQ(document["scene"]["ink"].back().dump(), expected.dump());
  EXPECT_EQ(document["sequence"], "7");
  EXPECT_EQ(document["scene"]["revision"], "7");

  // Cutting to nothing erases the stroke.
  document = fixture();
  // The stroke is the student's: a teacher may cut it, while a student may cut no one else's.
  const auto erased = apply(document, kTeacher, kCut, cut_body(ordered_json::array()));
  ASSERT_TRUE(erased) << erased.error();
  EXPECT_EQ((*erased)["pieces"], ordered_json::array());
  EXPECT_EQ(find(document, "ink", kInk), nullptr);
  EXPECT_EQ(document["removed"][kInk]["revision"], "7");
}

TEST(RealtimeInk, CutRefusals) {
  ordered_json too_many = ordered_json::array();
  for (int i = 0; i < 257; ++i) too_many.push_back(piece(piece_id(i), 0, 1));
  const auto one = [](ordered_json single) { return cut_body(ordered_json::array({std::move(single)})); };
  // The last group holds a hexadecimal letter in upper case. The id is well formed but not in
  // canonical form, which has an error of its own.
  ordered_json upper = piece(piece_id(1), 0, 1);
  upper["id"] = "70000000-0000-4000-8000-00000000000A";
  ordered_json bad_size = piece(piece_id(1), 0, 1);
  bad_size["size"] = {{"x", 0}, {"y", 1}};
  ordered_json bad_layer = piece(piece_id(1), 0, 1);
  bad_layer["placement"]["zIndex"] = 2.5;
  // The stroke has five points, so positions run from 0 to 4: 4.01 lies past the end and -0.5
  // before the start, and `from` may not exceed `to`. A piece needs an id that nothing else uses:
  // not another piece of the same cut, not the PDF, and not even the stroke being cut, although
  // that one goes away. The offset needs both x and y.
  expect_refusals({
      {kStudent, kCut, cut_body(too_many), "笔迹片段无效"},
      {kStudent, kCut, cut_body(ordered_json::object()), "笔迹片段无效"},
      {kStudent, kCut, one(with(piece(piece_id(1), 0, 1), "id", 5)), "缺少对象 ID"},
      {kStudent, kCut, one(with(piece(piece_id(1), 0, 1), "id", "piece")), "无效对象 ID"},
      {kStudent, kCut, one(upper), "对象 ID 必须为规范 UUID"},
      {kStudent, kCut, cut_body(ordered_json::array({piece(piece_id(1), 0, 1), piece(piece_id(1), 2, 3)})), "对象 ID 已使用"},
      {kStudent, kCut, one(piece(kInk, 0, 1)), "对象 ID 已使用"},
      {kStudent, kCut, one(piece(kPdf, 0, 1)), "对象 ID 已使用"},
      {kStudent, kCut, one(piece(piece_id(1), 2, 1)), "笔迹片段无效"},
      {kStudent, kCut, one(piece(piece_id(1), -0.5, 1)), "笔迹片段无效"},
      {kStudent, kCut, one(piece(piece_id(1), 0, 4.01)), "笔迹片段无效"},
      {kStudent, kCut, one(piece(piece_id(1), "0", 1)), "笔迹片段无效"},
      {kStudent, kCut, one(piece(piece_id(1), 0, 1, {{"x", 100000.5}, {"y", 0}})), "坐标或尺寸超出范围"},
      {kStudent, kCut, one(piece(piece_id(1), 0, 1, {{"x", 0}})), "坐标或尺寸超出范围"},
      {kStudent, kCut, one(bad_size), "坐标或尺寸超出范围"},
      {kStudent, kCut, one(bad_layer), "层级无效"},
      {kStudent, kCut, with(one(piece(piece_id(1), 0, 1)), "expectedObjectRevision", "2"), "对象已更新，请重试"},
      {kViewer, kCut, one(piece(piece_id(1), 0, 1)), "没有白板操作权限"},
      // A later piece refused: the earlier one's points leave no trace.
      {kStudent, kCut, cut_body(ordered_json::array({piece(piece_id(1), 0, 1), piece(piece_id(2), 3, 2)})), "笔迹片段无效"},
  });
  // An offset of exactly 100000 is taken.
  ordered_json document = fixture();
  EXPECT_TRUE(apply(document, kStudent, kCut, one(piece(piece_id(1), 0, 1, {{"x", 100000}, {"y", -100000}}))));

  // Points missing or unreadable.
  document = fixture();
  // The cuts below ask for no pieces, yet the stored points are still read and checked first, so
  // missing points, a y held as text or a single point refuse them.
  document["inkContent"].erase(kInk);
  EXPECT_EQ(apply(document, kStudent, kCut, cut_body(ordered_json::array())).error(), "笔迹数据缺失");
  document = fixture();
  document["inkContent"][kInk][2]["y"] = "10";
  EXPECT_EQ(apply(document, kStudent, kCut, cut_body(ordered_json::array())).error(), "笔迹数据无效");
  // A stroke of one point cannot be cut, not even to nothing.
  document = fixture();
  document["inkContent"][kInk] = ordered_json::array({{{"x", 1}, {"y", 1}}});
  EXPECT_EQ(apply(document, kStudent, kCut, cut_body(ordered_json::array())).error(), "笔迹片段无效");
  // Someone else's stroke.
  document = fixture();
  // The fixture's first ink record is the stroke that `kCut` names. With the teacher as its author
  // the student loses the right to cut it.
  document["scene"]["ink"][0]["authorParticipantId"] = kTeacher;
  EXPECT_EQ(apply(document, kStudent, kCut, cut_body(ordered_json::array())).error(), "只能编辑自己的笔迹");
}

TEST(RealtimeInk, CutRespectsTheStrokeCap) {
  ordered_json document = fixture();
  auto& ink = document["scene"]["ink"];
  // The list is filled up to the cap of 4096. Cutting frees the place of the old stroke, so one
  // piece fits (4096 - 1 + 1 = 4096) and two do not (4097).
  for (int i = 0; ink.size() < 4096; ++i) ink.push_back({{"id", "filler-" + std::to_string(i)}});
  ordered_json one_piece = cut_body(ordered_json::array({piece(piece_id(1), 0, 1)}));
  ordered_json two_pieces = cut_body(ordered_json::array({piece(piece_id(1), 0, 1), piece(piece_id(2), 2, 3)}));
  // The refused cut runs on a copy, so that the accepted one starts from an untouched document.
  ordered_json copy = document;
  EXPECT_EQ(apply(copy, kStudent, kCut, two_pieces).error(), "笔迹片段无效");
  EXPECT_TRUE(apply(document, kStudent, kCut, one_piece));
  EXPECT_EQ(document["scene"]["ink"].size(), 4096u);
}

}  // namespace content_fixture::ink_operations_test
