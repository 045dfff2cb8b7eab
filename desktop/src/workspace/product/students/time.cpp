/*
 * Turns epoch milliseconds into local dates and short texts, with the zone and the present moment
 * passed in, so nothing is kept between calls. `day_of` and `when` read an instant through
 * `local_of`, which turns away what has no showable date, and `date` gets there through `day_of`.
 * The week functions go the other way, from a local date back to an instant through `midnight`,
 * and `when` uses them to tell this week from other days.
 */
#include "workspace/product/students/time.h"

#include <array>
#include <string_view>

#include <fmt/format.h>

namespace workspace::product::students {
namespace {

using std::chrono::days;
using std::chrono::local_seconds;
using std::chrono::sys_seconds;

// 0001-01-01 and 10000-01-01 in seconds since 1970; local times outside
// them are not shown.
constexpr std::int64_t kFirstSecond = -62135596800;
constexpr std::int64_t kPastLastSecond = 253402300800;
// How far a zone may stand from UTC, with room to spare.
constexpr std::int64_t kZoneReach = 2 * 86400;

std::string hours_minutes(local_seconds local) {
  const auto day = std::chrono::floor<days>(local);
  const std::chrono::hh_mm_ss clock(local - day);
  return fmt::format("{:02}:{:02}", clock.hours().count(), clock.minutes().count());
}

}  // namespace

std::optional<local_seconds> local_of(std::int64_t ms, const quro_core::kit::LocalZone& zone) {
  // Division rounds toward zero, so a negative remainder takes one more second off: -1 ms gives 0
  // - 1 = -1, the last second of 1969 in UTC, not the first of 1970.
  const std::int64_t seconds = ms / 1000 - ((ms % 1000) < 0 ? 1 : 0);
  // Out here no offset brings the instant back into range, and adding one
  // could overflow.
  if (seconds < kFirstSecond - kZoneReach || seconds >= kPastLastSecond + kZoneReach) return std::nullopt;
  const auto local = zone.local(sys_seconds(std::chrono::seconds(seconds)));
  const auto count = local.time_since_epoch().count();
  // The exact limits are tested after the offset is in, as it can carry an instant over either of
  // them.
  if (count < kFirstSecond || count >= kPastLastSecond) return std::nullopt;
  return local;
}

sys_seconds midnight(std::chrono::year_month_day date, const quro_core::kit::LocalZone& zone) {
  const local_seconds day{std::chrono::local_days(date).time_since_epoch()};
  // Where clocks jump from 00:00 to 01:00, hour 0 finds no instant and hour 1 gives the day's
  // start.
  for (int hour = 0; hour <= 3; ++hour) {
    const auto found = zone.instants(day + std::chrono::hours(hour));
    if (!found.empty()) return found.front();
  }
  return sys_seconds(day.time_since_epoch());
}

sys_seconds week_start(sys_seconds now, const quro_core::kit::LocalZone& zone) {
  const auto today = std::chrono::floor<days>(zone.local(now));
  const std::chrono::weekday weekday(today);
  // `c_encoding` counts from Sunday as 0, so (n + 6) % 7 is the days since Monday: Monday 1 gives
  // 0, Sunday 0 gives 6.
  const auto monday = today - days((weekday.c_encoding() + 6) % 7);
  return midnight(std::chrono::year_month_day(monday), zone);
}

std::int64_t week_start_ms(sys_seconds now, const quro_core::kit::LocalZone& zone) {
  return week_start(now, zone).time_since_epoch().count() * 1000;
}

std::optional<std::chrono::year_month_day> day_of(std::int64_t ms, const quro_core::kit::LocalZone& zone) {
  const auto local = local_of(ms, zone);
  if (!local) return std::nullopt;
  return std::chrono::year_month_day(std::chrono::floor<days>(*local));
}

std::string when(std::int64_t ms, sys_seconds now, const quro_core::kit::LocalZone& zone) {
  static constexpr std::array<std::string_view, 7> kWeekdays = {"一", "二", "三", "四", "五", "六", "日"};
  const auto local = local_of(ms, zone);
  if (!local) return "";
  const auto day = std::chrono::floor<days>(*local);
  const auto today = std::chrono::floor<days>(zone.local(now));
  const std::string time = hours_minutes(*local);
  if (day == today) return "今天 " + time;
  if (day == today + days(1)) return "明天 " + time;
  const auto monday = std::chrono::floor<days>(zone.local(week_start(now, zone)));
  // Past days of this week get the weekday form too. On a Sunday the next Monday lies outside this
  // range, but was already answered as tomorrow.
  if (day >= monday && day < monday + days(7)) {
    const std::chrono::weekday weekday(day);
    return fmt::format("周{} {}", kWeekdays[(weekday.c_encoding() + 6) % 7], time);
  }
  const std::chrono::year_month_day date(day);
  return fmt::format("{:02}-{:02} {}", static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), time);
}

std::string date(std::int64_t ms, const quro_core::kit::LocalZone& zone) {
  const auto found = day_of(ms, zone);
  if (!found) return "";
  return fmt::format("{:02}-{:02}", static_cast<unsigned>(found->month()), static_cast<unsigned>(found->day()));
}

std::string month_day(std::chrono::year_month_day date) {
  return fmt::format("{} 月 {} 日", static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
}

}  // namespace workspace::product::students
