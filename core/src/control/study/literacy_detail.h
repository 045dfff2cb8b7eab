// A student's character-literacy record as the student profile carries it:
// the bank summary the roster also shows (`Literacy`,
// control/study/summaries.h), the study status of every character of the
// bank, the characters to review, the past literacy tests and the median
// time of a right answer.
//
// Read only, from the profile document (control/study/profile.h), by the
// shared record rules (control/fields.h). The summary is flattened: its
// seven keys stand beside the detail's own four in one JSON object, so a
// `LiteracyDetail` is read from an object only, never from an array. A
// `Char` and a `LiteracyTest` also come as arrays of all their values.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "control/study/summaries.h"
#include "kit/result.h"

namespace quro_core::control::study {

// "testId", "at" (ms), "source" (the service's text; empty when absent),
// "tested", "right".
struct LiteracyTest {
  std::string test_id;
  std::int64_t at = 0;
  std::string source;
  std::uint32_t tested = 0;
  std::uint32_t right = 0;

  static Result<LiteracyTest> from_json(const nlohmann::json& value);
  friend bool operator==(const LiteracyTest&, const LiteracyTest&) = default;
};

// "z" (the character), "status" (read by `read_status`).
struct Char {
  std::string z;
  Status status = Status::Untested;

  static Result<Char> from_json(const nlohmann::json& value);
  friend bool operator==(const Char&, const Char&) = default;
};

// The summary's keys, then "medianRightMs", "chars", "review" (texts) and
// "tests" (empty when absent; null fails).
struct LiteracyDetail {
  Literacy summary;
  std::uint32_t median_right_ms = 0;
  std::vector<Char> chars;
  std::vector<std::string> review;
  std::vector<LiteracyTest> tests;

  static Result<LiteracyDetail> from_json(const nlohmann::json& value);
  friend bool operator==(const LiteracyDetail&, const LiteracyDetail&) = default;
};

}  // namespace quro_core::control::study
