/*
 * Fetches a tenant's study roster and reads it from JSON. `Client::study_roster` builds the path
 * and requests a `Roster`, whose reader works downwards through the week and the students to each
 * student's courses and their teachers. The `Person` and `StudyCourse` readers also serve the
 * student profile, so a change to them alters both documents. A failure at any depth fails the
 * whole roster.
 */
#include "control/study/roster.h"

#include <algorithm>

#include "control/client.h"
#include "control/fields.h"

namespace quro_core::control {
namespace study {

Result<Person> Person::from_json(const nlohmann::json& value) {
  static constexpr std::string_view kKeys[] = {"userId", "displayName"};
  QURO_TRY(const Fields fields, Fields::of(value, kKeys));
  Person person;
  QURO_TRY(person.user_id, fields.text("userId"));
  QURO_TRY(person.display_name, fields.text("displayName"));
  return person;
}

bool StudyCourse::taught_by(std::string_view user_id) const {
  // Stops at the first match, and a course without teachers gives false.
  return std::ranges::any_of(teachers, [&](const Person& teacher) { return teacher.user_id == user_id; });
}

Result<StudyCourse> StudyCourse::from_json(const nlohmann::json& value) {
  static constexpr std::string_view kKeys[] = {"id", "title", "teachers"};
  QURO_TRY(const Fields fields, Fields::of(value, kKeys));
  StudyCourse course;
  QURO_TRY(course.id, fields.text("id"));
  QURO_TRY(course.title, fields.text("title"));
  // The list itself is required; a course nobody teaches is sent with an empty one.
  QURO_TRY(course.teachers, fields.records<Person>("teachers"));
  return course;
}

Result<RosterStudent> RosterStudent::from_json(const nlohmann::json& value) {
  static constexpr std::string_view kKeys[] = {"userId",   "displayName", "courses", "nextLesson",
                                               "lastClass", "homework",   "stars",   "literacy"};
  QURO_TRY(const Fields fields, Fields::of(value, kKeys));
  RosterStudent student;
  QURO_TRY(student.user_id, fields.text("userId"));
  QURO_TRY(student.display_name, fields.text("displayName"));
  QURO_TRY(student.courses, fields.records<StudyCourse>("courses"));
  // An empty optional keeps "no lesson planned" apart from a lesson whose values happen to be
  // defaults. "lastClass" and "literacy" work the same way.
  QURO_TRY(student.next_lesson, fields.optional_record<NextLesson>("nextLesson"));
  QURO_TRY(student.last_class, fields.optional_record<LastClass>("lastClass"));
  QURO_TRY(student.homework, fields.record<HomeworkCounts>("homework"));
  // Signed, so a negative total is read as it stands.
  QURO_TRY(student.stars, fields.int64("stars"));
  QURO_TRY(student.literacy, fields.optional_record<Literacy>("literacy"));
  return student;
}

Result<Roster> Roster::from_json(const nlohmann::json& value) {
  static constexpr std::string_view kKeys[] = {"since", "week", "students"};
  QURO_TRY(const Fields fields, Fields::of(value, kKeys));
  Roster roster;
  QURO_TRY(roster.since, fields.int64("since"));
  QURO_TRY(roster.week, fields.record<Week>("week"));
  QURO_TRY(roster.students, fields.records<RosterStudent>("students"));
  return roster;
}

}  // namespace study

Result<study::Roster> Client::study_roster(std::string_view tenant, std::int64_t since) {
  // A tenant that `tenant_path` refuses returns here, before any request is made. A `since` of 0
  // gives "study/students?since=0" as the suffix.
  QURO_TRY(const std::string path, tenant_path(tenant, "study/students?since=" + std::to_string(since)));
  return request<study::Roster>("GET", path);
}

}  // namespace quro_core::control
