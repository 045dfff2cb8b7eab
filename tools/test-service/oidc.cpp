#include "oidc.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "kit/base64.h"
#include "kit/random.h"
#include "kit/url.h"
#include "server.h"

namespace quro_test_service {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

Reply discovery(Service& service, const httplib::Request&) {
  return json_reply(200, service.locked([](State& state) {
    return ordered_json{{"issuer", effective_issuer(state.auth_config, state.base_url)},
                        {"authorization_endpoint", state.base_url + "oidc/authorize"},
                        {"token_endpoint", token_endpoint(state.base_url)}};
  }));
}

bool loopback_callback(const std::string& redirect) {
  auto url = quro_core::kit::parse(redirect);
  return url && url->scheme == "http" && url->host == "127.0.0.1" && url->port &&
         url->path() == "/callback" && !url->query && !url->fragment;
}

// The demo provider's page: one link per demo account, each the same
// authorization request with the account added.
Reply account_picker(const httplib::Request& request) {
  std::string query;
  for (const auto& [name, value] : request.params) {
    if (name == "account") continue;
    query += query.empty() ? "" : "&amp;";
    query += quro_core::kit::form_encode({{name, value}});
  }
  std::string body = "<!doctype html><meta charset=\"utf-8\"><title>选择演示账号</title><h1>选择演示账号</h1><ul>";
  for (const auto& [role, label] : {std::pair{"teacher", "教师（王老师）"}, std::pair{"student", "学生（小明）"}}) {
    body += "<li><a href=\"/oidc/authorize?" + query + "&amp;account=" + role + "\">" + label + "</a></li>";
  }
  body += "</ul>";
  return Reply{.status = 200, .content_type = "text/html; charset=utf-8", .body = std::move(body), .headers = {}};
}

Reply authorize(Service& service, const httplib::Request& request) {
  const std::string redirect = request.get_param_value("redirect_uri");
  if (request.get_param_value("response_type") != "code" || !loopback_callback(redirect) ||
      request.get_param_value("code_challenge_method") != "S256" ||
      request.get_param_value("code_challenge").size() != 43 || !request.has_param("state")) {
    return message_reply(400, "授权请求无效");
  }
  return service.locked([&](State& state) {
    if (request.get_param_value("client_id") != state.auth_config.client_id) {
      return message_reply(400, "未知客户端");
    }
    // The provider's sign-in form: "login_user" names the test account the
    // form signed in ("owner" or "student"); in demo mode the browser first
    // picks one of the demo accounts; otherwise a new user signs in.
    std::optional<std::string> subject;
    if (request.has_param("login_user")) {
      const std::string user = request.get_param_value("login_user");
      if (user != "owner" && user != "student") return message_reply(400, "未知测试账号");
      subject = "oidc-" + user;
    } else if (!state.identity.fixed_subjects.empty()) {
      auto picked = state.identity.fixed_subjects.find(request.get_param_value("account"));
      if (picked == state.identity.fixed_subjects.end()) return account_picker(request);
      subject = picked->second;
    }
    const std::string code = quro_core::kit::base64url_encode(quro_core::kit::system_random().bytes(24));
    state.identity.codes[token_digest(code)] = AuthorizationCode{request.get_param_value("client_id"), redirect,
                                                   request.get_param_value("code_challenge"), subject};
    auto location = quro_core::kit::parse(redirect);
    quro_core::kit::append_query(*location, {{"code", code},
                                             {"state", request.get_param_value("state")},
                                             {"iss", effective_issuer(state.auth_config, state.base_url)}});
    Reply reply = empty_reply(302);
    reply.headers.emplace_back("Location", location->serialize());
    return reply;
  });
}

Reply set_auth_config(Service& service, const httplib::Request& request) {
  json body = json::parse(request.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) return message_reply(400, "test control bodies are JSON objects");
  AuthConfig changed = service.locked([](State& state) { return state.auth_config; });
  for (const auto& [key, value] : body.items()) {
    if (key == "developmentOnly" && value.is_boolean()) {
      changed.development_only = value.get<bool>();
    } else if (key == "issuer" && value.is_null()) {
      changed.issuer.reset();
    } else if (value.is_string() && (key == "method" || key == "issuer" || key == "clientId" || key == "audience")) {
      const std::string text = value.get<std::string>();
      if (key == "method") changed.method = text;
      if (key == "issuer") changed.issuer = text;
      if (key == "clientId") changed.client_id = text;
      if (key == "audience") changed.audience = text;
    } else {
      return message_reply(400, "member \"" + key + "\" is unknown or has the wrong type");
    }
  }
  service.locked([&](State& state) { state.auth_config = std::move(changed); });
  return empty_reply(204);
}

}  // namespace

void add_oidc_routes(Routes& routes) {
  routes.add(Method::Get, "/oidc/\\.well-known/openid-configuration", discovery);
  // Each authorization hands out a code.
  routes.add(Method::Get, "/oidc/authorize", authorize,
             RouteRules{.faults = FaultPolicy::Apply, .access = Access::Open, .changes = Kept::Identity});
  routes.add(Method::Put, "/_test/auth-config", set_auth_config, RouteRules{FaultPolicy::Exempt, Access::Open});
}

}  // namespace quro_test_service
