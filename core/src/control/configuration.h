// How one signs in to a classroom service: the answer of the plain,
// unauthorised GET "v1/auth/config", fetched anew by every caller (nothing is
// cached, so a change on the service shows at the next sign-in or restore).
//
// The record is read strictly: the five keys below, each of its exact JSON
// type ("developmentOnly" a boolean, the others strings, null refused for
// all); "method" alone may be missing. Other keys are ignored; a key given
// twice or trailing text makes the answer unreadable.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

#include "kit/result.h"

namespace quro_core::control {

// The method text that selects e-mail sign-in (byte for byte).
inline constexpr const char* kEmailMethod = "email";

struct Configuration {
  std::string method;     // "email", or anything else for browser sign-in
  std::string issuer;     // OpenID Connect provider of the browser sign-in
  std::string client_id;  // this desktop client's OAuth client id
  std::string audience;   // the service API's audience; never equal to client_id
  bool development_only = false;

  bool is_email() const { return method == kEmailMethod; }

  static Result<Configuration> from_json(const nlohmann::json& value);
};

}  // namespace quro_core::control
