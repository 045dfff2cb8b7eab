// The classroom area: lessons' class sessions, joining a session's realtime
// channel, its saved checkpoint and leaving it. All routes need a bearer
// token, writes an idempotency key (see server.h); "{t}" is a tenant id (a
// hyphenated UUID; any tenant exists), "{s}" a session id.
//
//   GET  v1/tenants/{t}/lessons/{l}/active-session
//        200 {"session": session or null}
//   POST v1/tenants/{t}/sessions  {"lessonId": text, "policy": object}
//        201 session, now the lesson's active one; 409 {"code":"CONFLICT"}
//        when the lesson already has one
//   POST v1/tenants/{t}/free-board  {}  201 a new lesson record
//   GET  v1/tenants/{t}/sessions/{s}  200 session
//   POST v1/tenants/{t}/sessions/{s}/realtime/join
//        {"deviceId": text, "takeOver": bool}
//        200 {"publicKey","identity":{"payload","signature"},"snapshot"}
//   GET  v1/tenants/{t}/sessions/{s}/realtime/checkpoint
//        200 {"checkpoint": document or null, "leaseTerm": text or null}
//   PUT  v1/tenants/{t}/sessions/{s}/realtime/checkpoint
//        {"connectionId": text, "leaseTerm": decimal text, "checkpoint": object}
//        200 {"leaseTerm"}; 409 {"code":"STALE_LEASE"} when the term is below
//        the highest term issued or seen for the session
//   POST v1/tenants/{t}/sessions/{s}/realtime/leave
//        {"connectionId": text, "leaseTerm": text}  200 {} (counted per
//        connection id, also while access is off)
//   POST v1/_test/disconnect  {}  (test only, any signed-in user) forgets
//        the realtime connections of every live session, as a network drop
//        would; 200 {"dropped": how many}
// A checkpoint whose "session" "status" is "ended" ends the session: the
// lesson has no active session after it.
// Refusals: 400 {"code":"INVALID","message"} for a body of another shape,
// 404 {"code":"NOT_FOUND"} for a session unknown in that tenant, 403
// {"code":"FORBIDDEN"} for a session whose access a test switched off, and
// on the session, join and checkpoint reads for a user whose enrolment in
// the lesson's course is "removed" (that user only; "active" lifts it).
//
// Roles. The user who created a session (or for whom a test created it) is
// its teacher; everybody else joins as a student, unless a test gave the
// user a role. Each join of a teacher issues the session's next lease term;
// a student's connection carries the current one.
//
// Identities are signed with one Ed25519 key the service makes when it is
// first needed and keeps for its whole life (resets included), so joined
// clients can check each other's proofs; they expire five minutes after the
// join.
//
// The test control routes under "/_test/classroom/" are listed in
// classroom_control.cpp.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quro_test_service {

class Routes;

struct ClassroomParticipant {
  std::string id;        // hyphenated UUID
  std::string subject;   // the signed-in user
  std::string role;      // "teacher" or "student"
  // The participant's user id in the media call and its sender id on the
  // event transports: the id without hyphens (32 characters).
  std::string vendor_user_id;
  // How the room lists it: "present" while in class, for every kind of
  // session, as clients take only present participants as senders, writers
  // and tiles.
  std::string status = "present";
};

struct ClassroomConnection {
  std::string participant_id;
  std::string lease_term;    // decimal text
  std::string device_id;
};

struct ClassroomLeave {
  int count = 0;
  std::string lease_term;  // of the latest leave
};

struct ClassroomSession {
  std::string id;
  std::string tenant;
  std::string lesson_id;
  std::string owner;        // subject of the teacher; may be empty
  std::string status = "live";
  std::string policy;       // compact JSON object
  std::string created_at;   // RFC 3339
  std::string media_epoch;
  std::uint64_t media_rotations = 0;  // "/_test/media/sessions/{s}/rotate"
  bool forbidden = false;
  // The highest lease term issued by a join or carried by a checkpoint.
  std::uint64_t lease_term = 0;
  std::optional<std::string> checkpoint;  // compact JSON object
  std::optional<std::string> checkpoint_term;
  std::uint64_t checkpoint_saves = 0;
  std::uint64_t drops = 0;  // forced network drops ("v1/_test/disconnect")
  std::vector<ClassroomParticipant> participants;
  std::map<std::string, ClassroomConnection> connections;  // by connection id
  std::map<std::string, ClassroomLeave> leaves;             // by connection id
};

struct ClassroomLesson {
  std::string id;
  std::string tenant;
  std::string course_id;
  std::string title;
  std::string starts_at;
  std::string ends_at;
  bool quick = false;  // made for a quick class
};

// How the next joins fail (a test switch).
struct JoinFailure {
  int remaining = 0;
  int status = 409;
  // The lesson's active session is replaced by a new one first, as when
  // the teacher restarted the class meanwhile.
  bool replace_session = false;
};

struct ClassroomState {
  std::string signing_seed;  // 32 bytes once made; survives resets
  std::map<std::string, ClassroomSession> sessions;   // by session id
  std::map<std::string, std::string> active;          // "tenant/lesson" to session id
  std::map<std::string, ClassroomLesson> lessons;     // by lesson id
  std::map<std::string, std::string> free_boards;     // "tenant/subject" to its free-board lesson id
  std::map<std::string, std::string> roles;           // subject to role
  int lost_creates = 0;  // that many next creates lose a race
  JoinFailure join_failure;
};

void add_classroom_routes(Routes& routes);

}  // namespace quro_test_service
