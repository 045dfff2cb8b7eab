/*
 * Fetches one student's study profile and reads it into a single record. `Client::study_profile`
 * checks the ids, builds the path and sends the request, whose reply is read as a `Profile` made
 * up of the records of the other study headers.
 */
#include "control/study/profile.h"

#include <string>

#include "control/client.h"
#include "control/fields.h"
#include "kit/uuid.h"

namespace quro_core::control {
namespace study {

Result<Profile> Profile::from_json(const nlohmann::json& value) {
  static constexpr std::string_view kKeys[] = {"student", "courses", "lessons", "homework",
                                               "stars",   "literacy", "file"};
  // Six of the seven values must be there in the array form; only the last key, "file", may be
  // left off.
  QURO_TRY(const Fields fields, Fields::of(value, kKeys, 6));
  Profile profile;
  QURO_TRY(profile.student, fields.record<Person>("student"));
  QURO_TRY(profile.courses, fields.records<StudyCourse>("courses"));
  QURO_TRY(profile.lessons, fields.records<HeldClass>("lessons"));
  QURO_TRY(profile.homework, fields.records<Homework>("homework"));
  QURO_TRY(profile.stars, fields.int64("stars"));
  QURO_TRY(profile.literacy, fields.optional_record<LiteracyDetail>("literacy"));
  QURO_TRY(profile.file, fields.optional_record<StudentFile>("file"));
  return profile;
}

}  // namespace study

// Defined outside `study` because a member of `Client` has to be defined in a namespace that
// encloses the class.
Result<study::Profile> Client::study_profile(std::string_view tenant, std::string_view student,
                                             std::int64_t since) {
  // The student is checked before the tenant, and is sent as written: the
  // service knows its students by the id the caller holds.
  if (!kit::Uuid::parse(student)) return fail("学生编号无效");
  std::string suffix = "study/students/";
  // The suffix carries the query as well as the path: a `since` of 1500 ends it with
  // "?since=1500".
  suffix.append(student).append("?since=").append(std::to_string(since));
  QURO_TRY(const std::string path, tenant_path(tenant, suffix));
  return request<study::Profile>("GET", path);
}

}  // namespace quro_core::control
