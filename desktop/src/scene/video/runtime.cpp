/*
 * Converts seconds to whole milliseconds, limited to the unsigned 64-bit range.
 */
#include "scene/video/runtime.h"

#include <cmath>

namespace scene::video {

std::uint64_t to_milliseconds(double seconds) {
  const double ms = std::round(seconds * 1000);
  // Written as a negation so that NaN, which fails every comparison, also gives 0.
  if (!(ms > 0)) return 0;
  if (ms >= 18446744073709551615.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(ms);
}

}  // namespace scene::video
