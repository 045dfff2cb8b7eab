// Local-time helpers of the student pages. Study records carry epoch
// milliseconds, read with floor division into seconds; an instant whose
// local date falls outside years 1 to 9999 counts as unrepresentable and
// gives no date and the empty text.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "kit/local_zone.h"

namespace workspace::product::students {

// The local date and time of an instant; none when unrepresentable.
std::optional<std::chrono::local_seconds> local_of(std::int64_t ms, const quro_core::kit::LocalZone& zone);

// The instant a local day starts: the first of 00:00, 01:00, 02:00 and 03:00
// that exists (the earlier instant of an ambiguous one); the date's 00:00
// taken as UTC when none does.
std::chrono::sys_seconds midnight(std::chrono::year_month_day date, const quro_core::kit::LocalZone& zone);

// The start of `now`'s Monday-based local week: `midnight` of its Monday.
std::chrono::sys_seconds week_start(std::chrono::sys_seconds now, const quro_core::kit::LocalZone& zone);
// The same in epoch milliseconds, the "since" of every study read.
std::int64_t week_start_ms(std::chrono::sys_seconds now, const quro_core::kit::LocalZone& zone);

// The local calendar date of an instant; none when unrepresentable.
std::optional<std::chrono::year_month_day> day_of(std::int64_t ms, const quro_core::kit::LocalZone& zone);

// A lesson time for the roster: "今天 HH:MM", "明天 HH:MM", "周X HH:MM" within
// the week of `now`, else "MM-DD HH:MM"; empty when unrepresentable.
std::string when(std::int64_t ms, std::chrono::sys_seconds now, const quro_core::kit::LocalZone& zone);

// "MM-DD" of an instant's local date; empty when unrepresentable.
std::string date(std::int64_t ms, const quro_core::kit::LocalZone& zone);

// "M 月 D 日", without padding.
std::string month_day(std::chrono::year_month_day date);

}  // namespace workspace::product::students
