// The enrolment area: the members of a course with their enrolments, read
// page by page, and a student taken out of a course or back in under the
// enrolment's version. API routes (bearer token, writes an idempotency key;
// see server.h), for members of the tenant only (403 otherwise).
//
//   GET  v1/tenants/{t}/courses/{c}/enrollments  {"items": [{"enrollment":
//        {"userId","role","status","version"},"displayName",
//        "accountAvailable"}], "nextCursor"} in the order the test set them,
//        `pageSize` rows a page
//   PUT  v1/tenants/{t}/courses/{c}/enrollments  {"userId", "role":
//        "student", "status": "active" | "removed", "expectedVersion": text}
//        200 the changed enrolment with its version raised by one (decimal
//        text); 400 for another body, 404 for a user not enrolled, 422 for
//        an enrolment that is not a student's, 409 {"code":"CONFLICT"} when
//        the version is not the current one
//
// Test control (open, never logged or faulted):
//   PUT  /_test/enrollments/{t}/{c}  {"members": [rows as served (any
//        JSON)], "pageSize": n (50)}; 204
//   GET  /_test/enrollments/{t}/{c}  {"members": [rows]}
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace quro_test_service {

class Routes;
struct State;

struct CourseRoll {
  std::vector<std::string> members;  // compact JSON rows
  std::size_t page_size = 50;
};

struct EnrollmentsState {
  std::map<std::string, CourseRoll> courses;  // by "tenant/course"
};

// Puts `user` on the course's roll with `role` and the status "active": a
// new row from version "1", or a removed one back in with its version
// raised by one. Callers hold the service lock.
void enrol(State& state, const std::string& tenant, const std::string& course, const std::string& user,
           const std::string& role);

void add_enrollment_routes(Routes& routes);

}  // namespace quro_test_service
