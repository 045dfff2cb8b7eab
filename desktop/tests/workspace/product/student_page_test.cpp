// The teacher's page of one student in a headless product window on virtual
// time against the local test service, signed in as the development teacher
// with a scripted studio, roster and profile: the page's states, the header,
// the tabs, the lessons and homework tables, the review queue and the study
// pages the buttons open.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <string>

#include "control/study/links.h"
#include "teacher_pages_support.h"
#include "workspace/product/site.h"
#include "workspace/product/student/student.h"
#include "workspace/product/students/lists.h"

// Named rather than anonymous: the unity build shares one anonymous
// namespace among the test files of a batch.
namespace student_page_test {

using namespace std::chrono_literals;
using nlohmann::ordered_json;
using workspace::product::Page;
using workspace::product::ProductRoot;
using namespace desktop_testing;
namespace students = workspace::product::students;

// The scripted profile belongs to kStudent. kOther stands for someone else, on a page or in a
// roster, whose data must not be mixed with it.
constexpr const char* kStudent = "dddddddd-0000-4000-8000-000000000001";
constexpr const char* kOther = "dddddddd-0000-4000-8000-000000000002";
constexpr const char* kLessonA = "cccccccc-0000-4000-8000-00000000000a";

// Drives the page through the root view and through clicks. put() changes the service alone: the
// window keeps what it has until something reads again, such as the refresh button, the retry or
// open_student(). Tests that change the profile therefore need both steps, in that order.
class StudentPage : public TeacherWindowTest {
 protected:
  void SetUp() override {
    TeacherWindowTest::SetUp();
    // The base's set-up runs first. The address is read when a study page is opened rather than
    // kept from sign-in, which lets a test change it later and see the next press refused.
    env_.set("KELU_WEBSITE_URL", "https://site.example");
  }

  // Signs in with course A (mine, a lesson in an hour) and opens the
  // student's page on `tab` with `made` on the service.
  void start(ordered_json made, students::Tab tab = students::Tab::Overview, toolkit::Size size = {1300, 900}) {
    // The profile is on the service before the page opens, because opening the page is what reads
    // it.
    sign_in("teacher", size);
    set_studio(ordered_json::array({course(kCourseA, "阅读")}), ordered_json::array({lesson(kLessonA, kCourseA, 60min)}));
    put(std::move(made));
    open_student(tab);
  }
  void put(ordered_json made) { catalog_control().set_profile(kStudio, kStudent, made); }
  // Also used to read the same student again after put(). Without an argument it returns to the
  // overview tab, whichever tab was open.
  void open_student(students::Tab tab = students::Tab::Overview) {
    with_root([tab](ProductRoot& view, ProductRoot::Context& cx) { view.open_student(kStudent, tab, cx); });
  }

  // Builds a profile that the window can read, with one course and one teacher. Keys in extra
  // replace those set here, so an empty "courses" takes the student out of the default course. The
  // negative stars show that the stars pill does not depend on a positive count.
  static ordered_json profile(ordered_json homework, ordered_json held = ordered_json::array(),
                              ordered_json extra = ordered_json::object()) {
    ordered_json made{{"student", {{"userId", kStudent}, {"displayName", "小明"}}},
                      {"courses", ordered_json::array({{{"id", kCourseA}, {"title", "阅读"},
                                                        {"teachers", ordered_json::array({{{"userId", "t"}, {"displayName", "王"}}})}}})},
                      {"lessons", std::move(held)},
                      {"homework", std::move(homework)},
                      {"stars", -3}};
    for (auto& [key, value] : extra.items()) made[key] = value;
    return made;
  }
  // Has no due time and no class; a test that needs the link to a class adds "lessonId" itself.
  static ordered_json homework(std::string id, std::string status, std::string kind = "read") {
    return ordered_json{{"id", std::move(id)},         {"kind", std::move(kind)}, {"title", "作业"},
                        {"chars", ordered_json::array()}, {"status", std::move(status)},
                        {"createdBy", {{"userId", "t"}, {"displayName", "王"}}}};
  }
  static ordered_json recording(std::string id, std::int64_t start, bool address) {
    ordered_json made{{"recordingId", id}, {"startedAt", start}, {"endedAt", start + 600'000}};
    // Without an address the key is still sent, as null. Such a recording exists but cannot be
    // replayed.
    made["url"] = address ? ordered_json("http://127.0.0.1:9/" + id) : ordered_json();
    return made;
  }
  // The lesson id is "l-" and the session, so a homework given in session s1 names "l-s1". Without
  // an end the key is left out altogether.
  static ordered_json held(std::string session, std::int64_t start, std::optional<std::int64_t> end, ordered_json recordings,
                           bool attended = true) {
    ordered_json made{{"lessonId", "l-" + session}, {"courseId", kCourseA},        {"title", "第一课"},
                      {"sessionId", session},       {"startedAt", start},          {"attended", attended},
                      {"recordings", std::move(recordings)}};
    if (end) made["endedAt"] = *end;
    return made;
  }
  // The lists are empty and most counts zero: what the tests look at is whether the profile has
  // this part at all.
  static ordered_json literacy() {
    return ordered_json{{"bankId", "b"}, {"bankTitle", "字库"}, {"size", 10}, {"tested", 6},
                        {"counts", {{"stable", 4}, {"new", 0}, {"due", 0}, {"failed", 0}, {"lost", 0}, {"untested", 4}}},
                        {"stableGainedSince", 0}, {"testsSince", 0}, {"medianRightMs", 0}, {"chars", ordered_json::array()},
                        {"review", ordered_json::array()}, {"tests", ordered_json::array()}};
  }

  // Takes the time from the root view, not from the machine, so that it can be compared with the
  // start of a lesson set relative to the window's clock.
  std::int64_t now_ms() { return std::chrono::floor<std::chrono::milliseconds>(root().now()).time_since_epoch().count(); }
  // Needs an open site page; the pointer is used unchecked, so a button that failed to open one
  // has to be caught before this.
  std::string site_address() { return root().page.site_page()->read(*app_).address; }
  void back_from_site() {
    with_root([](ProductRoot& view, ProductRoot::Context& cx) { view.site_back(cx); });
  }
  // Returns nothing both when there is no next lesson and when no profile is loaded. The
  // expectation tells the two apart, so a test that awaits nothing cannot pass on a profile that
  // failed to load.
  std::optional<std::int64_t> next_start() {
    const auto* held = root().profile(kStudent);
    EXPECT_TRUE(held != nullptr && held->has_value());
    if (held == nullptr || !held->has_value()) return std::nullopt;
    return root().next_start(**held);
  }
  // Sets the flag by hand with no request behind it, so nothing clears it again; each test resets
  // it before going on.
  void set_busy(bool busy) {
    with_root([busy](ProductRoot& view, ProductRoot::Context&) { view.busy = busy; });
  }
  void resize(float width) {
    with_root([&](ProductRoot&, toolkit::Window& window, ProductRoot::Context&) { window.resize({width, 900}); });
  }
  // A missing element is reported by its id and gives empty bounds, so the test goes on instead of
  // reading an empty result.
  toolkit::Bounds bounds(const char* id) {
    auto found = driver().find(toolkit::ElementId(std::string(id)));
    EXPECT_TRUE(found.has_value()) << id;
    return found ? found->bounds : toolkit::Bounds{};
  }
  // These two take a std::string, for ids put together from a prefix and a number, and hide the
  // base's versions of the same name; hence the qualified calls, without which they would call
  // themselves.
  bool shows(const std::string& id) { return ProductWindowTest::shows(id.c_str()); }
  void click(const std::string& id) { ProductWindowTest::click(id.c_str()); }
};

TEST_F(StudentPage, LoadingFailedAndLoadedStatesKeepThePageAndItsTab) {
  // The service answers, but with a text where the student's object belongs, so the failure is in
  // reading the profile. The title then has no name to show and uses the general words.
  start(ordered_json{{"student", "不是档案"}});
  EXPECT_TRUE(shows("student-back"));
  EXPECT_TRUE(shows("student-failed"));
  EXPECT_FALSE(shows("student-header"));
  EXPECT_EQ(root().header_title(), "我的学生  /  学生档案");

  // The retry reads again and the loaded profile replaces the box.
  put(profile(ordered_json::array()));
  click("students-retry");
  EXPECT_FALSE(shows("student-failed"));
  EXPECT_TRUE(shows("student-header"));
  EXPECT_EQ(root().header_title(), "我的学生  /  小明");
  for (const char* label : {"学习概览", "学习计划", "教材进度", "识字记录", "课程", "作业"}) {
    EXPECT_TRUE(shows(std::string("student-tab-") + label)) << label;
  }
  // Only two tabs count, and they count 0 too.
  EXPECT_TRUE(shows("student-tab-count-课程"));
  EXPECT_TRUE(shows("student-tab-count-作业"));
  EXPECT_FALSE(shows("student-tab-count-学习概览"));

  // A tab press changes the body; the window's refresh keeps the profile
  // on show while it is read again, and the tab with it.
  click("student-tab-作业");
  EXPECT_EQ(root().students.tab, students::Tab::Homework);
  EXPECT_TRUE(shows("student-homework-empty"));
  // The expectation sits inside the update that starts the new reading, where a cell emptied at
  // the start would show up as null. Looking after the refresh would only see the finished result.
  with_root([](ProductRoot& view, ProductRoot::Context& cx) {
    view.reload_students(cx);
    EXPECT_NE(view.profile(kStudent), nullptr);
  });
  click("refresh");
  EXPECT_EQ(root().students.tab, students::Tab::Homework);
  EXPECT_TRUE(shows("student-homework-empty"));

  // A cell that holds another student shows the loading text, never the
  // old student.
  with_root([](ProductRoot& view, ProductRoot::Context&) { view.page = Page::student(kOther); });
  // The page was switched by hand without a load, so the cell still holds kStudent while the page
  // names kOther.
  EXPECT_TRUE(shows("student-loading"));
  EXPECT_FALSE(shows("student-header"));
  // Opens the student properly again, on the homework tab, which the checks under busy expect to
  // find unchanged.
  open_student(students::Tab::Homework);

  // While busy every control is inert.
  set_busy(true);
  // Each of the three would leave a trace if it acted: another tab, a site page or the roster
  // page.
  for (const char* control : {"student-tab-课程", "student-assign", "student-back"}) click(control);
  EXPECT_EQ(root().page, Page::student(kStudent));
  EXPECT_EQ(root().students.tab, students::Tab::Homework);
  set_busy(false);

  // Back: the roster page with no drop-down open, read again; the profile
  // stays in its cell.
  with_root([](ProductRoot& view, ProductRoot::Context&) { view.students.menu = students::Menu::Courses; });
  // Noted before the press: the generation rises with a new reading even when the roster that
  // comes back is the same.
  const auto reads = root().students.roster.generation;
  click("student-back");
  EXPECT_EQ(root().page, Page(Page::Students));
  EXPECT_EQ(root().students.menu, students::Menu::None);
  EXPECT_GT(root().students.roster.generation, reads);
  EXPECT_NE(root().profile(kStudent), nullptr);
}

TEST_F(StudentPage, HeaderPillsAndTheCharactersTabFollowTheLiteracyDetail) {
  // Opened on the characters tab with a profile without literacy: the tab offers the import, and
  // the header leaves out the pill for stable characters.
  start(profile(ordered_json::array()), students::Tab::Characters);
  EXPECT_TRUE(shows("student-attended"));
  EXPECT_TRUE(shows("student-stars"));
  EXPECT_FALSE(shows("student-stable"));
  EXPECT_TRUE(shows("student-no-bank"));

  // Pressing "导入字库" while busy does nothing.
  set_busy(true);
  click("student-bank");
  EXPECT_EQ(root().page, Page::student(kStudent));
  set_busy(false);

  put(profile(ordered_json::array(), ordered_json::array(), {{"literacy", literacy()}}));
  // The refresh reads the profile just put and keeps the characters tab open, so the offer to
  // import gives way to the records in place.
  click("refresh");
  EXPECT_TRUE(shows("student-stable"));
  EXPECT_FALSE(shows("student-no-bank"));
  EXPECT_TRUE(shows("record-tests"));
}

TEST_F(StudentPage, TheNextLessonComesFromTheRosterElseTheCatalog) {
  start(profile(ordered_json::array()));
  // start() put the lesson 60 min ahead, which is 3'600'000 ms. No roster has been scripted yet,
  // so this value can only come from the catalog.
  const auto catalog_start = now_ms() + 3'600'000;
  EXPECT_EQ(next_start(), catalog_start);

  // The roster's own next lesson of this student wins; a roster without
  // the student leaves the catalog's.
  auto entry = [](const char* id) {
    // Leaves out "nextLesson", so the same entry serves both for a student who has none in the
    // roster and, with the key added, for one who has.
    return ordered_json{{"userId", id},
                        {"displayName", "小明"},
                        {"courses", ordered_json::array()},
                        {"homework", {{"toReview", 0}, {"open", 0}, {"overdue", 0}, {"givenSince", 0}, {"givenSinceHandedIn", 0}}},
                        {"stars", 0}};
  };
  auto roster = [](ordered_json list) {
    return ordered_json{{"week", {{"classes", 0}, {"attended", 0}, {"missed", 0}}}, {"students", std::move(list)}};
  };
  auto mine = entry(kStudent);
  // 42 ms after the epoch is far from the catalog's start, so the two sources cannot be confused.
  // It also shows that the roster's value is taken as it stands, without comparing it with the
  // present.
  mine["nextLesson"] = {{"lessonId", "x"}, {"title", "t"}, {"startsAt", 42}};
  catalog_control().set_roster(kStudio, roster(ordered_json::array({mine})));
  with_root([](ProductRoot& view, ProductRoot::Context& cx) { view.load_roster(cx); });
  // Checked before the value: a roster that could not be read would otherwise show up as a wrong
  // start, with the real reason lost.
  ASSERT_NE(root().roster(), nullptr);
  ASSERT_TRUE(root().roster()->has_value()) << root().roster()->error();
  EXPECT_EQ(next_start(), 42);
  catalog_control().set_roster(kStudio, roster(ordered_json::array({entry(kStudent)})));
  with_root([](ProductRoot& view, ProductRoot::Context& cx) { view.load_roster(cx); });
  EXPECT_EQ(next_start(), catalog_start);
  // Here the roster lists someone else alone; in the step before, it listed the student without a
  // next lesson. Both must fall back on the catalog.
  catalog_control().set_roster(kStudio, roster(ordered_json::array({entry(kOther)})));
  with_root([](ProductRoot& view, ProductRoot::Context& cx) { view.load_roster(cx); });
  EXPECT_EQ(next_start(), catalog_start);

  // An unreadable catalog start gives no next lesson at all.
  auto broken = lesson(kLessonA, kCourseA, 60min);
  broken["startsAt"] = "soon";
  set_studio(ordered_json::array({course(kCourseA, "阅读")}), ordered_json::array({broken}));
  // The roster still has nothing for this student, so the broken catalog start is what decides.
  // The info line is still drawn without it.
  EXPECT_EQ(next_start(), std::nullopt);
  EXPECT_TRUE(shows("student-info"));

  // Without a course the catalog has nothing for the student.
  set_studio(ordered_json::array({course(kCourseA, "阅读")}), ordered_json::array({lesson(kLessonA, kCourseA, 60min)}));
  put(profile(ordered_json::array(), ordered_json::array(), {{"courses", ordered_json::array()}}));
  open_student();
  EXPECT_EQ(next_start(), std::nullopt);
}

TEST_F(StudentPage, ButtonsOpenStudyPagesInsideTheWindowAndComeBack) {
  // The second id holds characters with a meaning in an address. Unescaped, "&" would begin a new
  // parameter and "#" would cut the id short; the expected link has %26 and %23 instead.
  start(profile(ordered_json::array({homework("h1", "submitted", "speak"), homework("a&b#c", "open")})));
  const std::string site = "https://site.example/study/";

  click("student-assign");
  ASSERT_EQ(root().page.kind(), Page::Site);
  EXPECT_EQ(site_address(), site + "student/?student=" + kStudent + "&assign=1#homework");
  // Coming back must restore the student's page itself, not the roster, with the profile still on
  // show.
  back_from_site();
  EXPECT_EQ(root().page, Page::student(kStudent));
  EXPECT_TRUE(shows("student-header"));

  click("student-review-h1");
  EXPECT_EQ(site_address(), site + "homework/?id=h1");
  back_from_site();

  click("student-tab-作业");
  click("student-homework-a&b#c");
  EXPECT_EQ(site_address(), site + "homework/?id=a%26b%23c");
  back_from_site();
  // The tab open before the site page is open again after it.
  EXPECT_EQ(root().students.tab, students::Tab::Homework);

  click("student-tab-识字记录");
  click("student-bank");
  EXPECT_EQ(site_address(), site + "bank/?student=" + kStudent);
  back_from_site();

  // An unusable site address: its message in the status line, the page stays.
  env_.set("KELU_WEBSITE_URL", "http://site.example");
  // The expected message comes from the same function that builds the links, so the test holds the
  // status line to it without repeating its wording. The address differs from the usable one in
  // having http for https.
  const auto refused = quro_core::control::study::study_link("http://site.example", {quro_core::control::study::StudyPage::Kind::Bank, kStudent});
  ASSERT_FALSE(refused.has_value());
  click("student-bank");
  EXPECT_EQ(root().page, Page::student(kStudent));
  EXPECT_EQ(root().status, refused.error());
  EXPECT_TRUE(root().status_error);
}

TEST_F(StudentPage, ReviewQueueAndHomeworkListShowTheirHomework) {
  // Two homeworks of different kinds are handed in, between one still open and one reviewed: the
  // queue goes by status, not by kind or place in the list.
  start(profile(ordered_json::array({homework("said", "submitted", "speak"), homework("open", "open"),
                                     homework("written", "submitted", "write"), homework("done", "reviewed")})));
  EXPECT_TRUE(shows("student-review"));
  EXPECT_TRUE(shows("student-review-said"));
  EXPECT_TRUE(shows("student-review-written"));
  EXPECT_FALSE(shows("student-review-open"));
  EXPECT_FALSE(shows("student-review-done"));
  EXPECT_TRUE(shows("record-basics"));

  click("student-tab-作业");
  for (const char* id : {"said", "open", "written", "done"}) {
    EXPECT_TRUE(shows(std::string("student-homework-") + id)) << id;
    EXPECT_TRUE(shows(std::string("student-state-") + id)) << id;
    EXPECT_TRUE(shows(std::string("student-meta-") + id)) << id;
  }

  // Nothing handed in: no queue card at all.
  put(profile(ordered_json::array({homework("open", "open"), homework("done", "reviewed")})));
  // Returns to the overview, where the queue is shown. On the homework tab, still open from above,
  // the missing queue would prove nothing; the header shows that the new profile did load.
  open_student();
  EXPECT_TRUE(shows("student-header"));
  EXPECT_FALSE(shows("student-review"));
}

TEST_F(StudentPage, LessonsTableUnfoldsOneClassAtATimeAndScrollsWhenNarrow) {
  const std::int64_t start_at = 1'700'000'000'000;
  constexpr auto kLeast = std::numeric_limits<std::int64_t>::min();
  constexpr auto kMost = std::numeric_limits<std::int64_t>::max();
  // The five classes cover the cases of the replay column: no recording, three with the middle one
  // lacking an address, two in a class without an end, one without an address, and none. The last
  // class runs from the least time to the greatest, so drawing its row also tries the length that
  // must not overflow.
  ordered_json list = ordered_json::array(
      {held("s1", start_at, start_at + 30'000, ordered_json::array(), false),
       held("s2", start_at, start_at + 120'000,
            ordered_json::array({recording("r2a", start_at, true), recording("r2b", start_at, false), recording("r2c", start_at, true)})),
       held("s3", start_at, std::nullopt, ordered_json::array({recording("r3a", start_at, true), recording("r3b", start_at, true)})),
       held("s4", start_at, start_at + 119'000, ordered_json::array({recording("r4", start_at, false)})),
       held("s5", kLeast, kMost, ordered_json::array())});
  // Ties the homework to the first class through the lesson id that held() makes for session s1.
  auto linked = homework("h1", "open");
  linked["lessonId"] = "l-s1";
  start(profile(ordered_json::array({linked}), list), students::Tab::Lessons);
  EXPECT_TRUE(shows("student-lessons"));
  EXPECT_TRUE(shows("student-no-replay-s1"));
  EXPECT_TRUE(shows("student-no-replay-s4"));  // recordings without an address
  EXPECT_TRUE(shows("student-no-replay-s5"));
  EXPECT_TRUE(shows("student-replay-s2"));
  EXPECT_TRUE(shows("student-replay-s3"));
  EXPECT_FALSE(shows("student-part-r2a"));

  // Unfolding lists the parts that have an address, so r2b is passed over while r2a and r2c on
  // either side of it appear.
  click("student-replay-s2");
  EXPECT_EQ(root().students.replay, std::optional<std::string>("s2"));
  EXPECT_TRUE(shows("student-part-r2a"));
  EXPECT_FALSE(shows("student-part-r2b"));
  EXPECT_TRUE(shows("student-part-r2c"));
  // One session is remembered at a time, so opening s3 folds s2; pressing s3 again clears it.
  click("student-replay-s3");
  EXPECT_FALSE(shows("student-part-r2a"));
  EXPECT_TRUE(shows("student-part-r3b"));
  click("student-replay-s3");
  EXPECT_FALSE(root().students.replay.has_value());

  // A tab press folds the parts.
  click("student-replay-s2");
  click("student-tab-作业");
  click("student-tab-课程");
  EXPECT_FALSE(root().students.replay.has_value());
  EXPECT_FALSE(shows("student-part-r2a"));

  // Narrow: the table keeps its 680 px and the card scrolls sideways.
  resize(760);
  // The first check makes the second one mean something: the card is narrower than 680 px while
  // the row inside it is not.
  EXPECT_LT(bounds("student-lessons").size.width, 680);
  EXPECT_GE(bounds("student-held-s1").size.width, 680);

  put(profile(ordered_json::array()));
  open_student(students::Tab::Lessons);
  EXPECT_TRUE(shows("student-lessons-empty"));
}

TEST_F(StudentPage, LongListsOfBothTabsShowEveryRowOnTheWayDownAndActOnTheLast) {
  constexpr int kCount = 80;
  const std::int64_t start_at = 1'700'000'000'000;
  ordered_json classes = ordered_json::array();
  ordered_json given = ordered_json::array();
  for (int index = 0; index < kCount; ++index) {
    const std::string number = std::to_string(index);
    // Each class is one day (86'400'000 ms) before the one above it and lasts 45 min. Two
    // recordings with addresses give every class a button that unfolds parts.
    classes.push_back(held("s" + number, start_at - index * 86'400'000LL, start_at - index * 86'400'000LL + 2'700'000,
                           ordered_json::array({recording("a" + number, start_at, true), recording("b" + number, start_at, true)})));
    given.push_back(homework("h" + number, "open"));
  }
  // The row and the button within it have separate ids; both are a prefix followed by the row's
  // number.
  struct Case {
    const char* tab;
    const char* row;
    const char* press;
  };
  const Case cases[] = {{"课程", "student-held-s", "student-replay-s"}, {"作业", "student-meta-h", "student-homework-h"}};
  start(profile(given, classes), students::Tab::Lessons);
  for (const auto& each : cases) {
    SCOPED_TRACE(each.tab);
    // The round before ends at the bottom of its list, so the tabs have to be brought back into
    // view before they can be pressed.
    ASSERT_TRUE(wheel_to("student-tabs", false));
    click(std::string("student-tab-") + each.tab);
    const std::string last = std::string(each.press) + std::to_string(kCount - 1);
    // The first row is built and the last is not: rows are made as they come near, so a lookup by
    // id finds nothing for those far below.
    EXPECT_TRUE(shows(std::string(each.row) + "0"));
    EXPECT_FALSE(shows(last)) << "a row far below is not built before it comes near";
    // The rows come into view in order, none passed unseen.
    int seen = 0;
    // Moves on only while the next row in order is in view, so a row that is passed over stops the
    // count for good. If row 12 were skipped, seen would stay at 12 even though rows 13 to 79
    // appeared, and the comparison with kCount would fail.
    auto note = [&] {
      while (seen < kCount && in_view(std::string(each.row) + std::to_string(seen))) ++seen;
    };
    const std::string last_row = std::string(each.row) + std::to_string(kCount - 1);
    // Ends when both the last row and its button are in view. The limit of 3000 notches keeps a
    // list that stops moving from hanging the test. Rows are noted before each scroll, so every
    // position is looked at, including the first.
    for (int notch = 0; notch < 3000 && !(in_view(last) && in_view(last_row)); ++notch) {
      note();
      const auto area = driver().find("workbench-scroll");
      ASSERT_TRUE(area.has_value());
      ASSERT_TRUE(driver().scroll(area->bounds.center(), {0, 60}).has_value());
      // Lets the window settle after the scroll, so that the rows for the new position are built
      // before they are looked up.
      app_->run_until_idle();
    }
    ASSERT_TRUE(in_view(last));
    // The loop ends without noting its last position, so the rows that came into view with the
    // final notch are counted here.
    note();
    EXPECT_EQ(seen, kCount) << "a row passed unseen on the way down";
    EXPECT_FALSE(shows(std::string(each.row) + "0")) << "the first rows are let go far above";
  }
  // The homework tab's last button opens that homework; back on the lessons
  // tab, the last class unfolds its parts.
  click("student-homework-h" + std::to_string(kCount - 1));
  ASSERT_EQ(root().page.kind(), Page::Site) << root().status;
  EXPECT_EQ(site_address(), "https://site.example/study/homework/?id=h" + std::to_string(kCount - 1));
  back_from_site();
  // Back up to the tabs, then down the other list again, since its last class is not built until
  // it comes near.
  ASSERT_TRUE(wheel_to("student-tabs", false));
  click("student-tab-课程");
  ASSERT_TRUE(wheel_to("student-replay-s" + std::to_string(kCount - 1)));
  click("student-replay-s" + std::to_string(kCount - 1));
  EXPECT_TRUE(shows("student-part-b" + std::to_string(kCount - 1)));
}

TEST_F(StudentPage, WideRecordTabsTheAvatarColourAndTheOpenTabsUnderline) {
  // One pixel wider than the limit: at 1161 the stars card stands to the right of the basics, at
  // 1160 it drops below them with the same left edge.
  start(profile(ordered_json::array()), students::Tab::Overview, {1161, 900});
  EXPECT_GT(bounds("record-stars").origin.x, bounds("record-basics").origin.x + 100);
  resize(1160);
  EXPECT_NEAR(bounds("record-stars").origin.x, bounds("record-basics").origin.x, 1);
  EXPECT_GT(bounds("record-stars").origin.y, bounds("record-basics").origin.y);

  auto shot = driver().screenshot();
  ASSERT_TRUE(shot.has_value());
  // The picture may have more pixels than the window has points; 1160 is the width just set, so
  // this gives the pixels per point.
  const float scale = static_cast<float>(shot->width) / 1160.0f;
  // Takes a position in the window's points and gives 0xRRGGBB. Channels run from 0 to 1, and
  // adding 0.5 rounds to the nearest step: 0.5 becomes 128, 1.0 stays 255.
  auto color_at = [&](float x, float y) {
    const auto seen = shot->pixel(static_cast<int>(x * scale), static_cast<int>(y * scale));
    auto channel = [](float value) { return static_cast<std::uint32_t>(value * 255.0f + 0.5f); };
    return (channel(seen.r) << 16) | (channel(seen.g) << 8) | channel(seen.b);
  };
  const auto avatar = bounds("student-avatar");
  // Sampled 8 px in from the left edge at half height, not in the centre. The expected colour
  // comes from the student's id by the page's own function.
  EXPECT_EQ(color_at(avatar.origin.x + 8, avatar.origin.y + avatar.size.height / 2), students::avatar_color(kStudent));
  const auto open = bounds("student-tab-学习概览");
  const auto closed = bounds("student-tab-课程");
  // The underline is the lowest part of the tab, so the sample is taken one pixel above its bottom
  // edge. The closed tab is read at the same place, to show that the accent marks the open tab and
  // is not a line under the whole bar.
  EXPECT_EQ(color_at(open.origin.x + open.size.width / 2, open.origin.y + open.size.height - 1), workspace::product::kAccentColor);
  EXPECT_NE(color_at(closed.origin.x + closed.size.width / 2, closed.origin.y + closed.size.height - 1),
            workspace::product::kAccentColor);
}

}  // namespace student_page_test
