// The students page in a headless product window on virtual time against
// the local test service: the roster cell's reads, the page's three states,
// its choosers and filters, the attention entries and today's lessons.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <string>
#include <vector>

#include "teacher_pages_support.h"
#include "testkit/service_control.h"
#include "workspace/product/students/cells.h"
#include "workspace/product/students/time.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::ordered_json;
using workspace::product::Page;
using workspace::product::ProductRoot;
using namespace desktop_testing;
namespace students = workspace::product::students;
using quro_core::control::study::Roster;

constexpr const char* kLessonA = "cccccccc-0000-4000-8000-00000000000a";
constexpr const char* kLessonB = "cccccccc-0000-4000-8000-00000000000b";

class RosterPage : public TeacherWindowTest {
 protected:
  // Mine: course A, its lesson in an hour; B belongs to another teacher.
  void sign_in_with_roster(ordered_json roster_students, toolkit::Size size = {1300, 900}) {
    sign_in("teacher", size);
    set_studio(ordered_json::array({course(kCourseA, "阅读"), course(kCourseB, "书写", "active", false)}),
               ordered_json::array({lesson(kLessonA, kCourseA, 60min), lesson(kLessonB, kCourseB, 90min)}));
    set_roster(std::move(roster_students));
    open_students();
  }

  void set_roster(ordered_json roster_students) {
    catalog_control().set_roster(kStudio, ordered_json{{"week", {{"classes", 3}, {"attended", 5}, {"missed", 1}}},
                                                       {"students", std::move(roster_students)}});
  }

  // The attention buttons are numbered by their row.
  void click_alert(std::uint64_t row) {
    auto clicked = driver().click(toolkit::ElementId(toolkit::SharedString("students-alert"), row));
    ASSERT_TRUE(clicked.has_value()) << "students-alert " << row << ": " << clicked.error();
    app_->run_until_idle();
  }

  void open_students() {
    with_root([](ProductRoot& view, ProductRoot::Context& cx) {
      view.page = Page(Page::Students);
      view.load_roster(cx);
    });
  }

  ordered_json student(std::string id, std::string name, std::vector<const char*> courses, ordered_json homework = {}) {
    ordered_json list = ordered_json::array();
    for (const char* course : courses) {
      list.push_back({{"id", course}, {"title", std::string(course) == kCourseA ? "阅读" : "书写"}, {"teachers", ordered_json::array()}});
    }
    ordered_json counts{{"toReview", 0}, {"open", 0}, {"overdue", 0}, {"givenSince", 0}, {"givenSinceHandedIn", 0}};
    for (auto& [key, value] : homework.items()) counts[key] = value;
    return ordered_json{{"userId", std::move(id)}, {"displayName", std::move(name)}, {"courses", list},
                        {"homework", counts},       {"stars", 2}};
  }

  const Roster* loaded() {
    const auto* held = root().roster();
    return held != nullptr && held->has_value() ? &**held : nullptr;
  }
};

TEST_F(RosterPage, ReadsKeepOnlyTheNewestAnswerPerKey) {
  sign_in_with_roster(ordered_json::array({student("s1", "甲", {kCourseA})}));
  ASSERT_NE(loaded(), nullptr);
  EXPECT_TRUE(shows("students-page"));
  // The roster was read since this week's Monday in the window's zone.
  const auto since = students::week_start_ms(std::chrono::floor<std::chrono::seconds>(root().now()), *root().zone);
  EXPECT_EQ(loaded()->since, since);

  // Two reads whose answers come back in reverse: the older one is dropped
  // although it lands last.
  Roster older;
  older.students.resize(1);
  older.students[0].display_name = "旧";
  Roster newer;
  newer.students.resize(2);
  with_root([&](ProductRoot& view, ProductRoot::Context& cx) {
    const auto first = view.students.roster.generation + 1;
    view.load_roster(cx);
    view.load_roster(cx);
    EXPECT_NE(view.roster(), nullptr) << "a loaded roster stays while it is read again";
    view.apply_roster(first + 1, newer, cx);
    view.apply_roster(first, older, cx);
    ASSERT_NE(view.roster(), nullptr);
    EXPECT_EQ((*view.roster())->students.size(), 2u);
  });

  // Another studio: nothing at once, before any read.
  with_root([](ProductRoot& view, ProductRoot::Context&) { view.catalog.edit().tenant = kOtherStudio; });
  EXPECT_EQ(root().roster(), nullptr);
  EXPECT_TRUE(shows("students-loading"));
  with_root([](ProductRoot& view, ProductRoot::Context&) { view.catalog.edit().tenant = kStudio; });

  // A failed read shows its box; the retry shows loading until it lands.
  with_root([&](ProductRoot& view, ProductRoot::Context& cx) {
    view.apply_roster(view.students.roster.generation, quro_core::fail(std::string("登录已过期")), cx);
  });
  EXPECT_TRUE(shows("students-failed"));
  with_root([&](ProductRoot& view, ProductRoot::Context& cx) {
    view.load_roster(cx);
    EXPECT_EQ(view.roster(), nullptr);
  });
  EXPECT_NE(loaded(), nullptr);
}

TEST_F(RosterPage, AFailedReadShowsItsMessageAndRetries) {
  sign_in("teacher");
  catalog_control().set_roster(kStudio, ordered_json{{"students", "不是列表"}});
  open_students();
  ASSERT_NE(root().roster(), nullptr);
  EXPECT_FALSE(root().roster()->has_value());
  EXPECT_TRUE(shows("students-failed"));
  set_roster(ordered_json::array());
  click("students-retry");
  EXPECT_NE(loaded(), nullptr);
  EXPECT_TRUE(shows("students-empty"));
}

TEST_F(RosterPage, ChoosersFiltersAndRowsChangeOnlyThePageState) {
  sign_in_with_roster(ordered_json::array({student("s1", "Abby", {kCourseA}, {{"toReview", 2}}),
                                           student("s2", "小ab", {kCourseB}, {{"open", 1}}),
                                           student("s3", "Carl", {kCourseA, kCourseB})}));
  for (const char* id : {"students-review-all", "student-s1", "student-s2", "student-s3", "students-filter-全部",
                         "students-filter-本周有课", "students-aside"}) {
    EXPECT_TRUE(shows(id)) << id;
  }
  click("students-review-all");
  EXPECT_EQ(root().students.filter, students::Filter::ToReview);
  EXPECT_FALSE(shows("student-s2"));
  click("students-filter-全部");

  // The course list: "全部课程", then 书写 (B) and 阅读 (A) by title.
  click("students-course");
  EXPECT_EQ(root().students.menu, students::Menu::Courses);
  click("students-menu-2");
  EXPECT_EQ(root().students.course, std::optional<std::string>(kCourseA));
  EXPECT_EQ(root().students.menu, students::Menu::None);
  EXPECT_FALSE(shows("student-s2"));

  // A press outside an open list only closes it.
  click("students-sort");
  EXPECT_EQ(root().students.menu, students::Menu::Sorts);
  click("student-s1");
  EXPECT_EQ(root().students.menu, students::Menu::None);
  EXPECT_EQ(root().page, Page::Students);
  click("students-sort");
  click("students-menu-1");
  EXPECT_EQ(root().students.sort, students::Sort::Name);

  // Search in the chosen course by name only.
  set_text(root().students.search, "  AB ");
  EXPECT_TRUE(shows("student-s1"));
  EXPECT_FALSE(shows("student-s3"));
  with_root([](ProductRoot& view, ProductRoot::Context&) { view.students.course.reset(); });
  EXPECT_TRUE(shows("student-s2"));
  set_text(root().students.search, "");

  // While busy nothing acts, but a press outside an open list still closes it.
  with_root([](ProductRoot& view, ProductRoot::Context&) { view.students.menu = students::Menu::Courses; });
  with_root([](ProductRoot& view, ProductRoot::Context&) { view.busy = true; });
  click("student-s1");
  EXPECT_EQ(root().students.menu, students::Menu::None);
  click("student-s1");
  click("students-filter-待批改");
  EXPECT_EQ(root().page, Page::Students);
  EXPECT_EQ(root().students.filter, students::Filter::All);
  with_root([](ProductRoot& view, ProductRoot::Context&) { view.busy = false; });

  // A row opens the student's page on the overview and reads the profile.
  with_root([](ProductRoot& view, ProductRoot::Context&) {
    view.students.tab = students::Tab::Homework;
    view.students.replay = "old";
  });
  click("student-s3");
  EXPECT_EQ(root().page, Page::student("s3"));
  EXPECT_EQ(root().students.tab, students::Tab::Overview);
  EXPECT_FALSE(root().students.replay.has_value());
  EXPECT_EQ(root().students.profile.key, root().roster_key().value() + "/s3");
  EXPECT_EQ(root().header_title(), "我的学生  /  Carl");
}

// The page keeps what it derives from a roster (folded names, sort orders,
// figures, courses and the attention list) between keystrokes: a roster
// read again must replace all of it.
TEST_F(RosterPage, ASearchAfterTheRosterIsReadAgainFindsTheNewStudentAndNotTheRemovedOne) {
  sign_in_with_roster(ordered_json::array({student("s1", "王小明", {kCourseA}, {{"toReview", 1}}),
                                           student("s2", "李小红", {kCourseA})}));
  // A zone of the database, as the computer's is: the page keeps its index
  // only for a zone it can tell again by name.
  auto named = quro_core::kit::LocalZone::named("Asia/Shanghai");
  ASSERT_TRUE(named.has_value()) << named.error();
  with_root([&](ProductRoot& view, ProductRoot::Context&) { view.zone = *named; });
  set_text(root().students.search, "小");
  EXPECT_TRUE(shows("student-s1"));
  EXPECT_TRUE(shows("student-s2"));
  const auto* kept = root().students.index.get();
  set_text(root().students.search, "小红");
  EXPECT_EQ(root().students.index.get(), kept) << "a keystroke reuses the index";
  set_text(root().students.search, "小");

  // 王小明 leaves; 张小刚 of course B joins with homework to review.
  set_roster(ordered_json::array({student("s2", "李小红", {kCourseA}), student("s3", "张小刚", {kCourseB}, {{"toReview", 2}})}));
  open_students();
  ASSERT_NE(loaded(), nullptr);
  ASSERT_EQ(loaded()->students.size(), 2u);
  EXPECT_TRUE(shows("student-s3")) << "the new student is found by the search typed before the read";
  EXPECT_FALSE(shows("student-s1")) << "the removed student is gone";
  EXPECT_TRUE(shows("student-s2"));
  set_text(root().students.search, "明");
  EXPECT_FALSE(shows("student-s1"));
  EXPECT_TRUE(shows("students-empty"));
  set_text(root().students.search, "刚");
  EXPECT_TRUE(shows("student-s3"));

  // The course list now holds B, and the attention list the new student.
  set_text(root().students.search, "");
  click("students-course");
  click("students-menu-1");
  EXPECT_EQ(root().students.course, std::optional<std::string>(kCourseB));
  EXPECT_TRUE(shows("student-s3"));
  EXPECT_FALSE(shows("student-s2"));
  click_alert(0);
  EXPECT_EQ(root().page, Page::student("s3"));
}

TEST_F(RosterPage, AttentionEntriesActByTheirFirstReason) {
  auto unplanned = student("s3", "没排课", {kCourseB, kCourseA});
  auto review = student("s1", "要批改", {kCourseA}, {{"toReview", 1}});
  review["nextLesson"] = {{"lessonId", "la"}, {"title", "t"}, {"startsAt", 1}};
  review["lastClass"] = {{"startedAt", 1}, {"attended", false}};
  auto overdue = student("s2", "逾期", {kCourseA}, {{"overdue", 2}, {"open", 2}});
  overdue["nextLesson"] = review["nextLesson"];
  sign_in_with_roster(ordered_json::array({unplanned, overdue, review}));
  // Review, overdue, then scheduling; every student is in a course of mine
  // but s3 lists B first: A, which I teach, is chosen... by the roster's
  // own teacher lists, which name nobody here, so B, the first.
  click_alert(0);
  EXPECT_EQ(root().page, Page::student("s1"));
  EXPECT_EQ(root().students.tab, students::Tab::Overview);
  open_students();
  click_alert(1);
  EXPECT_EQ(root().page, Page::student("s2"));
  EXPECT_EQ(root().students.tab, students::Tab::Homework);
  open_students();
  click_alert(2);
  EXPECT_EQ(root().page, Page::course(kCourseB));
}

TEST_F(RosterPage, ManyStudentsTheRowUnderThePointerStaysAndTheLastAttentionEntryActs) {
  constexpr int kCount = 40;
  ordered_json many = ordered_json::array();
  for (int index = 0; index < kCount; ++index) {
    auto late = student(fmt::format("s{:03}", index), fmt::format("学生 {:03}", index), {kCourseA}, {{"overdue", 1}, {"open", 1}});
    late["nextLesson"] = {{"lessonId", "la"}, {"title", "t"}, {"startsAt", 1}};
    many.push_back(std::move(late));
  }
  sign_in_with_roster(many);
  EXPECT_TRUE(shows("students-attention-0"));
  EXPECT_FALSE(shows(fmt::format("students-attention-{}", kCount - 1).c_str())) << "an entry far below is not built before it comes near";

  // Table rows in view, one under the pointer: the frames the pointer's
  // move brings keep it where it was.
  ASSERT_TRUE(wheel_to("student-s020"));
  const auto before = driver().find(toolkit::ElementId("student-s020"));
  ASSERT_TRUE(before.has_value());
  ASSERT_TRUE(driver().move_pointer(before->visible_bounds.center()).has_value());
  app_->run_until_idle();
  for (int frame = 0; frame < 3; ++frame) {
    with_root([](ProductRoot&, ProductRoot::Context& cx) { cx.notify(); });
    const auto after = driver().find(toolkit::ElementId("student-s020"));
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->bounds.top(), before->bounds.top()) << "frame " << frame;
  }

  // Wheeled down to the last entry of the side column, its button acts on
  // its own student.
  const auto last = toolkit::ElementId(toolkit::SharedString("students-alert"), kCount - 1);
  for (int notch = 0; notch < 3000 && !in_view_id(last); ++notch) {
    const auto area = driver().find("workbench-scroll");
    ASSERT_TRUE(area.has_value());
    ASSERT_TRUE(driver().scroll(area->bounds.center(), {0, 60}).has_value());
    app_->run_until_idle();
  }
  click_alert(kCount - 1);
  EXPECT_EQ(root().page, Page::student(fmt::format("s{:03}", kCount - 1)));
  EXPECT_EQ(root().students.tab, students::Tab::Homework);
}

TEST_F(RosterPage, TodaysLessonsNameTheirStudentsAndEnterByOwnership) {
  std::vector<ordered_json> list;
  for (const char* name : {"一", "二", "三", "四"}) list.push_back(student(std::string("s-") + name, name, {kCourseA}));
  list.push_back(student("s-五", "五", {kCourseB}));
  // Tall enough for the side column's second lesson.
  sign_in_with_roster(ordered_json(list), {1300, 1500});
  const std::string enter_a = std::string("students-enter-") + kLessonA;
  const std::string enter_b = std::string("students-enter-") + kLessonB;
  EXPECT_TRUE(shows(enter_a.c_str()));
  EXPECT_TRUE(shows(enter_b.c_str()));
  // My course's lesson asks about its materials first.
  click(enter_a.c_str());
  ASSERT_TRUE(root().unprepared.has_value());
  EXPECT_EQ(root().unprepared->id, kLessonA);
  with_root([](ProductRoot& view, ProductRoot::Context&) { view.unprepared.reset(); });
  // Another teacher's lesson enters without looking at the materials.
  quro_test::ServiceControl(service_.url()).clear_requests();
  click(enter_b.c_str());
  EXPECT_FALSE(root().unprepared.has_value());
  EXPECT_TRUE(quro_test::ServiceControl(service_.url()).requests("preparations?courseId=").empty());
  EXPECT_FALSE(root().status.empty());
}

TEST_F(RosterPage, TheAvatarAndLiteracyBarPaintTheirColours) {
  auto counted = student("abc", "Abby", {kCourseA});
  counted["literacy"] = {{"bankId", "b"}, {"bankTitle", "字库"}, {"size", 10}, {"tested", 4},
                         {"counts", {{"stable", 3}, {"new", 1}, {"due", 0}, {"failed", 0}, {"lost", 0}, {"untested", 0}}},
                         {"stableGainedSince", 1}, {"testsSince", 1}};
  sign_in_with_roster(ordered_json::array({counted}));
  auto shot = driver().screenshot();
  ASSERT_TRUE(shot.has_value()) << shot.error();
  auto count = [&](std::uint32_t color) {
    std::size_t found = 0;
    auto channel = [](float value) { return static_cast<std::uint32_t>(value * 255.0f + 0.5f); };
    for (int y = 0; y < shot->height; ++y) {
      for (int x = 0; x < shot->width; ++x) {
        const auto seen = shot->pixel(x, y);
        if (((channel(seen.r) << 16) | (channel(seen.g) << 8) | channel(seen.b)) == color) ++found;
      }
    }
    return found;
  };
  // abc's avatar colour fills a 36 px circle (less the letter); the bar is
  // three quarters green and one quarter yellow of 56 × 8, beside the
  // legend's square of each: green shows 28 × 8 more than yellow.
  EXPECT_GT(count(0x5468C4), 600u);
  const auto green = static_cast<double>(count(students::kStableColor));
  const auto yellow = static_cast<double>(count(students::kNewColor));
  EXPECT_GT(yellow, 100);
  EXPECT_NEAR(green - yellow, 28 * 8, 30);
}

}  // namespace
