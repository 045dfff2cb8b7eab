// The teaching area: a tenant's own organisation, courses, invitations and
// lessons as teachers make and change them. API routes (bearer token,
// writes an idempotency key; see server.h); "{t}" is a tenant id. The
// records join the tenant's lists of the catalog area (catalog.h), so the
// catalog serves them next to what a test scripted there.
//
//   POST v1/account/bootstrap {"name","homeRegion"}  a new tenant whose
//        owner is the caller; 201 {"id","name","homeRegion"}
//   POST v1/tenants/{t}/courses {"title","teacherIds"}
//        201 {"id","title","teacherIds","status":"active","version":"1"}
//   PUT  v1/tenants/{t}/courses/{c} {"title","teacherIds","status",
//        "expectedVersion"}  200 the course with its version raised by one
//   POST v1/tenants/{t}/invitations {"email","role","courseId"?}  201
//        {"id","tenantId","courseId","email","role"}; the invitation waits
//        in the account of the user with that address; without "courseId"
//        it is into the studio alone (titled "工作室", "courseId" empty)
//   POST v1/tenants/{t}/lessons {"courseId","title","startsAt","endsAt",
//        "timeZone"}  201 {"id","courseId","title","startsAt","endsAt",
//        "timeZone","status":"scheduled","version":"1"}
//   PUT  v1/tenants/{t}/lessons/{l} {"title","startsAt","endsAt","timeZone",
//        "status","expectedVersion"}  200 the lesson, version raised by one
// Only teachers, owners and admins of the tenant write (403 {"code":
// "FORBIDDEN"} for students, 403 for outsiders); a stale "expectedVersion"
// is refused with 409 {"code":"CONFLICT"}; an unknown record with 404; a
// body of another shape with 400. Values are checked, each refused with 400
// and a message of its own, unless a change keeps the stored value:
// - titles (and a studio's name): not blank (empty or only spaces:
//   "课程名称不能为空", "课次主题不能为空"), no control or bidirectional
//   control character (request_checks.h);
// - a course's "teacherIds": 1 to 20 distinct ids, each of a teacher, owner
//   or admin of the tenant;
// - an invitation's "role": "teacher" or "student"; its "email" an address
//   by kit::valid_invitation_address, the client's invite boxes' rule;
// - a lesson's "timeZone": a zone of the time-zone database; its times at
//   most 24 hours apart, the end after the start;
// - a change's "status": a course "active" or "archived", a lesson
//   "scheduled" or "cancelled";
// - a change sets only the members listed above: one the record has
//   otherwise ("id", "version", a lesson's "courseId") only as stored, one
//   it does not have never.
//
// Users: the development sign-in ("dev/login") names two fixed users, the
// teacher "dev-teacher" (teacher of kDevelopmentTenant) and the student
// "dev-student"; the identity provider's form names "oidc-owner" and
// "oidc-student". Each has a fixed address (`kKnownUsers` in courses.cpp),
// by which invitations find them; any other address belongs to the e-mail
// user of that address.
#pragma once

#include <string>
#include <string_view>

namespace quro_test_service {

class Routes;
struct CatalogState;
struct State;

inline constexpr std::string_view kDevelopmentTenant = "7d1c1d6e-5c1a-4c55-9a6c-0d5e1f0a2b01";
inline constexpr std::string_view kDevelopmentTeacher = "dev-teacher";
inline constexpr std::string_view kDevelopmentStudent = "dev-student";

// The subject that owns an e-mail address: a known user's, else the e-mail
// account of that address (made when new).
std::string address_subject(State& state, std::string_view email);

// Makes the development teacher a teacher of the development tenant at its
// first sign-in, unless a test wrote its record before.
void seat_development_teacher(CatalogState& catalog);

void add_course_routes(Routes& routes);

}  // namespace quro_test_service
