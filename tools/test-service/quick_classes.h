// The quick-class area: a teacher opens an unscheduled class at once and
// shares its class code; anybody can look the code up, join with an account
// or as a guest without one. "{t}" is a tenant id, "{code}" a class code of
// 10 characters of "23456789ABCDEFGHJKMNPQRSTUVWXYZ".
//
//   POST v1/tenants/{t}/quick-class  {}  (API; a member who is not a
//        student) 201 {"link": base + "site/j/?c=" + code (on the site that
//        scripts/run gives the program), "lesson": a lesson
//        record, "student": null}; while this teacher's quick class in the
//        studio is open, 200 with the same link and lesson and "student":
//        null or {"displayName", "temporary": whether a guest took it}
//   GET  v1/quick-classes/{code}  (open) 200 {"teacherName","open","taken"};
//        404 {"message"} for an unknown code. A class is over (not open,
//        and taken) once a class session of its lesson has ended. Who joins
//        its class session is listed "present", as in any class
//   POST v1/quick-classes/{code}/join  {}  (API) 200 {"tenantId","role",
//        "lesson"}: "teacher" for its teacher, else "student", which takes
//        the class; 404 unknown, 409 {"message"} closed or taken by another
//   POST v1/quick-classes/{code}/guest  {"name": non-empty text, "deviceId":
//        text}  (open) 200 {"accessToken","expiresAt","tenantId","role":
//        "student","lesson"}: a new user with an access token (no refresh
//        token) valid for two hours, which takes the class; 400 for another
//        body, 404 and 409 as above
//
// Test control (open, never logged or faulted):
//   GET  /_test/quick-classes/{code}  {"tenant","teacher","open","taken",
//        "student": subject or null}
//   PUT  /_test/quick-classes/{code}  {"open": bool, "taken": bool}; 204
//   PUT  /_test/quick-class-guests    {"expiresAt": text or null}: the
//        "expiresAt" text the next guest answers carry (null: two hours
//        from now); 204
#pragma once

#include <map>
#include <optional>
#include <string>

namespace quro_test_service {

class Routes;

struct QuickClassRecord {
  std::string tenant;
  std::string teacher;        // subject
  std::string lesson;         // compact JSON of the lesson record
  bool open = true;
  bool taken = false;
  std::optional<std::string> student;  // subject of whoever took it
  bool guest = false;                  // whoever took it came as a guest
};

struct QuickClassesState {
  std::map<std::string, QuickClassRecord> classes;  // by code
  std::optional<std::string> guest_expires_at;      // scripted by a test
};

void add_quick_class_routes(Routes& routes);

}  // namespace quro_test_service
