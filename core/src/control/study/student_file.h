// The student's file kept by the teachers: personal details, class status,
// the study plan with the parents' needs, the communication record, the
// books and the current lesson package.
//
// Read only, from the profile document (control/study/profile.h), by the
// shared record rules (control/fields.h), with one difference: no key is
// required. An absent key takes its default (none, empty text, empty list
// or 0), so an empty object is a whole record; null stands only for the
// optional members. In the array form the values follow the declared order
// and may stop early, the members left out taking their defaults.
//
// Texts are kept exactly as sent: dates ("YYYY-MM-DD") are not parsed and
// the known values of `status`, `kind` and `state` are not checked.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "kit/result.h"

namespace quro_core::control::study {

// "confirmedOn"?, "needs" (the parents' needs), "goal"?.
struct Plan {
  std::optional<std::string> confirmed_on;
  std::vector<std::string> needs;
  std::optional<std::string> goal;

  static Result<Plan> from_json(const nlohmann::json& value);
  friend bool operator==(const Plan&, const Plan&) = default;
};

// One entry of the communication record: "when" (display text), "kind"
// ("start" for the opening talk, anything else a follow-up), "title",
// "detail"?.
struct TimelineEntry {
  std::string when;
  std::string kind;
  std::string title;
  std::optional<std::string> detail;

  static Result<TimelineEntry> from_json(const nlohmann::json& value);
  friend bool operator==(const TimelineEntry&, const TimelineEntry&) = default;
};

// "title", "detail"?, "state" ("current", "next", "done" or anything else),
// "lessons"?, "lessonsDone"?, "note"?.
struct Book {
  std::string title;
  std::optional<std::string> detail;
  std::string state;
  std::optional<std::uint32_t> lessons;
  std::optional<std::uint32_t> lessons_done;
  std::optional<std::string> note;

  static Result<Book> from_json(const nlohmann::json& value);
  friend bool operator==(const Book&, const Book&) = default;
};

// "lessons", "from", "used", "left", taken as sent: `left` is never
// worked out from the other two.
struct Package {
  std::uint32_t lessons = 0;
  std::string from;
  std::uint32_t used = 0;
  std::uint32_t left = 0;

  static Result<Package> from_json(const nlohmann::json& value);
  friend bool operator==(const Package&, const Package&) = default;
};

// "englishName"?, "birthDate"?, "country"?, "interests", "status" ("paused",
// "ended", anything else means studying), "statusNote"?, "startedOn"?,
// "entryLevel"?, "plan"?, "timeline", "books", "package"?, "updatedAt"?.
struct StudentFile {
  std::optional<std::string> english_name;
  std::optional<std::string> birth_date;
  std::optional<std::string> country;
  std::vector<std::string> interests;
  std::string status;
  std::optional<std::string> status_note;
  std::optional<std::string> started_on;
  std::optional<std::string> entry_level;
  std::optional<Plan> plan;
  std::vector<TimelineEntry> timeline;
  std::vector<Book> books;
  std::optional<Package> package;
  std::optional<std::int64_t> updated_at;

  static Result<StudentFile> from_json(const nlohmann::json& value);
  friend bool operator==(const StudentFile&, const StudentFile&) = default;
};

}  // namespace quro_core::control::study
