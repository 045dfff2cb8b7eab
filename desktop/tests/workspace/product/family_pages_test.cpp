// A student's own pages in a headless product window on virtual time
// against the local test service, signed in as a student of the studio with
// a scripted profile: the home, the timetable beside the teacher's list of
// every lesson, the course page and the replay controls.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fmt/format.h>
#include <string>
#include <vector>

#include "family_pages_support.h"
#include "testkit/classroom_control.h"
#include "workspace/product/family/pages.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::ordered_json;
using workspace::product::Page;
using workspace::product::ProductRoot;
using namespace desktop_testing;
namespace family = workspace::product::family;

// Runs the same three Page values twice over one set of studio data, first as a teacher and then
// as a student. The ids found after the switch differ although the page values do not, so the role
// alone picks the body.
TEST_F(FamilyPages, RolesChooseTheBodiesOfTheSamePages) {
  sign_in("teacher");
  set_studio(ordered_json::array({course(kCourseA, "阅读")}), ordered_json::array({lesson("la", kCourseA, 60min)}));
  const std::pair<Page, const char*> teacher_pages[] = {
      {Page(Page::Lessons), "home"}, {Page(Page::Schedule), "schedule-page"}, {Page::course(kCourseA), "course-page"}};
  for (const auto& [page, id] : teacher_pages) {
    with_root([&](ProductRoot& view, ProductRoot::Context&) { view.page = page; });
    EXPECT_TRUE(shows(std::string(id))) << id;
  }
  // The account changes on the service first; the window takes on the new role through the refresh
  // press that follows, so the two steps must keep this order.
  set_account(std::string("student"), ordered_json::array());
  ProductWindowTest::click("refresh");
  const std::pair<Page, const char*> student_pages[] = {
      {Page(Page::Lessons), "family-home"}, {Page(Page::Schedule), "family-schedule"}, {Page::course(kCourseA), "family-course"}};
  for (const auto& [page, id] : student_pages) {
    with_root([&](ProductRoot& view, ProductRoot::Context&) { view.page = page; });
    EXPECT_TRUE(shows(std::string(id))) << id;
  }
}

TEST_F(FamilyPages, HomeShowsTheNextLessonItsCountdownAndTheSideColumnOnWideWindows) {
  // The lesson starts 30 minutes ahead of the virtual clock, so the window opens before the start.
  // The 31 minutes advanced below put it one minute into the lesson.
  sign_in_student(ordered_json::array({lesson("soon", kCourseC, 30min)}));
  EXPECT_TRUE(shows("family-enter"));
  EXPECT_TRUE(shows(std::string("family-course-") + kCourseA));
  EXPECT_FALSE(shows(std::string("family-course-") + kCourseB));  // archived: no card
  EXPECT_EQ(count_color(0xE6F4EC), 0u);  // not started: the info pill
  EXPECT_GT(count_color(0xEAF2F9), 0u);

  // Once begun, the pill turns to the running tone.
  app_.clock.advance(31min);
  // The callback changes nothing in the product: neither data nor page is touched between the two
  // colour counts, so the clock alone has to turn the pill.
  with_root([](ProductRoot&, ProductRoot::Context&) {});
  EXPECT_GT(count_color(0xE6F4EC), 200u);

  // The illustration is drawn, not left blank.
  auto shot = driver().screenshot();
  // An assertion that ends the test, because the pixel loop dereferences the screenshot.
  ASSERT_TRUE(shot.has_value());
  const auto art = bounds("family-next-art");
  std::size_t coloured = 0;
  // Samples a grid with 4 px steps, kept 10 px inside the edges so that a border alone cannot pass
  // for a drawing. An area of 200 by 120 px would give 45 columns and 25 rows, 1125 samples.
  for (int y = static_cast<int>(art.origin.y) + 10; y < static_cast<int>(art.origin.y + art.size.height) - 10; y += 4) {
    for (int x = static_cast<int>(art.origin.x) + 10; x < static_cast<int>(art.origin.x + art.size.width) - 10; x += 4) {
      const auto seen = shot->pixel(x, y);
      // A sample counts once one channel drops below 0.95, which leaves out white and nearly white
      // pixels. More than 100 such samples are needed, so a few stray dots would not do.
      if (seen.r < 0.95f || seen.g < 0.95f || seen.b < 0.95f) ++coloured;
    }
  }
  EXPECT_GT(coloured, 100u);

  // 1161 px puts the latest lesson in a 320 px side column; 1160 stacks it.
  with_root([](ProductRoot&, toolkit::Window& window, ProductRoot::Context&) { window.resize({1300, 900}); });
  EXPECT_NEAR(bounds("family-latest").size.width, 320, 1);
  // The margin of 100 px tells a real second column from a small indent. In the stacked layout
  // below, the left edges must agree within 1 px and the latest lesson must lie lower.
  EXPECT_GT(bounds("family-latest").origin.x, bounds("family-next").origin.x + 100);
  with_root([](ProductRoot&, toolkit::Window& window, ProductRoot::Context&) { window.resize({1160, 900}); });
  EXPECT_NEAR(bounds("family-latest").origin.x, bounds("family-next").origin.x, 1);
  EXPECT_GT(bounds("family-latest").origin.y, bounds("family-next").origin.y);
}

TEST_F(FamilyPages, AClassThatOutlastsItsLessonIsEnteredFromHomeCourseAndTimetable) {
  // The lesson began an hour ago, planned for 45 minutes; the teacher still
  // teaches.
  const std::string overrun = "bbbbbbbb-0000-4000-8000-000000000002";
  // By plan the lesson ended 15 minutes ago (60 minutes since the start, 45 planned), and another
  // lesson of the same course follows in two days. By the plan alone, the later one would be next.
  sign_in_student(ordered_json::array({lesson(overrun, kCourseA, -60min), lesson("later", kCourseA, 24h * 2)}));
  quro_test::ClassroomControl classroom(service_.url());
  // The class is opened straight on the service, behind the client's back, so the refresh below is
  // needed before the window can know of it. The returned session is kept to compare with the room
  // entered at the end.
  const ordered_json session = classroom.create_session({.tenant = kStudio, .lesson = overrun, .teacher = "the-teacher"});
  ProductWindowTest::click("refresh");

  // Gives the id of the first upcoming lesson, or an empty string when there is none, so that an
  // empty list shows up as a failed comparison instead of a read of front() on nothing.
  const auto next = [&] {
    const auto coming = root().upcoming();
    return coming.empty() ? std::string() : coming.front()->id;
  };
  EXPECT_EQ(next(), overrun);
  EXPECT_TRUE(shows("family-enter"));
  EXPECT_GT(count_color(0xE6F4EC), 200u);  // "正在上课" in the running tone

  // The course card on the home page leads to the course page, which must offer the same running
  // lesson by its own button.
  click(std::string("family-course-") + kCourseA);
  EXPECT_TRUE(shows("family-course-enter"));

  // In the timetable the running lesson's row has the way in; a lesson to
  // come has none.
  with_root([](ProductRoot& view, ProductRoot::Context& cx) { view.open_schedule(cx); });
  EXPECT_TRUE(shows("family-lesson-" + overrun));
  EXPECT_FALSE(shows("family-lesson-enter-later"));
  click("family-lesson-enter-" + overrun);
  // The room must exist before the next line reads through it; the status text is printed on
  // failure because it may tell why entering did not work.
  ASSERT_TRUE(root().room.has_value()) << root().status;
  // Comparing the session ids shows that the window joined the very class created above and not
  // just some room for that lesson.
  EXPECT_EQ(root().room->read(*app_).record().connection->state().room["session"]["id"], session["id"]);
}

TEST_F(FamilyPages, AnUnreadableNextStartEmptiesTheCardAlthoughLaterLessonsExist) {
  // Built as a valid lesson first, then given a start that is no date. It stands second in the
  // list, behind a readable lesson three hours ahead, and yet it decides what the card shows: the
  // title stays, while the button and the countdown go.
  auto broken = lesson("broken", kCourseA, 0min, 45min);
  broken["startsAt"] = "soon";
  sign_in_student(ordered_json::array({lesson("later", kCourseA, 3h), broken}));
  EXPECT_TRUE(shows("family-next-title"));
  EXPECT_TRUE(shows("family-timetable"));
  EXPECT_FALSE(shows("family-enter"));
  EXPECT_FALSE(shows("family-countdown"));
}

TEST_F(FamilyPages, TheLatestLessonsRecordingsOpenOrUnfold) {
  // Three recordings, of which r1 and r2 can be played and r0 cannot. With two playable ones a
  // press has to unfold a choice instead of opening one. The older class s0 has no recordings, so
  // taking the wrong class as the latest would leave nothing to unfold.
  const ordered_json two = ordered_json::array({recording("r1", kNowMs - kDayMs), recording("r0", kNowMs - kDayMs, false),
                                                recording("r2", kNowMs - kDayMs + 700'000)});
  sign_in_student(ordered_json::array(), ordered_json::array({held("s1", kCourseA, kNowMs - kDayMs, two),
                                                              held("s0", kCourseA, kNowMs - 2 * kDayMs, ordered_json::array())}));
  ASSERT_TRUE(shows("family-replay"));
  click("family-replay");
  EXPECT_TRUE(shows("student-part-r1"));
  EXPECT_TRUE(shows("student-part-r2"));
  EXPECT_FALSE(shows("student-part-r0"));  // no address, no number
  EXPECT_TRUE(app_->opened_urls().empty());
  // The same button folds the parts again, so the press after this one starts from the folded
  // state.
  click("family-replay");
  EXPECT_FALSE(shows("student-part-r1"));

  // Leaving through the timetable folds them too.
  click("family-replay");
  click("family-timetable");
  EXPECT_EQ(root().page, Page::Schedule);
  // The unfolded class is held in an optional on the root; no value means that nothing is
  // unfolded.
  EXPECT_FALSE(root().students.replay.has_value());

  // One playable recording opens at once.
  set_profile(ordered_json::array({held("s2", kCourseA, kNowMs - kDayMs, ordered_json::array({recording("only", kNowMs - kDayMs)}))}));
  // The press on the timetable link left the home page, so the page is set back by hand. The new
  // profile lies on the service until load_own fetches it.
  with_root([](ProductRoot& view, ProductRoot::Context& cx) {
    view.page = Page(Page::Lessons);
    view.load_own(cx);
  });
  click("family-replay");
  // A size of exactly one also shows that the earlier unfolding opened no address, and it guards
  // the read of front() below.
  ASSERT_EQ(app_->opened_urls().size(), 1u);
  EXPECT_EQ(app_->opened_urls().front(), "http://127.0.0.1:9/only");
  EXPECT_FALSE(root().students.replay.has_value());
}

TEST_F(FamilyPages, TheTeacherListKeepsEveryLessonAndTheTimetableOnlyTheMonthsPlannedOnes) {
  // 2027-01-20 and a lesson at 00:30 local on 1 February (16:30 UTC the day before).
  const ordered_json lessons = ordered_json::array({
      lesson_at("second", kCourseA, "2027-01-20T02:00:00Z"),
      lesson_at("cancelled", kCourseA, "2027-01-19T02:00:00Z", "cancelled"),
      lesson_at("unreadable", kCourseA, "someday"),
      lesson_at("first", kCourseC, "2027-01-19T10:00:00+08:00"),
      lesson_at("tie", kCourseC, "2027-01-20T10:00:00+08:00"),
      lesson_at("february", kCourseA, "2027-01-31T16:30:00Z"),
  });
  sign_in("teacher");
  set_studio(ordered_json::array({course(kCourseA, "阅读"), course(kCourseC, "书写")}), lessons);
  with_root([](ProductRoot& view, ProductRoot::Context&) { view.page = Page(Page::Schedule); });
  for (const char* id : {"second", "cancelled", "unreadable", "first", "tie", "february"}) {
    EXPECT_TRUE(shows(std::string("lesson-") + id)) << id;
  }
  // The unreadable start sorts to the top although its lesson stands third in the array.
  // "cancelled" and "first" start at the same moment, so the next check rests on their catalog
  // order as well.
  EXPECT_LT(bounds("lesson-unreadable").origin.y, bounds("lesson-cancelled").origin.y);
  EXPECT_LT(bounds("lesson-cancelled").origin.y, bounds("lesson-first").origin.y);
  EXPECT_LT(bounds("lesson-second").origin.y, bounds("lesson-tie").origin.y);  // same instant: catalog order

  set_account(std::string("student"), ordered_json::array());
  ProductWindowTest::click("refresh");
  // Entered through open_schedule, not by setting the page as for the teacher, since the month
  // shown is checked next and must be the current one.
  with_root([](ProductRoot& view, ProductRoot::Context& cx) { view.open_schedule(cx); });
  EXPECT_EQ(root().family.month, std::chrono::year(2027) / 1 / 1);
  // Each is left out for its own reason: one by its status, one because it has no readable date,
  // and one because its local date falls in the next month.
  for (const char* id : {"cancelled", "unreadable", "february"}) EXPECT_FALSE(shows(std::string("family-lesson-") + id)) << id;
  // The catalog lists "second" before "first", so this order comes from the start times. "second"
  // and "tie" start together and keep their catalog order.
  EXPECT_LT(bounds("family-lesson-first").origin.y, bounds("family-lesson-second").origin.y);
  EXPECT_LT(bounds("family-lesson-second").origin.y, bounds("family-lesson-tie").origin.y);
  // The next lesson lies in this month: its row is marked.
  EXPECT_TRUE(shows("family-next-mark"));

  click("family-month-on");
  EXPECT_EQ(root().family.month, std::chrono::year(2027) / 2 / 1);
  EXPECT_TRUE(shows("family-lesson-february"));
  EXPECT_FALSE(shows("family-next-mark"));
  // Two steps back from February pass January and cross the turn of the year to December 2026. The
  // twelve steps forward further down then land on December 2027, which covers the crossing in the
  // other direction.
  click("family-month-back");
  click("family-month-back");
  EXPECT_EQ(root().family.month, std::chrono::year(2026) / 12 / 1);
  EXPECT_TRUE(shows("family-month-empty"));
  for (int step = 0; step < 12; ++step) click("family-month-on");
  EXPECT_EQ(root().family.month, std::chrono::year(2027) / 12 / 1);

  // While busy the month stays; the timetable link brings back this month.
  with_root([](ProductRoot& view, ProductRoot::Context&) { view.busy = true; });
  click("family-month-on");
  EXPECT_EQ(root().family.month, std::chrono::year(2027) / 12 / 1);
  with_root([](ProductRoot& view, ProductRoot::Context&) { view.busy = false; });
  click("family-back");
  EXPECT_EQ(root().page, Page::Lessons);
  click("family-timetable");
  EXPECT_EQ(root().family.month, std::chrono::year(2027) / 1 / 1);
}

TEST_F(FamilyPages, TheCoursePageGroupsHeldClassesByRunsAndUnfoldsEachClassApart) {
  const std::int64_t january = kNowMs - 10 * kDayMs;
  const std::int64_t december = kNowMs - 40 * kDayMs;
  const ordered_json several = ordered_json::array({recording("a1", january), recording("a2", january + 700'000)});
  const ordered_json others = ordered_json::array({recording("b1", january), recording("b2", january + 700'000)});
  // Two classes held for one lesson, then a December class, then January again.
  sign_in_student(ordered_json::array({lesson("tomorrow", kCourseA, 24h)}),
                  ordered_json::array({held("sa", kCourseA, january, several, "same"),
                                       held("sb", kCourseA, january + 3'600'000, others, "same"),
                                       held("sc", kCourseA, december, ordered_json::array()),
                                       held("sd", kCourseA, january, ordered_json::array()),
                                       held("other", kCourseC, january, ordered_json::array())}));
  click(std::string("family-course-") + kCourseA);
  EXPECT_EQ(root().page, Page::course(kCourseA));
  EXPECT_TRUE(shows("family-run-2"));
  EXPECT_FALSE(shows("family-run-3"));
  EXPECT_FALSE(shows("family-held-other"));
  EXPECT_TRUE(shows("family-course-enter"));
  EXPECT_TRUE(shows("family-course-teachers"));

  // Both classes belong to the lesson "same", so an unfolded state kept by lesson id would open
  // them together. Pressing "sb" also folds "sa".
  click("student-replay-sa");
  EXPECT_TRUE(shows("student-part-a1"));
  EXPECT_FALSE(shows("student-part-b1"));
  click("student-replay-sb");
  EXPECT_FALSE(shows("student-part-a1"));
  EXPECT_TRUE(shows("student-part-b2"));
  click("student-part-b2");
  ASSERT_EQ(app_->opened_urls().size(), 1u);
  EXPECT_EQ(app_->opened_urls().front(), "http://127.0.0.1:9/b2");
  EXPECT_TRUE(shows("student-part-b2"));  // a part keeps the list open

  // An id nobody knows still gives a page.
  const auto* own = root().own_profile();
  // The pointer is checked before it is passed on, so the title below comes from a loaded profile
  // that lacks the course, not from a missing profile.
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(family::course_title(*root().catalog, own, "gone"), "课程不可用");
  with_root([](ProductRoot& view, ProductRoot::Context&) { view.page = Page::course("gone"); });
  EXPECT_TRUE(shows("family-course-title"));
  EXPECT_TRUE(shows("family-course-held-empty"));
  EXPECT_FALSE(shows("family-course-enter"));
}

TEST_F(FamilyPages, ACourseOfManyHeldClassesShowsEveryMonthAndClassOnTheWayDown) {
  // 120 classes a day apart, the newest first: four or five months.
  constexpr int kCount = 120;
  ordered_json many = ordered_json::array();
  for (int index = 0; index < kCount; ++index) {
    const std::int64_t start = kNowMs - (index + 1) * kDayMs;
    // Two playable recordings per class make its button unfold a list; with one, the press would
    // open the recording at once and the final check would find no parts. The second starts 700
    // seconds after the first.
    many.push_back(held(fmt::format("h{}", index), kCourseA, start,
                        ordered_json::array({recording(fmt::format("p{}", index), start), recording(fmt::format("q{}", index), start + 700'000)})));
  }
  sign_in_student(ordered_json::array({lesson("tomorrow", kCourseA, 24h)}), many);
  click(std::string("family-course-") + kCourseA);
  ASSERT_EQ(root().page, Page::course(kCourseA));
  EXPECT_TRUE(shows("family-run-0"));
  EXPECT_TRUE(shows("family-held-h0"));
  const std::string oldest = "family-held-h" + std::to_string(kCount - 1);
  EXPECT_FALSE(shows(oldest)) << "a class far below is not built before it comes near";

  // Wheeled down a notch at a time, as a person would, the month titles and
  // classes come into view in the page's order, none passed unseen.
  std::vector<std::string> wanted;
  // Rebuilds the expected ids independently of the page, a month title before the first class of
  // each run and then the class itself, in the order they should appear while scrolling down.
  for (int index = 0; index < kCount; ++index) {
    const std::int64_t start = kNowMs - (index + 1) * kDayMs;
    // Eight hours are added before cutting to whole days, so the month is that of the local date:
    // 16:30 UTC on 31 January becomes 00:30 on 1 February.
    const auto month = std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(
        std::chrono::sys_time<std::chrono::milliseconds>(std::chrono::milliseconds(start)) + 8h));
    // The class above in the list is exactly one day newer, so its month is found by adding a day
    // to this start. The first class has none above it and gets a title in any case.
    if (index == 0 || month.month() != std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(
                                           std::chrono::sys_time<std::chrono::milliseconds>(std::chrono::milliseconds(start + kDayMs)) + 8h))
                                           .month()) {
      // The number is the count of titles already in the list, taken before the new one is added:
      // 0 for the first title, 1 for the second.
      wanted.push_back("family-run-" + std::to_string(std::ranges::count_if(wanted, [](const std::string& id) { return id.starts_with("family-run-"); })));
    }
    wanted.push_back("family-held-h" + std::to_string(index));
  }
  std::size_t seen = 0;
  // Moves a cursor along the expected ids for as long as the next one is in view. An id that
  // scrolled past without being seen stops the cursor there, since the wheel goes just one way, so
  // reaching the end proves both order and completeness.
  auto note = [&] {
    while (seen < wanted.size() && in_view(wanted[seen])) ++seen;
  };
  // The cap ends the loop if the oldest class never appears. Noting comes before scrolling, so the
  // first screen is recorded too.
  for (int notch = 0; notch < 3000 && !in_view(oldest); ++notch) {
    note();
    const auto area = driver().find("workbench-scroll");
    ASSERT_TRUE(area.has_value());
    ASSERT_TRUE(driver().scroll(area->bounds.center(), {0, 60}).has_value());
    // The window must settle after the notch, so that rows coming near are built before the next
    // look.
    app_->run_until_idle();
  }
  ASSERT_TRUE(in_view(oldest));
  // The loop stops as soon as the oldest class is in view, before that last screen was noted.
  note();
  EXPECT_EQ(seen, wanted.size()) << "passed unseen: " << (seen < wanted.size() ? wanted[seen] : "");
  // Guards the expectation itself: 120 days in a row touch at least four calendar months, because
  // three months hold at most 92 days.
  EXPECT_GE(wanted.size(), static_cast<std::size_t>(kCount) + 4);
  EXPECT_FALSE(shows("family-held-h0")) << "the first classes are let go far above";

  // The oldest class unfolds its parts there and plays one.
  click("student-replay-h" + std::to_string(kCount - 1));
  EXPECT_TRUE(shows("student-part-q" + std::to_string(kCount - 1)));
  click("student-part-q" + std::to_string(kCount - 1));
  ASSERT_EQ(app_->opened_urls().size(), 1u);
  EXPECT_EQ(app_->opened_urls().front(), "http://127.0.0.1:9/q" + std::to_string(kCount - 1));
}

}  // namespace
