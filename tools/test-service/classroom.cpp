#include "classroom.h"

#include <charconv>
#include <chrono>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "checkpoint_body.h"
#include "classroom_records.h"
#include "kit/rfc3339.h"
#include "server.h"

namespace quro_test_service {
namespace {

using nlohmann::ordered_json;

// The live class's calls (joins, checkpoints, leaves) change its sessions
// alone; the rolls and studios they check are only read.
constexpr RouteRules kApi{.faults = FaultPolicy::Apply, .access = Access::Api, .changes = Kept::Classroom};
// Its reads change nothing: a client reads its session twice between a
// teacher's strokes, and a commit after each would copy and hash the whole
// board for no row to write.
constexpr RouteRules kRead{.faults = FaultPolicy::Apply, .access = Access::Api, .changes = Kept::Nothing};
constexpr const char* kTenant = "/v1/tenants/([^/]+)";
constexpr const char* kSession = "/v1/tenants/([^/]+)/sessions/([^/]+)";

using StateHandler = std::function<Reply(State& state, const httplib::Request& request)>;

Handler in_state(StateHandler handler) {
  return [handler = std::move(handler)](Service& service, const httplib::Request& request) {
    return service.locked([&](State& state) { return handler(state, request); });
  };
}

// The dispatcher has already checked the token; this only names its user.
std::string subject_of(const State& state, const httplib::Request& request) {
  std::optional<std::string> authorization;
  if (request.has_header("Authorization")) authorization = request.get_header_value("Authorization");
  auto subject = check_bearer(state.identity, authorization);
  return subject ? *subject : std::string();
}

Reply invalid(std::string_view message) { return classroom_refusal(400, "INVALID", message); }

// The request body as a JSON object; none for anything else.
std::optional<ordered_json> object_body(const httplib::Request& request) {
  ordered_json body = ordered_json::parse(request.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) return std::nullopt;
  return body;
}

bool has_text(const ordered_json& body, const char* name) {
  auto found = body.find(name);
  return found != body.end() && found->is_string() && !found->get_ref<const std::string&>().empty();
}

// An unsigned decimal text of at most 64 bits: digits only, nothing else.
std::optional<std::uint64_t> decimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The session of the tenant named by the route's two groups; none when it
// is unknown there.
ClassroomSession* find_session(ClassroomState& state, const httplib::Request& request) {
  auto found = state.sessions.find(request.matches[2]);
  if (found == state.sessions.end() || found->second.tenant != request.matches[1].str()) return nullptr;
  return &found->second;
}

Reply not_found() { return classroom_refusal(404, "NOT_FOUND", "课堂不存在"); }
Reply forbidden() { return classroom_refusal(403, "FORBIDDEN", "你的课程访问权限已被移除"); }

// The course a lesson belongs to: a lesson the classroom area made itself,
// else the catalog's; empty when neither knows it.
std::string course_of(const State& state, const std::string& tenant, const std::string& lesson) {
  if (auto own = state.classroom.lessons.find(lesson); own != state.classroom.lessons.end()) return own->second.course_id;
  auto studio = state.catalog.tenants.find(tenant);
  if (studio == state.catalog.tenants.end()) return {};
  for (const std::string& text : studio->second.lessons) {
    const ordered_json record = ordered_json::parse(text, nullptr, false);
    if (!record.is_object() || record.value("id", ordered_json()) != lesson) continue;
    const ordered_json course = record.value("courseId", ordered_json());
    return course.is_string() ? course.get<std::string>() : std::string();
  }
  return {};
}

// A student taken out of the course loses its classes, that user alone,
// until the enrolment is active again.
bool removed_from_course(const State& state, const ClassroomSession& session, const std::string& subject) {
  const std::string course = course_of(state, session.tenant, session.lesson_id);
  auto roll = state.enrollments.courses.find(session.tenant + "/" + course);
  if (course.empty() || subject.empty() || roll == state.enrollments.courses.end()) return false;
  for (const std::string& text : roll->second.members) {
    const ordered_json row = ordered_json::parse(text, nullptr, false);
    const ordered_json enrollment = row.is_object() ? row.value("enrollment", ordered_json()) : ordered_json();
    if (!enrollment.is_object() || enrollment.value("userId", ordered_json()) != subject) continue;
    return enrollment.value("status", ordered_json()) == "removed";
  }
  return false;
}

// Whether the request may read the session: not while a test switched its
// access off, nor for a user removed from its course.
bool closed_to(const State& state, const ClassroomSession& session, const httplib::Request& request) {
  return session.forbidden || removed_from_course(state, session, subject_of(state, request));
}

Reply active_session(State& state, const httplib::Request& request) {
  ClassroomState& classroom = state.classroom;
  auto active = classroom.active.find(lesson_key(request.matches[1].str(), request.matches[2].str()));
  if (active == classroom.active.end()) return json_reply(200, ordered_json{{"session", nullptr}});
  return json_reply(200, ordered_json{{"session", session_json(classroom.sessions.at(active->second))}});
}

Reply create_session(State& state, const httplib::Request& request) {
  auto body = object_body(request);
  if (!body || !has_text(*body, "lessonId") || !body->contains("policy") || !(*body)["policy"].is_object()) {
    return invalid("创建课堂需要 lessonId 和 policy");
  }
  ClassroomState& classroom = state.classroom;
  const std::string tenant = request.matches[1];
  const std::string lesson = (*body)["lessonId"].get<std::string>();
  const std::string subject = subject_of(state, request);
  if (classroom.lost_creates > 0) {
    // Another device of the same teacher was a moment quicker.
    --classroom.lost_creates;
    open_session(classroom, tenant, lesson, subject, (*body)["policy"].dump());
    return classroom_refusal(409, "CONFLICT", "该课次已有进行中的课堂");
  }
  if (classroom.active.contains(lesson_key(tenant, lesson))) {
    return classroom_refusal(409, "CONFLICT", "该课次已有进行中的课堂");
  }
  ClassroomSession& session = open_session(classroom, tenant, lesson, subject, (*body)["policy"].dump());
  return json_reply(201, session_json(session));
}

ordered_json free_board_json(const ClassroomLesson& lesson) {
  return ordered_json{{"id", lesson.id},           {"courseId", lesson.course_id}, {"title", lesson.title},
                      {"startsAt", lesson.starts_at}, {"endsAt", lesson.ends_at},     {"timeZone", "Asia/Shanghai"},
                      {"status", "scheduled"},     {"version", "1"}};
}

// A teacher has one free board per studio: asking again gives the same
// lesson, so a board left as it is opens as it was.
Reply free_board(State& state, const httplib::Request& request) {
  if (!object_body(request)) return invalid("请求内容必须是 JSON 对象");
  const std::string key = lesson_key(request.matches[1].str(), subject_of(state, request));
  if (auto kept = state.classroom.free_boards.find(key); kept != state.classroom.free_boards.end()) {
    if (auto lesson = state.classroom.lessons.find(kept->second); lesson != state.classroom.lessons.end()) {
      return json_reply(200, free_board_json(lesson->second));
    }
  }
  const auto now = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
  ClassroomLesson lesson{
      .id = classroom_id(),
      .tenant = request.matches[1],
      .course_id = classroom_id(),
      .title = "自由白板",
      .starts_at = quro_core::kit::write_rfc3339_utc(now),
      .ends_at = quro_core::kit::write_rfc3339_utc(now + std::chrono::hours(1)),
  };
  const ordered_json answer = free_board_json(lesson);
  state.classroom.free_boards[key] = lesson.id;
  state.classroom.lessons[lesson.id] = std::move(lesson);
  return json_reply(201, answer);
}

Reply read_session(State& state, const httplib::Request& request) {
  ClassroomSession* session = find_session(state.classroom, request);
  if (session == nullptr) return not_found();
  if (closed_to(state, *session, request)) return forbidden();
  return json_reply(200, session_json(*session));
}

Reply join(State& state, const httplib::Request& request) {
  ClassroomState& classroom = state.classroom;
  ClassroomSession* session = find_session(classroom, request);
  if (session == nullptr) return not_found();
  auto body = object_body(request);
  if (!body || !has_text(*body, "deviceId") || !body->contains("takeOver") || !(*body)["takeOver"].is_boolean()) {
    return invalid("加入课堂需要 deviceId 和 takeOver");
  }
  if (closed_to(state, *session, request)) return forbidden();
  if (session->status == "ended") return classroom_refusal(409, "SESSION_ENDED", "课堂已结束");
  if (classroom.join_failure.remaining > 0) {
    --classroom.join_failure.remaining;
    if (classroom.join_failure.replace_session) {
      open_session(classroom, session->tenant, session->lesson_id, session->owner, session->policy);
    }
    return classroom_refusal(classroom.join_failure.status, "CONFLICT", "课堂已更新，请重新进入");
  }
  return join_session(classroom, *session, subject_of(state, request), (*body)["deviceId"].get<std::string>());
}

Reply read_checkpoint(State& state, const httplib::Request& request) {
  ClassroomSession* session = find_session(state.classroom, request);
  if (session == nullptr) return not_found();
  if (closed_to(state, *session, request)) return forbidden();
  ordered_json answer{{"checkpoint", nullptr}, {"leaseTerm", nullptr}};
  if (session->checkpoint) answer["checkpoint"] = ordered_json::parse(*session->checkpoint);
  if (session->checkpoint_term) answer["leaseTerm"] = *session->checkpoint_term;
  return json_reply(200, answer);
}

Reply save_checkpoint(State& state, const httplib::Request& request) {
  ClassroomSession* session = find_session(state.classroom, request);
  if (session == nullptr) return not_found();
  std::optional<CheckpointSave> body = read_checkpoint_save(request.body);
  const auto text = [](const std::optional<std::string>& member) { return member && !member->empty(); };
  if (!body || !text(body->connection_id) || !text(body->lease_term) || !body->checkpoint) {
    return invalid("保存恢复点需要 connectionId、leaseTerm 和 checkpoint");
  }
  const std::string term_text = *body->lease_term;
  const std::optional<std::uint64_t> term = decimal(term_text);
  if (!term) return invalid("leaseTerm 必须是十进制数字");
  if (session->forbidden) return forbidden();
  if (*term < session->lease_term) {
    return classroom_refusal(409, "STALE_LEASE", "已有更新的老师连接接管了课堂");
  }
  session->lease_term = *term;
  session->checkpoint = std::move(*body->checkpoint);
  session->checkpoint_term = term_text;
  ++session->checkpoint_saves;
  // The teacher's last save of an ended class closes the session: the
  // lesson has no active class session any more.
  if (body->ended) {
    session->status = "ended";
    auto active = state.classroom.active.find(lesson_key(session->tenant, session->lesson_id));
    if (active != state.classroom.active.end() && active->second == session->id) state.classroom.active.erase(active);
  }
  return json_reply(200, ordered_json{{"leaseTerm", term_text}});
}

Reply leave(State& state, const httplib::Request& request) {
  ClassroomSession* session = find_session(state.classroom, request);
  if (session == nullptr) return not_found();
  auto body = object_body(request);
  if (!body || !has_text(*body, "connectionId") || !body->contains("leaseTerm") || !(*body)["leaseTerm"].is_string()) {
    return invalid("离开课堂需要 connectionId 和 leaseTerm");
  }
  // Counted even when access is off: a client that lost the class still
  // says goodbye.
  ClassroomLeave& left = session->leaves[(*body)["connectionId"].get<std::string>()];
  ++left.count;
  left.lease_term = (*body)["leaseTerm"].get<std::string>();
  return json_reply(200, ordered_json::object());
}

// A network drop as the service sees it: the realtime connections of every
// live class session are forgotten. Answers how many were dropped.
Reply drop_connections(State& state, const httplib::Request&) {
  std::size_t dropped = 0;
  for (auto& [id, session] : state.classroom.sessions) {
    if (session.status == "ended") continue;
    dropped += session.connections.size();
    session.connections.clear();
    ++session.drops;
  }
  return json_reply(200, ordered_json{{"dropped", dropped}});
}

}  // namespace

void add_classroom_routes(Routes& routes) {
  const std::string tenant = kTenant;
  const std::string session = kSession;
  routes.add(Method::Get, tenant + "/lessons/([^/]+)/active-session", in_state(active_session), kRead);
  routes.add(Method::Post, tenant + "/sessions", in_state(create_session), kApi);
  routes.add(Method::Post, tenant + "/free-board", in_state(free_board), kApi);
  routes.add(Method::Get, session, in_state(read_session), kRead);
  routes.add(Method::Post, session + "/realtime/join", in_state(join), kApi);
  routes.add(Method::Get, session + "/realtime/checkpoint", in_state(read_checkpoint), kRead);
  routes.add(Method::Put, session + "/realtime/checkpoint", in_state(save_checkpoint), kApi);
  routes.add(Method::Post, session + "/realtime/leave", in_state(leave), kApi);
  routes.add(Method::Post, "/v1/_test/disconnect", in_state(drop_connections), kApi);
  add_classroom_control_routes(routes);
}

}  // namespace quro_test_service
