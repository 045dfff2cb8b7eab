/*
 * Serves and edits course rolls, each a list of JSON rows kept as text under a "tenant/course"
 * key. The API handlers first refuse callers from outside the tenant; the test-control handlers
 * skip that check and replace or show a whole roll. A change parses the rows one by one, edits the
 * user's enrolment and writes the row back as text. The routes take the service lock around each
 * handler, while enrol expects its caller to hold it.
 */
#include "enrollments.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "server.h"

namespace quro_test_service {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

constexpr RouteRules kRollApi{.faults = FaultPolicy::Apply, .access = Access::Api};
constexpr RouteRules kRollControl{.faults = FaultPolicy::Exempt, .access = Access::Open};

// The route patterns capture the tenant first and the course second, and neither capture can
// contain "/", so two different pairs cannot share a key. enrol builds its key in the same form
// and must stay in step.
std::string roll_key(const httplib::Request& request) {
  return request.matches[1].str() + "/" + request.matches[2].str();
}

Reply read_roll(State& state, const httplib::Request& request) {
  if (auto refused = refuse_outsider(state.catalog, request_subject(state, request), request.matches[1].str())) {
    return *refused;
  }
  // Indexing creates an empty roll for a course not seen before, so the answer is an empty page,
  // not a 404.
  const CourseRoll& roll = state.enrollments.courses[roll_key(request)];
  return list_page(roll.members, roll.page_size, request);
}

bool has_text_member(const ordered_json& body, const char* key) {
  auto found = body.find(key);
  return found != body.end() && found->is_string();
}

std::string next_version(const std::string& version) {
  // "7" becomes "8". Text that does not start with a number, or a number too large for stoull,
  // throws and gets a suffix instead: "abc" becomes "abc+1". stoull stops at the first character
  // that is not a digit, so "7x" also becomes "8".
  try {
    return std::to_string(std::stoull(version) + 1);
  } catch (...) {
    return version + "+1";
  }
}

Reply change_roll(State& state, const httplib::Request& request) {
  if (auto refused = refuse_outsider(state.catalog, request_subject(state, request), request.matches[1].str())) {
    return *refused;
  }
  auto body = request_object(request);
  // Each member is proven to be a text before its value is used, so the later conversions to
  // std::string cannot throw.
  if (!body || !has_text_member(*body, "userId") || !has_text_member(*body, "role") ||
      !has_text_member(*body, "status") || !has_text_member(*body, "expectedVersion") ||
      (*body)["role"] != "student" || ((*body)["status"] != "active" && (*body)["status"] != "removed")) {
    return message_reply(400, "修改学生需要 userId、role、status 和 expectedVersion");
  }
  CourseRoll& roll = state.enrollments.courses[roll_key(request)];
  for (std::string& text : roll.members) {
    ordered_json row = ordered_json::parse(text, nullptr, false);
    // A test may have set rows of any JSON, so a row without an enrolment object is passed over,
    // not treated as an error.
    if (!row.is_object() || !row.contains("enrollment") || !row["enrollment"].is_object()) continue;
    ordered_json& enrollment = row["enrollment"];
    if (enrollment.value("userId", "") != (*body)["userId"].get<std::string>()) continue;
    // The role is checked before the version, so a teacher's enrolment gives 422 even when the
    // expected version is out of date.
    if (enrollment.value("role", "") != "student") return message_reply(422, "只能修改学生的选课");
    const std::string version = enrollment.value("version", "");
    // Versions are compared as text. If two clients both read "1", the first change raises it to
    // "2" and the second, still expecting "1", gets 409.
    if (version != (*body)["expectedVersion"].get<std::string>()) {
      return json_reply(409, ordered_json{{"code", "CONFLICT"}});
    }
    enrollment["status"] = (*body)["status"];
    enrollment["version"] = next_version(version);
    // The edits went into a parsed copy, so the row has to be written back to the roll.
    text = row.dump();
    return json_reply(200, enrollment);
  }
  // A new student comes in from version "0": the course's roll and the
  // tenant's members gain them.
  if ((*body)["expectedVersion"] == "0" && (*body)["status"] == "active") {
    const std::string user = (*body)["userId"];
    ordered_json enrollment{{"userId", user}, {"role", "student"}, {"status", "active"}, {"version", "1"}};
    roll.members.push_back(ordered_json{{"enrollment", enrollment},
                                        {"displayName", user_display_name(state.catalog, user)},
                                        {"accountAvailable", true}}
                               .dump());
    CatalogUser& member = state.catalog.users[user];
    const std::string tenant = request.matches[1].str();
    // A user who already has a role in the tenant keeps it, so joining a second course adds no
    // second membership.
    if (!member_role(state.catalog, user, tenant)) member.memberships.push_back(CatalogMembership{tenant, "student"});
    return json_reply(200, enrollment);
  }
  return message_reply(404, "该用户没有选这门课");
}

Reply script_roll(State& state, const httplib::Request& request) {
  json body = json::parse(request.body.empty() ? "{}" : request.body, nullptr, false);
  if (body.is_discarded() || !body.is_object() || !body.value("members", json::array()).is_array()) {
    return message_reply(400, "an enrolment script is {\"members\": [...], \"pageSize\": n}");
  }
  // The new roll is built aside and moved in at the end, so a refused script leaves the old one
  // untouched.
  CourseRoll roll;
  // The script was parsed as plain json, which sorts member names, so {"b":1,"a":2} is kept and
  // served with "a" first.
  for (const json& row : body.value("members", json::array())) roll.members.push_back(ordered_json(row).dump());
  if (auto size = body.find("pageSize"); size != body.end()) {
    if (!size->is_number_integer() || size->get<long>() < 1) return message_reply(400, "\"pageSize\" is at least 1");
    roll.page_size = size->get<std::size_t>();
  }
  state.enrollments.courses[roll_key(request)] = std::move(roll);
  return empty_reply(204);
}

Reply show_roll(State& state, const httplib::Request& request) {
  ordered_json members = ordered_json::array();
  for (const std::string& text : state.enrollments.courses[roll_key(request)].members) {
    members.push_back(ordered_json::parse(text, nullptr, false));
  }
  return json_reply(200, ordered_json{{"members", std::move(members)}});
}

}  // namespace

void enrol(State& state, const std::string& tenant, const std::string& course, const std::string& user,
           const std::string& role) {
  CourseRoll& roll = state.enrollments.courses[tenant + "/" + course];
  for (std::string& text : roll.members) {
    ordered_json row = ordered_json::parse(text, nullptr, false);
    if (!row.is_object() || !row.contains("enrollment") || !row["enrollment"].is_object()) continue;
    ordered_json& enrollment = row["enrollment"];
    if (enrollment.value("userId", "") != user) continue;
    // An active enrolment is left as it is, version included. An existing row also keeps its own
    // role, whatever role was passed in.
    if (enrollment.value("status", "") != "active") {
      enrollment["status"] = "active";
      enrollment["version"] = next_version(enrollment.value("version", ""));
      text = row.dump();
    }
    return;
  }
  // Unlike change_roll, this adds no tenant membership for the user.
  const ordered_json enrollment{{"userId", user}, {"role", role}, {"status", "active"}, {"version", "1"}};
  roll.members.push_back(ordered_json{{"enrollment", enrollment},
                                      {"displayName", user_display_name(state.catalog, user)},
                                      {"accountAvailable", true}}
                             .dump());
}

void add_enrollment_routes(Routes& routes) {
  // Wraps a plain function as a route handler and holds the lock for its whole run, which the
  // read, compare and write steps of change_roll depend on.
  auto locked = [](Reply (*handler)(State&, const httplib::Request&)) {
    return [handler](Service& service, const httplib::Request& request) {
      return service.locked([&](State& state) { return handler(state, request); });
    };
  };
  const std::string path = "/v1/tenants/([^/]+)/courses/([^/]+)/enrollments";
  routes.add(Method::Get, path, locked(read_roll), kRollApi);
  routes.add(Method::Put, path, locked(change_roll), kRollApi);
  routes.add(Method::Put, "/_test/enrollments/([^/]+)/([^/]+)", locked(script_roll), kRollControl);
  routes.add(Method::Get, "/_test/enrollments/([^/]+)/([^/]+)", locked(show_roll), kRollControl);
}

}  // namespace quro_test_service
