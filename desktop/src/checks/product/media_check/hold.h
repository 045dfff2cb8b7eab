// The quiet lesson of the media check ("KELU_MEDIA_HOLD" = whole seconds):
// both roles stay in the class with nothing going on but the call; the
// call must never leave the room (a join again, as a stall that lasts
// brings), and the class's own watch over the other side's media must not
// take it for stalled for longer than `kHoldStallLimit`. A machine loaded
// by a whole test run beside it holds the sound of one side back for 3 s
// now and then, which the watch rightly tells: such brief stalls are
// counted, not failed. The peer's sound must be announced on and keep
// arriving, so a class that hears nothing cannot pass, and the class may
// never lose its sign-in (a hold across token expiries). The end is
// "CLASSROOM_MEDIA_HOLD_OK seconds=… sound=true pictures=… brief_stalls=…"
// (pictures: whether the peer's pictures arrived during the hold).
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "checks/product/media_check/check.h"
#include "kit/result.h"
#include "toolkit/task.h"

namespace workspace::product::media_check {

inline constexpr std::chrono::seconds kHoldStallLimit{5};

// The hold's length in whole seconds from `KELU_MEDIA_HOLD` (1 to 3600).
[[nodiscard]] quro_core::Result<std::int64_t> hold_seconds(std::string_view text);

toolkit::Task<quro_core::Result<void>> hold(Check& check);

}  // namespace workspace::product::media_check
