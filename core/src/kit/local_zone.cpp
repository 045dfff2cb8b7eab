#include "kit/local_zone.h"

#include <ctime>

namespace quro_core::kit {

LocalZone LocalZone::system() {
  return LocalZone([](std::chrono::sys_seconds moment) {
    const std::time_t seconds = static_cast<std::time_t>(moment.time_since_epoch().count());
    std::tm parts{};
    // A moment the C library cannot place (far outside its calendar) is shown
    // in UTC rather than not at all.
    if (::localtime_r(&seconds, &parts) == nullptr) return std::chrono::seconds(0);
    return std::chrono::seconds(parts.tm_gmtoff);
  });
}

LocalZone LocalZone::fixed(std::chrono::seconds offset) {
  return LocalZone([offset](std::chrono::sys_seconds) { return offset; });
}

}  // namespace quro_core::kit
