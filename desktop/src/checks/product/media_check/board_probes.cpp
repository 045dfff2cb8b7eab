/*
 * Reads board and shared PDF state from the class window and plays a test stroke into it. The
 * three probes first draw a frame through draw, then read the room view through Check::on_room, so
 * their values are those after that frame; a window that cannot be drawn yields an error instead
 * of a sample. draw_stroke sends numbered steps to the room and lets the app run between them.
 */
#include "checks/product/media_check/board_probes.h"

#include <chrono>
#include <variant>

#include "checks/harness/step.h"
#include "kit/json_access.h"
#include "workspace/cloud_scene/cloud_scene.h"

namespace workspace::product::media_check {
namespace {

using namespace std::chrono_literals;
using quro_core::Result;
using room::RoomView;


Result<void> draw(Check& check) {
  if (!checks::frame(check.app, check.window())) return quro_core::fail("window not found");
  return quro_core::ok();
}

}  // namespace

Result<bool> one_shared_pdf(Check& check) {
  QURO_TRY_VOID(draw(check));
  return check.on_room([](RoomView& view, RoomView::Context& cx) {
    // The cloud entity may be unset, so it is tested before it is read. No PDF or two PDFs both
    // give false, not an error.
    return view.smoke_ready(cx.app()) && view.record().cloud && view.record().cloud.read(cx.app()).smoke_pdf_state(cx.app()).size() == 1;
  });
}

Result<InkCounters> drawn_ink(Check& check) {
  QURO_TRY_VOID(draw(check));
  return check.on_room([](RoomView& view, RoomView::Context& cx) {
    const scene::Board& board = view.record().classroom.read(cx.app()).board.read(cx.app());
    // Counts the ink objects in the board's own document, apart from the remote inks, which the
    // board keeps separately.
    std::uint64_t inks = 0;
    for (const auto& object : board.model.doc.objects) {
      if (std::holds_alternative<quro_core::scene::model::Ink>(object.content)) ++inks;
    }
    return InkCounters{view.record().ink_live.strokes_accepted, board.remote_inks.size(), board.previews_painted, inks};
  });
}

Result<InkPdfSample> drawn_ink_on_pdf(Check& check) {
  QURO_TRY_VOID(draw(check));
  return check.on_room([](RoomView& view, RoomView::Context& cx) {
    const auto pages = view.record().cloud ? view.record().cloud.read(cx.app()).smoke_pdf_state(cx.app())
                                  : std::vector<cloud_scene::smoke::PdfPage>{};
    // With no cloud entity or no PDF listed, the page is nullopt, so it cannot be mistaken for a
    // page number.
    return InkPdfSample{
        view.smoke_live_pdf_counts(cx.app()), view.record().classroom.read(cx.app()).board.read(cx.app()).remote_inks.size(),
        view.smoke_ready(cx.app()), pages.empty() ? std::nullopt : std::optional(pages.front().page),
        quro_core::kit::json_access::member_or_null(view.record().state.participant, "canWriteBoard") == true};
  });
}

toolkit::Task<Result<void>> draw_stroke(Check& check) {
  // The bound is inclusive: steps 0 to 50 make 51 calls, about 2.5 s in all, and step 51 then
  // finishes the stroke.
  for (std::uint64_t n = 0; n <= kStrokeSteps; ++n) {
    check.on_room([n](RoomView& view, RoomView::Context& cx) { view.smoke_live_ink(n, cx); });
    co_await check.app.timer(50ms);
  }
  check.on_room([](RoomView& view, RoomView::Context& cx) { view.smoke_live_ink(kStrokeRelease, cx); });
  co_return quro_core::ok();
}

}  // namespace workspace::product::media_check
