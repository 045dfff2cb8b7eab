// The shared PDF view phase of the media check: the teacher leads where
// the shared PDF is read and the student follows, also once it may write
// on the board; the student draws the teacher's live view before the
// commit, and both end on the committed view.
#pragma once

#include "checks/product/media_check/check.h"
#include "kit/result.h"
#include "toolkit/toolkit.h"

namespace workspace::product::media_check {

// Runs the phase in the check's class window; a failure carries the
// sentence the process stops with.
toolkit::Task<quro_core::Result<void>> pdf_view(Check& check);

}  // namespace workspace::product::media_check
