// The sign-in configuration area: GET "v1/auth/config", the plain,
// unauthorised request a client makes before anybody is signed in to learn
// how one signs in to this service.
//
// Answer (200, JSON object, members in this order):
//   {"method": text, "issuer": text, "clientId": text, "audience": text,
//    "developmentOnly": boolean}
// By default the service presents itself as a development service on
// loopback whose identity provider lives under its own address ("oidc").
#pragma once

#include <optional>
#include <string>

namespace quro_test_service {

class Routes;

// What GET v1/auth/config answers. Set from command-line flags at start.
struct AuthConfig {
  // "email" selects e-mail sign-in; anything else, browser sign-in.
  std::string method = "oidc";
  // Absent: the service's own address followed by "oidc", where the identity
  // provider area serves its discovery document.
  std::optional<std::string> issuer;
  std::string client_id = "quroclass-desktop";
  std::string audience = "quroclass-api";
  bool development_only = true;
};

// The issuer as answered: the configured one, or the default under base_url
// ("http://127.0.0.1:PORT/").
std::string effective_issuer(const AuthConfig& config, const std::string& base_url);

// Adds GET v1/auth/config.
void add_auth_config_routes(Routes& routes);

}  // namespace quro_test_service
