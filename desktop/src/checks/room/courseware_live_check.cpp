/*
 * Drives one run of the check in the teacher's or the student's process. The run needs the barrier
 * folder, picks its scenario from the environment, clears any leftover grant, and then goes
 * through that one scenario. Scenarios are built from clicks made by one role and waits that both
 * roles pass, and they close with a last meeting and a look at the media phase. Window state is
 * read and changed inside root_step updates, while the decision whether a reading satisfies a wait
 * lies in the rules. Expired waits return a failed Result; a lost window or an unexpected value
 * goes through the harness's stop or expect_eq.
 */
#include "checks/room/courseware_live_check.h"

#include <chrono>
#include <cstdlib>
#include <utility>

#include <fmt/format.h>

#include "checks/harness/step.h"
#include "checks/harness/stop.h"
#include "checks/harness/wait.h"
#include "kit/json_access.h"

namespace workspace::room::courseware_live_check {
// One run of the check (its frame holds this, so the type is named
// outside the file's anonymous namespace). Every step runs in both
// processes unless it says a side.
struct LiveRun {
  // Borrowed, while the room handle and the barrier are held by value. The step coroutines take
  // LiveRun by reference, so it must outlive them; run keeps it in its own frame and awaits each
  // step there.
  toolkit::App& app;
  toolkit::AnyWindowHandle window;
  toolkit::Entity<RoomView> room;
  checks::Barrier barrier;
  bool teacher() const { return barrier.role == checks::Role::Teacher; }

  // Acts in whichever process calls it and does not look at the role, so callers must choose the
  // side: the teacher for 61, the student for 63.
  std::int64_t act(std::uint32_t step) { return click(app, window, room, step); }
  toolkit::Task<quro_core::Result<void>> reach(Wait test) { return wait(app, window, room, std::move(test)); }
  // For labels whose test needs nothing but the role. Mark, PageTurn and AnimStep also read a
  // count, a page or expected states, so those waits are filled in by the caller.
  toolkit::Task<quro_core::Result<void>> reach(Label label) {
    Wait test;
    test.label = label;
    test.teacher = teacher();
    return reach(std::move(test));
  }
};

namespace {

using namespace std::chrono_literals;
using quro_core::Result;
using quro_core::kit::json_access::member_or_null;

// Success lines are said after finish has passed, so seeing one means that the closing meeting and
// the media check went through as well.
constexpr std::string_view kAnimOk = "CLASSROOM_COURSEWARE_LIVE_OK anim=true steps={}";
constexpr std::string_view kLiteracyOk = "CLASSROOM_COURSEWARE_LIVE_OK literacy=true marks={}";
constexpr std::string_view kDeckOk = "CLASSROOM_COURSEWARE_LIVE_OK deck=true follow=true pages=3 capture=false";
constexpr std::string_view kDefaultOk =
    "CLASSROOM_COURSEWARE_LIVE_OK follow=true grant=true student_commit=true capture=false";
// Seconds one meeting may take, counted from its own start; a run with two meetings gives each the
// full limit.
constexpr std::int64_t kMeetLimitS = 40;
constexpr std::int64_t kLiteracyLimitS = 40;
// The three literacy answers the teacher gives, by the page's clickable
// element.
constexpr std::uint32_t kAnswers[] = {3, 3, 4};
// Codes from here up name a clickable element of the page: the answer 3 becomes step 10003, and
// 10000 itself is element 0, which opens the literacy set.
constexpr std::uint32_t kClickBase = 10000;

// A variable that is found but empty still counts as present, because only a null pointer becomes
// nullopt. For the literacy and deck switches, plan looks at presence alone.
Lookup environment() {
  return [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

// Used for the printed times and for click's return value. Limits are measured with clock().now()
// instead, so they don't depend on the wall time.
std::int64_t wall_ms(toolkit::App& app) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(app.clock().wall().time_since_epoch()).count();
}

Wait waiting(Label label, bool teacher) {
  Wait made;
  made.label = label;
  made.teacher = teacher;
  return made;
}


// The teacher waits for each step's own state, while the student may already see a later one.
// last_seen and ahead carry that from one step to the next. If the student sees step 1's state
// during wait 0, ahead becomes true and wait 1 passes on that unchanged state; ahead then drops to
// false, and wait 2 needs a change.
toolkit::Task<Result<void>> animation(LiveRun& run, const std::vector<ordered_json>& steps) {
  CHECK_AWAIT(run.reach(Label::DeckLoad));
  checks::say(fmt::format("COURSEWARE_LIVE_SEEN deck-load {}", wall_ms(run.app)));
  ordered_json last_seen;
  bool ahead = false;
  for (std::size_t index = 0; index < steps.size(); ++index) {
    const ordered_json& step = steps[index];
    if (run.teacher()) {
      // Only the teacher pauses; the student goes straight to its wait. That is why the same pause
      // is also put into the test, where it lengthens the deadline.
      co_await pause(run.app, run.window, pause_of(step));
      const auto seed = click_of(step);
      // Reached when the step has no usable click number, or one so large that adding the base
      // would not fit the step code.
      if (!seed) co_return quro_core::fail("click seed");
      const std::int64_t at = run.act(kClickBase + *seed);
      checks::say(fmt::format("COURSEWARE_LIVE_CLICK anim{} {}", index, at));
    }
    Wait test = waiting(Label::AnimStep, run.teacher());
    test.step = index;
    test.pause = pause_of(step);
    // Holds this step's state first and then those of the later steps, which is the order that
    // both the AnimStep test and seen_ahead rely on.
    test.expected = expected_from(steps, index);
    test.last_seen = last_seen;
    test.ahead = ahead;
    // Copied before test is moved into the wait, since seen_ahead needs the list afterwards.
    const std::vector<ordered_json> expected = test.expected;
    CHECK_AWAIT(run.reach(std::move(test)));
    const std::int64_t seen_at = wall_ms(run.app);
    // A fresh read in a later update than the one that satisfied the wait, so it may already show
    // a newer state. The next wait is judged against what is read here.
    last_seen = page_data(run.app, run.window, run.room);
    ahead = seen_ahead(expected, last_seen);
    checks::say(fmt::format("COURSEWARE_LIVE_SEEN anim{} {} {}", index, seen_at, last_seen.dump()));
  }
  CHECK_AWAIT(finish(run.app, run.window, run.room, run.barrier));
  checks::say(fmt::format(fmt::runtime(kAnimOk), steps.size()));
  co_return quro_core::ok();
}

// The teacher's marks must all go out; the student's client sends none.
toolkit::Task<Result<void>> marks_sent(LiveRun& run) {
  // One look is enough on this side: both counts must be zero at that moment. They are compared as
  // one text, so a mismatch shows the two together.
  if (!run.teacher()) {
    const LiteracyCounts counts = literacy_counts(run.app, run.window, run.room);
    checks::expect_eq("a follower sends no marks", pair_text(counts.sent, counts.waiting), pair_text(0, 0));
    co_return quro_core::ok();
  }
  const auto start = run.app.clock().now();
  for (;;) {
    co_await pause(run.app, run.window, 1);
    const LiteracyCounts counts = literacy_counts(run.app, run.window, run.room);
    // Both conditions matter: with sent 3 and waiting 1, a record is still on its way and the loop
    // goes on. Three is the number of entries in kAnswers, so the two must change together.
    if (counts.sent >= 3 && counts.waiting == 0) {
      checks::say(fmt::format("CLASSROOM_LITERACY_SENT sent={} status={}", counts.sent, counts.status));
      co_return quro_core::ok();
    }
    // Tested after the counts, so records that went out by the last look still pass even when the
    // limit has been reached.
    if (checks::whole_seconds(run.app.clock().now() - start) >= kLiteracyLimitS) {
      co_return quro_core::fail(fmt::format("literacy marks not sent: sent={} waiting={} status={}", counts.sent,
                                            counts.waiting, counts.status));
    }
  }
}

toolkit::Task<Result<void>> literacy(LiveRun& run) {
  CHECK_AWAIT(run.reach(Label::LiteracyLoad));
  // The load wait needs page 1 exactly. Without this meeting the teacher could open the set first,
  // and a slower student would find page 2 and never pass its load.
  CHECK_AWAIT(meet(run.app, run.window, run.barrier, "loaded"));
  if (run.teacher()) checks::say(fmt::format("COURSEWARE_LIVE_CLICK set {}", run.act(kClickBase)));
  CHECK_AWAIT(run.reach(Label::SetOpened));
  // Counts answers from 1, matching the least number of log entries the Mark wait asks for: 1, 2,
  // then 3.
  std::uint64_t mark = 0;
  for (const std::uint32_t answer : kAnswers) {
    ++mark;
    if (run.teacher()) {
      co_await pause(run.app, run.window, 1);
      checks::say(fmt::format("COURSEWARE_LIVE_CLICK mark{} {}", mark, run.act(kClickBase + answer)));
    }
    Wait test = waiting(Label::Mark, run.teacher());
    test.mark = mark;
    CHECK_AWAIT(run.reach(std::move(test)));
    checks::say(fmt::format("COURSEWARE_LIVE_SEEN mark{} {}", mark, wall_ms(run.app)));
  }
  // Taken before marks_sent, so the log printed at the end is the one seen right after the last
  // answer, whatever arrives while the records go out.
  const std::vector<ordered_json> states = page_states(run.app, run.window, run.room);
  if (states.empty()) co_return quro_core::fail("no courseware state after the literacy answers");
  const ordered_json marks = member_or_null(member_or_null(states.front(), "data"), "log");
  CHECK_AWAIT(marks_sent(run));
  CHECK_AWAIT(finish(run.app, run.window, run.room, run.barrier));
  checks::say(fmt::format(fmt::runtime(kLiteracyOk), marks.dump()));
  co_return quro_core::ok();
}

// With the barrier folder required at the start, the turns need no pause:
// a student behind passes each wait on a later page.
toolkit::Task<Result<void>> deck(LiveRun& run) {
  CHECK_AWAIT(run.reach(Label::DeckLoad));
  checks::say(fmt::format("COURSEWARE_LIVE_SEEN deck-load {}", wall_ms(run.app)));
  for (std::uint64_t page = 2; page <= 3; ++page) {
    // The same step is used for both turns, so the page reached depends on the one before. The
    // teacher's wait below demands exactly that page, which keeps a second turn from starting
    // early.
    if (run.teacher()) checks::say(fmt::format("COURSEWARE_LIVE_CLICK page{} {}", page, run.act(65)));
    Wait test = waiting(Label::PageTurn, run.teacher());
    test.page = page;
    CHECK_AWAIT(run.reach(std::move(test)));
    checks::say(fmt::format("COURSEWARE_LIVE_SEEN page{} {}", page, wall_ms(run.app)));
  }
  CHECK_AWAIT(finish(run.app, run.window, run.room, run.barrier));
  checks::say(kDeckOk);
  co_return quro_core::ok();
}

// The teacher gives the student the grant and asks again while the room
// does not hold it (grant_again); both wait until the decks have their
// controller.
toolkit::Task<Result<void>> grant(LiveRun& run) {
  Wait test = waiting(Label::Grant, run.teacher());
  // The student has nothing to ask for; it waits until its own deck reports a controller.
  if (!run.teacher()) co_return co_await run.reach(std::move(test));
  (void)run.act(62);
  // The callback runs after each look that fails, about every 20 ms, and keeps a reference to run,
  // which is valid because the task is awaited in this same function.
  auto asked = wait(run.app, run.window, run.room, std::move(test), [&run] {
    // Permissions, the busy flag and the repeated step share one update, so the decision and the
    // request rest on the same room state. While the room is busy nothing more is asked.
    checks::root_step(run.app, run.window, run.room, [](RoomView& view, RoomView::Context& cx) {
      if (grant_again(member_or_null(view.record().state.room, "participants"), view.record().state.busy)) view.smoke_step(62, cx);
    });
  });
  co_return co_await std::move(asked);
}

toolkit::Task<Result<void>> follow_and_grant(LiveRun& run) {
  CHECK_AWAIT(run.reach(Label::Load));
  // Load accepts step 0 only, so both sides must have seen it before the teacher's click moves the
  // deck to step 1.
  CHECK_AWAIT(meet(run.app, run.window, run.barrier, "loaded"));
  if (run.teacher()) checks::say(fmt::format("COURSEWARE_LIVE_CLICK next {}", run.act(61)));
  CHECK_AWAIT(run.reach(Label::TeacherClick));
  checks::say(fmt::format("COURSEWARE_LIVE_SEEN next {}", wall_ms(run.app)));
  // Comes before the pick so that the student clicks only once its own deck has a controller.
  CHECK_AWAIT(grant(run));
  if (!run.teacher()) checks::say(fmt::format("COURSEWARE_LIVE_CLICK pick {}", run.act(63)));
  CHECK_AWAIT(run.reach(Label::StudentClick));
  checks::say(fmt::format("COURSEWARE_LIVE_SEEN pick {}", wall_ms(run.app)));
  CHECK_AWAIT(finish(run.app, run.window, run.room, run.barrier));
  checks::say(kDefaultOk);
  co_return quro_core::ok();
}

// `body(RoomView&, Context&)` inside one update of the class window.
template <class F>
auto on_room(toolkit::App& app, toolkit::AnyWindowHandle window, const toolkit::Entity<RoomView>& room, F&& body) {
  return checks::root_step(app, window, room, std::forward<F>(body));
}

// Readiness, decks and states are collected in a single update, so the rules judge one consistent
// moment rather than a mix of several.
Reading read_room(RoomView& view, RoomView::Context& cx) {
  Reading reading;
  reading.ready = view.smoke_ready(cx.app());
  const cloud_scene::CloudScene& scene = view.record().cloud.read(cx.app());
  reading.decks = scene.smoke_courseware();
  reading.states = scene.smoke_courseware_states();
  return reading;
}

}  // namespace

bool converged(toolkit::App& app, toolkit::AnyWindowHandle window, const toolkit::Entity<RoomView>& room,
               const Wait& wait) {
  // Stops the check outright, so wait does not go on polling a window that is gone until its
  // deadline.
  if (!checks::frame(app, window)) checks::stop("window not found");
  const Reading reading = on_room(app, window, room, read_room);
  return holds(wait, reading);
}

std::string debug_text(toolkit::App& app, toolkit::AnyWindowHandle window, const toolkit::Entity<RoomView>& room) {
  return on_room(app, window, room,
                 [](RoomView& view, RoomView::Context& cx) { return view.smoke_courseware_debug(cx.app()); });
}

ordered_json page_data(toolkit::App& app, toolkit::AnyWindowHandle window, const toolkit::Entity<RoomView>& room) {
  return page_data(page_states(app, window, room));
}

std::vector<ordered_json> page_states(toolkit::App& app, toolkit::AnyWindowHandle window,
                                      const toolkit::Entity<RoomView>& room) {
  return on_room(app, window, room, [](RoomView& view, RoomView::Context& cx) {
    return view.record().cloud.read(cx.app()).smoke_courseware_states();
  });
}

LiteracyCounts literacy_counts(toolkit::App& app, toolkit::AnyWindowHandle window,
                               const toolkit::Entity<RoomView>& room) {
  return on_room(app, window, room, [](RoomView& view, RoomView::Context& cx) {
    const auto& decks = view.record().cloud.read(cx.app()).courseware;
    // Filled by position: saved becomes sent, then waiting, then the status line. Reordering the
    // fields of LiteracyCounts would swap the numbers without an error.
    return LiteracyCounts{decks.saved, decks.waiting, decks.literacy_status()};
  });
}

std::int64_t click(toolkit::App& app, toolkit::AnyWindowHandle window, const toolkit::Entity<RoomView>& room,
                   std::uint32_t step) {
  on_room(app, window, room, [step](RoomView& view, RoomView::Context& cx) { view.smoke_step(step, cx); });
  return wall_ms(app);
}

toolkit::Task<Result<void>> wait(toolkit::App& app, toolkit::AnyWindowHandle window, toolkit::Entity<RoomView> room,
                                 Wait test, std::function<void()> again) {
  const auto start = app.clock().now();
  const std::int64_t deadline = deadline_s(test);
  for (;;) {
    // The timer comes before the first look, so even a test that already holds takes one tick.
    co_await app.timer(20ms);
    if (converged(app, window, room, test)) co_return quro_core::ok();
    if (again) again();
    // Checked last: a test that holds on the final look still succeeds, and again has also run
    // once more before the wait gives up.
    if (checks::whole_seconds(app.clock().now() - start) >= deadline) {
      co_return quro_core::fail(fmt::format("courseware live: {} did not converge: {}", label_text(test),
                                            debug_text(app, window, room)));
    }
  }
}

toolkit::Task<Result<void>> meet(toolkit::App& app, toolkit::AnyWindowHandle window, const checks::Barrier& barrier,
                                 std::string step) {
  // The own marker goes down before looking for the peer's. If each role waited first, neither
  // would ever appear to the other.
  CHECK_TRY_VOID(barrier.mark(fmt::format("courseware-{}-{}", step, barrier.own()), "ok"));
  const std::string teacher = fmt::format("courseware-{}-teacher", step);
  const std::string student = fmt::format("courseware-{}-student", step);
  if (barrier.exists(teacher) && barrier.exists(student)) co_return quro_core::ok();
  auto met = checks::until(
      app, 50ms, kMeetLimitS,
      [&app, window, &barrier, teacher, student]() -> Result<bool> {
        if (!checks::frame(app, window)) return quro_core::fail("window not found");
        return barrier.exists(teacher) && barrier.exists(student);
      },
      fmt::format("courseware peer did not reach {}", step));
  co_return co_await std::move(met);
}

toolkit::Task<void> pause(toolkit::App& app, toolkit::AnyWindowHandle window, std::uint64_t seconds) {
  const auto start = app.clock().now();
  // Zero seconds returns at once without drawing. The frame result is ignored here, so a vanished
  // window is noticed by the next look that checks for it.
  while (static_cast<std::uint64_t>(checks::whole_seconds(app.clock().now() - start)) < seconds) {
    co_await app.timer(50ms);
    (void)checks::frame(app, window);
  }
}

toolkit::Task<Result<void>> finish(toolkit::App& app, toolkit::AnyWindowHandle window, toolkit::Entity<RoomView> room,
                                   const checks::Barrier& barrier) {
  // Meeting first keeps either side from ending its scenario while the other is still working
  // through it; the media phase is read after that.
  CHECK_AWAIT(meet(app, window, barrier, "finish"));
  const std::uint64_t phase = on_room(
      app, window, room, [](RoomView& view, RoomView::Context& cx) { return view.media_smoke_state(cx.app()).phase; });
  checks::expect_eq("courseware stopped RTC", phase, std::uint64_t{2});
  co_return quro_core::ok();
}

// Every scenario starts with the teacher operating the decks, but a phase
// before this one in the chain (the live pen's) leaves the student's grant
// in force: the teacher withdraws it, and both wait until no deck has a
// controller.
toolkit::Task<Result<void>> take_back(LiveRun& run) {
  Wait released;
  released.label = Label::Released;
  released.teacher = run.teacher();
  // Also true while the deck is not ready or not yet shown, because converged covers those
  // conditions too. The withdrawal can therefore be sent with no grant in force, and a present
  // student is needed then as well.
  if (run.teacher() && !converged(run.app, run.window, run.room, released)) {
    const bool withdrawn = on_room(run.app, run.window, run.room, [](RoomView& view, RoomView::Context& cx) {
      auto student = view.present_student();
      if (student) view.set_permission(member_or_null(*student, "id"), "operation", false, cx);
      return student.has_value();
    });
    if (!withdrawn) checks::stop("a present student");
  }
  // Without this wait the default scenario's Grant test could pass on the old controller. It needs
  // one deck shown as well, hence the long deadline of Released.
  CHECK_AWAIT(run.reach(std::move(released)));
  co_return quro_core::ok();
}

toolkit::Task<Result<void>> run(toolkit::App& app, toolkit::AnyWindowHandle window, toolkit::Entity<RoomView> room) {
  // Without the folder the roles could not meet, and a meeting that only
  // waited would pass its finish with no peer at all.
  CHECK_TRY(checks::Barrier barrier, checks::Barrier::required());
  // Planned before anything is touched in the room, so a malformed step list fails the run without
  // a click or a permission change.
  CHECK_TRY(const Plan chosen, plan(environment()));
  LiveRun state{app, window, std::move(room), std::move(barrier)};
  CHECK_AWAIT(take_back(state));
  switch (chosen.scenario) {
    case Scenario::Animation:
      CHECK_AWAIT(animation(state, chosen.steps));
      break;
    case Scenario::Literacy:
      CHECK_AWAIT(literacy(state));
      break;
    case Scenario::Deck:
      CHECK_AWAIT(deck(state));
      break;
    case Scenario::Default:
      CHECK_AWAIT(follow_and_grant(state));
      break;
  }
  co_return quro_core::ok();
}

}  // namespace workspace::room::courseware_live_check
