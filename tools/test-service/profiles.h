// The student profile area: one student's whole study profile, built from
// what the service holds. API route (bearer token; see server.h):
//
//   GET  v1/tenants/{t}/study/students/{s}?since={ms}
//        200 {"student","courses","lessons","homework","stars","literacy",
//        "file"}; for members of the tenant only (403 otherwise), and a
//        member whose role is "student" only for their own profile (403);
//        400 for a "since" that is no decimal integer; 404 for a student the
//        service knows nothing of (no member of the tenant, enrolled
//        nowhere, nothing given by a test).
//
// A profile a test scripted through the study area (study.h) is served as
// given. Otherwise the service builds it:
//   - "student": the user's id and display name (catalog.h);
//   - "courses": the tenant's catalog courses whose enrolment roll
//     (enrollments.h) has the student as an active student, in catalog
//     order, each with its "teacherIds" as teachers;
//   - "lessons": every class session of the tenant (classroom.h) whose
//     lesson belongs to one of those courses or which the student joined,
//     newest first: "startedAt" from the session's creation, "endedAt"
//     null (the service keeps no end time), "attended" when the student is
//     one of its participants, and its finished recordings (recordings.h)
//     in announcement order, with a "url" once the upload is complete;
//   - "homework": the assignments the test gave, each built to match its
//     status (below);
//   - "stars": the stars of every review of reviewed homework;
//   - "literacy" and "file": as the test gave them (any JSON), else null.
//
// Test control (open, never logged or faulted):
//   PUT  /_test/profiles/{t}/students/{s}  {"homework": [assignment, ...],
//        "literacy": any JSON, "file": any JSON} (each optional); replaces
//        what the student had; 204, 400 for another shape.
//   An assignment is {"kind" ("read"), "title", "chars" ([]), "status"
//   ("open" | "submitted" | "reviewed" | "returned"), and optionally "id"
//   (a new UUID), "courseId", "lessonId", "instructions", "dueAt" (ms),
//   "teacher" (subject: "createdBy" and the reviewer), "exampleMs" (a
//   demonstration of that length), "stars" (3 when reviewed, 0 when
//   returned), "comment", "wrong" (characters marked wrong)}. From
//   "submitted" on, a non-interactive assignment has a "latest" hand-in,
//   and from "reviewed" on its review with one mark per character; an
//   "interactive" one has "work" instead, answered in full once handed in,
//   reviewed the same way.
#pragma once

#include <memory>

namespace quro_test_service {

class Routes;
struct RecordingsStore;

void add_profile_routes(Routes& routes, std::shared_ptr<RecordingsStore> recordings);

}  // namespace quro_test_service
