// The one teacher review a homework shows, whichever record holds it: the
// latest hand-in's review, else the interactive practice's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "control/study/homework.h"

namespace workspace::product::family_study {

struct ReviewView {
  std::vector<quro_core::control::study::Mark> marks;  // empty for interactive work
  std::optional<std::string> comment;                  // only when it holds more than white space
  std::optional<std::string> reviewer;                 // none also for an empty name
  std::int64_t reviewed_at = 0;
  std::uint8_t stars = 0;
};

// With a latest hand-in, its review (none without one); else the practice's
// review with no marks; else none.
std::optional<ReviewView> review(const quro_core::control::study::Homework& homework);

}  // namespace workspace::product::family_study
