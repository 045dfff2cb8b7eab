// The study roster: a teacher's overview of a tenant's students with their
// courses, teachers and summaries (control/study/summaries.h), and the
// class counts of the week.
//
//   Client::study_roster(tenant, since)
//       GET "v1/tenants/{t}/study/students?since={since}" (`since` in
//       decimal, milliseconds since 1970, sent unchanged) through the
//       request pipeline, read as one `Roster`; "机构编号无效" for a tenant
//       that is no hyphenated UUID, before any request.
//
// Records follow the shared rules (control/fields.h); only a roster
// student's "nextLesson", "lastClass" and "literacy" may be absent or null.
// `Person` and `StudyCourse` are shared with the student profile.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control/study/summaries.h"
#include "kit/result.h"

namespace quro_core::control::study {

// "userId", "displayName".
struct Person {
  std::string user_id;
  std::string display_name;

  static Result<Person> from_json(const nlohmann::json& value);
  friend bool operator==(const Person&, const Person&) = default;
};

// "id", "title", "teachers".
struct StudyCourse {
  std::string id;
  std::string title;
  std::vector<Person> teachers;  // may be empty

  // Whether a teacher's "userId" is `user_id`, byte for byte (names are
  // never compared).
  bool taught_by(std::string_view user_id) const;

  static Result<StudyCourse> from_json(const nlohmann::json& value);
  friend bool operator==(const StudyCourse&, const StudyCourse&) = default;
};

// "userId", "displayName", "courses", "nextLesson"?, "lastClass"?,
// "homework", "stars", "literacy"?.
struct RosterStudent {
  std::string user_id;
  std::string display_name;
  std::vector<StudyCourse> courses;
  std::optional<NextLesson> next_lesson;
  std::optional<LastClass> last_class;
  HomeworkCounts homework;
  std::int64_t stars = 0;
  std::optional<Literacy> literacy;

  static Result<RosterStudent> from_json(const nlohmann::json& value);
  friend bool operator==(const RosterStudent&, const RosterStudent&) = default;
};

// "since" (ms, as the service states it), "week", "students".
struct Roster {
  std::int64_t since = 0;
  Week week;
  std::vector<RosterStudent> students;

  static Result<Roster> from_json(const nlohmann::json& value);
  friend bool operator==(const Roster&, const Roster&) = default;
};

}  // namespace quro_core::control::study
