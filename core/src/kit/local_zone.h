// The local time zone as an offset from UTC that may change with the moment
// (daylight saving time, changed rules).
//
// Pages show times in the computer's local time; tests give a fixed zone, a
// named one or one of their own making so that they do not depend on the
// machine's.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/result.h"

namespace quro_core::kit {

class LocalZone {
 public:
  // Local time minus UTC at a moment.
  using OffsetAt = std::function<std::chrono::seconds(std::chrono::sys_seconds)>;

  // The computer's zone, looked up anew on every call so that a changed
  // setting shows at once: the zone `TZ` names (a leading ':' dropped), else
  // the one /etc/localtime links to, else UTC. Never fails.
  static LocalZone system();
  // A zone of the time-zone database by its IANA name ("Asia/Shanghai");
  // refuses a name the database does not hold.
  [[nodiscard]] static Result<LocalZone> named(std::string_view name);
  // A zone that is always `offset` ahead of UTC (negative: behind). It has
  // no name.
  static LocalZone fixed(std::chrono::seconds offset);

  explicit LocalZone(OffsetAt offset_at, std::optional<std::string> name = std::nullopt)
      : offset_at_(std::move(offset_at)), name_(std::move(name)) {}

  // The IANA name, when the zone comes from the database.
  const std::optional<std::string>& name() const { return name_; }

  // The offset in force at `moment`.
  std::chrono::seconds offset_at(std::chrono::sys_seconds moment) const { return offset_at_(moment); }
  // The local date and time of `moment`.
  std::chrono::local_seconds local(std::chrono::sys_seconds moment) const {
    return std::chrono::local_seconds((moment + offset_at(moment)).time_since_epoch());
  }
  // The local calendar date of `moment`.
  std::chrono::year_month_day local_date(std::chrono::sys_seconds moment) const {
    return std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(local(moment)));
  }
  // The moments whose local time is `wall`, earliest first: one as a rule,
  // two where clocks were turned back over it, none where they were turned
  // forward over it.
  std::vector<std::chrono::sys_seconds> instants(std::chrono::local_seconds wall) const;

 private:
  OffsetAt offset_at_;
  std::optional<std::string> name_;
};

}  // namespace quro_core::kit
