// A student's latest hand-in of one homework, the teacher's review of it,
// the characters marked in that review, and who reviewed.
//
// Read only, from the student profile document (control/study/profile.h),
// by the shared record rules (control/fields.h). In the array form every
// position of `Submission`, `Review` and `Mark` must be there (an optional
// member as null); a `Reviewer` takes no value or one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "kit/result.h"

namespace quro_core::control::study {

// "displayName" (optional): an empty object is a reviewer without a name.
// Also names the reviewer of a practice review (control/study/homework.h).
struct Reviewer {
  std::optional<std::string> display_name;

  static Result<Reviewer> from_json(const nlohmann::json& value);
  friend bool operator==(const Reviewer&, const Reviewer&) = default;
};

// "hanzi" (empty when absent), "correct".
struct Mark {
  std::string hanzi;
  bool correct = false;

  static Result<Mark> from_json(const nlohmann::json& value);
  friend bool operator==(const Mark&, const Mark&) = default;
};

// "stars" (0 to 255), "comment"?, "reviewer" (no name when absent; null
// fails), "reviewedAt" (ms, 0 when absent), "notes" (an array of anything:
// only its length is kept), "marks".
struct Review {
  std::uint8_t stars = 0;
  std::optional<std::string> comment;
  Reviewer reviewer;
  std::int64_t reviewed_at = 0;
  std::size_t notes = 0;  // how many messages the teacher left
  std::vector<Mark> marks;

  static Result<Review> from_json(const nlohmann::json& value);
  friend bool operator==(const Review&, const Review&) = default;
};

// "source" (the service's text, kept as sent), "durationMs",
// "submittedAt"? (ms), "review"? (none until the teacher reviews).
struct Submission {
  std::string source;
  std::int64_t duration_ms = 0;
  std::optional<std::int64_t> submitted_at;
  std::optional<Review> review;

  static Result<Submission> from_json(const nlohmann::json& value);
  friend bool operator==(const Submission&, const Submission&) = default;
};

}  // namespace quro_core::control::study
