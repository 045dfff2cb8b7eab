#include "enrollments.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "catalog.h"
#include "request_checks.h"
#include "server.h"

namespace quro_test_service {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

constexpr RouteRules kRollApi{.faults = FaultPolicy::Apply, .access = Access::Api};
constexpr RouteRules kRollControl{.faults = FaultPolicy::Exempt, .access = Access::Open};

std::string roll_key(const httplib::Request& request) {
  return request.matches[1].str() + "/" + request.matches[2].str();
}

Reply read_roll(State& state, const httplib::Request& request) {
  if (auto refused = refuse_outsider(state.catalog, request_subject(state, request), request.matches[1].str())) {
    return *refused;
  }
  // A course nobody scripted or wrote a roll for reads as an empty one,
  // and is not made one by the read: a client asking for course after
  // invented course would grow the service with each.
  auto roll = state.enrollments.courses.find(roll_key(request));
  if (roll == state.enrollments.courses.end()) return list_page({}, CourseRoll{}.page_size, request);
  return list_page(roll->second.members, roll->second.page_size, request);
}

// The refusal of a writer who is no teacher, owner or admin of the studio:
// a student may read a roll, not change it.
std::optional<Reply> refuse_non_teacher(const CatalogState& catalog, std::string_view subject, std::string_view tenant) {
  auto role = member_role(catalog, subject, tenant);
  if (role && *role != "teacher" && *role != "owner" && *role != "admin") return message_reply(403, "没有此操作权限");
  return std::nullopt;
}

// Whether the studio holds the course in its catalog.
bool studio_has_course(const CatalogState& catalog, const std::string& tenant, const std::string& course) {
  auto studio = catalog.tenants.find(tenant);
  if (studio == catalog.tenants.end()) return false;
  return std::ranges::any_of(studio->second.courses, [&](const std::string& text) {
    const json record = json::parse(text, nullptr, false);
    return record.is_object() && record.value("id", "") == course;
  });
}

// A user id as a roll keeps and shows it (its name row says "用户 ..." for
// an account without a name): short, with nothing that hides or reorders
// the text shown after it.
constexpr std::size_t kLongestUserId = 128;

bool has_text_member(const ordered_json& body, const char* key) {
  auto found = body.find(key);
  return found != body.end() && found->is_string();
}

std::string next_version(const std::string& version) {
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
  if (auto refused = refuse_non_teacher(state.catalog, request_subject(state, request), request.matches[1].str())) {
    return *refused;
  }
  auto body = request_object(request);
  if (!body || !has_text_member(*body, "userId") || !has_text_member(*body, "role") ||
      !has_text_member(*body, "status") || !has_text_member(*body, "expectedVersion") ||
      (*body)["role"] != "student" || ((*body)["status"] != "active" && (*body)["status"] != "removed")) {
    return message_reply(400, "修改学生需要 userId、role、status 和 expectedVersion");
  }
  const std::string& user_id = (*body)["userId"].get_ref<const std::string&>();
  if (user_id.empty() || user_id.size() > kLongestUserId || shown_text_fault(user_id, "学生编号")) {
    return message_reply(400, "学生编号无效");
  }
  auto found = state.enrollments.courses.find(roll_key(request));
  const bool arriving = (*body)["expectedVersion"] == "0" && (*body)["status"] == "active";
  if (found == state.enrollments.courses.end()) {
    if (!arriving) return message_reply(404, "该用户没有选这门课");
    // A roll of its own comes with a course of the studio's only.
    if (!studio_has_course(state.catalog, request.matches[1].str(), request.matches[2].str())) {
      return message_reply(404, "课程不存在");
    }
    found = state.enrollments.courses.try_emplace(roll_key(request)).first;
  }
  CourseRoll& roll = found->second;
  for (std::string& text : roll.members) {
    ordered_json row = ordered_json::parse(text, nullptr, false);
    if (!row.is_object() || !row.contains("enrollment") || !row["enrollment"].is_object()) continue;
    ordered_json& enrollment = row["enrollment"];
    if (enrollment.value("userId", "") != (*body)["userId"].get<std::string>()) continue;
    if (enrollment.value("role", "") != "student") return message_reply(422, "只能修改学生的选课");
    const std::string version = enrollment.value("version", "");
    if (version != (*body)["expectedVersion"].get<std::string>()) {
      return json_reply(409, ordered_json{{"code", "CONFLICT"}});
    }
    enrollment["status"] = (*body)["status"];
    enrollment["version"] = next_version(version);
    text = row.dump();
    return json_reply(200, enrollment);
  }
  // A new student comes in from version "0": the course's roll and the
  // tenant's members gain them.
  if (arriving) {
    const std::string user = (*body)["userId"];
    ordered_json enrollment{{"userId", user}, {"role", "student"}, {"status", "active"}, {"version", "1"}};
    roll.members.push_back(ordered_json{{"enrollment", enrollment},
                                        {"displayName", user_display_name(state.catalog, user)},
                                        {"accountAvailable", true}}
                               .dump());
    CatalogUser& member = state.catalog.users[user];
    const std::string tenant = request.matches[1].str();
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
  CourseRoll roll;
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
    if (enrollment.value("status", "") != "active") {
      enrollment["status"] = "active";
      enrollment["version"] = next_version(enrollment.value("version", ""));
      text = row.dump();
    }
    return;
  }
  const ordered_json enrollment{{"userId", user}, {"role", role}, {"status", "active"}, {"version", "1"}};
  roll.members.push_back(ordered_json{{"enrollment", enrollment},
                                      {"displayName", user_display_name(state.catalog, user)},
                                      {"accountAvailable", true}}
                             .dump());
}

void add_enrollment_routes(Routes& routes) {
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
