/*
 * Keeps the failure text of each asset load and decides when a load lost on the way may be tried
 * again. Other failures get no retry time and keep their text.
 */
#include "workspace/cloud_scene/load_retry.h"

#include <algorithm>

#include "control/client.h"
#include "control/materials/originals.h"

namespace workspace::cloud_scene {

// Waits 2, 4, 8 and 16 seconds, then 30: the fifth failure would give 32 and is cut. Zero failures
// count as one, and capping the doublings keeps the shift small.
std::chrono::milliseconds load_retry_wait(std::uint32_t failures) {
  const std::uint32_t doublings = std::min<std::uint32_t>(failures > 0 ? failures - 1 : 0, 4);
  return std::min<std::chrono::milliseconds>(std::chrono::seconds(2) * (1u << doublings), std::chrono::seconds(30));
}

void load_failed(std::map<quro_core::kit::Uuid, std::string>& failures,
                 std::map<quro_core::kit::Uuid, LoadRetry>& retries, const quro_core::kit::Uuid& asset,
                 std::string message, quro_core::kit::MonotonicTime now) {
  // A download from the storage that got no answer is the path's as much
  // as a request to the service that got none.
  if (quro_core::control::unanswered(message) || quro_core::control::materials::download_lost(message)) {
    LoadRetry& retry = retries[asset];
    retry.failures += 1;
    retry.at = now + load_retry_wait(retry.failures);
  } else {
    // A failure that was answered ends the series, so a later lost load starts again from the
    // shortest wait.
    retries.erase(asset);
  }
  failures[asset] = std::move(message);
}

void retry_due_loads(std::map<quro_core::kit::Uuid, std::string>& failures,
                     const std::map<quro_core::kit::Uuid, LoadRetry>& retries, quro_core::kit::MonotonicTime now) {
  // Only the failure text is erased. The retry entry stays, so the next loss counts on and waits
  // longer.
  for (const auto& [asset, retry] : retries) {
    if (now >= retry.at) failures.erase(asset);
  }
}

}  // namespace workspace::cloud_scene
