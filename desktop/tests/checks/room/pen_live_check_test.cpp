// The live pen check's readings of the observer's board: which pens make a
// step seen, when the actor may point, and how the erase probes count ink
// and cuts.
#include <gtest/gtest.h>

#include <vector>

#include <nlohmann/json.hpp>

#include "checks/room/pen_live_check.h"

namespace pen_live_check_tests {

namespace {

namespace pen = workspace::room::pen_live_check;
namespace model = quro_core::scene::model;
using quro_core::kit::Uuid;
using quro_core::model::Tool;
using quro_core::scene::pen_preview::RemotePen;
using workspace::checks::Role;

// Holds the live pen check to its reading of remote pens, its table of steps, its permission rule
// and its counts of ink and cuts. The steps are taken by index from pen::steps() and then judged
// against pens built here, such as this unmarked one under the teacher's label. Inserting or
// moving a step in that table therefore shifts what several tests look at. The last test builds
// small documents and sweeps eraser trails over them to get cuts it can count by hand.
RemotePen teacher_at(float x, float y) { return RemotePen{"老师", {x, y}, 0xff0000, false, false}; }

TEST(PenLiveCheck, APointedStepIsSeenOnlyAsOneFreshPenOfTheActorAtItsPointWithItsMarks) {
  const pen::PenStep& first = pen::steps()[0];   // the teacher's pen at (300, 260)
  const pen::PenStep& eraser = pen::steps()[5];  // the teacher's eraser at (420, 300)
  const pen::PenStep& arrow = pen::steps()[7];   // the student's arrow at (500, 350)
  RemotePen eraser_pen = teacher_at(420, 300);
  eraser_pen.eraser = true;
  // The last two flags are the eraser mark and the arrow mark, in that order.
  RemotePen arrow_pen{"学生", {500, 350}, 0, false, true};
  struct Case {
    const char* name;
    const pen::PenStep& step;
    std::vector<RemotePen> pens;
    // The number of packets accepted so far. With none, even a pen that matches in full does not
    // make a pointed step seen.
    std::uint64_t packets;
    bool seen;
  };
  // The tolerance is strict and holds for x and y separately: 300.009 and 259.991 are both 0.009
  // off and pass together, while 0.01 on one axis fails with the other exact. Labels are compared
  // byte for byte, so one trailing space is enough to fail. The pen must also be alone: a second
  // one fails the step even with the right pen present.
  const Case cases[] = {
      {"the pen at its point", first, {teacher_at(300, 260)}, 3, true},
      {"just under 0.01 off", first, {teacher_at(300.009f, 259.991f)}, 3, true},
      {"0.01 off on x", first, {teacher_at(300.01f, 260)}, 3, false},
      {"0.01 off on y", first, {teacher_at(300, 260.01f)}, 3, false},
      {"no packet accepted", first, {teacher_at(300, 260)}, 0, false},
      {"a second pen beside the right one", first, {teacher_at(300, 260), RemotePen{"学生", {1, 1}}}, 3, false},
      {"the student's label", first, {RemotePen{"学生", {300, 260}}}, 3, false},
      {"a label differing in bytes", first, {RemotePen{"老师 ", {300, 260}}}, 3, false},
      {"a stray eraser mark", first, {eraser_pen}, 3, false},
      {"no pen", first, {}, 3, false},
      {"the eraser with its mark", eraser, {eraser_pen}, 1, true},
      {"the eraser step without the mark", eraser, {teacher_at(420, 300)}, 1, false},
      {"the arrow with its mark", arrow, {arrow_pen}, 1, true},
      {"the arrow step shown as a pen", arrow, {RemotePen{"学生", {500, 350}}}, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pen::seen(c.step, c.pens, c.packets), c.seen);
  }
}

TEST(PenLiveCheck, AStepWithoutAPointIsSeenOnlyWithNoRemotePenAtAll) {
  const pen::PenStep& put_down = pen::steps()[2];
  EXPECT_TRUE(pen::seen(put_down, {}, 0));  // no packet needed
  const std::vector<RemotePen> stale{RemotePen{"学生", {640, 330}}};
  // Forty accepted packets do not help: the step waits for the pens to be gone, not for traffic.
  EXPECT_FALSE(pen::seen(put_down, stale, 40));
  // The text is pinned to the character, with coordinates at one decimal and the colour as a plain
  // number. Fields left out when the pen was built show as 0 and false.
  EXPECT_EQ(pen::pens_text(stale), "[RemotePen { who: \"学生\", at: XY { x: 640.0, y: 330.0 }, color: 0, eraser: false, "
                                   "arrow: false }]");
  EXPECT_EQ(pen::pens_text({}), "[]");
}

TEST(PenLiveCheck, TheWalkHandsThePointerBetweenTheRolesAndEndsWithNoPen) {
  const auto& steps = pen::steps();
  std::vector<Role> actors;
  for (const auto& step : steps) actors.push_back(step.actor);
  // Steps 0 to 2 belong to the teacher, 3 and 4 to the student, 5 and 6 to the teacher again, 7
  // and 8 to the student.
  EXPECT_EQ(actors, (std::vector<Role>{Role::Teacher, Role::Teacher, Role::Teacher, Role::Student, Role::Student,
                                       Role::Teacher, Role::Teacher, Role::Student, Role::Student}));
  EXPECT_EQ(steps[3].point, (quro_core::model::XY{640, 330}));
  EXPECT_EQ(steps[5].tool, Tool::Eraser);
  EXPECT_EQ(steps[7].tool, Tool::Select);
  // The walk must end on a step without a point, which is seen when no remote pen is left on the
  // board.
  EXPECT_FALSE(steps.back().point.has_value());
  EXPECT_EQ(pen::label_of(Role::Teacher), "老师");
  EXPECT_EQ(pen::label_of(Role::Student), "学生");
}

TEST(PenLiveCheck, AnActorPointsOnlyWithBoardWritingTrueButTakesItsPenOffAnyway) {
  // Step 3 places the student's pen at a point and so needs the right to write. Step 4 takes the
  // pen away and must stay possible without it.
  const pen::PenStep& pointed = pen::steps()[3];
  const pen::PenStep& leaving = pen::steps()[4];
  struct Case {
    const char* name;
    nlohmann::ordered_json own;
    bool points;
  };
  // The member must be the JSON boolean true. The text "true" and the number 1 are refused, as are
  // an object without the member and a null record.
  const Case cases[] = {
      {"granted", {{"canWriteBoard", true}}, true},
      {"not granted", {{"canWriteBoard", false}}, false},
      {"a truthy text", {{"canWriteBoard", "true"}}, false},
      {"a one", {{"canWriteBoard", 1}}, false},
      {"no member", nlohmann::ordered_json::object(), false},
      {"no record", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pen::may_act(pointed, c.own), c.points);
    // Checked against all the records, the null one included: an actor that has lost its
    // permission could otherwise never remove its pen.
    EXPECT_TRUE(pen::may_act(leaving, c.own));
  }
}

TEST(PenLiveCheck, InkIdsAreTheInkObjectsInDocumentOrderAndCutsSumOverTrails) {
  const Uuid first = Uuid::parse("00000000-0000-4000-8000-0000000000c1").value();
  const Uuid second = Uuid::parse("00000000-0000-4000-8000-0000000000c2").value();
  const Uuid picture = Uuid::parse("00000000-0000-4000-8000-0000000000d1").value();
  model::Document document;
  const model::Frame frame{{0, 0}, {10, 10}};
  // The second id comes before the first on purpose, with a picture between them. A result sorted
  // by id, or one that kept the picture, would not match {second, first}.
  document.objects = {model::BoardObject{second, "b", model::Ink{}, frame, std::nullopt},
                      model::BoardObject{picture, "p", model::Image{picture}, frame, std::nullopt},
                      model::BoardObject{first, "a", model::Ink{}, frame, std::nullopt}};
  EXPECT_EQ(pen::ink_ids(document), (std::vector<Uuid>{second, first}));
  EXPECT_TRUE(pen::ink_ids(model::Document{}).empty());

  // Trails count the strokes they cut, each once, whatever their spans;
  // the picture is never cut.
  model::Document strokes;
  const model::Frame band{{0, 0}, {100, 10}};
  // A level stroke from x 2 to x 98 at height 5 within its frame. Placed at y 0 and y 40 below, it
  // lies at heights 5 and 45 on the board.
  const model::Ink line{{100, 10}, model::SharedPoints(std::vector<quro_core::model::XY>{{2, 5}, {98, 5}}), 0, 2};
  strokes.objects = {model::BoardObject{first, "a", line, band, std::nullopt},
                     model::BoardObject{second, "b", line, model::Frame{{0, 40}, {100, 10}}, std::nullopt},
                     model::BoardObject{picture, "p", model::Image{picture}, model::Frame{{0, 80}, {100, 10}}, std::nullopt}};
  // Lets all objects through, so the picture staying uncut is not the filter's doing.
  const quro_core::scene::eraser::Filter all = [](const Uuid&) { return true; };
  // Sweeps an eraser straight down at a fixed x, in steps of 2 from one height to the other. What
  // a single sweep returns is dropped, since the cuts gather in the trail itself.
  auto trail = [&](float x, float from, float to) {
    quro_core::scene::eraser::Trail swept(3, first);
    for (float y = from; y <= to; y += 2) (void)swept.sweep(strokes, all, x, y);
    return scene::ink_paint::RemoteTrail{swept, first, false};
  };
  // At x 150 the trail runs past the right edge of both strokes, which end at 98, and cuts
  // nothing.
  const std::vector<scene::ink_paint::RemoteTrail> beside{trail(150, -10, 100)};
  EXPECT_EQ(pen::cut_strokes(beside), 0u);
  // The trail at x 20 stops at height 20 and cuts the upper stroke alone. The one at x 60 cuts
  // both strokes and also passes over the picture without a cut. With the trail beside them that
  // makes 1 + 2 + 0 = 3, so a stroke cut by two trails counts twice.
  const std::vector<scene::ink_paint::RemoteTrail> crossing{trail(20, -10, 20), trail(60, -10, 100), beside.front()};
  EXPECT_EQ(pen::cut_strokes(crossing), 3u);
  EXPECT_EQ(pen::cut_strokes({}), 0u);
}

}  // namespace

}  // namespace pen_live_check_tests
