/*
 * Takes a class from a teacher's single request to a filled seat: opening it stores a lesson in
 * the classroom state and a record under a fresh code, and an account or guest arriving with that
 * code becomes its student. The record holds the lesson as JSON text, whose id ties it to the
 * class sessions. Whether a class still takes entries is worked out on each request from the
 * record's flag and those sessions. The handlers are plain functions that count on the service's
 * lock being held, which the route table at the end takes for them.
 */
#include "quick_classes.h"

#include <chrono>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "classroom_records.h"
#include "kit/random.h"
#include "kit/rfc3339.h"
#include "server.h"

namespace quro_test_service {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

constexpr RouteRules kQuickApi{.faults = FaultPolicy::Apply, .access = Access::Api};
// Open because a guest has no token yet when looking a code up or asking to enter.
constexpr RouteRules kQuickOpen{.faults = FaultPolicy::Apply, .access = Access::Open};
constexpr RouteRules kQuickControl{.faults = FaultPolicy::Exempt, .access = Access::Open};
// 31 characters: 0, 1, I, L and O are left out.
constexpr std::string_view kQuickCodeAlphabet = "23456789ABCDEFGHJKMNPQRSTUVWXYZ";
// Sets both the guest token's lifetime and the computed "expiresAt" text, so the two agree unless
// a test scripts the text.
constexpr std::chrono::hours kGuestLifetime{2};

// Maps ten random bytes into the alphabet by remainder: byte 40 gives 40 % 31 = 9, which is 'B'. A
// code still in the map, even that of a closed class, is drawn again, so an old link cannot lead
// to a new class.
std::string new_quick_code(const QuickClassesState& quick) {
  for (;;) {
    const std::string bytes = quro_core::kit::system_random().bytes(10);
    std::string code;
    for (char byte : bytes) code += kQuickCodeAlphabet[static_cast<unsigned char>(byte) % kQuickCodeAlphabet.size()];
    if (!quick.classes.contains(code)) return code;
  }
}

// Makes the lesson twice from the same values: a ClassroomLesson kept in the classroom state, and
// the JSON record that clients receive. It starts now, in whole seconds, and ends an hour later.
ordered_json quick_lesson(ClassroomState& classroom, const std::string& tenant) {
  const auto now = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
  ClassroomLesson lesson{
      .id = classroom_id(),
      .tenant = tenant,
      .course_id = classroom_id(),
      .title = "快速上课",
      .starts_at = quro_core::kit::write_rfc3339_utc(now),
      .ends_at = quro_core::kit::write_rfc3339_utc(now + std::chrono::hours(1)),
      .quick = true,
  };
  // Built before the lesson is moved into the map, since the move may leave its texts empty.
  ordered_json record{{"id", lesson.id},         {"courseId", lesson.course_id},
                      {"title", lesson.title},    {"startsAt", lesson.starts_at},
                      {"endsAt", lesson.ends_at}, {"timeZone", "Asia/Shanghai"},
                      {"status", "scheduled"},    {"version", "1"}};
  classroom.lessons[lesson.id] = std::move(lesson);
  return record;
}

// Whether a class session of the quick class's lesson has ended: the class
// is over then, whatever its record says.
bool quick_session_ended(const State& state, const QuickClassRecord& quick) {
  // The id is read back out of the stored JSON. One ended session is enough, even if another
  // session of the same lesson is still running.
  const std::string lesson = json::parse(quick.lesson).value("id", std::string());
  for (const auto& [id, session] : state.classroom.sessions) {
    if (session.tenant == quick.tenant && session.lesson_id == lesson && session.status == "ended") return true;
  }
  return false;
}

// Whether the class still takes entries.
bool quick_open(const State& state, const QuickClassRecord& quick) { return quick.open && !quick_session_ended(state, quick); }

// Null while no student is recorded, which is also the case when a test has set only the "taken"
// flag.
ordered_json quick_student(const State& state, const QuickClassRecord& quick) {
  if (!quick.student) return nullptr;
  return ordered_json{{"displayName", user_display_name(state.catalog, *quick.student)}, {"temporary", quick.guest}};
}

Reply open_quick_class(State& state, const httplib::Request& request) {
  const std::string tenant = request.matches[1];
  const std::string subject = request_subject(state, request);
  const std::optional<std::string> role = member_role(state.catalog, subject, tenant);
  // Without a role the caller is no member, and refuse_outsider must then hold a reply, since its
  // result is dereferenced at once.
  if (!role) return *refuse_outsider(state.catalog, subject, tenant);
  if (*role == "student") return json_reply(403, ordered_json{{"code", "FORBIDDEN"}, {"message", "只有老师可以快速上课"}});
  // While the teacher's quick class in this studio runs, asking again gives
  // the same class and link.
  for (const auto& [code, quick] : state.quick_classes.classes) {
    // Asks quick_open rather than the flag alone, so a class whose session has ended is passed
    // over and the teacher gets a new code with a 201.
    if (quick.tenant == tenant && quick.teacher == subject && quick_open(state, quick)) {
      return json_reply(200, ordered_json{{"link", state.base_url + "site/j/?c=" + code},
                                          {"lesson", json::parse(quick.lesson)},
                                          {"student", quick_student(state, quick)}});
    }
  }
  const std::string code = new_quick_code(state.quick_classes);
  ordered_json lesson = quick_lesson(state.classroom, tenant);
  state.quick_classes.classes[code] = QuickClassRecord{tenant, subject, lesson.dump(), true, false, std::nullopt};
  return json_reply(201, ordered_json{{"link", state.base_url + "site/j/?c=" + code}, {"lesson", lesson}, {"student", nullptr}});
}

// The class of the route's code, or the refusal for a code nobody opened.
QuickClassRecord* find_quick_class(State& state, const httplib::Request& request) {
  // The pointer leads into the map, so it may be used only while the service's lock is held.
  // Adding other classes does not move the entry.
  auto found = state.quick_classes.classes.find(request.matches[1]);
  return found == state.quick_classes.classes.end() ? nullptr : &found->second;
}

Reply unknown_quick_class() { return message_reply(404, "课堂不存在"); }

// Whether `subject` may take the class as its student; the 409 when not.
std::optional<Reply> refuse_taking(const State& state, const QuickClassRecord& quick, const std::string& subject) {
  if (!quick_open(state, quick)) return message_reply(409, "课堂已结束");
  // The student who holds the seat may join again and gets the same answer. If "taken" is set with
  // no student recorded, the empty optional equals no subject and everybody is refused.
  if (quick.taken && quick.student != subject) return message_reply(409, "课堂已有学生加入");
  return std::nullopt;
}

ordered_json quick_entry(const QuickClassRecord& quick, std::string_view role) {
  // Parsed as ordered_json so that the lesson keeps the member order it was stored with.
  return ordered_json{{"tenantId", quick.tenant}, {"role", role}, {"lesson", ordered_json::parse(quick.lesson)}};
}

Reply about_quick_class(State& state, const httplib::Request& request) {
  const QuickClassRecord* quick = find_quick_class(state, request);
  if (quick == nullptr) return unknown_quick_class();
  // An ended class has no free seat either.
  const bool open = quick_open(state, *quick);
  return json_reply(200, ordered_json{{"teacherName", user_display_name(state.catalog, quick->teacher)},
                                      {"open", open},
                                      {"taken", quick->taken || !open}});
}

Reply join_quick_class(State& state, const httplib::Request& request) {
  QuickClassRecord* quick = find_quick_class(state, request);
  if (quick == nullptr) return unknown_quick_class();
  const std::string subject = request_subject(state, request);
  // Comes before the seat check, so a teacher gets in even when the class is over or taken, and
  // does not use up the student's seat.
  if (subject == quick->teacher) return json_reply(200, quick_entry(*quick, "teacher"));
  if (auto refused = refuse_taking(state, *quick, subject)) return *refused;
  quick->taken = true;
  quick->student = subject;
  // A guest may have held the seat before a test freed it, so the mark has to be cleared.
  quick->guest = false;
  return json_reply(200, quick_entry(*quick, "student"));
}

Reply guest_quick_class(State& state, const httplib::Request& request) {
  auto body = request_object(request);
  // The body is checked before the code, so a bad body gets 400 even for an unknown class.
  // "deviceId" only has to be a text; it is not used further here.
  if (!body || !body->contains("name") || !(*body)["name"].is_string() ||
      (*body)["name"].get_ref<const std::string&>().empty() || !body->contains("deviceId") ||
      !(*body)["deviceId"].is_string()) {
    return message_reply(400, "访客加入需要 name 和 deviceId");
  }
  QuickClassRecord* quick = find_quick_class(state, request);
  if (quick == nullptr) return unknown_quick_class();
  // Minted before the seat is checked because refuse_taking compares subjects. The guest's subject
  // is new, so a class that is already taken refuses it.
  const MintedSession guest = mint_session(
      state.identity, MintRequest{.lifetime = kGuestLifetime, .renewed_lifetime = kGuestLifetime,
                                  .refresh = RefreshTokenIssue::None, .client_id = {}});
  if (auto refused = refuse_taking(state, *quick, guest.subject)) {
    // The refused guest is never told this token, so its entry is removed again, by the digest it
    // is stored under.
    state.identity.access_tokens.erase(token_digest(guest.access_token));
    return *refused;
  }
  // Creates the user's catalog entry, from which quick_student reads the name shown to the
  // teacher.
  state.catalog.users[guest.subject].display_name = (*body)["name"].get<std::string>();
  quick->taken = true;
  quick->student = guest.subject;
  quick->guest = true;
  const auto expires = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now()) +
                       std::chrono::seconds(kGuestLifetime);
  // A scripted expiry changes only this text, not how long the token works, and it stays in force
  // until a test clears it.
  ordered_json answer{{"accessToken", guest.access_token},
                      {"expiresAt", state.quick_classes.guest_expires_at.value_or(
                                        quro_core::kit::write_rfc3339_utc(expires))}};
  // Kept in a named variable because items() refers to the object, which must outlive the loop.
  const ordered_json entry = quick_entry(*quick, "student");
  for (const auto& [key, value] : entry.items()) answer[key] = value;
  return json_reply(200, answer);
}

std::optional<json> quick_control_body(const httplib::Request& request) {
  // An empty body counts as {}. The last argument turns exceptions off, so bad JSON comes back as
  // a discarded value.
  json body = json::parse(request.body.empty() ? "{}" : request.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) return std::nullopt;
  return body;
}

// Reports the record's own flags: after a session of the lesson has ended, "open" may still be
// true here while the public look-up says false.
Reply read_quick_class(State& state, const httplib::Request& request) {
  const QuickClassRecord* quick = find_quick_class(state, request);
  if (quick == nullptr) return unknown_quick_class();
  return json_reply(200, ordered_json{{"tenant", quick->tenant},
                                      {"teacher", quick->teacher},
                                      {"open", quick->open},
                                      {"taken", quick->taken},
                                      {"student", quick->student ? ordered_json(*quick->student) : nullptr}});
}

Reply change_quick_class(State& state, const httplib::Request& request) {
  QuickClassRecord* quick = find_quick_class(state, request);
  if (quick == nullptr) return unknown_quick_class();
  auto body = quick_control_body(request);
  if (!body) return message_reply(400, "a quick-class change is {\"open\": bool, \"taken\": bool}");
  // An absent key leaves its flag alone. The recorded student is not touched: setting "taken" to
  // false frees the seat, but the old subject stays on record until somebody else takes it.
  for (const char* key : {"open", "taken"}) {
    auto found = body->find(key);
    if (found == body->end()) continue;
    if (!found->is_boolean()) return message_reply(400, std::string("\"") + key + "\" is a boolean");
    (std::string_view(key) == "open" ? quick->open : quick->taken) = found->get<bool>();
  }
  return empty_reply(204);
}

Reply script_guest_expiry(State& state, const httplib::Request& request) {
  auto body = quick_control_body(request);
  if (!body) return message_reply(400, "{\"expiresAt\": text or null}");
  auto expires = body->find("expiresAt");
  // Absent and null mean the same, so an empty body also ends the scripting.
  if (expires == body->end() || expires->is_null()) {
    state.quick_classes.guest_expires_at.reset();
  } else if (expires->is_string()) {
    state.quick_classes.guest_expires_at = expires->get<std::string>();
  } else {
    return message_reply(400, "\"expiresAt\" is a text or null");
  }
  return empty_reply(204);
}

}  // namespace

void add_quick_class_routes(Routes& routes) {
  // Runs the whole handler inside service.locked, which keeps pointers into the state valid and
  // makes checking and taking the seat one step, so two students cannot both get it. The handler
  // is captured by value because the returned lambda outlives this call.
  auto locked = [](Reply (*handler)(State&, const httplib::Request&)) {
    return [handler](Service& service, const httplib::Request& request) {
      return service.locked([&](State& state) { return handler(state, request); });
    };
  };
  routes.add(Method::Post, "/v1/tenants/([^/]+)/quick-class", locked(open_quick_class), kQuickApi);
  routes.add(Method::Get, "/v1/quick-classes/([^/]+)", locked(about_quick_class), kQuickOpen);
  routes.add(Method::Post, "/v1/quick-classes/([^/]+)/join", locked(join_quick_class), kQuickApi);
  routes.add(Method::Post, "/v1/quick-classes/([^/]+)/guest", locked(guest_quick_class), kQuickOpen);
  routes.add(Method::Get, "/_test/quick-classes/([^/]+)", locked(read_quick_class), kQuickControl);
  routes.add(Method::Put, "/_test/quick-classes/([^/]+)", locked(change_quick_class), kQuickControl);
  routes.add(Method::Put, "/_test/quick-class-guests", locked(script_guest_expiry), kQuickControl);
}

}  // namespace quro_test_service
