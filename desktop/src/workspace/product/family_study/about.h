// The two texts that place a homework: the detail's subtitle (`about`) and
// a list row's second line (`row_line`). Each joins its non-empty parts
// with " · "; a time that is absent or out of the date range drops its part.
#pragma once

#include <optional>
#include <string>

#include "control/study/homework.h"
#include "control/study/profile.h"
#include "kit/local_zone.h"

namespace workspace::product::family_study {

// Course title, held lesson title, "互动作业", "{creator}布置", and
// "{}交" of the hand-in date or "{}前完成" of the due date.
std::string about(const quro_core::control::study::Profile& profile, const quro_core::control::study::Homework& homework,
                  const quro_core::kit::LocalZone& zone);
// Held lesson title, and "{}交" of the hand-in date or "{}前" of the due date.
std::string row_line(const quro_core::control::study::Profile& profile,
                     const quro_core::control::study::Homework& homework, const quro_core::kit::LocalZone& zone);

// The title of the held lesson with the homework's lesson id; empty without one.
std::string lesson_title(const quro_core::control::study::Profile& profile,
                         const quro_core::control::study::Homework& homework);
// "M月D日" of the local date of epoch milliseconds; none out of range.
std::optional<std::string> day_of(std::optional<std::int64_t> ms, const quro_core::kit::LocalZone& zone);
// When handed-in work was handed in: the latest hand-in's time, else the
// practice's finish.
std::optional<std::int64_t> handed_in_at(const quro_core::control::study::Homework& homework);

}  // namespace workspace::product::family_study
