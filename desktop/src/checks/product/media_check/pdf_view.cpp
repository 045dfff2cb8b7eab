#include "checks/product/media_check/pdf_view.h"

#include <chrono>
#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "checks/harness/barrier.h"
#include "checks/harness/step.h"
#include "checks/harness/stop.h"
#include "checks/harness/wait.h"
#include "checks/product/media_check/board_probes.h"
#include "workspace/cloud_scene/cloud_scene.h"

namespace workspace::product::media_check {
namespace {

using namespace std::chrono_literals;
using quro_core::Result;
using room::RoomView;

constexpr std::string_view kPdfViewLine =
    "CLASSROOM_PDF_VIEW_LIVE_OK teacher_leads=true authorized_student_follows=true render_before_commit=true "
    "durable_handoff=true capture=false";
constexpr int kLiveSteps = 60;
constexpr std::uint32_t kGrantOperation = 27;

PdfProbe read_probe(const RoomView& view, const toolkit::App& app) {
  PdfProbe probe;
  if (view.record().cloud) probe.live = view.record().cloud.read(app).smoke_pdf_live(app);
  probe.previews = view.record().pdf_live.applied;
  return probe;
}

// The check window drawn at once, then the shared PDF's view.
Result<PdfProbe> drawn_probe(Check& check) {
  if (!checks::frame(check.app, check.window())) return quro_core::fail("window not found");
  return check.on_room([](RoomView& view, RoomView::Context& cx) { return read_probe(view, cx.app()); });
}

std::string debug_text(Check& check) {
  return check.on_room([](RoomView& view, RoomView::Context& cx) {
    return view.record().cloud ? view.record().cloud.read(cx.app()).smoke_pdf_debug() : std::string();
  });
}

// One round: both roles wait until the teacher leads, and meet; the teacher
// scrolls for 60 steps (3 s at least), and on until the student says it saw
// the live view, and says so; the student scrolls and looks for the
// teacher's live view until then; both wait for the committed view and meet
// again. The student follows the teacher's scrolling, not a
// count of its own: on a busy machine either side's steps can take ten
// times as long, and the two must still reach the last meeting together.
toolkit::Task<Result<void>> view_round(Check& check, const checks::Barrier& barrier, bool teacher, int round) {
  if (round == 2 && teacher) check.on_room([](RoomView& view, RoomView::Context& cx) { view.smoke_step(kGrantOperation, cx); });
  const auto round_start = check.app.clock().now();
  for (;;) {
    co_await check.app.timer(50ms);
    CHECK_TRY(const PdfProbe probe, drawn_probe(check));
    const auto elapsed = check.app.clock().now() - round_start;
    if (pdf_round_ready(round, probe, teacher, elapsed)) break;
    if (checks::whole_seconds(elapsed) > 14) co_return quro_core::fail(pdf_not_leading(round, probe, debug_text(check)));
  }
  CHECK_AWAIT(barrier.meet(check.app, fmt::format("view-{}-ready", round), 50ms, 10, "PDF peer not ready", "ready"));

  CHECK_TRY(const PdfProbe before, drawn_probe(check));
  const std::uint64_t start_sequence = before.live.sequence;
  const std::string scrolled = fmt::format("view-{}-scrolled", round);
  const std::string previewed = fmt::format("view-{}-previewed", round);
  // Both scroll; only the lease holder's view is shared. The teacher's
  // steps draw nothing of their own, so that they follow each other well
  // within the 250 ms after which its reading is committed, and it keeps
  // scrolling until the student saw its live view (or 60 s have passed):
  // the view is live only while it moves.
  if (teacher) {
    const auto scroll_start = check.app.clock().now();
    for (int step = 0;; ++step) {
      if (step >= kLiveSteps && (barrier.exists(previewed + "-student") ||
                                 checks::whole_seconds(check.app.clock().now() - scroll_start) > 60)) {
        break;
      }
      co_await check.app.timer(50ms);
      check.on_room([](RoomView& view, RoomView::Context& cx) { view.smoke_pdf_scroll(cx); });
    }
    CHECK_TRY_VOID(barrier.mark(scrolled + "-teacher", "ok"));
  } else {
    bool preview_seen = false;
    const auto scroll_start = check.app.clock().now();
    for (bool last = false; !last;) {
      last = barrier.exists(scrolled + "-teacher");
      co_await check.app.timer(50ms);
      check.on_room([](RoomView& view, RoomView::Context& cx) { view.smoke_pdf_scroll(cx); });
      CHECK_TRY(const PdfProbe probe, drawn_probe(check));
      if (!preview_seen && pdf_preview_seen(probe, before)) {
        preview_seen = true;
        CHECK_TRY_VOID(barrier.mark(previewed + "-student", "ok"));
      }
      if (!last && checks::whole_seconds(check.app.clock().now() - scroll_start) > 75) {
        co_return quro_core::fail("PDF teacher did not finish scrolling");
      }
    }
    if (!preview_seen) co_return quro_core::fail("PDF did not render RTC preview before final commit");
  }

  PdfProbe last = before;
  auto handed = co_await checks::until(
      check.app, 50ms, 10,
      [&check, &last, start_sequence, teacher]() -> Result<bool> {
        auto probe = drawn_probe(check);
        if (!probe) return quro_core::fail(probe.error());
        last = *probe;
        return pdf_handed_off(*probe, start_sequence, teacher);
      },
      "PDF preview did not hand off to durable anchor");
  // What the view showed last, beside the scene's reading state, tells a
  // commit that never came from one that came and was not shown.
  if (!handed) co_return quro_core::fail(pdf_not_handed_off(handed.error(), start_sequence, last, debug_text(check)));
  CHECK_AWAIT(barrier.meet(check.app, fmt::format("view-{}-done", round), 50ms, 10, "PDF peer did not settle", "done"));
  co_return quro_core::ok();
}

}  // namespace

toolkit::Task<Result<void>> pdf_view(Check& check) {
  CHECK_TRY(const std::string role, required(check.lookup, "KELU_MEDIA_ROLE"));
  const bool teacher = checks::role_of(role) == checks::Role::Teacher;
  CHECK_TRY(const checks::Barrier barrier, checks::Barrier::required());
  CHECK_AWAIT(checks::until(check.app, 50ms, 15, [&check] { return one_shared_pdf(check); }, "PDF view test did not hydrate"));
  for (const int round : {1, 2}) CHECK_AWAIT(view_round(check, barrier, teacher, round));
  checks::say(kPdfViewLine);
  co_return quro_core::ok();
}

}  // namespace workspace::product::media_check
