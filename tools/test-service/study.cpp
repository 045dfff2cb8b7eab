#include "study.h"

#include <charconv>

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

Reply read_roster(State& state, const httplib::Request& request) {
  const std::string tenant = request.matches[1];
  if (auto refused = refuse_outsider(state.catalog, request_subject(state, request), tenant)) return *refused;
  const std::optional<long long> since = since_of(request);
  if (!since) return message_reply(400, "since 必须是毫秒数");
  ordered_json roster{{"since", *since}};
  auto scripted = state.study.rosters.find(tenant);
  if (scripted == state.study.rosters.end()) {
    roster["week"] = ordered_json{{"classes", 0}, {"attended", 0}, {"missed", 0}};
    roster["students"] = ordered_json::array();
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
