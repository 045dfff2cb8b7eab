/*
 * Builds the class screen for the smoke flag and runs its check as one detached coroutine, so the
 * root view is returned while the check is still to come. The driver waits before each script
 * step, runs the step inside the window, then awaits the volume, paste and ink checks in that
 * order and quits. The phases reach it as plain functions, and the script steps share one state
 * object that the script function keeps alive.
 */
#include "checks/classroom/classroom_check.h"

#include <chrono>
#include <memory>

#include <fmt/format.h>

#include "checks/classroom/ink_check.h"
#include "checks/classroom/paste_check.h"
#include "checks/classroom/script.h"
#include "checks/classroom/volume_check.h"
#include "checks/harness/run.h"
#include "checks/harness/step.h"
#include "checks/harness/stop.h"
#include "checks/harness/wait.h"
#include "native/web/kelu_web.h"
#include "scene/media/media_session.h"
#include "workspace/classroom/classroom_view.h"

namespace workspace {

toolkit::Entity<classroom::ClassroomView> classroom_ui_smoke(toolkit::Window& window, toolkit::App& app) {
  auto media = app.new_entity<scene::media::MediaSession>(
      [](toolkit::Context<scene::media::MediaSession>& cx) { return scene::media::MediaSession::create(cx); });
  auto view = app.new_entity<classroom::ClassroomView>([&](toolkit::Context<classroom::ClassroomView>& cx) {
    return classroom::ClassroomView::create("课堂界面检查", media, cx);
  });
  classroom::checks::smoke(toolkit::AnyWindowHandle(window.id()), view, app);
  return view;
}

}  // namespace workspace

namespace workspace::classroom::checks {

namespace {

// The pause before each step: long enough for the native pointer events a
// step posts to be delivered and painted before the next step looks.
constexpr std::chrono::milliseconds kStepPause{180};
constexpr std::chrono::milliseconds kSettlePoll{20};

}  // namespace

toolkit::Task<void> drive(toolkit::App& app, toolkit::AnyWindowHandle window, Phases phases) {
  // The bound is inclusive: step kLastStep itself runs, so the loop makes kLastStep + 1 passes.
  for (std::uint32_t step = 0; step <= kLastStep; ++step) {
    co_await app.timer(kStepPause);
    // On a loaded machine a document can take longer than the pause to
    // open, and posted input longer than it to be taken; the step after
    // them waits for both, not for luck.
    if (phases.settled) {
      // An empty `settled` skips this wait and leaves just the pause. The captured references hold
      // across the suspension because `phases` is a by-value parameter, kept in the coroutine's
      // frame.
      const std::function<bool()> test = [&phases, &app] { return phases.settled(app); };
      auto settled = co_await workspace::checks::settle(
          app, test, workspace::checks::kInputSettleLimit, kSettlePoll,
          fmt::format("classroom UI step {}: the posted input or the opening document did not settle within {} s", step,
                      workspace::checks::kInputSettleLimit.count() / 1000));
      if (!settled) workspace::checks::stop(settled.error());
    }
    auto done = workspace::checks::try_step(app, window, [&](toolkit::Window& shown, toolkit::App& inner) {
      phases.script(step, shown, inner);
    });
    if (!done) workspace::checks::stop(kWindowClosed);
  }
  // Awaited one after another, since all three work on the same window and view; the quit must
  // stay behind the last of them.
  co_await phases.volume(app);
  co_await phases.paste(app);
  co_await phases.ink(app);
  phases.quit(app);
}

void smoke(toolkit::AnyWindowHandle window, toolkit::Entity<ClassroomView> view, toolkit::App& app) {
  // Shared, because copying a std::function copies its captures: every copy of the phases still
  // writes to this one state.
  auto state = std::make_shared<ScriptState>();
  Phases phases{
      [state, view](std::uint32_t step, toolkit::Window& shown, toolkit::App& inner) { script(*state, view, step, shown, inner); },
      [window, view](toolkit::App& inner) { return volume::run(inner, window, view); },
      [window, view](toolkit::App& inner) { return workspace::paste::check::smoke(inner, window, view); },
      [window, view](toolkit::App& inner) { return ink_checks::run(inner, window, view); },
      [](toolkit::App& inner) { workspace::checks::quit_after_check(inner); },
      [view](toolkit::App& inner) { return !kelu_web_input_pending() && !view.read(inner).board.read(inner).loading; },
  };
  // `drive` receives its own copy of the phases, so the running coroutine does not depend on this
  // lambda's captures.
  app.spawn([window, phases = std::move(phases)](toolkit::App& cx) { return drive(cx, window, phases); }).detach();
}

}  // namespace workspace::classroom::checks
