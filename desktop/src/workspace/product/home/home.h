// What the teacher home page shows that is not drawn straight from the
// catalog: the lessons still to come, the next (or running) lesson with its
// heading, the lessons of the current week and at most three course cards.
//
// Pure computation over a catalog at a given moment in a given local zone:
// nothing is kept between calls and nothing is sent. Status words and ids
// compare byte for byte ("scheduled", "active"). A time that is no RFC 3339
// text counts as missing: it keeps a lesson out of `upcoming` (end) and of
// the week (start), sorts first (start), never counts as running and gives
// 0 minutes.
//
// A class may run past its lesson's scheduled end. The lessons whose class
// the service last reported running (`live`, by id; see
// control/running_classes.h) stay among the lessons to come until the class
// ends, so every page that offers the way into the next lessons still
// offers it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "control/catalog.h"
#include "control/catalog_pages.h"
#include "kit/local_zone.h"

namespace workspace::product::home {

// The next or running lesson.
struct Next {
  quro_core::control::Lesson lesson;
  std::string course_title;  // empty when the course is not in the catalog
  std::string heading;       // "正在上课 · HH:MM 开始" or "下一堂课 · {when}"
  std::int64_t minutes = 0;  // whole minutes from start to end, truncated
  bool teaching = false;     // the user is among the course's teachers
};

struct Home {
  std::optional<Next> next;
  std::vector<quro_core::control::Lesson> week;       // at most 5, in start order
  std::vector<quro_core::control::pages::Card> cards;  // at most 3
  std::chrono::year_month_day monday;
};

inline constexpr std::size_t kWeekLessons = 5;

// The local date and time of an RFC 3339 text; none when it does not parse.
std::optional<std::chrono::local_seconds> local(std::string_view text, const quro_core::kit::LocalZone& zone);

// The local date of the Monday of `now`'s week.
std::chrono::year_month_day monday(std::chrono::sys_seconds now, const quro_core::kit::LocalZone& zone);

// The catalog's lessons with status "scheduled" whose end lies strictly
// after `now` or whose class is among `live`, stably sorted by start; an
// unreadable start sorts first.
std::vector<const quro_core::control::Lesson*> upcoming(const quro_core::control::Catalog& catalog,
                                                        std::chrono::sys_time<std::chrono::nanoseconds> now,
                                                        std::span<const std::string> live = {});

// How long past its scheduled end a lesson's class is still looked for, and
// how many lessons one look asks about.
inline constexpr std::chrono::hours kOverrunLookedFor{4};
inline constexpr std::size_t kLiveLooks = 8;

// The lessons worth asking the service whether their class runs: those with
// status "scheduled" that have begun (a readable start not after `now`) and
// whose readable end lies less than `kOverrunLookedFor` before `now`, the
// latest start first, at most `kLiveLooks`. A lesson yet to begin needs no
// look: it is among the lessons to come anyway.
std::vector<std::string> live_candidates(const quro_core::control::Catalog& catalog,
                                         std::chrono::sys_time<std::chrono::nanoseconds> now);

// `lessons` stably sorted by the instant they start (not their text, since
// every teacher writes their own offset); an unreadable start sorts first.
std::vector<const quro_core::control::Lesson*> by_start(std::vector<const quro_core::control::Lesson*> lessons);

// The home record of `catalog` at `now`, with the lessons whose class is
// `live` still to come.
Home build(const quro_core::control::Catalog& catalog, std::chrono::sys_time<std::chrono::nanoseconds> now,
           const quro_core::kit::LocalZone& zone, std::span<const std::string> live = {});
// The same from the catalog's lessons to come at `now`, as `upcoming` picks
// them.
Home build(const quro_core::control::Catalog& catalog, std::span<const quro_core::control::Lesson* const> coming,
           std::chrono::sys_time<std::chrono::nanoseconds> now, const quro_core::kit::LocalZone& zone);

// The greeting of a local time of day: "上午好" from 05:00 until 12:00,
// "下午好" until 18:00, else "晚上好".
std::string_view greeting(std::chrono::local_seconds now);

}  // namespace workspace::product::home
