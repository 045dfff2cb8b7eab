/*
 * Turns a lesson's local date, start minute and length into the start and end times sent to the
 * service, and a stored lesson back into those fields. `create` or `of` makes a `Schedule`, the
 * step, pick and toggle methods change it, and `body` writes it out or refuses it. `minute` counts
 * from local midnight, and `month` is the month being browsed, which moves without changing
 * `date`. The current time and the zone are passed in.
 */
#include "workspace/product/schedule/schedule.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "kit/rfc3339.h"

namespace workspace::product::schedule {
namespace {

using namespace std::chrono;
using quro_core::kit::LocalZone;

year_month_day first_of(year_month_day date) { return date.year() / date.month() / 1; }

// The instant in nanoseconds when it fits them (the service's times carry
// nanoseconds, which end in 2262).
std::optional<sys_time<nanoseconds>> precise(sys_seconds moment) {
  // 9223372036 whole seconds. The check must come before the cast, whose multiplication would
  // overflow beyond it.
  constexpr auto limit = std::numeric_limits<nanoseconds::rep>::max() / 1'000'000'000;
  const auto count = moment.time_since_epoch().count();
  if (count > limit || count < -limit) return std::nullopt;
  return time_point_cast<nanoseconds>(moment);
}

quro_core::Result<std::string> written(sys_seconds moment, const LocalZone& zone) {
  const auto instant = precise(moment);
  if (!instant) return quro_core::fail(kOutOfRange);
  // The offset is the one in force at this very moment, so a lesson that spans a clock change gets
  // different offsets for its start and end.
  const auto offset = duration_cast<minutes>(zone.offset_at(moment));
  auto text = quro_core::kit::write_rfc3339({*instant, static_cast<int>(offset.count())});
  if (!text) return quro_core::fail(kOutOfRange);
  // The writer takes years 0000 to 9999 only; refuse rather than send what
  // the service cannot read back.
  if (!quro_core::kit::parse_rfc3339(*text)) return quro_core::fail(kOutOfRange);
  return text;
}

}  // namespace

Schedule Schedule::create(sys_seconds now, const LocalZone& zone) {
  // The hour is added before the day is split off, so the date follows: 14:20 becomes 15:20 and
  // then 15:00 (minute 900), while 23:30 gives minute 0 of the next day.
  const auto local = zone.local(now + hours(1));
  const auto day = floor<days>(local);
  const hh_mm_ss time(local - day);
  Schedule made;
  made.date = year_month_day(day);
  made.month = first_of(made.date);
  made.minute = static_cast<std::uint32_t>(time.hours().count()) * 60;
  made.length = 45;
  return made;
}

Schedule Schedule::of(const quro_core::control::Lesson& lesson, sys_seconds now, const LocalZone& zone) {
  const auto start = quro_core::kit::parse_rfc3339(lesson.starts_at);
  const auto end = quro_core::kit::parse_rfc3339(lesson.ends_at);
  // A lesson with an unreadable time gets the defaults of a new one.
  if (!start || !end) return create(now, zone);
  const auto local = zone.local(floor<seconds>(start->instant));
  const auto day = floor<days>(local);
  const auto time = floor<minutes>(local - day);
  Schedule made;
  made.date = year_month_day(day);
  made.month = first_of(made.date);
  made.minute = static_cast<std::uint32_t>(time.count());
  // Whole minutes, cut toward zero, so 40 min 59 s is 40.
  const auto whole = duration_cast<minutes>(end->instant - start->instant).count();
  // Clamped while still signed: an end before the start gives a negative length, which the cast
  // alone would wrap into a huge one. It becomes `kShortest` instead.
  made.length = static_cast<std::uint32_t>(
      std::clamp<std::int64_t>(whole, kShortest, std::numeric_limits<std::uint32_t>::max()));
  return made;
}

quro_core::Result<nlohmann::ordered_json> Schedule::body(const LocalZone& zone) const {
  if (!date.ok()) return quro_core::fail(kOutOfRange);
  const local_seconds wall = local_days(date) + minutes(minute);
  const auto found = zone.instants(wall);
  // When clocks jump forward, the skipped wall times match no instant. A time that occurs twice
  // has more than one, and the first listed is taken.
  if (found.empty()) return quro_core::fail(kSkippedTime);
  const sys_seconds start = found.front();
  // The length is added to the instant, not to the wall time, so 45 minutes stay 45 elapsed
  // minutes across a clock change.
  const sys_seconds end = start + minutes(length);
  QURO_TRY(auto starts_at, written(start, zone));
  QURO_TRY(auto ends_at, written(end, zone));
  nlohmann::ordered_json made;
  made["startsAt"] = std::move(starts_at);
  made["endsAt"] = std::move(ends_at);
  made["timeZone"] = zone_name(zone);
  return made;
}

std::string Schedule::day_label(sys_seconds now, const LocalZone& zone) const {
  std::string label;
  // The year appears only when it differs from the current one in the same zone.
  if (date.year() != zone.local_date(now).year()) label = fmt::format("{}年", static_cast<int>(date.year()));
  label += fmt::format("{}月{}日 周{}", static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                       weekday_character(weekday(sys_days(date))));
  return label;
}

// `create` and `of` set `month` to a first day, which keeps each step valid: 31 January plus one
// month would be 31 February, and the check would refuse it.
void Schedule::step_month(int count) {
  const year_month_day moved = month + months(count);
  // The calendar's years end at ±32767; a step past them stays put.
  if (moved.ok()) month = moved;
}

void Schedule::pick_day(year_month_day day) {
  date = day;
  open.reset();
}

// Keeps the minutes within the hour: 570 (09:30) with hour 14 gives 840 + 30 = 870. Unlike the day
// and minute picks, it leaves the picker open.
void Schedule::pick_hour(std::uint32_t hour) { minute = (hour % 24) * 60 + minute % 60; }

// Keeps the hour: 870 (14:30) with 45 gives 840 + 45 = 885.
void Schedule::pick_minute(std::uint32_t minutes) {
  minute = minute - minute % 60 + minutes % 60;
  open.reset();
}

// One optional holds the open picker, so opening one closes the other.
void Schedule::toggle(Open which) {
  if (open == which) {
    open.reset();
  } else {
    open = which;
  }
}

// Wraps past midnight, so an end of 1455 reads 00:15.
std::string clock(std::uint32_t minutes) { return fmt::format("{:02}:{:02}", (minutes / 60) % 24, minutes % 60); }

unsigned weeks(year_month_day month) {
  const year_month_day first = first_of(month);
  // Empty cells before day 1 in a week that starts on Monday; Sunday encodes as 0 and gives 6.
  // Adding 6 before dividing by 7 rounds up: 28 days starting on a Sunday give 40 / 7 = 5 rows,
  // starting on a Monday 34 / 7 = 4.
  const unsigned lead = (weekday(sys_days(first)).c_encoding() + 6) % 7;
  const unsigned length = static_cast<unsigned>((first.year() / first.month() / last).day());
  return (lead + length + 6) / 7;
}

std::string summary(const Schedule& schedule, sys_seconds now, const LocalZone& zone) {
  // Deliberately not wrapped: 23:30 plus 45 minutes is 1455, and reaching 1440 is what adds the
  // next-day mark.
  const std::uint32_t end = schedule.minute + schedule.length;
  return fmt::format("{}\u3000{}–{}{}\u3000{} 时间", schedule.day_label(now, zone), clock(schedule.minute), clock(end),
                     end >= 1440 ? "（次日）" : "", zone_name(zone));
}

std::string zone_name(const LocalZone& zone) { return zone.name().value_or("UTC"); }

std::string_view weekday_character(weekday day) {
  constexpr std::string_view kCharacters[] = {"一", "二", "三", "四", "五", "六", "日"};
  // Shifts Sunday from 0 to the last place, 6, and Monday from 1 to 0.
  return kCharacters[(day.c_encoding() + 6) % 7];
}

}  // namespace workspace::product::schedule
