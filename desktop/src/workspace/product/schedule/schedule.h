// The lesson-time editor's state: a local date, a start minute of that day,
// a length, the month the calendar shows and the popup that is open; and
// the lesson times a save writes from it.
//
// Every time here is wall-clock time of one local zone, which the caller
// passes with the current time, so that the pages read both afresh at each
// drawing and save, and tests can name theirs.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "control/course.h"
#include "kit/local_zone.h"
#include "kit/result.h"

namespace workspace::product::schedule {

// The popup of the editor: the month calendar or the hour and minute panel.
enum class Open { Day, Time };

inline constexpr std::string_view kSkippedTime = "这个时间因夏令时调整不存在，请换一个开始时间";
inline constexpr std::string_view kOutOfRange = "这个日期超出可保存的范围";

// The lengths the editor offers, in minutes, and the shortest a loaded
// lesson keeps.
inline constexpr std::uint32_t kLengths[] = {30, 45, 60, 90};
inline constexpr std::uint32_t kShortest = 15;

struct Schedule {
  std::chrono::year_month_day date{};
  std::chrono::year_month_day month{};  // always day 1
  std::uint32_t minute = 0;              // 0 to 1439
  std::uint32_t length = 45;
  std::optional<Open> open;

  // The whole hour of local `now` plus one hour (the next whole hour), 45
  // minutes long.
  static Schedule create(std::chrono::sys_seconds now, const quro_core::kit::LocalZone& zone);
  // The lesson's local date, start and length (at least 15 minutes); the
  // defaults of `create` when either of its times is unreadable.
  static Schedule of(const quro_core::control::Lesson& lesson, std::chrono::sys_seconds now,
                     const quro_core::kit::LocalZone& zone);

  // "startsAt", "endsAt" and "timeZone" of a lesson at this time in `zone`;
  // refuses a start the zone skips and a time the service's texts cannot
  // hold. Of a repeated local time, the earlier instant is taken.
  [[nodiscard]] quro_core::Result<nlohmann::ordered_json> body(const quro_core::kit::LocalZone& zone) const;
  // "3月5日 周四", with "2027年" in front when the year is not `now`'s.
  std::string day_label(std::chrono::sys_seconds now, const quro_core::kit::LocalZone& zone) const;

  // The presses of the editor.
  void step_month(int months);
  void pick_day(std::chrono::year_month_day day);
  void pick_hour(std::uint32_t hour);
  void pick_minute(std::uint32_t minutes);
  // A picker's press: closes its own popup, else opens it.
  void toggle(Open which);
};

// "HH:MM" of a count of minutes, the hour taken modulo 24.
std::string clock(std::uint32_t minutes);

// The number of week rows of `month`'s calendar, weeks starting on Monday.
unsigned weeks(std::chrono::year_month_day month);

// The line under the editor: "3月5日 周四　23:30–00:30（次日）　Asia/Shanghai 时间".
std::string summary(const Schedule& schedule, std::chrono::sys_seconds now, const quro_core::kit::LocalZone& zone);

// The zone's IANA name, "UTC" when it has none.
std::string zone_name(const quro_core::kit::LocalZone& zone);

// "一" to "日" for Monday to Sunday.
std::string_view weekday_character(std::chrono::weekday day);

}  // namespace workspace::product::schedule
