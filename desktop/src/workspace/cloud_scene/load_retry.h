// When a shared material's content whose load got no answer is loaded
// again: a cut of the path or a service started again loses the request,
// and the material would stay missing from this board until the
// participant pressed "重新加载", however soon the path came back.
//
// Rules, on the caller's clock:
// - A load that failed unanswered (`control::unanswered`, or its download
//   from the storage, `materials::download_lost`) is due again
//   `load_retry_wait(n)` after its n-th such failure in a row: 2 s,
//   doubling, at most 30 s. Its failure stays shown until then.
// - A load the service refused is not tried again by itself.
// - A load that passes forgets the material's failures.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

#include "kit/clock.h"
#include "kit/uuid.h"

namespace workspace::cloud_scene {

struct LoadRetry {
  quro_core::kit::MonotonicTime at{};
  std::uint32_t failures = 0;
};

[[nodiscard]] std::chrono::milliseconds load_retry_wait(std::uint32_t failures);

// A load of `asset` failed with `message`: records the failure, and when
// the path lost it, when it is due again.
void load_failed(std::map<quro_core::kit::Uuid, std::string>& failures,
                 std::map<quro_core::kit::Uuid, LoadRetry>& retries, const quro_core::kit::Uuid& asset,
                 std::string message, quro_core::kit::MonotonicTime now);
// Drops the failures whose load is due again, so that it is chosen again.
void retry_due_loads(std::map<quro_core::kit::Uuid, std::string>& failures,
                     const std::map<quro_core::kit::Uuid, LoadRetry>& retries, quro_core::kit::MonotonicTime now);

}  // namespace workspace::cloud_scene
