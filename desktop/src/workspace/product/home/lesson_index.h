// What the studio pages keep of a catalog's lessons between draws, and the
// lessons to come read off it. A studio may have tens of thousands of
// lessons: reading their times and ordering them at every frame costs the
// frame more than everything it shows, while only the catalog changes them.
// The index is built once per catalog (the holder's revision says when it
// changed); a draw then picks the lessons to come from its compact entries
// without parsing or following a lesson.
//
// Pure computation: it picks exactly what `home::upcoming` and `home::build`
// pick from the catalog itself, and points into the catalog it was built
// from, so it is valid only while that catalog is unchanged.
#pragma once

#include <chrono>
#include <cstddef>
#include <limits>
#include <optional>
#include <string_view>
#include <span>
#include <string>
#include <vector>

#include "control/catalog.h"
#include "kit/local_zone.h"
#include "workspace/product/home/home.h"

namespace workspace::product::home {

inline constexpr std::size_t kNoCourse = std::numeric_limits<std::size_t>::max();

struct LessonIndex {
  using Instant = std::chrono::sys_time<std::chrono::nanoseconds>;
  struct Scheduled {
    std::optional<Instant> start;  // none when unreadable
    std::optional<Instant> end;
    std::size_t course = kNoCourse;  // the first catalog course of the lesson's course id
    const quro_core::control::Lesson* lesson = nullptr;
  };
  // The lessons with status "scheduled", stably by start, unreadable first.
  std::vector<Scheduled> scheduled;
  // By catalog course position: the first course of its id (courses of one
  // id count as one), whether it is "active", and the scheduled lessons of
  // its id.
  std::vector<std::size_t> first_of_id;
  std::vector<bool> active;
  std::vector<std::size_t> scheduled_count;
};

LessonIndex index_lessons(const quro_core::control::Catalog& catalog);
// A lesson's start or end as the catalog writes it; none when unreadable.
[[nodiscard]] std::optional<LessonIndex::Instant> lesson_instant(std::string_view text);

// The lessons to come at a moment, in start order, as `upcoming` picks them.
struct Coming {
  std::vector<const quro_core::control::Lesson*> lessons;
  // Per catalog course position: the index into `lessons` of its course id's
  // first lesson to come, or none.
  std::vector<std::size_t> first;

  // The course's first lesson to come, or null.
  const quro_core::control::Lesson* next_of(const LessonIndex& index, std::size_t course) const;
};

Coming coming(const LessonIndex& index, std::chrono::sys_time<std::chrono::nanoseconds> now,
              std::span<const std::string> live = {});

// The home record as `build` makes it, from the index and the lessons to
// come of the same catalog.
Home build(const quro_core::control::Catalog& catalog, const LessonIndex& index, const Coming& coming,
           std::chrono::sys_time<std::chrono::nanoseconds> now, const quro_core::kit::LocalZone& zone);

}  // namespace workspace::product::home
