// What the board phases of the media check read in the class window, each
// after drawing it at once, and the stroke they draw.
#pragma once

#include "checks/product/media_check/check.h"
#include "checks/product/media_check/rules.h"
#include <cstdint>

#include "kit/result.h"
#include "toolkit/task.h"

namespace workspace::product::media_check {

// The room settled with exactly one shared PDF listed.
[[nodiscard]] quro_core::Result<bool> one_shared_pdf(Check& check);
// The live ink counters.
[[nodiscard]] quro_core::Result<InkCounters> drawn_ink(Check& check);
// The ink on the shared PDF, the previews shown, the room settled, the
// first shared PDF's page and the own board right.
[[nodiscard]] quro_core::Result<InkPdfSample> drawn_ink_on_pdf(Check& check);

// The steps of the room's test stroke (`RoomView::smoke_live_ink`): the
// moves, then the one that finishes it.
inline constexpr std::uint64_t kStrokeSteps = 50;
inline constexpr std::uint64_t kStrokeRelease = 51;

// One pen stroke of 50 moves, 50 ms apart, drawn on the own board as a
// hand does and finished.
toolkit::Task<quro_core::Result<void>> draw_stroke(Check& check);

}  // namespace workspace::product::media_check
