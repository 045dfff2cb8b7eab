#include "kit/local_zone.h"

#include <date/tz.h>

#include <algorithm>
#include <cstdlib>
#include <exception>

namespace quro_core::kit {
namespace {

using std::chrono::seconds;
using std::chrono::sys_seconds;

// The database throws for unknown names, an unreadable database and a broken
// /etc/localtime link; none of that may leave the kit.
const date::time_zone* locate(std::string_view name) noexcept {
  if (name.empty()) return nullptr;
  try {
    return date::locate_zone(name);
  } catch (const std::exception&) {
    return nullptr;
  }
}

const date::time_zone* current() noexcept {
  try {
    return date::current_zone();
  } catch (const std::exception&) {
    return nullptr;
  }
}

LocalZone of(const date::time_zone* zone) {
  return LocalZone(
      [zone](sys_seconds moment) {
        try {
          return zone->get_info(moment).offset;
        } catch (const std::exception&) {
          // A moment the database cannot place is shown in UTC rather than
          // not at all.
          return seconds(0);
        }
      },
      std::string(zone->name()));
}

}  // namespace

LocalZone LocalZone::system() {
  if (const char* tz = std::getenv("TZ"); tz != nullptr) {
    std::string_view name(tz);
    if (name.starts_with(':')) name.remove_prefix(1);
    if (const auto* zone = locate(name)) return of(zone);
  }
  if (const auto* zone = current()) return of(zone);
  if (const auto* zone = locate("UTC")) return of(zone);
  return fixed(seconds(0));
}

Result<LocalZone> LocalZone::named(std::string_view name) {
  const auto* zone = locate(name);
  if (zone == nullptr) return fail("未知的时区：" + std::string(name));
  return of(zone);
}

LocalZone LocalZone::fixed(seconds offset) {
  return LocalZone([offset](sys_seconds) { return offset; });
}

std::vector<sys_seconds> LocalZone::instants(std::chrono::local_seconds wall) const {
  // Every moment with this wall time lies within a day of it read as UTC, so
  // the offsets in force around it are the only ones that can map onto it.
  // One a day either side, and the one in the middle, catch every change of
  // offset the world has had (they are months apart).
  const sys_seconds naive(wall.time_since_epoch());
  std::vector<sys_seconds> found;
  for (const auto probe : {naive - std::chrono::days(1), naive, naive + std::chrono::days(1)}) {
    const sys_seconds candidate = naive - offset_at(probe);
    if (local(candidate) != wall) continue;
    if (std::find(found.begin(), found.end(), candidate) == found.end()) found.push_back(candidate);
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace quro_core::kit
