// The classroom area's test control, under "/_test/classroom/" (open, never
// logged, never touched by faults). Bodies are JSON objects; a malformed
// one is refused with 400 {"message"}.
//
//   POST /_test/classroom/reset        forget sessions, lessons, roles and
//                                      switches (the signing key stays); 204
//   GET  /_test/classroom/key          {"publicKey": standard Base64}
//   POST /_test/classroom/sessions     {"tenant" (required), "lessonId"
//                                      (a new id when absent), "teacher":
//                                      subject, "maxParticipants": n (2),
//                                      "mediaEpoch": a decimal text (a
//                                      random one when absent), "board":
//                                      "call" (absent: nothing on it but
//                                      the call's pictures), "pictures"
//                                      (two that overlap) or "courseware"
//                                      (the files of the folder
//                                      "coursewarePackage" as one package),
//                                      see class_boards.h}
//                                      200 the session, now the lesson's
//                                      active one
//   GET  /_test/classroom/sessions/{s} {"session","checkpoint" (or null),
//                                      "leaseTerm" (of the checkpoint, or
//                                      null),"highestTerm","checkpointSaves",
//                                      "leaves": {connection: {"count",
//                                      "leaseTerm"}},"connections":
//                                      {connection: {"participantId",
//                                      "leaseTerm","deviceId"}},
//                                      "participants": [record + "subject"]}
//   PUT  /_test/classroom/sessions/{s}/access  {"allowed": bool}; 204
//   PUT  /_test/classroom/roles/{subject}      {"role": "teacher" |
//                                      "student"}; 204
//   POST /_test/classroom/lose-create  {"times": n (1)}: the next creates
//                                      find that the same user's other
//                                      device created the session a moment
//                                      before, and answer 409; 204
//   POST /_test/classroom/fail-join    {"times": n (1), "status": s (409),
//                                      "replaceSession": bool (false)}; 204
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "class_boards.h"
#include "classroom_records.h"
#include "kit/base64.h"
#include "server.h"

namespace quro_test_service {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

constexpr RouteRules kControl{.faults = FaultPolicy::Exempt, .access = Access::Open};

// The control body as an object (an empty body reads as {}); none otherwise.
std::optional<json> control_body(const httplib::Request& request) {
  if (request.body.empty()) return json::object();
  json body = json::parse(request.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) return std::nullopt;
  return body;
}

Reply bad_body() { return message_reply(400, "classroom control bodies are JSON objects of the documented members"); }

// Member `name` when it has the type `T`; `fallback` when absent; none for
// another type.
template <class T>
std::optional<T> member(const json& body, const char* name, T fallback) {
  auto found = body.find(name);
  if (found == body.end() || found->is_null()) return fallback;
  if constexpr (std::is_same_v<T, std::string>) {
    if (!found->is_string()) return std::nullopt;
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!found->is_boolean()) return std::nullopt;
  } else {
    if (!found->is_number_integer()) return std::nullopt;
  }
  return found->get<T>();
}

Reply reset(State& state, const httplib::Request&) {
  std::string seed = std::move(state.classroom.signing_seed);
  state.classroom = {};
  state.classroom.signing_seed = std::move(seed);
  return empty_reply(204);
}

Reply key(State& state, const httplib::Request&) {
  return json_reply(200,
                    ordered_json{{"publicKey", quro_core::kit::base64_encode(classroom_public_key(state.classroom))}});
}

Reply make_session(State& state, const httplib::Request& request) {
  auto body = control_body(request);
  if (!body) return bad_body();
  auto tenant = member<std::string>(*body, "tenant", "");
  auto lesson = member<std::string>(*body, "lessonId", "");
  auto teacher = member<std::string>(*body, "teacher", "");
  auto max = member<int>(*body, "maxParticipants", 2);
  // A check that compares the room's media epoch with a known one starts
  // the session there.
  auto epoch = member<std::string>(*body, "mediaEpoch", "");
  if (!tenant || tenant->empty() || !lesson || !teacher || !max || *max < 1 || !epoch ||
      epoch->find_first_not_of("0123456789") != std::string::npos || epoch->size() > 19) {
    return bad_body();
  }
  auto board = board_request(*body);
  if (!board) return message_reply(400, board.error());
  if (lesson->empty()) lesson = classroom_id();
  const auto known = state.classroom.lessons.find(*lesson);
  auto start = make_board(*board, *tenant, known == state.classroom.lessons.end() ? std::string() : known->second.course_id);
  if (!start) return message_reply(400, start.error());
  ClassroomSession& session =
      open_session(state.classroom, std::move(*tenant), std::move(*lesson), std::move(*teacher), default_policy(*max));
  if (!epoch->empty()) session.media_epoch = std::move(*epoch);
  if (!start->materials.empty()) {
    session.checkpoint = board_checkpoint(session_json(session), std::move(start->materials)).dump();
    state.material_seeds.push_back(std::move(start->seed));
  }
  return json_reply(200, session_json(session));
}

ClassroomSession* known_session(State& state, const std::string& id) {
  auto found = state.classroom.sessions.find(id);
  return found == state.classroom.sessions.end() ? nullptr : &found->second;
}

Reply session_report(State& state, const httplib::Request& request) {
  const ClassroomSession* session = known_session(state, request.matches[1]);
  if (session == nullptr) return message_reply(404, "no such session");
  ordered_json leaves = ordered_json::object();
  for (const auto& [connection, left] : session->leaves) {
    leaves[connection] = ordered_json{{"count", left.count}, {"leaseTerm", left.lease_term}};
  }
  ordered_json connections = ordered_json::object();
  for (const auto& [id, connection] : session->connections) {
    connections[id] = ordered_json{{"participantId", connection.participant_id},
                                   {"leaseTerm", connection.lease_term},
                                   {"deviceId", connection.device_id}};
  }
  ordered_json participants = ordered_json::array();
  for (const ClassroomParticipant& participant : session->participants) {
    ordered_json record = participant_json(participant);
    record["subject"] = participant.subject;
    participants.push_back(std::move(record));
  }
  return json_reply(
      200, ordered_json{
               {"session", session_json(*session)},
               {"checkpoint", session->checkpoint ? ordered_json::parse(*session->checkpoint) : ordered_json(nullptr)},
               {"leaseTerm", session->checkpoint_term ? ordered_json(*session->checkpoint_term) : ordered_json(nullptr)},
               {"highestTerm", std::to_string(session->lease_term)},
               {"checkpointSaves", session->checkpoint_saves},
               {"leaves", std::move(leaves)},
               {"connections", std::move(connections)},
               {"participants", std::move(participants)},
           });
}

Reply switch_access(State& state, const httplib::Request& request) {
  auto body = control_body(request);
  if (!body) return bad_body();
  auto allowed = member<bool>(*body, "allowed", true);
  if (!allowed || !body->contains("allowed")) return bad_body();
  ClassroomSession* session = known_session(state, request.matches[1]);
  if (session == nullptr) return message_reply(404, "no such session");
  session->forbidden = !*allowed;
  return empty_reply(204);
}

Reply give_role(State& state, const httplib::Request& request) {
  auto body = control_body(request);
  if (!body) return bad_body();
  auto role = member<std::string>(*body, "role", "");
  if (!role || (*role != "teacher" && *role != "student")) return bad_body();
  state.classroom.roles[request.matches[1]] = *role;
  return empty_reply(204);
}

Reply lose_create(State& state, const httplib::Request& request) {
  auto body = control_body(request);
  if (!body) return bad_body();
  auto times = member<int>(*body, "times", 1);
  if (!times || *times < 1) return bad_body();
  state.classroom.lost_creates = *times;
  return empty_reply(204);
}

Reply fail_join(State& state, const httplib::Request& request) {
  auto body = control_body(request);
  if (!body) return bad_body();
  auto times = member<int>(*body, "times", 1);
  auto status = member<int>(*body, "status", 409);
  auto replace = member<bool>(*body, "replaceSession", false);
  if (!times || *times < 1 || !status || *status < 400 || *status > 599 || !replace) return bad_body();
  state.classroom.join_failure = JoinFailure{*times, *status, *replace};
  return empty_reply(204);
}

Handler in_state(Reply (*handler)(State&, const httplib::Request&)) {
  return [handler](Service& service, const httplib::Request& request) {
    return service.locked([&](State& state) { return handler(state, request); });
  };
}

}  // namespace

void add_classroom_control_routes(Routes& routes) {
  routes.add(Method::Post, "/_test/classroom/reset", in_state(reset), kControl);
  // The signing key is made at its first use, a read of it included.
  routes.add(Method::Get, "/_test/classroom/key", in_state(key),
             RouteRules{.faults = FaultPolicy::Exempt, .access = Access::Open, .changes = Kept::Classroom});
  routes.add(Method::Post, "/_test/classroom/sessions", in_state(make_session), kControl);
  routes.add(Method::Get, "/_test/classroom/sessions/([^/]+)", in_state(session_report), kControl);
  routes.add(Method::Put, "/_test/classroom/sessions/([^/]+)/access", in_state(switch_access), kControl);
  routes.add(Method::Put, "/_test/classroom/roles/([^/]+)", in_state(give_role), kControl);
  routes.add(Method::Post, "/_test/classroom/lose-create", in_state(lose_create), kControl);
  routes.add(Method::Post, "/_test/classroom/fail-join", in_state(fail_join), kControl);
}

}  // namespace quro_test_service
