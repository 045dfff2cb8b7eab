/*
 * Bounds the service clock from above and matches a lease's controller against this client.
 */
#include "workspace/cloud_scene/reading.h"

#include <chrono>
#include <cmath>
#include <limits>

namespace workspace::cloud_scene::reading {

std::optional<std::int64_t> latest_server_ms(const movie::Clock& clock, MonotonicTime now) {
  if (!clock.sample || !clock.uncertainty_ms) return std::nullopt;
  const double age = std::max(0.0, std::chrono::duration<double, std::milli>(now - clock.sample->second).count());
  // A sample of 1000 ms, aged 2000 ms, with 50 ms uncertainty gives 1000 + 2000 + 50 + 2 = 3052.
  const double latest = std::ceil(clock.sample->first + age + *clock.uncertainty_ms + age / 1000.0);
  // Casting a double outside the int64 range is undefined, so both ends are clamped first; the
  // negated comparison catches NaN too.
  if (!(latest < static_cast<double>(std::numeric_limits<std::int64_t>::max()))) return std::numeric_limits<std::int64_t>::max();
  if (!(latest > static_cast<double>(std::numeric_limits<std::int64_t>::min()))) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(latest);
}

bool controlled_by(const pdf_view::State& state, const Identity& identity) {
  if (!state.controller) return false;
  const auto& held = *state.controller;
  return held.participant_id == identity.participant && held.participant_version == identity.version &&
         held.connection_id == identity.connection && held.lease_term == identity.lease_term;
}

}  // namespace workspace::cloud_scene::reading
