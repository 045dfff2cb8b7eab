/*
 * Takes a text box through nine steps, 0 to 8, in two processes that meet over barrier markers. In
 * each step the teacher's process calls `act` once and then waits for the student's marker, while
 * the student's process reads its board into a `Seen` every round and sets the marker once
 * `typing_seen` or `move_seen` accepts it. Neither side goes on before that marker exists, so the
 * student is never a step behind. The id remembered at step 4 links the later steps to the same
 * saved text.
 */
#include "checks/room/text_live_check.h"

#include <chrono>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "checks/harness/format.h"
#include "checks/harness/shot.h"
#include "checks/harness/step.h"
#include "checks/harness/stop.h"
#include "checks/harness/wait.h"
#include "scene/board/board.h"
#include "scene/board/text.h"
#include "text_input/text_input.h"
#include "workspace/classroom/classroom_view.h"

namespace workspace::room::text_live_check {
namespace {

using namespace std::chrono_literals;
using quro_core::Result;
using quro_core::model::Tool;
namespace model = quro_core::scene::model;
using BoardContext = toolkit::Context<scene::Board>;
using InputContext = toolkit::Context<input::TextInput>;

constexpr std::string_view kSuccess =
    "CLASSROOM_TEXT_LIVE_OK typing=true composition=true commit=true edit=true move_live=true move_saved=true";
constexpr std::string_view kTeacherLabel = "老师";
// Shorter than the step limit on purpose of order: a student that does not see the step fails with
// what it saw and what was expected, before the plain peer barrier sentence of the longer limit
// can apply.
constexpr std::int64_t kStudentLimitS = 15;
constexpr std::int64_t kStepLimitS = 20;
// Steps 0 to 6 type, edit and save; the two after them, 7 and 8, are the move.
constexpr std::uint64_t kTypingSteps = 7;
constexpr XY kTextAt{220, 240};
constexpr toolkit::Point kPressAt{400, 300};

// The pointer leads into `object` and is valid only as long as that object is; the callers copy
// the string at once.
const std::string* text_of(const model::BoardObject& object) {
  const auto* text = std::get_if<model::Text>(&object.content);
  return text == nullptr ? nullptr : &text->text;
}

// The limit is exclusive and holds per axis: a difference of 0.4 on both passes, 0.5 on either
// does not.
bool near(XY a, XY b) { return std::abs(a.x - b.x) < 0.5f && std::abs(a.y - b.y) < 0.5f; }

std::string marked_text(const std::optional<std::pair<std::size_t, std::size_t>>& marked) {
  return marked ? fmt::format("Some({}..{})", marked->first, marked->second) : "None";
}

std::string live_text(const std::optional<LiveText>& live) {
  return live ? fmt::format("Some((\"{}\", {}))", live->text, marked_text(live->marked)) : "None";
}

std::string saved_text(const std::optional<std::string>& saved) {
  return saved ? fmt::format("Some(\"{}\")", *saved) : "None";
}

// The composition counts only together with a live text, so a `marked` without one is dropped.
std::optional<LiveText> seen_live(const Seen& seen) {
  if (!seen.live) return std::nullopt;
  return LiveText{seen.live->text, seen.marked};
}

std::optional<std::string> seen_saved(const Seen& seen) {
  if (!seen.saved) return std::nullopt;
  return seen.saved->text;
}

// The student's board as the polls read it.
Seen read_board(const scene::Board& shown) {
  Seen seen;
  // Only the first remote text is looked at. If its object is not a text, the live part stays
  // empty even when others follow, while the labels below are gathered from all of them.
  if (!shown.remote_texts.empty()) {
    const scene::text::RemoteText& first = shown.remote_texts.front();
    if (const std::string* text = text_of(first.object)) {
      seen.live = BoardText{*text, first.object.id, first.object.frame.position};
      seen.marked = first.marked;
    }
  }
  for (const auto& remote : shown.remote_texts) seen.labels.push_back(remote.typist);
  for (const auto& object : shown.model.doc.objects) {
    if (const std::string* text = text_of(object)) {
      seen.saved = BoardText{*text, object.id, object.frame.position};
      const auto placed = shown.model.doc.frame(object);
      if (placed && placed->size.x > 0 && placed->size.y > 0) {
        // Stored size divided by the size on the board. A frame stored 100 wide and placed 200
        // wide gives a scale of 0.5. When there is no placed frame, or one of its sides is not
        // positive, the scale stays at 1, which also avoids a division by zero.
        seen.saved->scale = XY{object.frame.size.x / placed->size.x, object.frame.size.y / placed->size.y};
      }
      break;
    }
  }
  seen.painted = shown.remote_texts_painted;
  return seen;
}

// The teacher's action of `step` on its board; a step that types needs a
// box being edited.
Result<void> act(std::uint64_t step, std::optional<Uuid>& remembered, scene::Board& shown, toolkit::Window& window,
                 BoardContext& bcx) {
  toolkit::App& app = bcx.app();
  // Runs an edit on the open box's input. Without an open box the step fails with its number
  // instead of reaching through an empty editor.
  auto typed = [&](auto&& edit) -> Result<void> {
    if (!shown.editor) return quro_core::fail(fmt::format("text live step {}: no text is being edited", step));
    shown.editor->input.update(app, [&](input::TextInput& typing, InputContext& icx) { edit(typing, icx); });
    return quro_core::ok();
  };
  switch (step) {
    case 0:
      shown.model.set_tool(Tool::Text);
      shown.begin_text(std::nullopt, kTextAt, window, bcx);
      return quro_core::ok();
    case 1:
      return typed([](input::TextInput& typing, InputContext& icx) { typing.set("你好", icx); });
    case 2:
      // As an input method composes: "shi" marked, the caret after it.
      return typed([](input::TextInput& typing, InputContext& icx) {
        typing.replace_and_mark_text_in_range(std::nullopt, "shi", toolkit::Utf16Range{3, 3}, icx);
      });
    case 3:
      // With no range given, the new characters take the place of the marked "shi", which is why
      // step 3 expects "你好世界" with no composition left.
      return typed(
          [](input::TextInput& typing, InputContext& icx) { typing.replace_text_in_range(std::nullopt, "世界", icx); });
    case 4:
      // The id is read after the commit and kept for steps 5 and 7, which reopen this same text
      // instead of starting a new one.
      shown.commit_text(bcx);
      remembered = shown.committed_text;
      return quro_core::ok();
    case 5:
      shown.begin_text(remembered, kTextAt, window, bcx);
      return typed([](input::TextInput& typing, InputContext& icx) { typing.set("改一下", icx); });
    case 7: {
      shown.begin_text(remembered, kTextAt, window, bcx);
      // The pointer moves in window units, so the board offset is multiplied by the zoom. At zoom
      // 2 the drag ends at 400 + 240 = 640 and 300 + 120 = 420, which is still a move of 120 by 60
      // on the board. Nothing is committed here: the saved text must keep its old place until step
      // 8.
      const float zoom = shown.model.zoom();
      const toolkit::Point to{kPressAt.x + kMoveOffset.x * zoom, kPressAt.y + kMoveOffset.y * zoom};
      shown.press_text(false, scene::text::TextAction::Done, kPressAt, bcx);
      (void)shown.drag_text(toolkit::MouseMoveEvent{to, toolkit::MouseButton::Left, {}}, bcx);
      (void)shown.release_text(toolkit::MouseUpEvent{toolkit::MouseButton::Left, to, {}, 1}, bcx);
      return quro_core::ok();
    }
    default:  // 6 and 8 save the box
      shown.commit_text(bcx);
      return quro_core::ok();
  }
}

}  // namespace

Expected expected(std::uint64_t step) {
  switch (step) {
    case 0: return {LiveText{"", std::nullopt}, std::nullopt};
    case 1: return {LiveText{"你好", std::nullopt}, std::nullopt};
    // The marked range is in UTF-8 bytes: the two Chinese characters take three bytes each, so
    // "shi" covers 6 to 9. The caret given in `act` is in UTF-16 units within the inserted piece,
    // hence 3 there.
    case 2: return {LiveText{"你好shi", std::pair<std::size_t, std::size_t>{6, 9}}, std::nullopt};
    case 3: return {LiveText{"你好世界", std::nullopt}, std::nullopt};
    case 4: return {std::nullopt, "你好世界"};
    // While a saved text is edited, both parts are expected at once: the new wording live and the
    // old one still saved.
    case 5: return {LiveText{"改一下", std::nullopt}, "你好世界"};
    default: return {std::nullopt, "改一下"};
  }
}

bool typing_seen(std::uint64_t step, const Seen& seen) {
  const Expected wanted = expected(step);
  // The parts must match completely, absent ones included, so a live box that lingers after a
  // commit keeps steps 4 and 6 from passing.
  if (seen_live(seen) != wanted.live || seen_saved(seen) != wanted.saved) return false;
  for (const std::string& label : seen.labels) {
    if (label != kTeacherLabel) return false;
  }
  if (step == 1) return seen.painted > 0;
  if (step == 5) return seen.saved && seen.live && seen.live->id == seen.saved->id;
  return true;
}

XY moved_origin(const BoardText& text) {
  // With an origin of 220, 240 and a scale of 0.5 the result is 280, 270.
  return {text.origin.x + kMoveOffset.x * text.scale.x, text.origin.y + kMoveOffset.y * text.scale.y};
}

bool move_seen(std::uint32_t step, const Seen& seen, XY target) {
  const bool saved_edit = seen.saved && seen.saved->text == "改一下";
  if (step == 7) {
    // The saved text must not be at the target yet; otherwise a move that was simply saved would
    // pass for a live one. Step 8 looks only at the saved text.
    return seen.live && seen.live->text == "改一下" && near(seen.live->origin, target) && saved_edit &&
           !near(seen.saved->origin, target);
  }
  return saved_edit && near(seen.saved->origin, target);
}

std::string seen_text(const Seen& seen) {
  return fmt::format("({}, {})", live_text(seen_live(seen)), saved_text(seen_saved(seen)));
}

std::string expected_text(const Expected& wanted) {
  return fmt::format("({}, {})", live_text(wanted.live), saved_text(wanted.saved));
}

std::string placed_text(const std::optional<BoardText>& text) {
  if (!text) return "None";
  return fmt::format("Some((\"{}\", XY {{ x: {}, y: {} }}))", text->text, checks::number_text(text->origin.x),
                     checks::number_text(text->origin.y));
}

toolkit::Task<Result<void>> run(toolkit::App& app, toolkit::AnyWindowHandle window, toolkit::Entity<RoomView> room) {
  CHECK_TRY(const checks::Barrier barrier, checks::Barrier::required());
  const bool teacher = barrier.role == checks::Role::Teacher;
  const toolkit::Entity<scene::Board> board = checks::root_step(
      app, window, room, [](RoomView& view, RoomView::Context& cx) { return view.record().classroom.read(cx.app()).board; });
  std::optional<Uuid> remembered;
  std::optional<XY> target_at;

  for (std::uint32_t step = 0; step < kTypingSteps + 2; ++step) {
    const bool moving = step >= kTypingSteps;
    if (teacher) {
      // Done once per step, before the polling starts. The student's process skips it and only
      // watches.
      CHECK_TRY_VOID(checks::step(app, window, [&](toolkit::Window& shown_window, toolkit::App& inner) {
        return board.update(inner, [&](scene::Board& shown, BoardContext& bcx) {
          auto done = act(step, remembered, shown, shown_window, bcx);
          bcx.notify();
          return done;
        });
      }));
    }
    const auto begun = app.clock().now();
    for (;;) {
      co_await app.timer(50ms);
      if (!checks::frame(app, window)) co_return quro_core::fail("window not found");
      const std::uint64_t phase = checks::root_step(
          app, window, room, [](RoomView& view, RoomView::Context& cx) { return view.media_smoke_state(cx.app()).phase; });
      // Tested on both sides in every round, so a change of the media phase ends the check at
      // once, in the middle of a step too.
      checks::expect_eq(moving ? "moving the box stopped RTC" : "typing stopped RTC", phase, std::uint64_t{2});
      const std::string marker = fmt::format("text-{}-student", step);
      bool done = false;
      if (teacher) {
        done = barrier.exists(marker);
      } else {
        const Seen seen = checks::step(app, window, [&board](toolkit::Window&, toolkit::App& inner) {
          return read_board(board.read(inner));
        });
        const auto late = checks::whole_seconds(app.clock().now() - begun) >= kStudentLimitS;
        if (!moving) {
          done = typing_seen(step, seen);
          // The picture is taken before the marker is set, so the teacher is still waiting and the
          // composition is still on the student's board.
          if (done && step == 2) {
            if (const auto folder = checks::shot_folder()) {
              (void)checks::shot(app, window, *folder + "/text-live-student.png", false);
            }
          }
          if (late) {
            co_return quro_core::fail(fmt::format("text live step {}: saw {}, expected {}", step, seen_text(seen),
                                                  expected_text(expected(step))));
          }
        } else {
          // Fixed in the first round of step 7 and kept for step 8. The saved text cannot have
          // moved yet, because the teacher commits only after this step's marker. Working it out
          // again in step 8 would add the offset twice: from x = 220 to 340 and then to 460 at
          // scale 1.
          if (!target_at) target_at = seen.saved ? moved_origin(*seen.saved) : kMoveOffset;
          const XY target = *target_at;
          done = move_seen(step, seen, target);
          if (late) {
            co_return quro_core::fail(fmt::format("text move step {}: saw {} and {}, wanted XY {{ x: {}, y: {} }}", step,
                                                  placed_text(seen.live), placed_text(seen.saved),
                                                  checks::number_text(target.x), checks::number_text(target.y)));
          }
        }
        if (done) CHECK_TRY_VOID(barrier.mark(marker, "ok"));
      }
      if (done) break;
      // For the teacher this is the only time limit, and it ends the wait for a marker that never
      // comes.
      if (checks::whole_seconds(app.clock().now() - begun) >= kStepLimitS) {
        co_return quro_core::fail(
            fmt::format("{} step {} peer barrier", moving ? "text move" : "text live", step));
      }
    }
    checks::say(fmt::format("TEXT_LIVE_STEP_OK {}", step));
  }
  checks::say(kSuccess);
  co_return quro_core::ok();
}

}  // namespace workspace::room::text_live_check
