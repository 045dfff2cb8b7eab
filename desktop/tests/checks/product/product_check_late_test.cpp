// The product check's phases after the board phases, on canned values and
// on a teacher window against the local test service: the members tests,
// the lesson from elsewhere, the class window's life and the end.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "checks/product/product_check/late_phases.h"
#include "checks/product/smoke.h"
#include "kit/log.h"
#include "realtime/checkpoint_thread.h"
#include "testkit/service_control.h"
#include "workspace/members/members_view.h"
#include "workspace/product/teacher_pages_support.h"

namespace product_check_late_tests {

namespace {

namespace check = workspace::product::product_check;
using desktop_testing::kCourseA;
using desktop_testing::kStudio;
using nlohmann::ordered_json;
using workspace::members::MembersView;

// The user id doubles as the display name, and the account is available with version 1 on every
// entry, so rolls built here differ just in user, role and status.
ordered_json member(const char* user, const char* role, const char* status) {
  return ordered_json{{"enrollment", {{"userId", user}, {"role", role}, {"status", status}, {"version", "1"}}},
                      {"displayName", user},
                      {"accountAvailable", true}};
}

// Tests here prepare the service first and then drive the real window. Panel state is changed
// through with_panel and read through panel(), so a judgement runs on a panel whose pending work
// has already landed.
class ProductCheckLate : public desktop_testing::TeacherWindowTest {
 protected:
  // The roll must be on the service before the panel opens, because the first load is what fills
  // the members the tests judge. The studio gets one course and no lessons.
  void open_panel(const ordered_json& roll) {
    sign_in("teacher");
    catalog_control().set_members(kStudio, kCourseA, roll);
    set_studio(ordered_json::array({course(kCourseA, "阅读")}), ordered_json::array());
    // front() needs a course in the catalog, which the set_studio call just before supplies.
    with_root([](ProductRoot& view, ProductRoot::Context& cx) { view.open_members(view.catalog->courses.front(), cx); });
    ASSERT_TRUE(root().members.has_value());
  }
  // Runs `f` on the panel, then lets every result arrive.
  void with_panel(const std::function<void(MembersView&, MembersView::Context&)>& f) {
    (void)root().members->update(*app_, [&](MembersView& view, MembersView::Context& cx) {
      f(view, cx);
      // Notifying here spares callers from doing it after they write fields directly.
      cx.notify();
    });
    // A request started inside `f` finishes here, so a check placed after with_panel sees the
    // answer, while one placed inside `f` sees the state before it.
    app_->run_until_idle();
  }
  const MembersView& panel() { return root().members->read(*app_); }
};

TEST_F(ProductCheckLate, AMemberCountsOnlyOnASettledPanelAndOnlyTheFirstStudent) {
  struct Case {
    const char* name;
    ordered_json roll;
    // Runs after the roll has loaded, so it overlays one condition on a panel that is otherwise
    // settled.
    std::function<void(MembersView&)> touch;
    const char* target;
    bool reached;
  };
  const auto nothing = [](MembersView&) {};
  // From "busy" on, the roll holds one active student and would pass by itself, so the expected
  // false can come from the touch alone. The two-student row has an active s2 behind a removed s1
  // and still fails, because the search stops at s1.
  const std::vector<Case> cases = {
      {"the enrolled student", ordered_json::array({member("t1", "teacher", "active"), member("s1", "student", "active")}),
       nothing, "active", true},
      {"a removed first student", ordered_json::array({member("s1", "student", "removed")}), nothing, "active", false},
      {"only the first student counts",
       ordered_json::array({member("s1", "student", "removed"), member("s2", "student", "active")}), nothing, "active",
       false},
      {"no student", ordered_json::array({member("t1", "teacher", "active")}), nothing, "active", false},
      {"a status of other letter case", ordered_json::array({member("s1", "student", "Active")}), nothing, "active",
       false},
      {"busy", ordered_json::array({member("s1", "student", "active")}), [](MembersView& view) { view.busy = true; },
       "active", false},
      {"not loaded", ordered_json::array({member("s1", "student", "active")}),
       [](MembersView& view) { view.loaded = false; }, "active", false},
      {"a confirmation open", ordered_json::array({member("s1", "student", "active")}),
       [](MembersView& view) { view.pending = view.members.front(); }, "active", false},
      {"a failure on the status line", ordered_json::array({member("s1", "student", "active")}),
       [](MembersView& view) {
         // The member stays active here. The flag and its text are what must turn the answer to
         // false.
         view.failed = true;
         view.status = "选课服务暂停";
       },
       "active", false},
  };
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.name);
    open_panel(entry.roll);
    // The touch has to follow open_panel. Made earlier, it would meet a panel that is still
    // loading, and the load could overwrite it.
    with_panel([&](MembersView& view, MembersView::Context&) { entry.touch(view); });
    EXPECT_EQ(check::member_reached(panel(), entry.target), entry.reached);
  }
}

// Follows one student through the full round: active, then removed, then active again, using the
// same two calls both times. The direction of the change comes from the member's present status,
// not from an argument.
TEST_F(ProductCheckLate, AChangeNeedsTheConfirmationAndRemovesThenRestores) {
  open_panel(ordered_json::array({member("t1", "teacher", "active"), member("s1", "student", "active")}));
  // Without a student, the hook opens nothing and the change refuses.
  with_panel([](MembersView& view, MembersView::Context& cx) {
    // Drops s1, the last entry, from the panel's own list. The service still has the student,
    // which is why a refresh is enough to bring it back.
    view.members.pop_back();
    view.smoke_confirm(cx);
    // With just the teacher left, smoke_confirm has no student to ask about, so no confirmation is
    // open and the change is refused with a reason instead of being sent.
    const quro_core::Result<void> changed = check::change_confirmed(view, cx);
    ASSERT_FALSE(changed.has_value());
    EXPECT_EQ(changed.error(), "confirmation must be shown before change");
  });
  with_panel([](MembersView& view, MembersView::Context& cx) { view.refresh(cx); });
  // The order matters: the student starts active, so the first round must give "removed" and the
  // second starts from there to give "active".
  for (const char* target : {"removed", "active"}) {
    SCOPED_TRACE(target);
    with_panel([](MembersView& view, MembersView::Context& cx) {
      view.smoke_confirm(cx);
      // Success here means the change was accepted. Its outcome is judged below, after with_panel
      // has let the service's answer arrive.
      ASSERT_TRUE(check::change_confirmed(view, cx).has_value());
    });
    // This also proves that the confirmation has closed and the panel is no longer busy, since
    // member_reached is false in either state.
    EXPECT_TRUE(check::member_reached(panel(), target)) << panel().status;
  }
}

TEST_F(ProductCheckLate, TheInvitationMustGoToTheCheckAddressExactly) {
  open_panel(ordered_json::array({member("s1", "student", "active")}));
  // A freshly loaded panel has invited nobody, so the check cannot pass before an invitation is
  // made.
  EXPECT_FALSE(check::invitation_done(panel()));
  with_panel([](MembersView& view, MembersView::Context& cx) {
    view.smoke_invite(cx);
    view.make_invite(cx);
  });
  EXPECT_TRUE(check::invitation_done(panel())) << panel().status;
  // Overwrites just the invited address on a panel that passed a moment ago, so the address
  // comparison alone must turn the answer to false.
  with_panel([](MembersView& view, MembersView::Context&) { view.invited = "Smoke-Student@example.test"; });
  EXPECT_FALSE(check::invitation_done(panel()));
  with_panel([](MembersView& view, MembersView::Context&) {
    // Puts the right address back first, which leaves busy as the one reason to refuse.
    view.invited = workspace::members::kCheckAddress;
    view.busy = true;
  });
  EXPECT_FALSE(check::invitation_done(panel()));
  // The address of an earlier invitation beside a later one's failure.
  with_panel([](MembersView& view, MembersView::Context&) {
    // Clears busy so that the failure is judged by itself: the matching address is still there,
    // yet a failed panel does not count as done.
    view.busy = false;
    view.failed = true;
    view.status = "邀请发送失败";
  });
  EXPECT_FALSE(check::invitation_done(panel()));
}

TEST(ProductCheckAccess, OnlyAClassClosedForLostAccessCounts) {
  // A default state is live and has no error, so neither of the two conditions holds yet.
  quro_core::control::room::State state;
  EXPECT_FALSE(check::access_revoked(state));
  state.error = std::string(quro_core::realtime::kAccessRevokedText);
  EXPECT_FALSE(check::access_revoked(state));  // still live
  // Now both conditions hold: the class is closed and its error is the lost-access text.
  state.live = false;
  EXPECT_TRUE(check::access_revoked(state));
  // The class stays closed, but for another reason, so being closed is not enough without the
  // exact text.
  state.error = "课堂连接不可用";
  EXPECT_FALSE(check::access_revoked(state));
}

// The lesson made elsewhere is the editor's own body shifted by three hours, with the course and a
// title added. Both ends move together, so the length stays 45 minutes.
TEST(ProductCheckElsewhere, TheEditorsLessonMovesThreeHoursInItsOwnOffset) {
  struct Case {
    const char* starts;
    const char* ends;
    const char* moved_start;
    const char* moved_end;
  };
  // The second row crosses midnight and the year: 22:30 on 31 December plus three hours is 01:30
  // on 1 January 2027. The third has offset -05:30 beside the zone Asia/Shanghai, showing that the
  // offset written in the time is kept and timeZone does not replace it.
  const std::vector<Case> cases = {
      {"2026-12-17T10:00:00+08:00", "2026-12-17T10:45:00+08:00", "2026-12-17T13:00:00+08:00",
       "2026-12-17T13:45:00+08:00"},
      {"2026-12-31T22:30:00+08:00", "2026-12-31T23:15:00+08:00", "2027-01-01T01:30:00+08:00",
       "2027-01-01T02:15:00+08:00"},
      {"2026-03-01T00:00:00-05:30", "2026-03-01T00:45:00-05:30", "2026-03-01T03:00:00-05:30",
       "2026-03-01T03:45:00-05:30"},
  };
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.starts);
    const ordered_json body{{"startsAt", entry.starts}, {"endsAt", entry.ends}, {"timeZone", "Asia/Shanghai"}};
    const auto moved = check::elsewhere_lesson(body, kCourseA);
    ASSERT_TRUE(moved.has_value()) << moved.error();
    // Comparing the dumped text pins the key order as well as the values: the editor's three keys
    // stay first, then courseId and title follow.
    EXPECT_EQ(moved->dump(), ordered_json({{"startsAt", entry.moved_start},
                                           {"endsAt", entry.moved_end},
                                           {"timeZone", "Asia/Shanghai"},
                                           {"courseId", kCourseA},
                                           {"title", "别处新排的课"}})
                                 .dump());
  }
}

TEST(ProductCheckElsewhere, BadTimesAreRefusedWithTheirReason) {
  const std::string good = "2026-12-17T10:00:00+08:00";
  struct Case {
    ordered_json body;
    // The beginning of the expected message, not the whole of it.
    std::string error;
  };
  // The overflow row uses a valid time. Signed 64-bit nanoseconds since 1970 end at about 23:47:16
  // UTC on 11 April 2262, so 23:00 still parses, but three hours more would be 02:00 the next day,
  // past the limit. The error therefore names the move, not the format.
  const std::vector<Case> cases = {
      {ordered_json{{"endsAt", good}}, "startsAt is missing"},
      {ordered_json{{"startsAt", good}, {"endsAt", 3}}, "endsAt is not text"},
      {ordered_json{{"startsAt", "2026-12-17 10:00"}, {"endsAt", good}},
       "startsAt is not an RFC 3339 time: "},
      // The last instant the time can hold is in April 2262.
      {ordered_json{{"startsAt", good}, {"endsAt", "2262-04-11T23:00:00+00:00"}}, "the lesson time cannot move 3 hours"},
      {ordered_json::array(), "the lesson body is not an object"},
  };
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.body.dump());
    const auto moved = check::elsewhere_lesson(entry.body, kCourseA);
    ASSERT_FALSE(moved.has_value());
    // A prefix is compared because the RFC 3339 message goes on after its colon with further
    // detail.
    EXPECT_TRUE(moved.error().starts_with(entry.error)) << moved.error();
  }
}

TEST_F(ProductCheckLate, OnlyTheExactTitleOfTheLessonFromElsewhereIsListed) {
  sign_in("teacher");
  EXPECT_FALSE(check::elsewhere_lesson_listed(root()));
  // The first title has a trailing space and must not match. It runs first, so the true answer of
  // the second row cannot be left over from an earlier match.
  for (const auto& [title, listed] : std::vector<std::pair<std::string, bool>>{
           {"别处新排的课 ", false}, {"别处新排的课", true}}) {
    SCOPED_TRACE(title);
    ordered_json made = lesson("aaaaaaaa-0000-4000-8000-0000000000b1", kCourseA, std::chrono::hours(1));
    made["title"] = title;
    // Replaces the whole lesson list, so the catalog holds just this lesson under the title being
    // tried.
    set_studio(ordered_json::array({course(kCourseA, "阅读")}), ordered_json::array({made}));
    EXPECT_EQ(check::elsewhere_lesson_listed(root()), listed);
  }
}

// The lesson is created straight on the service, past the window, as a second client would do. The
// window learns of it through its own refresh.
TEST_F(ProductCheckLate, TheSecondClientsLessonReachesTheCatalog) {
  sign_in("teacher");
  set_studio(ordered_json::array({course(kCourseA, "阅读")}), ordered_json::array());
  const ordered_json body{{"startsAt", "2026-12-17T13:00:00+08:00"},
                          {"endsAt", "2026-12-17T13:45:00+08:00"},
                          {"timeZone", "Asia/Shanghai"},
                          {"courseId", kCourseA},
                          {"title", "别处新排的课"}};
  ASSERT_TRUE(check::create_elsewhere(service_.url(), kStudio, body).has_value());
  // Without the refresh the root would still show the empty lesson list set above.
  click("refresh");
  EXPECT_TRUE(check::elsewhere_lesson_listed(root()));
  // The service's own refusal is the step's error.
  const auto refused = check::create_elsewhere(service_.url(), "studio-1", body);
  ASSERT_FALSE(refused.has_value());
  EXPECT_FALSE(refused.error().empty());
}

TEST_F(ProductCheckLate, TheUploadTakesTheClientTenantAndDeviceOfTheRoot) {
  open();
  const auto none = check::diagnostics_inputs(root());
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error(), "the catalog is missing");  // a client is made before any sign-in
  sign_in("teacher");
  const auto inputs = check::diagnostics_inputs(root());
  ASSERT_TRUE(inputs.has_value()) << inputs.error();
  // The tenant must be the studio the teacher signed in to, and the device must be the root's own
  // id, so the upload describes this very window.
  EXPECT_EQ(inputs->tenant, kStudio);
  EXPECT_EQ(inputs->device, root().device_id);
  // Removes the tenant but keeps the catalog, so the inputs get past the catalog check and stop at
  // the next one.
  with_root([](ProductRoot& view, ProductRoot::Context&) { view.catalog.edit().tenant.reset(); });
  EXPECT_EQ(check::diagnostics_inputs(root()).error(), "the tenant is missing");
}

// The class window phase on a signed-in window whose check lesson is about
// to start, the check's classes drawn in the main window until then.
class ProductCheckClassWindow : public ProductCheckLate {
 protected:
  // The base set-up comes first because signing in needs its window and service. The lesson starts
  // in five minutes and carries the check's own title, since the phase runs on the check's lesson.
  void SetUp() override {
    ProductCheckLate::SetUp();
    sign_in("teacher");
    ordered_json made = lesson("aaaaaaaa-0000-4000-8000-0000000000c1", kCourseA, std::chrono::minutes(5));
    made["title"] = std::string(check::kLessonTitle);
    set_studio(ordered_json::array({course(kCourseA, "阅读")}), ordered_json::array({made}));
    with_root([](ProductRoot& view, ProductRoot::Context&) { view.class_windows = false; });
  }

  // Runs the phase on virtual time; `each` runs between steps of the clock.
  quro_core::Result<void> run_phase(const std::function<void()>& each = [] {}) {
    // Stays empty until the phase returns, which is how the loop tells "still running" from "ended
    // with an error".
    std::optional<quro_core::Result<void>> done;
    check::Walk walk{window_, *window_.root(*app_), *app_};
    app_->spawn([&](toolkit::App&) -> toolkit::Task<> { done = co_await check::class_window_phase(walk); }).detach();
    for (int step = 0; step < 2000 && !done; ++step) {
      // The phase's waits end as the clock moves. `each` then sees the state after this step, so
      // it can watch things that exist for a short time, such as the class window.
      app_->advance_clock(std::chrono::milliseconds(10));
      each();
    }
    return done ? *done : quro_core::fail("the phase never ended");
  }
};

TEST_F(ProductCheckClassWindow, OneWindowOpensForTheClassAndLeavingClosesItAndFreesTheRoom) {
  std::size_t most = 0;
  // Samples the window count after each clock step, because the class window is already closed
  // again when the phase ends and a count taken then would miss it.
  const quro_core::Result<void> done = run_phase([&] { most = std::max(most, app_->windows().size()); });
  ASSERT_TRUE(done.has_value()) << done.error();
  // The second entry opened none; the class window is gone with its room.
  EXPECT_EQ(most, 2u);
  EXPECT_EQ(app_->windows().size(), 1u);
  EXPECT_FALSE(root().room.has_value());
  EXPECT_FALSE(root().class_window.has_value());
  EXPECT_FALSE(root().class_windows);
  // Leaving ends the class but not the session: the catalog is still loaded.
  EXPECT_TRUE(root().catalog.has_value());
}

// Shows that the phase really waits for the room to be freed, not just for its window to close.
TEST_F(ProductCheckClassWindow, ARoomKeptByAnotherHandleFailsTheReleaseWait) {
  std::optional<toolkit::Entity<workspace::room::RoomView>> kept;
  const quro_core::Result<void> done = run_phase([&] {
    // Copies the handle the first time the root has a room. The copy is declared outside the loop,
    // so it outlives the class window and keeps the room alive.
    if (!kept && root().room) kept = *root().room;
  });
  // Guards the test itself: without a room ever seen, nothing was held and the failure below would
  // have another cause.
  ASSERT_TRUE(kept.has_value());
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error(), "the class left is still alive after its window closed");
  EXPECT_EQ(app_->windows().size(), 1u);
}

TEST(ProductCheckEndDeathTest, AnyUIErrorOfTheRunHoldsTheSummaryBack) {
  // In this style the child process runs the test binary afresh up to the statement, instead of
  // going on from a fork of a process that may have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // With no errors, summary prints its line and returns, and the explicit exit ends the child with
  // 0. The pattern is tied to the end of the output, so nothing may follow the line.
  EXPECT_EXIT(
      {
        check::summary(0);
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "PRODUCT_UI_SMOKE_OK actual_service=true .*image_preview=true\n$");
  // The statement would itself exit with 0, so code 1 proves that summary ended the process. Two
  // errors are logged but the expected left value is 1, so one of them does not count as a UI
  // error. The count lives in the child and leaves this process untouched.
  EXPECT_EXIT(
      {
        quro_core::kit::log::error("window not found");
        quro_core::kit::log::error("the preview could not be drawn");
        check::summary(quro_core::kit::log::ui_errors());
        std::_Exit(0);
      },
      testing::ExitedWithCode(1), "assertion `left == right` failed\n  left: 1\n right: 0\n$");
}

}  // namespace

}  // namespace product_check_late_tests
