// The live ink phase of the media check: both roles draw one stroke at
// once, each sees the other's painted before anything is saved, and after
// the pens lift both boards hold the two saved strokes alone.
#pragma once

#include "checks/product/media_check/check.h"
#include "kit/result.h"
#include "toolkit/toolkit.h"

namespace workspace::product::media_check {

// Runs the phase in the check's class window; a failure carries the
// sentence the process stops with.
toolkit::Task<quro_core::Result<void>> live_ink(Check& check);

}  // namespace workspace::product::media_check
