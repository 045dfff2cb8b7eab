/*
 * Builds the answer to GET /v1/auth/config from the AuthConfig in State, reading it inside
 * service.locked and wrapping the finished copy in a reply afterwards.
 */
#include "auth_config.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "server.h"

namespace quro_test_service {

std::string effective_issuer(const AuthConfig& config, const std::string& base_url) {
  // "oidc" is appended directly, so base_url must end in a slash. An issuer set to empty text
  // still counts as set.
  return config.issuer.value_or(base_url + "oidc");
}

void add_auth_config_routes(Routes& routes) {
  routes.add(Method::Get, "/v1/auth/config", [](Service& service, const httplib::Request&) {
    nlohmann::ordered_json body = service.locked([](State& state) {
      const AuthConfig& config = state.auth_config;
      return nlohmann::ordered_json{
          {"method", config.method},
          {"issuer", effective_issuer(config, state.base_url)},
          {"clientId", config.client_id},
          {"audience", config.audience},
          {"developmentOnly", config.development_only},
      };
    });
    return json_reply(200, body);
  });
}

}  // namespace quro_test_service
