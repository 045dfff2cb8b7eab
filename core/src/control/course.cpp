/*
 * Builds Course and Lesson records from JSON. Both readers hand their key list to Fields::of and
 * then take each member by name, and the first failure is returned at once, so no half-filled
 * record gets out.
 */
#include "control/course.h"

#include "control/fields.h"

namespace quro_core::control {

Result<Course> Course::from_json(const nlohmann::json& value) {
  static constexpr std::string_view kKeys[] = {"id", "title", "teacherIds", "status", "version"};
  QURO_TRY(const Fields fields, Fields::of(value, kKeys));
  Course course;
  QURO_TRY(course.id, fields.text("id"));
  QURO_TRY(course.title, fields.text("title"));
  QURO_TRY(course.teacher_ids, fields.texts("teacherIds"));
  QURO_TRY(course.status, fields.text("status"));
  QURO_TRY(course.version, fields.text("version"));
  return course;
}

Result<Lesson> Lesson::from_json(const nlohmann::json& value) {
  // The order of the keys matters for a record that comes as an array: with "startsAt" and
  // "endsAt" swapped here, the two times would change places without an error, as both are texts.
  static constexpr std::string_view kKeys[] = {"id",     "courseId", "title",  "startsAt",
                                               "endsAt", "timeZone", "status", "version"};
  QURO_TRY(const Fields fields, Fields::of(value, kKeys));
  Lesson lesson;
  QURO_TRY(lesson.id, fields.text("id"));
  QURO_TRY(lesson.course_id, fields.text("courseId"));
  QURO_TRY(lesson.title, fields.text("title"));
  QURO_TRY(lesson.starts_at, fields.text("startsAt"));
  QURO_TRY(lesson.ends_at, fields.text("endsAt"));
  QURO_TRY(lesson.time_zone, fields.text("timeZone"));
  QURO_TRY(lesson.status, fields.text("status"));
  QURO_TRY(lesson.version, fields.text("version"));
  return lesson;
}

}  // namespace quro_core::control
