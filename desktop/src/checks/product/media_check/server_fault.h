// The media server put out of order under a running class
// ("KELU_MEDIA_SERVER_FAULT"): both roles meet, the teacher says
// "MEDIA_SERVER_FAULT_READY", on which the check runner stops or kills the
// service's media server for a while; then each side must tell it (a
// stall's notice in the status line) within `kServerToldLimit` and have
// the other side's sound again, the notice gone, by itself within
// `kServerBackLimit` of the fault's start. Its end:
// "MEDIA_SERVER_FAULT_OK told_ms=… back_ms=…".
#pragma once

#include <chrono>

#include "checks/product/media_check/check.h"
#include "kit/result.h"
#include "toolkit/task.h"

namespace workspace::product::media_check {

inline constexpr std::chrono::seconds kServerToldLimit{15};
inline constexpr std::chrono::seconds kServerBackLimit{120};

toolkit::Task<quro_core::Result<void>> server_fault(Check& check);

}  // namespace workspace::product::media_check
