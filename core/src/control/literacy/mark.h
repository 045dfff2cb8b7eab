// Making a literacy mark from a class: which participant is being tested,
// and checking one test event of a courseware page.
//
// Both only read their argument. The cloud scene pushes a mark only when
// both give a value.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "control/literacy/queue.h"

namespace quro_core::control::literacy {

// The tested student's "userId" (a non-empty string) among the room state's
// participants: the courseware's controller when there is one (the first
// participant with its "id"); else the only present student ("role"
// "student", "status" "present"); else, with no present student, the only
// student. None in every other case and for a value that is no array.
std::optional<std::string> tested_student(const nlohmann::ordered_json& participants);

// A checked test event: the test's start, its order and the mark.
struct MadeMark {
  std::int64_t started_at = 0;
  bool shuffled = false;
  Mark mark;
};

// The event's mark, or none when a check fails, in this order: "hanzi" one
// code point in U+3400-4DBF, U+4E00-9FFF, U+F900-FAFF, U+20000-2FA1F or
// U+30000-323AF; "t0" an integer above 0; "at" from t0 - 60000 to
// t0 + 86400000 (none when that end leaves the 64-bit range); "seq" 1 to
// 5000; "correct" a boolean; "ms" 0 to 600000; "attempt" 1 to 99.
// "shuffled" and "flipped" are true only when JSON true. Integers are JSON
// integers of the signed 64-bit range (3.0 fails).
std::optional<MadeMark> mark_of(const nlohmann::ordered_json& event);

}  // namespace quro_core::control::literacy
