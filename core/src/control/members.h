// The members of one course: their enrolments as the service keeps them,
// and the one change the client makes, taking a student out of a course or
// back in.
//
//   Client::course_members(tenant, course)
//       every page of GET "v1/tenants/{t}/courses/{c}/enrollments"
//       (`Client::list`), rows in the service's order, nothing filtered;
//   Client::set_student(tenant, course, enrollment, standing)
//       PUT on the same path with {"userId", "role": "student", "status":
//       "active" or "removed", "expectedVersion": the enrolment's version}
//       through the request pipeline (an "Idempotency-Key" that a repeat of
//       the same unsettled change reuses); any JSON answer is success, a
//       changed enrolment is the service's 409.
// The tenant must be a hyphenated UUID ("机构编号无效"); the course id goes
// into the path as one percent-encoded segment ("请求路径无效" for "", "."
// and ".."). A change returns no record: read the list again for the new
// versions.
//
// Records follow the shared rules (control/fields.h); "role" and "status"
// hold whatever text the service sent.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

#include "kit/result.h"

namespace quro_core::control::members {

// "userId", "role" ("student" or "teacher"), "status" ("active" or
// "removed"), "version" (opaque, sent back as "expectedVersion").
struct Enrollment {
  std::string user_id;
  std::string role;
  std::string status;
  std::string version;

  static Result<Enrollment> from_json(const nlohmann::json& value);
  friend bool operator==(const Enrollment&, const Enrollment&) = default;
};

// "enrollment", "displayName", "accountAvailable" (whether the member's
// account can still be used).
struct CourseMember {
  Enrollment enrollment;
  std::string display_name;
  bool account_available = false;

  static Result<CourseMember> from_json(const nlohmann::json& value);
  friend bool operator==(const CourseMember&, const CourseMember&) = default;
};

// What `Client::set_student` makes of the student.
enum class Standing { Active, Removed };

}  // namespace quro_core::control::members
