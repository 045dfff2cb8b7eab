// What a course card on the course list looks like apart from its layout:
// its three colours and the letter on its tile. The same course keeps its
// colours on every render and every machine.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "control/course.h"

namespace workspace::product {

struct CourseColors {
  std::uint32_t cover_start = 0;
  std::uint32_t cover_end = 0;
  std::uint32_t tile = 0;
  friend bool operator==(const CourseColors&, const CourseColors&) = default;
};

// Grey for a course whose status is not exactly "active"; otherwise one of
// six palettes chosen by h modulo 6, h = h × 31 + byte over the id's bytes
// (unsigned 64-bit, wrapping; 0 for an empty id).
CourseColors course_colors(const quro_core::control::Course& course);

// The first character of the title after leading white space, unchanged;
// "课" for an empty or blank title.
std::string course_initial(std::string_view title);

}  // namespace workspace::product
