#include "checks/product/media_check/ink_pdf.h"

#include <chrono>
#include <functional>
#include <string>

#include <fmt/format.h>

#include "checks/harness/barrier.h"
#include "checks/harness/stop.h"
#include "checks/harness/wait.h"
#include "checks/product/media_check/board_probes.h"

namespace workspace::product::media_check {
namespace {

using namespace std::chrono_literals;
using quro_core::Result;
using room::RoomView;

constexpr std::string_view kInkPdfLine =
    "CLASSROOM_INK_PDF_OK attached_preview=true page_turn_while_drawing=true stable_page=true restored=true "
    "move_while_drawing=true delete_cancels=true revoke_cancels=true";
enum PdfAction : std::uint8_t { kForward = 0, kBack = 1, kMove = 2, kRemove = 3 };

// A new stroke pressed and moved ten steps, the pen still down.
void hold_stroke(Check& check) {
  check.on_room([](RoomView& view, RoomView::Context& cx) {
    view.smoke_live_ink(0, cx);
    view.smoke_live_ink(10, cx);
  });
}

void pdf_action(Check& check, PdfAction action) {
  check.on_room([action](RoomView& view, RoomView::Context& cx) { view.smoke_live_pdf_action(action, cx); });
}

// Whether some peer's live stroke shows on the drawn board.
Result<bool> peer_preview_shown(Check& check) {
  auto ink = drawn_ink(check);
  if (!ink) return quro_core::fail(ink.error());
  return ink->preview != 0;
}

// Waits every 50 ms until `holds` answers true for a drawn sample.
toolkit::Task<Result<void>> until_sample(Check& check, std::int64_t limit_s, std::string sentence,
                                         std::function<Result<bool>(const InkPdfSample&)> holds) {
  return checks::until(
      check.app, 50ms, limit_s,
      [&check, holds = std::move(holds)]() -> Result<bool> {
        auto sample = drawn_ink_on_pdf(check);
        if (!sample) return quro_core::fail(sample.error());
        return holds(*sample);
      },
      std::move(sentence));
}

toolkit::Task<Result<void>> meet(Check& check, const checks::Barrier& barrier, std::string stage, std::string sentence) {
  return barrier.meet(check.app, std::move(stage), 50ms, 10, std::move(sentence), "ready");
}

toolkit::Task<Result<void>> cancellation(Check& check, const checks::Barrier& barrier, bool teacher, InkPdfRow row) {
  if (!teacher) {
    hold_stroke(check);
  } else {
    // The teacher acts only once the student's stroke is seen live.
    CHECK_AWAIT(checks::until(check.app, 50ms, 10, [&check] { return peer_preview_shown(check); },
                              fmt::format("student preview missing before {}", row.label)));
    if (row.label == "moved") {
      pdf_action(check, kMove);
    } else if (row.label == "deleted") {
      pdf_action(check, kRemove);
    } else {
      check.on_room([](RoomView& view, RoomView::Context& cx) { view.smoke_grant_ink(false, cx); });
    }
  }
  CHECK_AWAIT(until_sample(check, 15, fmt::format("PDF live ink did not converge after {}", row.label),
                           [row, teacher](const InkPdfSample& sample) -> Result<bool> {
                             return ink_pdf_row_done(sample, row, teacher);
                           }));
  CHECK_AWAIT(meet(check, barrier, std::string(row.label), fmt::format("peer did not finish {}", row.label)));
  co_return quro_core::ok();
}

}  // namespace

toolkit::Task<Result<void>> ink_on_pdf(Check& check, bool teacher) {
  CHECK_TRY(const checks::Barrier barrier, checks::Barrier::required());
  const room::LivePdfCounts initial =
      check.on_room([](RoomView& view, RoomView::Context& cx) { return view.smoke_live_pdf_counts(cx.app()); });
  if (initial != room::LivePdfCounts{2, false, 2}) {
    co_return quro_core::fail(fmt::format("the PDF does not start with its two saved strokes shown: total={} open={} shown={}",
                                          initial.inks, initial.gesture, initial.framed));
  }
  CHECK_AWAIT(meet(check, barrier, "initial", "peer did not finish initial ink handoff"));

  hold_stroke(check);
  CHECK_AWAIT(checks::until(check.app, 50ms, 10, [&check] { return peer_preview_shown(check); },
                            "attached live PDF preview missing"));
  CHECK_AWAIT(meet(check, barrier, "drawing", "peer did not start PDF ink"));

  if (teacher) pdf_action(check, kForward);
  CHECK_AWAIT(until_sample(check, 15, "page turn did not close/hide original-page ink",
                           [](const InkPdfSample& sample) -> Result<bool> {
                             if (!sample.first_pdf_page) return quro_core::fail("no shared PDF is listed");
                             return ink_pdf_hidden(sample);
                           }));
  CHECK_AWAIT(meet(check, barrier, "hidden", "peer did not hide old-page ink"));

  if (teacher) pdf_action(check, kBack);
  CHECK_AWAIT(until_sample(check, 15, "original-page strokes did not restore",
                           [](const InkPdfSample& sample) -> Result<bool> { return ink_pdf_restored(sample); }));
  CHECK_AWAIT(meet(check, barrier, "restored", "peer did not restore strokes"));

  for (const InkPdfRow& row : kInkPdfRows) CHECK_AWAIT(cancellation(check, barrier, teacher, row));
  checks::say(kInkPdfLine);
  co_return quro_core::ok();
}

}  // namespace workspace::product::media_check
