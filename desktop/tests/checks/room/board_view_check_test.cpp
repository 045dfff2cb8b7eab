// The board view check's judgement of one poll: when the student's area
// shows the teacher's, when the teacher's own area still is what it wrote,
// what the room's shared view must hold, which media phase counts as in the
// room, and which view files give an expected area.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "checks/room/board_view_check.h"
#include "kit/json_access.h"
#include "testkit/environment.h"
#include "workspace/room/room_view.h"

namespace board_view_check_tests {

namespace {

namespace view = workspace::room::board_view_check;
using nlohmann::ordered_json;
using view::Viewport;

// The teacher's area of most cases: every number a float that the slacks
// below move by exactly.
constexpr Viewport kTeacher{100, 5000, 800, 450};

// The student's area `kTeacher` moved by (dx, dy) and widened by (dw, dh).
Viewport moved(float dx, float dy, float dw, float dh) {
  return Viewport{kTeacher.x + dx, kTeacher.y + dy, kTeacher.width + dw, kTeacher.height + dh};
}

TEST(BoardViewCheck, TheStudentFollowsWithinHalfAUnitAtEachEdgeAndCentre) {
  // Each case reaches one test's edge; 1/16 beyond it fails that test
  // alone, the other five still holding.
  constexpr float kPast = 0.5f + 1.0f / 16;
  struct Case {
    const char* name;
    Viewport area;
    bool follows;
  };
  const Case cases[] = {
      {"the same area", kTeacher, true},
      {"left edge 0.5 inside", moved(0.5f, 0, -0.5f, 0), true},
      {"left edge past 0.5 inside", moved(kPast, 0, -0.5f, 0), false},
      {"top edge 0.5 inside", moved(0, 0.5f, 0, -0.5f), true},
      {"top edge past 0.5 inside", moved(0, kPast, 0, -0.5f), false},
      {"right edge 0.5 inside", moved(0, 0, -0.5f, 0), true},
      {"right edge past 0.5 inside", moved(0, 0, -kPast, 0), false},
      {"bottom edge 0.5 inside", moved(0, 0, 0, -0.5f), true},
      {"bottom edge past 0.5 inside", moved(0, 0, 0, -kPast), false},
      // A wider area whose centre lies 0.5 off is not centred; 7/16 is.
      {"centre 0.5 right", moved(-10, 0, 21, 0), false},
      {"centre 7/16 right", moved(-10, 0, 20.875f, 0), true},
      {"centre 0.5 left", moved(-10, 0, 19, 0), false},
      {"centre 7/16 left", moved(-10, 0, 19.125f, 0), true},
      {"centre 0.5 down", moved(0, -10, 0, 21), false},
      {"centre 7/16 down", moved(0, -10, 0, 20.875f), true},
      {"centre 0.5 up", moved(0, -10, 0, 19), false},
      {"centre 7/16 up", moved(0, -10, 0, 19.125f), true},
      {"a larger window, centred", moved(-200, -120, 400, 240), true},
      {"shifted 0.4 in x", moved(0.4f, 0, 0, 0), true},
      {"shifted 0.5 in x", moved(0.5f, 0, 0, 0), false},
      {"narrower by more than 1, centred", moved(0.75f, 0, -1.5f, 0), false},
      {"not a number", Viewport{std::nanf(""), 5000, 800, 450}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(view::follows(c.area, kTeacher), c.follows);
  }
}

TEST(BoardViewCheck, APollConvergesOnlyWhenTheRoomSharesTheWrittenAreaExactly) {
  const ordered_json shared = kTeacher.to_json();
  // 0.1 is not a float: the shared view holds the float widened, and the
  // double 0.1 is another number.
  const Viewport tenth{0.1f, 5000, 800, 450};
  ordered_json as_double = tenth.to_json();
  as_double["x"] = 0.1;
  ordered_json integers = {{"x", 100}, {"y", 5000}, {"width", 800}, {"height", 450}};
  ordered_json reordered = {{"height", 450.0}, {"width", 800.0}, {"y", 5000.0}, {"x", 100.0}};
  ordered_json extra = shared;
  extra["zoom"] = 1.0;
  struct Case {
    const char* name;
    view::Reading reading;
    std::optional<Viewport> expected;
    bool teacher;
    bool converged;
  };
  const Case cases[] = {
      {"teacher, its own area", {kTeacher, shared}, kTeacher, true, true},
      {"teacher, 0.001 off in x", {moved(0.001f, 0, 0, 0), shared}, kTeacher, true, false},
      {"teacher, 0.001 off in height", {moved(0, 0, 0, 0.001f), shared}, kTeacher, true, false},
      {"teacher, a student's slack is not enough", {moved(0.25f, 0, -0.5f, 0), shared}, kTeacher, true, false},
      {"student, centred in a larger area", {moved(-200, -120, 400, 240), shared}, kTeacher, false, true},
      {"student, no view file", {kTeacher, shared}, std::nullopt, false, false},
      {"teacher, no view file", {kTeacher, shared}, std::nullopt, true, false},
      {"no shared view", {kTeacher, nullptr}, kTeacher, false, false},
      {"a shared view of another run", {kTeacher, moved(0, 1000, 0, 0).to_json()}, kTeacher, false, false},
      {"integers for floats", {kTeacher, integers}, kTeacher, true, false},
      {"members in another order", {kTeacher, reordered}, kTeacher, true, true},
      {"a member more", {kTeacher, extra}, kTeacher, true, false},
      {"the float widened", {tenth, tenth.to_json()}, tenth, true, true},
      {"the nearest double instead", {tenth, as_double}, tenth, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(view::converges(c.reading, c.expected, c.teacher), c.converged);
  }
}

TEST(BoardViewCheck, OnlyAnUnsignedIntegerTwoIsInTheRoom) {
  struct Case {
    const char* name;
    nlohmann::json state;
    std::uint64_t phase;
  };
  const Case cases[] = {
      {"2", {{"phase", 2}}, 2},
      {"2u", {{"phase", 2u}}, 2},
      {"2.0", {{"phase", 2.0}}, 0},
      {"\"2\"", {{"phase", "2"}}, 0},
      {"-2", {{"phase", -2}}, 0},
      {"true", {{"phase", true}}, 0},
      {"missing", nlohmann::json::object(), 0},
      {"no object", nlohmann::json::array({2}), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quro_core::kit::json_access::whole_member(c.state, "phase").value_or(0), c.phase);
  }
}

TEST(BoardViewCheck, AViewFileGivesItsAreaOnlyWhenWhole) {
  const Viewport area{-12.5f, 5012.25f, 1180.75f, 0.1f};
  const std::string whole = area.to_text();
  EXPECT_EQ(view::expected_area(whole), area);
  // Every cut of the file, as a reader racing a plain writer could see it.
  for (std::size_t cut = 0; cut < whole.size(); ++cut) {
    SCOPED_TRACE(whole.substr(0, cut));
    EXPECT_EQ(view::expected_area(whole.substr(0, cut)), std::nullopt);
  }
  EXPECT_EQ(view::expected_area(std::nullopt), std::nullopt);
  EXPECT_EQ(view::expected_area("ok"), std::nullopt);
  EXPECT_EQ(view::expected_area(whole + "}"), std::nullopt);
  EXPECT_EQ(view::expected_area(R"({"x":1,"y":2,"width":3})"), std::nullopt);
  // An array of four numbers is a viewport's JSON as well.
  EXPECT_EQ(view::expected_area("[1, 2, 3, 4]"), (Viewport{1, 2, 3, 4}));
}

TEST(BoardViewCheck, TheStudentReadsTheTeachersWrittenFileAndStepFiveReadsStepFour) {
  quro_test::TempDir folder;
  const workspace::checks::Barrier teacher{folder.path(), workspace::checks::Role::Teacher};
  const workspace::checks::Barrier student{folder.path(), workspace::checks::Role::Student};
  EXPECT_EQ(view::view_file(0), "view-0.json");
  EXPECT_EQ(view::view_file(4), "view-4.json");
  EXPECT_EQ(view::view_file(5), "view-4.json");

  EXPECT_EQ(view::read_expected(student, 4), std::nullopt);
  // A write cut short under the ".part" name is no file yet.
  std::ofstream(folder / "view-4.json.part") << R"({"x":1.0,"y")";
  EXPECT_EQ(view::read_expected(student, 4), std::nullopt);

  const Viewport area{-37.5f, 2150.4f, 1523.8f, 857.1f};
  ASSERT_TRUE(teacher.data(view::view_file(4), area.to_text()).has_value());
  const std::optional<Viewport> read = view::read_expected(student, 5);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, area);  // bit for bit, so the teacher's exact test can hold
  EXPECT_TRUE(view::converges({area, read->to_json()}, read, true));
  EXPECT_EQ(view::read_expected(student, 3), std::nullopt);
}

TEST(BoardViewCheck, AMovedCameraShowsBothAreasInTheFailure) {
  EXPECT_EQ(view::viewport_text(Viewport{-0.0f, 5000, 1280.5f, 0.1f}),
            "Viewport { x: -0.0, y: 5000.0, width: 1280.5, height: 0.1 }");
}

}  // namespace

}  // namespace board_view_check_tests
