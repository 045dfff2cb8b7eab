// What the board phases of the media check read in the class window, each
// after drawing it at once.
#pragma once

#include "checks/product/media_check/check.h"
#include "checks/product/media_check/rules.h"
#include "kit/result.h"

namespace workspace::product::media_check {

// The room settled with exactly one shared PDF listed.
[[nodiscard]] quro_core::Result<bool> one_shared_pdf(Check& check);
// The live ink counters.
[[nodiscard]] quro_core::Result<InkCounters> drawn_ink(Check& check);
// The ink on the shared PDF, the previews shown, the room settled, the
// first shared PDF's page and the own board right.
[[nodiscard]] quro_core::Result<InkPdfSample> drawn_ink_on_pdf(Check& check);

}  // namespace workspace::product::media_check
