// A student's homework assignments as the student profile carries them:
// what to do, where the assignment stands, the characters it practises, the
// teacher's demonstration, the latest hand-in (control/study/submission.h)
// and the progress on an interactive practice with its review.
//
// Read only, from the profile document (control/study/profile.h), by the
// shared record rules (control/fields.h). Array forms: a `Homework` takes
// all 15 values, an `Example` 1, a `Work` 3, a `WorkReview` 2 to 4 (its
// reviewer and review time may be left out at the end).
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control/study/roster.h"
#include "control/study/submission.h"
#include "kit/result.h"

namespace quro_core::control::study {

// What the student is to do: "read", "write", "speak", "free" or
// "interactive".
enum class Kind { Read, Write, Speak, Free, Interactive };

// Where an assignment stands: "open", "submitted", "reviewed" or
// "returned" (sent back to be done again).
enum class HomeworkStatus { Open, Submitted, Reviewed, Returned };

std::string_view kind_text(Kind kind);
std::string_view homework_status_text(HomeworkStatus status);
// Each reads its enumeration's exact text, or the object with exactly that
// text as its one key and null as its value ({"open": null}); anything else
// fails, letter case included.
Result<Kind> read_kind(const nlohmann::json& value);
Result<HomeworkStatus> read_homework_status(const nlohmann::json& value);

// The teacher's demonstration recording: "durationMs".
struct Example {
  std::int64_t duration_ms = 0;

  static Result<Example> from_json(const nlohmann::json& value);
  friend bool operator==(const Example&, const Example&) = default;
};

// The teacher's review of a practice: "stars" (0 to 255), "comment"?,
// "reviewer" (no name when absent; null fails), "reviewedAt" (ms, 0 when
// absent).
struct WorkReview {
  std::uint8_t stars = 0;
  std::optional<std::string> comment;
  Reviewer reviewer;
  std::int64_t reviewed_at = 0;

  static Result<WorkReview> from_json(const nlohmann::json& value);
  friend bool operator==(const WorkReview&, const WorkReview&) = default;
};

// Progress on the practice steps: "finishedAt"? (ms), "answered",
// "review"?.
struct Work {
  std::optional<std::int64_t> finished_at;
  std::uint32_t answered = 0;
  std::optional<WorkReview> review;

  static Result<Work> from_json(const nlohmann::json& value);
  friend bool operator==(const Work&, const Work&) = default;
};

// One assignment. Required: "id", "kind", "title", "chars" (possibly
// empty), "status". Defaulted (null fails): "instructions" (empty),
// "createdAt" (0), "createdBy" (a person with empty id and name).
// Optional: "courseId", "lessonId", "dueAt", "latest", "example",
// "package" (a text of the service's, kept as sent), "work".
struct Homework {
  std::string id;
  std::optional<std::string> course_id;
  std::optional<std::string> lesson_id;
  Kind kind = Kind::Read;
  std::string title;
  std::string instructions;
  std::vector<std::string> chars;  // one entry per character, in order
  std::optional<std::int64_t> due_at;
  std::int64_t created_at = 0;
  Person created_by;
  HomeworkStatus status = HomeworkStatus::Open;
  std::optional<Submission> latest;
  std::optional<Example> example;
  std::optional<std::string> package;
  std::optional<Work> work;

  static Result<Homework> from_json(const nlohmann::json& value);
  friend bool operator==(const Homework&, const Homework&) = default;
};

}  // namespace quro_core::control::study
