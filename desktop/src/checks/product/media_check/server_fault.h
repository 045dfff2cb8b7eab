// The media server put out of order under a running class
// ("KELU_MEDIA_SERVER_FAULT"): both roles meet, the teacher says
// "MEDIA_SERVER_FAULT_READY", on which the check runner stops or kills the
// service's media server for a while; then each side must tell it (a
// stall's notice in the status line) within `kServerToldLimit`, write a
// chat line and see the other side's, and hold the teacher's new stroke,
// while the fault still lasts (within `kExchangeLimit`: the class never waits for its
// media; with "KELU_MEDIA_SERVER_FAULT=rejoin" once more while the call is
// joined again during the fault), and have the other side's sound again, the notice gone, by
// itself within `kServerBackLimit` of the fault's start. Its end:
// "MEDIA_SERVER_FAULT_OK told_ms=… exchange_ms=… back_ms=…".
#pragma once

#include <chrono>

#include "checks/product/media_check/check.h"
#include "kit/result.h"
#include "toolkit/task.h"

namespace workspace::product::media_check {

inline constexpr std::chrono::seconds kServerToldLimit{15};
inline constexpr std::chrono::seconds kServerBackLimit{120};
// Generous beside the relay's round trip (a second at most on a quiet
// machine): the rows run on loaded ones.
inline constexpr std::chrono::seconds kExchangeLimit{10};

toolkit::Task<quro_core::Result<void>> server_fault(Check& check);

}  // namespace workspace::product::media_check
