/*
 * Derives a card's colours from the course's status and id, and its tile letter from the title
 * alone, keeping no state between calls.
 */
#include "workspace/product/course_look.h"

#include <array>

#include "kit/text.h"

namespace workspace::product {

CourseColors course_colors(const quro_core::control::Course& course) {
  if (course.status != "active") return {0xD9DEE5, 0xB7C0CC, 0x8A96A6};
  static constexpr std::array<CourseColors, 6> kPalette{{
      {0xF5A3C0, 0x8DB5F0, 0x6B7FD6},
      {0xF9D29D, 0xF08AA0, 0xD9607A},
      {0x9FE3C9, 0x6AA6DC, 0x3F86B5},
      {0xC7B4F3, 0x8CC8FB, 0x7A6FD8},
      {0xFFD56F, 0xF4977A, 0xE0794F},
      {0x82CDBB, 0x3F80A8, 0x2F7A78},
  }};
  // For the id "ab", h is 97, then 97 × 31 + 98 = 3105, and 3105 mod 6 = 3 picks the fourth
  // palette. Reordering or resizing the table recolours existing courses.
  std::uint64_t h = 0;
  // Reading the bytes as unsigned keeps non-ASCII ids from hashing differently where plain char is
  // signed.
  for (unsigned char byte : course.id) h = h * 31 + byte;
  return kPalette[h % kPalette.size()];
}

std::string course_initial(std::string_view title) {
  const std::string_view rest = quro_core::kit::trim_unicode_white_space(title);
  if (rest.empty()) return "课";
  // Cuts by the length of the first UTF-8 sequence, so "数学" gives the three bytes of "数" and not a
  // broken character.
  return std::string(rest.substr(0, quro_core::kit::utf8_sequence_length(rest, 0)));
}

}  // namespace workspace::product
