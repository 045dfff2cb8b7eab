#include "checks/product/media_check/live_ink.h"

#include <chrono>
#include <cstdint>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "checks/harness/barrier.h"
#include "checks/harness/step.h"
#include "checks/harness/stop.h"
#include "checks/harness/wait.h"
#include "checks/product/media_check/board_probes.h"
#include "checks/product/media_check/ink_pdf.h"
#include "kit/json_access.h"
#include "media_diagnostics.h"
#include "workspace/cloud_scene/cloud_scene.h"

namespace workspace::product::media_check {
namespace {

using namespace std::chrono_literals;
using quro_core::Result;
using room::RoomView;

constexpr std::string_view kInkLine =
    "CLASSROOM_INK_LIVE_OK rtc_packets=true painted_before_mouse_up=true both_roles=true durable_handoff=true";

void live_ink_step(Check& check, std::uint64_t step) {
  check.on_room([step](RoomView& view, RoomView::Context& cx) { view.smoke_live_ink(step, cx); });
}

std::uint64_t follower_runs(Check& check) {
  return check.on_room([](RoomView& view, RoomView::Context&) { return view.smoke_follower_runs(); });
}

// Each role marks "ink-done-{own}" and waits for the peer's; without a
// barrier folder the peer is given 4 s.
toolkit::Task<Result<void>> hand_off(Check& check) {
  const std::optional<checks::Barrier> barrier = checks::Barrier::from_environment();
  if (!barrier) {
    co_await checks::pause(check.app, 4s);
    co_return quro_core::ok();
  }
  CHECK_AWAIT(barrier->meet(check.app, "ink-done", 100ms, 20, "peer did not finish the ink handoff"));
  co_return quro_core::ok();
}

}  // namespace

toolkit::Task<Result<void>> live_ink(Check& check) {
  CHECK_TRY(const std::string role, required(check.lookup, "KELU_MEDIA_ROLE"));
  const bool teacher = checks::role_of(role) == checks::Role::Teacher;
  if (teacher) check.on_room([](RoomView& view, RoomView::Context& cx) { view.smoke_grant_ink(true, cx); });
  // The student's right comes back through the room state; the teacher's
  // own record holds it already.
  CHECK_AWAIT(checks::until(
      check.app, 100ms, 10,
      [&check]() -> Result<bool> {
        return check.on_room([](RoomView& view, RoomView::Context&) {
          return quro_core::kit::json_access::member_or_null(view.record().state.participant, "canWriteBoard") == true;
        });
      },
      "student ink grant did not arrive"));
  // With ink on the PDF, both strokes are drawn on it.
  const bool on_pdf = check.lookup("KELU_MEDIA_INK_PDF").has_value();
  if (on_pdf) CHECK_AWAIT(checks::until(check.app, 50ms, 15, [&check] { return one_shared_pdf(check); }, "shared PDF not hydrated"));

  live_ink_step(check, 0);
  const std::uint64_t threshold = ink_threshold(check.slow_host);
  bool painted = false;
  InkCounters last;
  InkCounters peak;
  const auto loop_start = check.app.clock().now();
  const std::uint64_t poll_baseline = follower_runs(check);
  for (std::uint64_t n = 1; n <= kStrokeSteps; ++n) {
    co_await check.app.timer(50ms);
    live_ink_step(check, n);
    CHECK_TRY(const InkCounters step, drawn_ink(check));
    if (painted_before_release(step, threshold)) painted = true;
    last = step;
    peak = peak_of(peak, step);
  }
  const std::uint64_t polls = follower_runs(check) - poll_baseline;
  const std::int64_t loop_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(check.app.clock().now() - loop_start).count();
  quro_core::media_diagnostics::event(
      "ink-smoke-loop",
      {{"elapsedMs", loop_ms}, {"polls", polls}, {"received", last.received}, {"painted", last.painted}});
  if (!painted) co_return quro_core::fail(ink_not_painted(last, peak, loop_ms, polls));

  live_ink_step(check, kStrokeRelease);
  const auto release = check.app.clock().now();
  for (;;) {
    co_await check.app.timer(100ms);
    CHECK_TRY(const InkCounters now, drawn_ink(check));
    if (ink_settled(now)) break;
    if (checks::whole_seconds(check.app.clock().now() - release) >= 15) {
      const std::string debug = check.on_room([](RoomView& view, RoomView::Context& cx) {
        return view.record().cloud ? view.record().cloud.read(cx.app()).ink_smoke_debug(cx.app()) : std::string();
      });
      co_return quro_core::fail(
          fmt::format("ink persistence/handoff failed durable={} preview={} {}", now.durable, now.preview, debug));
    }
  }
  if (on_pdf) CHECK_AWAIT(ink_on_pdf(check, teacher));
  CHECK_AWAIT(hand_off(check));
  checks::say(kInkLine);
  co_return quro_core::ok();
}

}  // namespace workspace::product::media_check
