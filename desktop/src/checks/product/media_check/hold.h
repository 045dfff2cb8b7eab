// The quiet lesson of the media check ("KELU_MEDIA_HOLD" = whole seconds):
// both roles stay in the class with nothing going on but the call, and the
// class's own watch over the other side's media must not once take it for
// stalled (a stall is told to the user and soon joins the call again). The
// peer's sound must be announced on and keep arriving, so a class that
// hears nothing cannot pass. The end is "CLASSROOM_MEDIA_HOLD_OK
// seconds=… sound=true pictures=…" (pictures: whether the peer's pictures
// arrived during the hold).
#pragma once

#include <cstdint>
#include <string_view>

#include "checks/product/media_check/check.h"
#include "kit/result.h"
#include "toolkit/task.h"

namespace workspace::product::media_check {

// The hold's length in whole seconds from `KELU_MEDIA_HOLD` (1 to 3600).
[[nodiscard]] quro_core::Result<std::int64_t> hold_seconds(std::string_view text);

toolkit::Task<quro_core::Result<void>> hold(Check& check);

}  // namespace workspace::product::media_check
