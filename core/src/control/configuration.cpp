/*
 * Reads the sign-in settings out of a JSON answer and fetches that answer for Client through
 * public_get. The first member that cannot be read ends from_json with its error, so a caller gets
 * a whole Configuration or none.
 */
#include "control/configuration.h"

#include <nlohmann/json.hpp>

#include "control/client.h"
#include "kit/json.h"

namespace quro_core::control {

Result<Configuration> Configuration::from_json(const nlohmann::json& value) {
  Configuration configuration;
  QURO_TRY(std::optional<std::string> method, kit::get_optional_string(value, "method"));
  // Null is refused for every key, "method" included.
  if (value.is_object() && value.contains("method") && value.at("method").is_null()) {
    return fail("member \"method\" must be a string");
  }
  // A missing "method" turns into the empty text, for which is_email() is false, so it counts as
  // browser sign-in.
  configuration.method = method.value_or("");
  QURO_TRY(configuration.issuer, kit::get_string(value, "issuer"));
  QURO_TRY(configuration.client_id, kit::get_string(value, "clientId"));
  QURO_TRY(configuration.audience, kit::get_string(value, "audience"));
  QURO_TRY(configuration.development_only, kit::get_bool(value, "developmentOnly"));
  return configuration;
}

Result<Configuration> Client::configuration() { return public_get<Configuration>("v1/auth/config"); }

}  // namespace quro_core::control
