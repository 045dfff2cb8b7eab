#include "menus.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "server.h"

namespace quro_test_service {
namespace {

using nlohmann::ordered_json;

constexpr RouteRules kMenuApi{.faults = FaultPolicy::Apply, .access = Access::Api};
constexpr RouteRules kMenuControl{.faults = FaultPolicy::Exempt, .access = Access::Open};

bool known_client_kind(const std::string& kind) { return kind == "desktop" || kind == "ios" || kind == "android"; }

Reply read_menu(State& state, const httplib::Request& request) {
  const std::string tenant = request.matches[1];
  const std::string subject = request_subject(state, request);
  const std::optional<std::string> role = member_role(state.catalog, subject, tenant);
  if (!role) return *refuse_outsider(state.catalog, subject, tenant);
  const std::string kind = request.get_param_value("client");
  if (!known_client_kind(kind)) return message_reply(400, "客户端类型无效");
  for (const std::string& key : {tenant + "/" + kind, tenant}) {
    if (auto found = state.menus.documents.find(key); found != state.menus.documents.end()) {
      return Reply{.status = 200, .content_type = "application/json; charset=utf-8", .body = found->second,
                   .headers = {}};
    }
  }
  const ordered_json home{{"id", "home"},
                          {"title", {{"zh", "首页"}, {"en", "Home"}}},
                          {"icon", "home"},
                          {"section", "main"},
                          {"target", {{"kind", "native"}, {"page", "home"}}}};
  return json_reply(200, ordered_json{{"role", *role}, {"version", 1}, {"items", ordered_json::array({home})}});
}

Reply script_menu(State& state, const httplib::Request& request) {
  ordered_json body = ordered_json::parse(request.body, nullptr, false);
  if (body.is_discarded() || !body.is_object() || !body.contains("document")) {
    return message_reply(400, "a menu script is {\"client\", \"document\"}");
  }
  std::string key = request.matches[1];
  if (auto kind = body.find("client"); kind != body.end()) {
    if (!kind->is_string() || !known_client_kind(kind->get<std::string>())) {
      return message_reply(400, "\"client\" is desktop, ios or android");
    }
    key += "/" + kind->get<std::string>();
  }
  state.menus.documents[key] = body["document"].dump();
  return empty_reply(204);
}

}  // namespace

void add_menu_routes(Routes& routes) {
  auto locked = [](Reply (*handler)(State&, const httplib::Request&)) {
    return [handler](Service& service, const httplib::Request& request) {
      return service.locked([&](State& state) { return handler(state, request); });
    };
  };
  routes.add(Method::Get, "/v1/tenants/([^/]+)/menu", locked(read_menu), kMenuApi);
  routes.add(Method::Put, "/_test/menus/([^/]+)", locked(script_menu), kMenuControl);
}

}  // namespace quro_test_service
