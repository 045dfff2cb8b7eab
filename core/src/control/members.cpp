/*
 * Reads a course's member list and writes a student's standing, both through one enrollments
 * address. The records decode the service's answers; an Enrollment obtained from course_members
 * supplies the user id and version that set_student sends back.
 */
#include "control/members.h"

#include "control/client.h"
#include "control/fields.h"
#include "control/path_segment.h"

namespace quro_core::control {
namespace members {

Result<Enrollment> Enrollment::from_json(const nlohmann::json& value) {
  static constexpr std::string_view kKeys[] = {"userId", "role", "status", "version"};
  QURO_TRY(const Fields fields, Fields::of(value, kKeys));
  Enrollment enrollment;
  QURO_TRY(enrollment.user_id, fields.text("userId"));
  QURO_TRY(enrollment.role, fields.text("role"));
  QURO_TRY(enrollment.status, fields.text("status"));
  // The version stays text and is never turned into a number, so set_student can return it exactly
  // as received.
  QURO_TRY(enrollment.version, fields.text("version"));
  return enrollment;
}

Result<CourseMember> CourseMember::from_json(const nlohmann::json& value) {
  static constexpr std::string_view kKeys[] = {"enrollment", "displayName", "accountAvailable"};
  QURO_TRY(const Fields fields, Fields::of(value, kKeys));
  CourseMember member;
  QURO_TRY(member.enrollment, fields.record<Enrollment>("enrollment"));
  QURO_TRY(member.display_name, fields.text("displayName"));
  QURO_TRY(member.account_available, fields.flag("accountAvailable"));
  return member;
}

}  // namespace members

namespace {

// The tenant is checked first, then the course. "courses/" is appended directly, so the prefix
// must already end with its separator. A course id that yields no path segment fails here, before
// any request is sent.
Result<std::string> enrollments_path(const Client& client, std::string_view tenant, std::string_view course) {
  QURO_TRY(const std::string prefix, client.tenant_path(tenant, ""));
  const std::optional<std::string> segment = path_segment(course);
  if (!segment) return fail("请求路径无效");
  return prefix + "courses/" + *segment + "/enrollments";
}

}  // namespace

Result<std::vector<members::CourseMember>> Client::course_members(std::string_view tenant, std::string_view course) {
  QURO_TRY(const std::string path, enrollments_path(*this, tenant, course));
  return list<members::CourseMember>(path);
}

// Only the user id and version are taken from `enrollment`; its role and status are ignored, and
// the role sent is always "student".
Result<void> Client::set_student(std::string_view tenant, std::string_view course,
                                 const members::Enrollment& enrollment, members::Standing standing) {
  QURO_TRY(const std::string path, enrollments_path(*this, tenant, course));
  nlohmann::ordered_json body{
      {"userId", enrollment.user_id},
      {"role", "student"},
      {"status", standing == members::Standing::Active ? "active" : "removed"},
      {"expectedVersion", enrollment.version},
  };
  // The answer is decoded but dropped, so `enrollment` keeps its old version; read the members
  // again before another change.
  QURO_TRY_VOID(request<nlohmann::json>("PUT", path, std::move(body)));
  return ok();
}

}  // namespace quro_core::control
