// Live ink on the shared PDF while the teacher changes it under the pens:
// a stroke in progress shows on the peer's PDF, a page turn closes and
// hides both strokes and the turn back shows them, and moving the PDF,
// removing it or taking the student's board right each end the student's
// stroke in a known state. The roles meet after every stage.
#pragma once

#include "checks/product/media_check/check.h"
#include "kit/result.h"
#include "toolkit/toolkit.h"

namespace workspace::product::media_check {

// Runs inside the live ink phase, after both saved strokes settled on the
// PDF; a failure carries the sentence the process stops with.
toolkit::Task<quro_core::Result<void>> ink_on_pdf(Check& check, bool teacher);

}  // namespace workspace::product::media_check
