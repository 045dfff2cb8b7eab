/*
 * Checks that ink drawn on both sides comes through a link cut in the middle of a student's
 * stroke. The student keeps one stroke live until the teacher has seen it and the cut has lasted
 * some steps; the teacher draws its own strokes during the cut. Files named by the environment
 * tell both sides when the link goes and returns, and barrier marks order the two processes.
 * Afterwards each side waits for the expected number of saved strokes and for its window to drop
 * the signs of the cut. `CutWatch` gathers what the window told meanwhile.
 */
#include "checks/product/media_check/ink_cut.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "checks/harness/barrier.h"
#include "checks/harness/shot.h"
#include "checks/harness/stop.h"
#include "checks/harness/wait.h"
#include "checks/product/media_check/board_probes.h"
#include "kit/json_access.h"
#include "scene/board/board.h"
#include "workspace/cloud_scene/cloud_scene.h"
#include "workspace/room/board_points.h"

namespace workspace::product::media_check {
namespace {

using namespace std::chrono_literals;
using quro_core::Result;
using room::RoomView;
using BoardContext = toolkit::Context<scene::Board>;

constexpr std::string_view kMidStrokeLine = "INK_CUT_MID_STROKE";
constexpr std::int64_t kStepLimitS = 60;
// The student's pen moves this long after the cut began, then lifts.
constexpr int kStepsAfterCut = 40;
// The student's stroke is bounded however late the cut comes.
constexpr int kMostStudentSteps = 1200;
constexpr int kTeacherStrokeSteps = 10;
// The class status line's base text while the connection is lost.
constexpr std::string_view kInterrupted = "连接中断 · 正在恢复";

bool exists(const std::string& file) {
  std::error_code error;
  return std::filesystem::exists(file, error);
}

// A pen step on the board in board units: 0 puts the pen down at `origin`,
// a later step moves it along a wave, `lift` finishes the stroke.
void pen_step(Check& check, quro_core::model::XY origin, int step, bool lift) {
  // A lift ignores `origin` and `step`, so callers pass empty ones. For the rest the position
  // follows from the step alone: from {80, 420}, step 10 lies at x = 80 + 20 = 100 and y = 420 +
  // 15·sin(3), about 422.1.
  check.on_room([&](RoomView& view, RoomView::Context& cx) {
    view.record().classroom.read(cx.app()).board.update(cx.app(), [&](scene::Board& shown, BoardContext& bcx) {
      if (lift) {
        shown.finish(bcx);
        return;
      }
      const float n = static_cast<float>(step);
      const quro_core::model::XY at = room::view_point(shown, {origin.x + 2 * n, origin.y + 15 * std::sin(0.3f * n)});
      if (step == 0) {
        // Chosen at each pen-down, so the stroke does not depend on the tool selected before.
        shown.model.set_tool(quro_core::model::Tool::Pen);
        shown.model.begin(at.x, at.y);
      } else {
        shown.model.motion(at.x, at.y);
      }
      bcx.notify();
    });
  });
}

}  // namespace

// Reads the class chrome without drawing. No chrome gives nullopt, which keeps "no class shown"
// apart from "not interrupted".
std::optional<Told> window_told(const RoomView& view, const toolkit::App& app, bool teacher) {
  const auto& chrome = view.record().classroom.read(app).chrome;
  if (!chrome) return std::nullopt;
  const std::string_view peer = teacher ? "学生" : "老师";
  Told now;
  // Matched as a prefix, so a status that adds more text after the base still counts; the
  // connection flag must be down as well.
  now.interrupted = !chrome->connected && chrome->phase_text.starts_with(kInterrupted);
  now.peer_shown = std::any_of(chrome->tiles.begin(), chrome->tiles.end(),
                               [&](const classroom::Tile& tile) { return tile.label == peer; });
  now.connected = chrome->connected;
  now.status = chrome->phase_text;
  return now;
}

Result<Told> told(Check& check) {
  // A frame is asked for before the read, so the answer belongs to a window that was just drawn.
  if (!checks::frame(check.app, check.window())) return quro_core::fail("window not found");
  const bool teacher = check.teacher();
  return check.on_room([&](RoomView& view, RoomView::Context& cx) -> Result<Told> {
    auto now = window_told(view, cx.app(), teacher);
    if (!now) return quro_core::fail("the class window shows no class");
    return *now;
  });
}

namespace {

// What either side was told at some time while the link was cut; the
// window's picture ("ink-cut-{role}.png") once it showed all of it.
struct CutWatch {
  bool interrupted = false;
  bool peer_left = false;
  bool pictured = false;

  Result<void> look(Check& check, const std::string& cut, const std::string& back) {
    // Looks count only between the two files' appearance; outside that span the flags stay as they
    // are.
    if (!exists(cut) || exists(back)) return quro_core::ok();
    QURO_TRY(const Told now, told(check));
    // The flags stay set once raised, so the interruption and the missing peer may be seen at
    // different looks.
    interrupted = interrupted || now.interrupted;
    peer_left = peer_left || !now.peer_shown;
    const auto folder = checks::shot_folder();
    // The teacher's picture needs only the missing peer, the student's also the interruption.
    // `pictured` is set before the shot, whose result is dropped, so a shot is tried once.
    if (folder && !pictured && peer_left && (interrupted || check.teacher())) {
      pictured = true;
      (void)checks::shot(check.app, check.window(),
                         fmt::format("{}/ink-cut-{}.png", *folder, checks::role_name(check.role)));
    }
    return quro_core::ok();
  }
};

bool unsaved_ink(Check& check) {
  return check.on_room([](RoomView& view, RoomView::Context& cx) {
    // Without a cloud scene nothing counts as unsaved.
    return view.record().cloud && view.record().cloud.read(cx.app()).ink.pending();
  });
}

std::uint64_t saved_inks(Check& check) {
  auto counters = drawn_ink(check);
  return counters ? counters->durable : 0;
}

toolkit::Task<Result<void>> wait_for_file(Check& check, const std::string& file, std::string sentence) {
  // The predicate keeps its own copy of the path, since it runs after this function has returned.
  return checks::until(check.app, 50ms, kStepLimitS, [file]() -> Result<bool> { return exists(file); },
                       std::move(sentence), true);
}

// Waits for the link's return, looking at what the window tells meanwhile.
toolkit::Task<Result<void>> wait_for_return(Check& check, const std::string& cut, const std::string& back,
                                            CutWatch& watch) {
  // The predicate refers to the caller's strings and watch, so these must outlive the returned
  // task; `cut_phase` holds them in its frame while it awaits.
  return checks::until(
      check.app, 50ms, kStepLimitS,
      [&check, &cut, &back, &watch]() -> Result<bool> {
        QURO_TRY_VOID(watch.look(check, cut, back));
        return exists(back);
      },
      "the link was not given back", true);
}

// The student: mid-stroke once the teacher saw it live, lifted some steps
// into the cut.
toolkit::Task<Result<void>> student_side(Check& check, const checks::Barrier& barrier, const std::string& cut,
                                         const std::string& back, CutWatch& watch) {
  // The pen goes down once here and stays down through the loop, so the stroke is still live when
  // the link goes.
  pen_step(check, {80, 420}, 0, false);
  bool said = false;
  std::optional<int> cut_at;
  for (int step = 1;; ++step) {
    co_await check.app.timer(50ms);
    if (!checks::frame(check.app, check.window())) co_return quro_core::fail("window not found");
    pen_step(check, {80, 420}, step, false);
    CHECK_TRY_VOID(watch.look(check, cut, back));
    // The line is said once, and only after the teacher's mark, so a cut that answers it falls on
    // a stroke the teacher already sees.
    if (!said && barrier.exists("ink-cut-seen-teacher")) {
      checks::say(kMidStrokeLine);
      said = true;
    }
    // A cut first noticed at step 100 ends the loop at step 140, which is at least 2 s later at 50
    // ms a step.
    if (said && !cut_at && exists(cut)) cut_at = step;
    if (cut_at && step >= *cut_at + kStepsAfterCut) break;
    // 1200 steps of 50 ms bound the stroke at no less than 60 s. `said` tells which of the two
    // awaited events was missing.
    if (step >= kMostStudentSteps) {
      co_return quro_core::fail(said ? "the link was not cut while the student drew"
                                     : "the teacher did not see the student's live stroke");
    }
  }
  pen_step(check, {}, 0, true);
  co_return quro_core::ok();
}

// The teacher: the student's stroke seen live, then strokes drawn through
// the cut while the student's live stroke goes from the board.
toolkit::Task<Result<void>> teacher_side(Check& check, const checks::Barrier& barrier, const std::string& cut,
                                         const std::string& back, bool& expired, CutWatch& watch) {
  // The mark below lets the student announce its stroke, so it must follow this wait; marked
  // earlier, the cut could come before the stroke ever reached this board.
  auto seen = checks::until(
      check.app, 50ms, kStepLimitS,
      [&check]() -> Result<bool> {
        QURO_TRY(const InkCounters counters, drawn_ink(check));
        return counters.preview != 0;
      },
      "the teacher did not see the student's live stroke");
  CHECK_AWAIT(std::move(seen));
  CHECK_TRY_VOID(barrier.mark("ink-cut-seen-teacher", "ok"));
  CHECK_AWAIT(wait_for_file(check, cut, "the link was not cut"));
  for (std::uint64_t stroke = 0; stroke < kCutTeacherStrokes; ++stroke) {
    // Strokes start 50 units apart, at y = 80, 130 and so on; the wave swings 15 to either side,
    // so neighbours do not cross.
    const quro_core::model::XY origin{80, 80 + 50 * static_cast<float>(stroke)};
    // Step 0 puts the pen down and ten moves follow, so a stroke takes at least 11 × 50 ms plus
    // the 900 ms pause, 1450 ms in all.
    for (int step = 0; step <= kTeacherStrokeSteps; ++step) {
      pen_step(check, origin, step, false);
      co_await check.app.timer(50ms);
      CHECK_TRY(const InkCounters counters, drawn_ink(check));
      // A live stroke that goes once the link is back proves nothing about the cut, so the return
      // file must still be absent. One such look is enough.
      if (counters.preview == 0 && !exists(back)) expired = true;
      CHECK_TRY_VOID(watch.look(check, cut, back));
    }
    pen_step(check, {}, 0, true);
    co_await check.app.timer(900ms);
    CHECK_TRY(const InkCounters counters, drawn_ink(check));
    if (counters.preview == 0 && !exists(back)) expired = true;
  }
  co_return quro_core::ok();
}

// The whole phase (its frame holds the watch of what the window told).
toolkit::Task<Result<void>> cut_phase(Check& check) {
  CHECK_TRY(const checks::Barrier barrier, checks::Barrier::required());
  CHECK_TRY(const std::string cut, required(check.lookup, "KELU_MEDIA_LINK_CUT"));
  CHECK_TRY(const std::string back, required(check.lookup, "KELU_MEDIA_LINK_BACK"));
  if (check.teacher()) check.on_room([](RoomView& view, RoomView::Context& cx) { view.smoke_grant_ink(true, cx); });
  // Both sides wait here, the teacher too. A missing member reads as null, which is not equal to
  // true, so the wait goes on.
  CHECK_AWAIT(checks::until(
      check.app, 100ms, kStepLimitS,
      [&check]() -> Result<bool> {
        return check.on_room([](RoomView& view, RoomView::Context&) {
          return quro_core::kit::json_access::member_or_null(view.record().state.participant, "canWriteBoard") == true;
        });
      },
      "the student's board right did not arrive"));
  // Taken before this side draws. The teacher draws only after seeing the student's live stroke,
  // and the student lifts only after the teacher's mark, so neither side's finished strokes of
  // this phase belong in the other's count.
  const std::uint64_t before = saved_inks(check);

  bool expired = false;
  // Both sides' coroutines write through references to `expired` and `watch`, which stay valid
  // because this frame awaits them to their end.
  CutWatch watch;
  if (check.teacher()) {
    CHECK_AWAIT(teacher_side(check, barrier, cut, back, expired, watch));
  } else {
    CHECK_AWAIT(student_side(check, barrier, cut, back, watch));
  }
  CHECK_AWAIT(wait_for_return(check, cut, back, watch));
  // The time is taken when this side notices the file, at a poll every 50 ms, so the reported
  // delay starts there.
  const auto returned = check.app.clock().now();
  // Strokes from earlier phases stay counted: with 4 saved before, the goal is 4 plus the
  // teacher's strokes plus the student's one.
  const std::uint64_t wanted = before + kCutTeacherStrokes + 1;
  InkCounters last;
  auto level = checks::until(
      check.app, 50ms, kStepLimitS,
      [&]() -> Result<bool> {
        QURO_TRY(last, drawn_ink(check));
        return cut_ink_level(last, wanted, unsaved_ink(check));
      },
      "", true);
  // The wait gets an empty sentence because the failure is worded here, with the counters of the
  // last look.
  if (auto done = co_await std::move(level); !done) {
    co_return quro_core::fail(fmt::format("the {}'s board did not come in step after the cut: {} saved strokes of {}, "
                                          "{} live, unsaved {}",
                                          checks::role_name(check.role), last.durable, wanted, last.preview,
                                          unsaved_ink(check)));
  }
  const auto in_step_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(check.app.clock().now() - returned).count();
  checks::say(fmt::format("INK_CUT_IN_STEP after_ms={}", in_step_ms));
  // Only the teacher's side sets `expired`, so only the teacher is held to it.
  if (check.teacher() && !expired) {
    co_return quro_core::fail("the student's live stroke stayed on the teacher's board through the cut");
  }
  // Once the link is back, the window shows the class as before.
  Told last_told;
  auto cleared = checks::until(
      check.app, 50ms, kStepLimitS,
      [&]() -> Result<bool> {
        // Each look draws afresh and must find both signs gone at once: no interruption text, and
        // the peer's tile back.
        QURO_TRY(last_told, told(check));
        return !last_told.interrupted && last_told.peer_shown;
      },
      "", true);
  if (auto done = co_await std::move(cleared); !done) {
    co_return quro_core::fail(fmt::format("the {}'s window still shows the cut after the link came back: "
                                          "interrupted {}, the other side shown {}",
                                          checks::role_name(check.role), last_told.interrupted,
                                          last_told.peer_shown));
  }
  // What the window told is reported here, not judged.
  checks::say(fmt::format("INK_CUT_TOLD interrupted={} peer_left={}", watch.interrupted, watch.peer_left));
  // A side that is in step waits here, so it does not go on while the other is still catching up.
  CHECK_AWAIT(barrier.meet(check.app, "ink-cut-done", 100ms, kStepLimitS, "the peer's board did not come in step"));
  checks::say(fmt::format("CLASSROOM_INK_CUT_OK teacher_strokes={} student_strokes=1", kCutTeacherStrokes));
  co_return quro_core::ok();
}

}  // namespace

bool cut_ink_level(const InkCounters& counters, std::uint64_t inks, bool unsaved) {
  // The count must match exactly: with 6 wanted, a stroke saved twice gives 7 and is not level,
  // just as a lost one gives 5. A stroke still live or not yet saved also keeps the board out of
  // step.
  return counters.preview == 0 && counters.durable == inks && !unsaved;
}

toolkit::Task<Result<void>> ink_cut(Check& check) { return cut_phase(check); }

}  // namespace workspace::product::media_check
