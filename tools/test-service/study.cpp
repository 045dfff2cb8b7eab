#include "study.h"

#include <charconv>
#include <map>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "server.h"

namespace quro_test_service {
namespace {

using nlohmann::ordered_json;

constexpr RouteRules kStudyApi{.faults = FaultPolicy::Apply, .access = Access::Api};
constexpr RouteRules kStudyControl{.faults = FaultPolicy::Exempt, .access = Access::Open};

// The query's "since": a decimal integer of 64 bits, a sign allowed.
std::optional<long long> since_of(const httplib::Request& request) {
  if (!request.has_param("since")) return std::nullopt;
  const std::string text = request.get_param_value("since");
  long long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A person as the study records name one.
ordered_json study_person(const State& state, const std::string& user) {
  return ordered_json{{"userId", user}, {"displayName", user_display_name(state.catalog, user)}};
}

// The roster of a tenant no test scripted one for: the active students on
// the rolls of its courses, in catalog order, each with those courses; the
// service counts no classes or homework for them.
ordered_json rolled_students(const State& state, const std::string& tenant) {
  ordered_json students = ordered_json::array();
  std::map<std::string, std::size_t> listed;  // user -> index in students
  auto lists = state.catalog.tenants.find(tenant);
  if (lists == state.catalog.tenants.end()) return students;
  for (const std::string& text : lists->second.courses) {
    const ordered_json course = ordered_json::parse(text, nullptr, false);
    if (!course.is_object() || !course.contains("id") || !course["id"].is_string()) continue;
    auto roll = state.enrollments.courses.find(tenant + "/" + course["id"].get<std::string>());
    if (roll == state.enrollments.courses.end()) continue;
    ordered_json teachers = ordered_json::array();
    for (const ordered_json& teacher : course.value("teacherIds", ordered_json::array())) {
      if (teacher.is_string()) teachers.push_back(study_person(state, teacher.get<std::string>()));
    }
    const ordered_json study_course{{"id", course["id"]}, {"title", course.value("title", std::string())},
                                    {"teachers", std::move(teachers)}};
    for (const std::string& member : roll->second.members) {
      const ordered_json row = ordered_json::parse(member, nullptr, false);
      const ordered_json enrollment = row.is_object() ? row.value("enrollment", ordered_json()) : ordered_json();
      if (!enrollment.is_object() || enrollment.value("role", "") != "student" ||
          enrollment.value("status", "") != "active" || !enrollment.contains("userId") || !enrollment["userId"].is_string()) {
        continue;
      }
      const std::string user = enrollment["userId"];
      auto [found, added] = listed.try_emplace(user, students.size());
      if (added) {
        ordered_json student = study_person(state, user);
        student["courses"] = ordered_json::array();
        student["homework"] = ordered_json{{"toReview", 0}, {"open", 0}, {"overdue", 0}, {"givenSince", 0},
                                           {"givenSinceHandedIn", 0}};
        student["stars"] = 0;
        students.push_back(std::move(student));
      }
      students[found->second]["courses"].push_back(study_course);
    }
  }
  return students;
}

Reply read_roster(State& state, const httplib::Request& request) {
  const std::string tenant = request.matches[1];
  if (auto refused = refuse_outsider(state.catalog, request_subject(state, request), tenant)) return *refused;
  const std::optional<long long> since = since_of(request);
  if (!since) return message_reply(400, "since 必须是毫秒数");
  ordered_json roster{{"since", *since}};
  auto scripted = state.study.rosters.find(tenant);
  if (scripted == state.study.rosters.end()) {
    roster["week"] = ordered_json{{"classes", 0}, {"attended", 0}, {"missed", 0}};
    roster["students"] = rolled_students(state, tenant);
  } else {
    const ordered_json script = ordered_json::parse(scripted->second);
    for (const auto& [key, value] : script.items()) {
      if (key != "since") roster[key] = value;
    }
  }
  return json_reply(200, roster);
}

Reply script_roster(State& state, const httplib::Request& request) {
  ordered_json body = ordered_json::parse(request.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) return message_reply(400, "a roster script is a JSON object");
  state.study.rosters[request.matches[1]] = body.dump();
  return empty_reply(204);
}

Reply script_profile(State& state, const httplib::Request& request) {
  ordered_json body = ordered_json::parse(request.body, nullptr, false);
  if (body.is_discarded()) return message_reply(400, "a profile script is JSON");
  state.study.profiles[request.matches[1].str() + "/" + request.matches[2].str()] = body.dump();
  return empty_reply(204);
}

}  // namespace

void add_study_routes(Routes& routes) {
  auto locked = [](Reply (*handler)(State&, const httplib::Request&)) {
    return [handler](Service& service, const httplib::Request& request) {
      return service.locked([&](State& state) { return handler(state, request); });
    };
  };
  routes.add(Method::Get, "/v1/tenants/([^/]+)/study/students", locked(read_roster), kStudyApi);
  routes.add(Method::Put, "/_test/study/([^/]+)/roster", locked(script_roster), kStudyControl);
  routes.add(Method::Put, "/_test/study/([^/]+)/students/([^/]+)", locked(script_profile), kStudyControl);
}

}  // namespace quro_test_service
