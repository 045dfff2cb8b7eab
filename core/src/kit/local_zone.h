// The local time zone as an offset from UTC that may change with the moment
// (daylight saving time, changed rules).
//
// Pages show times in the computer's local time; tests give a fixed zone or
// one of their own making so that they do not depend on the machine's.
#pragma once

#include <chrono>
#include <functional>
#include <utility>

namespace quro_core::kit {

class LocalZone {
 public:
  // Local time minus UTC at a moment.
  using OffsetAt = std::function<std::chrono::seconds(std::chrono::sys_seconds)>;

  // The computer's zone, as the C library's local time has it (TZ included).
  static LocalZone system();
  // A zone that is always `offset` ahead of UTC (negative: behind).
  static LocalZone fixed(std::chrono::seconds offset);

  explicit LocalZone(OffsetAt offset_at) : offset_at_(std::move(offset_at)) {}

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

 private:
  OffsetAt offset_at_;
};

}  // namespace quro_core::kit
