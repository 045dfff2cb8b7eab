// The state of a signed-in student's own pages and the small text, date and
// grid helpers those pages share.
//
// Every helper is a pure function of its arguments: the current time and
// the local zone are passed in. Study records carry epoch milliseconds
// (signed 64-bit, chosen by the service), so every sum and rounding here
// saturates instead of overflowing. Dates are proleptic Gregorian civil
// dates; only instants go through the zone.
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "control/catalog.h"
#include "control/study/profile.h"
#include "kit/local_zone.h"

namespace workspace::product::family {

// The learning record's tabs, in their order.
enum class RecordTab : std::uint8_t { Overview, Plan, Books, Chars };

// What the student's pages remember while the window lives.
struct Family {
  std::optional<std::string> homework;  // the homework whose detail is open
  std::chrono::year_month_day month;    // the timetable's month, always a day 1
  bool handed_in = false;               // the homework page lists the handed-in homework
  RecordTab record_tab = RecordTab::Overview;

  // The state at window creation: the timetable at `today`'s month.
  static Family create(std::chrono::year_month_day today);
};

// Day 1 of `date`'s month.
std::chrono::year_month_day first_of_month(std::chrono::year_month_day date);
// Day 1 of the month `steps` months from `month`; `month` unchanged when
// that month is not a representable date.
std::chrono::year_month_day step_month(std::chrono::year_month_day month, int steps);

// The local date and time of epoch milliseconds; none outside the
// representable dates.
std::optional<std::chrono::local_seconds> at(std::int64_t ms, const quro_core::kit::LocalZone& zone);
// The civil date of a local date-time.
std::chrono::year_month_day date_of(std::chrono::local_seconds local);

// "周一" … "周日".
std::string weekday(std::chrono::year_month_day date);
// The weekday's character alone, Monday "一" to Sunday "日".
std::string_view weekday_character(std::chrono::year_month_day date);
// "3月5日".
std::string month_day(std::chrono::year_month_day date);
// "2026年3月5日".
std::string long_date(std::chrono::year_month_day date);
// "3月5日 周四".
std::string day_text(std::chrono::year_month_day date);
// "今天", "明天", "周X" two to six days ahead of `today`, else none.
std::optional<std::string> day_name(std::chrono::year_month_day date, std::chrono::year_month_day today);
// "HH:MM" of a local date-time.
std::string clock_text(std::chrono::local_seconds local);
// "HH:MM – HH:MM".
std::string span(std::chrono::local_seconds start, std::chrono::local_seconds end);
// The span alone on `now`'s date, else the day name (or day text) and the span.
std::string lesson_time(std::chrono::local_seconds start, std::chrono::local_seconds end, std::chrono::local_seconds now);
// "正在上课" from the start on, else the minutes, hours or days until it.
std::string countdown(std::chrono::sys_time<std::chrono::nanoseconds> start,
                      std::chrono::sys_time<std::chrono::nanoseconds> now);
// "{} 分钟", the nearest minute, at least 1.
std::string minutes_text(std::int64_t ms);
// "{} 秒" under a minute, else "{} 分 {} 秒"; at least 1 second.
std::string clip(std::int64_t ms);

enum class AgeForm : std::uint8_t { Years, YearsAndMonths };
// "{} 岁" or "{} 岁 {} 个月"; none for a birth date after `today`.
std::optional<std::string> age(std::chrono::year_month_day birth, std::chrono::year_month_day today, AgeForm form);

// A display name as a teacher label: empty stays empty, "…老师" unchanged,
// anything else with " 老师" after it.
std::string teacher(std::string_view name);
// The teacher labels of one course of the profile joined by `dotted`; empty
// without a profile or such a course.
std::string course_teachers(const quro_core::control::study::Profile* profile, std::string_view course);
// Every course's teacher labels, each text once, joined by `dotted`.
std::string all_teachers(const quro_core::control::study::Profile& profile);
// The non-empty texts joined with " · ".
std::string dotted(std::initializer_list<std::string_view> texts);
std::string dotted(std::span<const std::string> texts);

// Whether a recording can be played: it has an address.
bool playable(const quro_core::control::study::Recording& recording);
// The summed length of a held class's playable recordings in milliseconds,
// counting only those that end after they start; saturates.
std::int64_t recorded(const quro_core::control::study::HeldClass& lesson);

// Consecutive held classes of one local month.
struct MonthRun {
  std::chrono::year_month_day key;  // day 1 of the month; 1970-01-01 for an unreadable start
  std::vector<const quro_core::control::study::HeldClass*> lessons;
};
// Cuts `lessons` (in display order) into runs in one pass; equal months
// that are not adjacent make separate runs.
std::vector<MonthRun> months(std::span<const quro_core::control::study::HeldClass* const> lessons,
                             const quro_core::kit::LocalZone& zone);

// One cell of the month grid.
struct MonthCell {
  std::chrono::year_month_day date;
  bool in_month = false;

  friend bool operator==(const MonthCell&, const MonthCell&) = default;
};
// Whole Monday-first weeks around the month that starts on `first`.
std::vector<MonthCell> month_cells(std::chrono::year_month_day first);

// How a cell of the timetable's grid is marked; the first that holds wins.
enum class CellMark : std::uint8_t { NextLesson, LessonDay, Today, InMonth, Outside };
CellMark cell_mark(const MonthCell& cell, std::optional<std::chrono::year_month_day> next_day,
                   std::span<const std::chrono::year_month_day> lesson_days, std::chrono::year_month_day today);

// The built-in illustration of a course: "reading.svg", "garden.svg" or
// "space.svg" by its place among the catalog's active courses modulo 3;
// "reading.svg" for any other course.
std::string_view illustration(const quro_core::control::Catalog& catalog, std::string_view course);

}  // namespace workspace::product::family
