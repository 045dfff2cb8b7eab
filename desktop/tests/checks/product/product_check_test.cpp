// The product check's steps and judgements: the sentences of the product
// steps, step 2's composition and course body, the settle test, the home
// rules on home records built at chosen moments, the menus closed by a press
// outside them, and the free board's lists; the window ones headless on
// virtual time against the local test service.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "checks/product/smoke.h"
#include "realtime/thread_keeper.h"
#include "workspace/product/product_window_support.h"
#include "workspace/room/room_view_inside.h"

namespace product_check_tests {

namespace {

using namespace std::chrono_literals;
using quro_core::Result;
using workspace::product::Page;
using workspace::product::ProductRoot;
namespace product_check = workspace::product::product_check;
namespace home = workspace::product::home;

// Folds success and failure into one string, so a table can hold both outcomes in the same column
// and a mismatch prints the actual reason.
std::string error_of(const Result<void>& result) { return result ? std::string("(passed)") : result.error(); }

// --- Lines -------------------------------------------------------------------------

TEST(ProductCheckLines, ATimeoutShowsTheLibraryStateInItsDebugForm) {
  EXPECT_EQ(product_check::settle_timeout(12, std::nullopt), "product UI step 12 timeout: library None");
  // The inner quotes come out escaped, as a debug print of a string shows them. The raw literals
  // keep the expected backslashes readable.
  EXPECT_EQ(product_check::settle_timeout(14, std::string(R"(busy=true thumbs=0 web=["a"])")),
            R"(product UI step 14 timeout: library Some("busy=true thumbs=0 web=[\"a\"]"))");
}

TEST(ProductCheckLines, TheCourseBodyKeepsItsKeysInOrder) {
  // The dumped text is compared, so a change in key order fails as well as a change in value. The
  // one teacher id still goes out as a list.
  EXPECT_EQ(product_check::course_body(std::string(product_check::kCourseTitle), "u-1").dump(),
            R"({"title":"Vuna 界面测试 🪴","teacherIds":["u-1"]})");
}

TEST(ProductCheckLines, OnlyTheFreeBoardsTitleByteForByteIsListed) {
  struct Case {
    std::vector<std::string> courses;
    std::vector<std::string> lessons;
    // First whether a course has the title, then whether a lesson has it.
    std::pair<bool, bool> listed;
  };
  // The fourth row has a trailing space in one list and a shortened title in the other. Neither
  // counts, so the match is on the whole text, without trimming or prefixes.
  const Case cases[] = {
      {{}, {}, {false, false}},
      {{"自由白板"}, {}, {true, false}},
      {{}, {"数学", "自由白板"}, {false, true}},
      {{"自由白板 "}, {"自由"}, {false, false}},
      {{"自由白板"}, {"自由白板"}, {true, true}},
  };
  for (const auto& c : cases) {
    quro_core::control::Catalog catalog;
    // Titles alone are filled in and the other fields keep their defaults, so the answer cannot
    // depend on an id or a status.
    for (const auto& title : c.courses) catalog.courses.emplace_back().title = title;
    for (const auto& title : c.lessons) catalog.lessons.emplace_back().title = title;
    EXPECT_EQ(product_check::free_board_listed(catalog), c.listed) << testing::PrintToString(c.courses);
  }
}

// --- The teacher home ------------------------------------------------------------------

class ProductCheckHome : public testing::Test {
 protected:
  // A fixed zero offset makes local hours equal to the UTC moments used below, so days and weeks
  // do not shift with the zone of the machine running the tests.
  const quro_core::kit::LocalZone zone_ = quro_core::kit::LocalZone::fixed(0s);

  // The catalog the product steps leave: the teacher's check course with
  // one lesson made at `made` as the schedule editor makes it (the next
  // whole hour plus one, 45 minutes).
  quro_core::control::Catalog made_at(std::chrono::sys_seconds made) const {
    quro_core::control::Catalog catalog;
    // The same id is listed as the course's teacher below, which makes the signed-in user the
    // teacher on the course card.
    catalog.account.user.id = "u-1";
    catalog.tenant = "t-1";
    catalog.courses.push_back(
        {.id = "c-1", .title = std::string(product_check::kCourseTitle), .teacher_ids = {"u-1"}, .status = "active", .version = "1"});
    auto body = workspace::product::schedule::Schedule::create(made, zone_).body(zone_);
    // An EXPECT, because an ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(body.has_value());
    catalog.lessons.push_back({.id = "l-1",
                               .course_id = "c-1",
                               .title = std::string(product_check::kLessonTitle),
                               .starts_at = (*body)["startsAt"].get<std::string>(),
                               .ends_at = (*body)["endsAt"].get<std::string>(),
                               .time_zone = "UTC",
                               .status = "scheduled",
                               .version = "1"});
    return catalog;
  }
  // The moment is passed in and no clock is read, so a case can be judged at whatever time it
  // needs.
  home::Home at(const quro_core::control::Catalog& catalog, std::chrono::sys_seconds now) const {
    return home::build(catalog, now, zone_);
  }
  // Adds the time of day to midnight UTC, which is also local midnight in the fixed zone.
  static std::chrono::sys_seconds moment(std::chrono::year_month_day day, std::chrono::minutes time) {
    return std::chrono::sys_days(day) + time;
  }
};

TEST_F(ProductCheckHome, ANewTeachersHomeIsEmpty) {
  const auto now = moment(std::chrono::year(2026) / 12 / 16, 10h);
  const home::Home empty = at(quro_core::control::Catalog{}, now);
  EXPECT_EQ(error_of(product_check::judge_home(empty, true, 1, zone_)), "(passed)");
  // The same empty home fails once the flag is false, so an empty record is not enough for step 1
  // to pass.
  EXPECT_EQ(error_of(product_check::judge_home(empty, false, 1, zone_)), "a new teacher's home is empty");
  const home::Home taught = at(made_at(now), now);
  // The opposite case: the flag is right, but the home already has a course and a lesson.
  EXPECT_EQ(error_of(product_check::judge_home(taught, true, 1, zone_)), "a new teacher's home is empty");
  EXPECT_EQ(error_of(product_check::judge_home(std::nullopt, true, 1, zone_)), "the home page is missing");
}

TEST_F(ProductCheckHome, TheNewLessonIsNextOnItsCardAndInItsWeek) {
  const auto wednesday = moment(std::chrono::year(2026) / 12 / 16, 10h);
  const auto sunday_late = moment(std::chrono::year(2026) / 12 / 20, 23h + 30min);
  struct Case {
    const char* name;
    // Used twice: the lesson is made at this moment and the home is built for it too.
    std::chrono::sys_seconds made;
    // Runs on the finished home, after it has been built, to break one thing that a correct build
    // would have right.
    std::function<void(quro_core::control::Catalog&, home::Home&)> change;
    std::string error;
  };
  // In the week messages, left is whether the lesson belongs to this week and right is whether the
  // week lists it. The Sunday lesson starts on Monday, so left is false, and adding it by hand
  // makes right true. Clearing Wednesday's week gives the reverse.
  const Case cases[] = {
      {"a weekday", wednesday, [](auto&, auto&) {}, "(passed)"},
      // Made on Sunday at 23:30, it starts on Monday: next week's.
      {"made late on Sunday", sunday_late, [](auto&, auto&) {}, "(passed)"},
      {"next week's listed this week", sunday_late, [](auto&, home::Home& h) { h.week.push_back(h.next->lesson); },
       "assertion `left == right` failed: this week's lessons\n  left: false\n right: true"},
      {"this week's not listed", wednesday, [](auto&, home::Home& h) { h.week.clear(); },
       "assertion `left == right` failed: this week's lessons\n  left: true\n right: false"},
      {"no lesson", wednesday, [](auto&, home::Home& h) { h.next.reset(); }, "the new lesson is next"},
      {"running",
       wednesday,
       [](auto&, home::Home& h) { h.next->heading = "正在上课 · 11:00 开始"; },
       "next lesson: 真实课堂界面 Vuna 界面测试 🪴 正在上课 · 11:00 开始"},
      {"no card", wednesday, [](auto&, home::Home& h) { h.cards.clear(); }, "the course card"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto catalog = made_at(c.made);
    home::Home shown = at(catalog, c.made);
    // Must come before the change, because some of the changes read through h.next.
    ASSERT_TRUE(shown.next.has_value());
    c.change(catalog, shown);
    EXPECT_EQ(error_of(product_check::judge_home(shown, true, 7, zone_)), c.error);
  }
  // A second lesson of the course fails its card, even when it comes later.
  auto twice = made_at(wednesday);
  auto later = twice.lessons.front();
  later.id = "l-2";
  // Two weeks after the first lesson, so it is neither the next one nor in this week. Those
  // earlier checks still pass, and the card's count of 2 is what fails.
  later.starts_at = "2026-12-30T10:00:00Z";
  later.ends_at = "2026-12-30T10:45:00Z";
  twice.lessons.push_back(later);
  EXPECT_EQ(error_of(product_check::judge_home(at(twice, wednesday), true, 7, zone_)),
            "assertion failed: card.teacher && card.lessons == 1 && card.next.is_some()");
}

// The editor takes its hour when the window opens; the lesson step 7 makes
// must still be to come a few minutes later, when the home page is judged.
TEST_F(ProductCheckHome, TheCheckLessonIsStillToComeWhenTheWindowOpenedJustBeforeTheHour) {
  const auto day = std::chrono::year(2026) / 12 / 16;
  struct Case {
    const char* name;
    std::chrono::minutes opened;
    // Apart from `opened` because the editor fixes its proposal when the window opens, while the
    // lesson is made later.
    std::chrono::minutes saved;
    std::string starts;
  };
  // Saved at 15:59, the lesson starts at 17:00 and not 16:00: the home is judged at 16:01, when a
  // 16:00 lesson would already have begun. At 10:06 the coming hour is far enough away, so 11:00
  // stands. Near midnight the same rule carries the date over to the 17th.
  const Case cases[] = {
      {"opened early in the hour", 10h + 5min, 10h + 6min, "2026-12-16T11:00:00+00:00"},
      {"opened and saved just before the hour", 15h + 59min, 15h + 59min, "2026-12-16T17:00:00+00:00"},
      {"opened before the hour, saved after it", 15h + 58min, 16h + 1min, "2026-12-16T17:00:00+00:00"},
      {"saved just before midnight", 23h + 50min, 23h + 59min, "2026-12-17T01:00:00+00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto editor = workspace::product::schedule::Schedule::create(moment(day, c.opened), zone_);
    // Takes both the editor as it was opened and the moment of saving, so a proposal that has
    // become too close can be moved on.
    const auto saved = product_check::check_lesson_time(editor, moment(day, c.saved), zone_);
    auto body = saved.body(zone_);
    ASSERT_TRUE(body.has_value());
    EXPECT_EQ((*body)["startsAt"], c.starts);
    // Moving the start must not change the length.
    EXPECT_EQ(saved.length, 45u);
    // Judged two minutes after the save, the lesson is the next one to come.
    auto catalog = made_at(moment(day, c.saved));
    // made_at fills in times of its own. They are replaced by the saved ones, so the home is
    // judged on the lesson that check_lesson_time gave.
    catalog.lessons.front().starts_at = (*body)["startsAt"].get<std::string>();
    catalog.lessons.front().ends_at = (*body)["endsAt"].get<std::string>();
    const home::Home shown = at(catalog, moment(day, c.saved + 2min));
    ASSERT_TRUE(shown.next.has_value());
    // The heading goes on after this beginning, so the prefix is compared. It tells a lesson still
    // to come from one already running.
    EXPECT_TRUE(shown.next->heading.starts_with(product_check::kNextHeading)) << shown.next->heading;
  }
  // A time the user chose in the editor is kept.
  auto chosen = workspace::product::schedule::Schedule::create(moment(day, 15h + 59min), zone_);
  // Same opening and saving time as the row above that is moved to 17:00. Picking a day marks the
  // time as the user's choice, so both date and minute must now come back unchanged.
  chosen.pick_day(std::chrono::year(2026) / 12 / 18);
  const auto kept = product_check::check_lesson_time(chosen, moment(day, 15h + 59min), zone_);
  EXPECT_EQ(kept.date, chosen.date);
  EXPECT_EQ(kept.minute, chosen.minute);
}

// --- On the product window ---------------------------------------------------------------

class ProductCheckWindow : public desktop_testing::ProductWindowTest {
 protected:
  // The two variables are set after the base set-up, so values from the machine running the tests
  // cannot change how the steps behave.
  void SetUp() override {
    ProductWindowTest::SetUp();
    env_.set("KELU_DEVICE_CHECK", "0");
    env_.unset("KELU_UI_SHOT_DIR");
  }
  // Queued work runs first, then the kept threads are joined, so no background thread of one test
  // is still running when the next begins.
  void TearDown() override {
    app_->run_until_idle();
    quro_core::realtime::keeper::join_all();
  }

  // The window as the check starts it: it does not connect by itself.
  void open_for_check() { open({"quroclass", "--product-ui-smoke"}); }

  // Hands back what `f` returns. value() needs the window to be still open, so this is not for use
  // after it has closed.
  template <class F>
  auto on_root(F f) {
    return window_.update(*app_, [&](ProductRoot& view, toolkit::Window&, ProductRoot::Context& cx) { return f(view, cx); })
        .value();
  }
  // The result says whether the step could act. What it started may still be running or fail
  // later, which settled() reports.
  Result<void> step(std::uint64_t n) {
    auto done = on_root([n](ProductRoot& s, ProductRoot::Context& cx) {
      auto acted = product_check::run_product_step(s, n, cx);
      cx.notify();
      return acted;
    });
    app_->run_until_idle();
    return done;
  }
  // Has three answers: true when ready, false while something still works, and an error when an
  // effect has failed. Callers must not read an error as "not yet".
  Result<bool> settled() {
    return on_root([](ProductRoot& s, ProductRoot::Context& cx) { return product_check::product_settled(s, cx); });
  }
  // Lets background work (real threads) land while virtual time moves.
  bool wait(const std::function<bool()>& done) {
    // Up to 2000 rounds, each 16 ms of virtual time, about 32 seconds in all, and at least 5 ms of
    // real sleep. Both are needed: timers follow the virtual clock, while requests on real threads
    // need real time.
    for (int round = 0; round < 2000; ++round) {
      app_->advance_clock(16ms);
      if (done()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return done();
  }
  // A step, then the settle test until it passes; its failure as text.
  std::string step_settled(std::uint64_t n) {
    // A step that refuses never gets to the settle test, so its own sentence is what the caller
    // sees.
    if (auto acted = step(n); !acted) return acted.error();
    std::string failure;
    const bool done = wait([&] {
      auto answer = settled();
      if (!answer) failure = answer.error();
      // Ends the wait on an error as well as on success, so a failed effect shows at once and does
      // not use up all the rounds.
      return !answer || *answer;
    });
    if (!failure.empty()) return failure;
    // On running out of rounds, the root's status goes into the text to show what it was still
    // busy with.
    return done ? "(settled)" : "(busy: " + root().status + ")";
  }
};

TEST_F(ProductCheckWindow, TheStepsRefuseWhatTheyNeedWithTheirSentences) {
  open_for_check();
  ASSERT_FALSE(root().catalog.has_value());
  struct Case {
    const char* name;
    // Puts the root into the state the step must refuse, after the catalog has been cleared.
    std::function<void(ProductRoot&)> given;
    std::uint64_t n;
    std::string error;
  };
  // Step 8 appears twice: without a catalog there is no home page at all, while an empty catalog
  // gives a home page with no next lesson. Step 23 is past the last one and is refused by number.
  const Case cases[] = {
      {"no configuration", [](ProductRoot& s) { s.config.reset(); }, 1, "the service configuration is missing"},
      {"no development sign-in", [](ProductRoot& s) { s.config.emplace().development_only = false; }, 1,
       "assertion failed: s.config.as_ref().unwrap().development_only"},
      {"no home", [](ProductRoot&) {}, 8, "the home page is missing"},
      {"no next lesson", [](ProductRoot& s) { s.catalog = quro_core::control::Catalog{}; }, 8, "the next lesson on the home page"},
      {"no dialog", [](ProductRoot&) {}, 9, "unprepared dialog"},
      {"no class", [](ProductRoot&) {}, 10, "assertion failed: s.classroom.is_some()"},
      {"no preparation space", [](ProductRoot&) {}, 15, "the preparation space is missing"},
      {"no step", [](ProductRoot&) {}, 23, "product UI: no step 23"},
  };
  for (const auto& c : cases) {
    on_root([&](ProductRoot& s, ProductRoot::Context&) {
      // Clears what an earlier row may have put there, so the row's own `given` decides whether a
      // catalog exists.
      s.catalog.reset();
      c.given(s);
    });
    EXPECT_EQ(error_of(step(c.n)), c.error) << c.name;
  }
}

TEST_F(ProductCheckWindow, TheSettleTestWaitsForTheRunnerThenForWhatIsOpen) {
  open_for_check();
  // Nothing open and nothing running: settled at once.
  EXPECT_EQ(settled(), Result<bool>(true));
  on_root([](ProductRoot& s, ProductRoot::Context&) {
    s.busy = true;
    s.status = "课堂服务不可用";
    s.status_error = true;
  });
  EXPECT_EQ(settled(), Result<bool>(false)) << "a running action's status is not read";
  // Just busy changes. The error status set earlier is still there, and now it is read and ends
  // the settle test with a failure.
  on_root([](ProductRoot& s, ProductRoot::Context&) { s.busy = false; });
  const Result<bool> failed = settled();
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "product UI effect failed: 课堂服务不可用");
  // The old error must go, or the sign-in steps below would be judged by it.
  on_root([](ProductRoot& s, ProductRoot::Context&) {
    s.status.clear();
    s.status_error = false;
  });

  // Signed in as the development teacher with the check course.
  ASSERT_EQ(step_settled(0), "(settled)");
  ASSERT_EQ(step_settled(1), "(settled)");
  ASSERT_EQ(step_settled(2), "(settled)");
  // The preparation space is not ready while it works.
  ASSERT_EQ(step_settled(11), "(settled)");
  ASSERT_TRUE(root().library.has_value());
  // Sets the flag directly on the open library, so the answer changes with that one flag and not
  // with the timing of real work.
  auto library_busy = [&](bool busy) {
    on_root([busy](ProductRoot& s, ProductRoot::Context& cx) {
      s.library->update(cx.app(), [busy](workspace::library::LibraryView& v, auto&) { v.busy = busy; });
    });
  };
  library_busy(true);
  EXPECT_EQ(settled(), Result<bool>(false));
  library_busy(false);
  EXPECT_EQ(settled(), Result<bool>(true));
  // Closes the library so that the rest of the test is about the class alone.
  on_root([](ProductRoot& s, ProductRoot::Context&) { s.library.reset(); });

  // A class that records an error is not ready, and says why.
  ASSERT_EQ(step_settled(6), "(settled)");
  ASSERT_TRUE(root().room.has_value());
  std::vector<std::string> failures;
  on_root([&](ProductRoot& s, ProductRoot::Context& cx) {
    s.room->update(cx.app(), [&](workspace::room::RoomView& v, auto&) {
      // Collects the room's failure messages in the list, where the test can compare them.
      v.fail_checks_through([&](std::string message) { failures.push_back(std::move(message)); });
      inside(v).error = "课堂连接中断";
    });
  });
  // The settle test itself answers "not ready" and returns no error. The reason travels through
  // the failure hook, with "room UI: " in front of the class's error.
  EXPECT_EQ(settled(), Result<bool>(false));
  EXPECT_EQ(failures, std::vector<std::string>{"room UI: 课堂连接中断"});
}

TEST_F(ProductCheckWindow, StepTwoComposesThenCreatesTheCourseUnderItsTitle) {
  open_for_check();
  ASSERT_EQ(step_settled(0), "(settled)");
  ASSERT_EQ(step_settled(1), "(settled)");
  ASSERT_EQ(step_settled(2), "(settled)");
  const auto& input = root().new_course_input.read(*app_);
  EXPECT_EQ(input.content.str(), product_check::kCourseTitle);
  // 22 bytes: the emoji is one code point of four bytes.
  EXPECT_EQ(input.selected_range, (workspace::input::ByteRange{22, 22}));
  // No marked text may remain, so the composition was finished and not left half entered.
  EXPECT_FALSE(input.marked_range.has_value());
  ASSERT_TRUE(root().catalog.has_value());
  const auto& courses = root().catalog->courses;
  // Exactly one, so the step created the course once.
  ASSERT_EQ(courses.size(), 1u);
  EXPECT_EQ(courses[0].title, product_check::kCourseTitle);
  EXPECT_EQ(courses[0].teacher_ids, std::vector<std::string>{root().catalog->account.user.id});
  // The lookup used by later steps must find this same course.
  EXPECT_EQ(product_check::check_course_id(root()), std::optional<std::string>(courses[0].id));
}

TEST_F(ProductCheckWindow, APressOutsideEachMenuClosesIt) {
  open_for_check();
  ASSERT_EQ(step_settled(0), "(settled)");
  ASSERT_EQ(step_settled(1), "(settled)");
  ASSERT_EQ(step_settled(2), "(settled)");
  const std::string course = product_check::check_course_id(root()).value_or("");
  // The third field picks the day list or the time list of the schedule on the course page. The
  // first row has none and opens its menu on the course list instead.
  const product_check::MenuEntry entries[] = {
      {Page::Courses, true, std::nullopt},
      {Page::course(course), false, workspace::product::schedule::Open::Day},
      {Page::course(course), false, workspace::product::schedule::Open::Time},
  };
  for (const auto& entry : entries) {
    on_root([&](ProductRoot& s, ProductRoot::Context& cx) { product_check::show_menu(s, entry, cx); });
    // The menu must be drawn before the press, so that the press is judged against what is really
    // on screen.
    app_->run_until_idle();
    // Proves that the menu did open. Without this, the check after the press would pass even if
    // nothing had been shown.
    EXPECT_FALSE(product_check::menus_closed(root()));
    const toolkit::Size size =
        window_.update(*app_, [](ProductRoot&, toolkit::Window& window, ProductRoot::Context&) { return window.viewport_size(); })
            .value();
    // Presses 48 units in from the bottom right corner, worked out from the present size, so the
    // point stays inside the window and away from the menus.
    ASSERT_TRUE(driver().click_at({size.width - 48, size.height - 48}).has_value());
    app_->run_until_idle();
    EXPECT_TRUE(product_check::menus_closed(root())) << entry.page.kind();
    // The press must do no more than close the menu: the page shown stays the same.
    EXPECT_EQ(root().page, entry.page);
  }
}

}  // namespace

}  // namespace product_check_tests
