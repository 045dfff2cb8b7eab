// The small summaries the classroom service computes for the study roster:
// a student's next lesson, last class, homework counts and literacy summary
// with its study-status counts, and the week's class counts of the roster.
//
// Read by the shared record rules (control/fields.h): every key required but
// "bankId" (absent means the empty text; null still fails); integers are JSON
// integers within their width (u32, i32, i64; 2.0 and "2" fail); times are
// i64 milliseconds since 1970 (unlike the catalog's RFC 3339 "startsAt").
// Any failure fails the whole answer that carries the record.
//
// `Literacy` is also read flattened: the student profile's literacy detail
// carries its seven keys at its own level beside keys of its own
// (`Literacy::from_flattened`).
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "kit/result.h"

namespace quro_core::control::study {

// "lessonId", "title", "startsAt" (ms).
struct NextLesson {
  std::string lesson_id;
  std::string title;
  std::int64_t starts_at = 0;

  static Result<NextLesson> from_json(const nlohmann::json& value);
  friend bool operator==(const NextLesson&, const NextLesson&) = default;
};

// "startedAt" (ms), "attended" (false marks a missed class).
struct LastClass {
  std::int64_t started_at = 0;
  bool attended = false;

  static Result<LastClass> from_json(const nlohmann::json& value);
  friend bool operator==(const LastClass&, const LastClass&) = default;
};

// "toReview", "open", "overdue", "givenSince", "givenSinceHandedIn".
struct HomeworkCounts {
  std::uint32_t to_review = 0;
  std::uint32_t open = 0;
  std::uint32_t overdue = 0;
  std::uint32_t given_since = 0;
  std::uint32_t given_since_handed_in = 0;

  static Result<HomeworkCounts> from_json(const nlohmann::json& value);
  friend bool operator==(const HomeworkCounts&, const HomeworkCounts&) = default;
};

// The study status of one character; its JSON texts are the lower-case names.
enum class Status { Stable, New, Due, Failed, Lost, Untested };

// "stable", "new", "due", "failed", "lost" or "untested".
std::string_view status_text(Status status);
// One of the six texts, or the object with exactly one of them as its key
// and null as its value ({"due": null}); anything else fails.
Result<Status> read_status(const nlohmann::json& value);

// How many characters are in each status, keyed by the status texts.
struct Counts {
  std::uint32_t stable = 0;
  std::uint32_t fresh = 0;  // "new"
  std::uint32_t due = 0;
  std::uint32_t failed = 0;
  std::uint32_t lost = 0;
  std::uint32_t untested = 0;

  static Result<Counts> from_json(const nlohmann::json& value);
  friend bool operator==(const Counts&, const Counts&) = default;
};

// "bankId" (optional), "bankTitle", "size", "tested", "counts",
// "stableGainedSince" (i32, may be negative), "testsSince".
struct Literacy {
  std::string bank_id;
  std::string bank_title;
  std::uint32_t size = 0;
  std::uint32_t tested = 0;
  Counts counts;
  std::int32_t stable_gained_since = 0;
  std::uint32_t tests_since = 0;

  static Result<Literacy> from_json(const nlohmann::json& value);
  // The seven keys read from a host object that carries them beside keys of
  // its own, which are passed over; the host must be an object.
  static Result<Literacy> from_flattened(const nlohmann::json& host);
  friend bool operator==(const Literacy&, const Literacy&) = default;
};

// "classes", "attended", "missed": the roster's week as a whole.
struct Week {
  std::uint32_t classes = 0;
  std::uint32_t attended = 0;
  std::uint32_t missed = 0;

  static Result<Week> from_json(const nlohmann::json& value);
  friend bool operator==(const Week&, const Week&) = default;
};

}  // namespace quro_core::control::study
