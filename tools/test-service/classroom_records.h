// What the classroom area's files share: the JSON shapes of its records, the
// making of sessions and the signing of join answers. Callers hold the
// service lock.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "classroom.h"
#include "reply.h"

namespace quro_test_service {

// A fresh hyphenated lower-case UUID v4.
std::string classroom_id();

// The key of `active` for a lesson of a tenant.
std::string lesson_key(std::string_view tenant, std::string_view lesson);

// A new live session of the lesson, made its active one (a session it
// replaces ends). `policy` is a compact JSON object.
ClassroomSession& open_session(ClassroomState& state, std::string tenant, std::string lesson,
                               std::string owner, std::string policy);

// The policy a session gets when its maker gives none, for `max` people.
std::string default_policy(int max_participants);

// {"id","tenantId","lessonId","status","version","recording","policy","createdAt"}.
nlohmann::ordered_json session_json(const ClassroomSession& session);

// {"id","role","userId","status","version","canPublishAudio",
// "canPublishVideo","canShareScreen","canWriteBoard","canEditMaterials"}:
// "userId" names the signed-in user, whom a courseware's literacy records
// are kept for.
nlohmann::ordered_json participant_json(const ClassroomParticipant& participant);

// {"provider","providerRoomId","mediaEpoch","status","bindings"}.
nlohmann::ordered_json media_plan_json(const ClassroomSession& session);

// The session's media moves to a new epoch and a new room. Clients read the
// plan only when they join, so its realtime connections are dropped (as a
// network drop would): each joins again and follows the new plan.
void rotate_media(ClassroomSession& session);

// The area's refusal shape {"code","message"}.
Reply classroom_refusal(int status, std::string_view code, std::string_view message);

// The raw 32-byte Ed25519 public key of the service's signing key, made on
// first use.
std::string classroom_public_key(ClassroomState& state);

// Joins `subject` to the session from `device` (a new connection; the
// participant is made on the first join) and answers the joined-session
// object with a freshly signed identity.
Reply join_session(ClassroomState& state, ClassroomSession& session, const std::string& subject,
                   const std::string& device);

// The role of `subject` in `session`: the one a test gave, else teacher for
// the session's owner, else student.
std::string role_of(const ClassroomState& state, const ClassroomSession& session, const std::string& subject);

// Adds the "/_test/classroom/" routes (classroom_control.cpp).
void add_classroom_control_routes(Routes& routes);

}  // namespace quro_test_service
