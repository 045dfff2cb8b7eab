// Talking to the local test service's control area ("/_test/...") from a
// test: minting signed-in sessions, switching faults, scripting paged lists
// and reading back the requests the service saw. See
// tools/test-service/test_control.h for what each call does on the service.
//
// Calls go through their own HTTP agent, not a client's, so they never take
// or change a client's pooled connections. A control call that fails throws
// std::runtime_error (test code only: gtest reports it as the failure).
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "control/auth.h"
#include "control/client.h"
#include "control/http.h"
#include "kit/clock.h"
#include "testkit/control_call.h"

namespace quro_test {

struct MintOptions {
  std::chrono::seconds lifetime{3600};          // 0 or less: already expired
  std::chrono::seconds renewed_lifetime{3600};  // of tokens from renewals
  bool refresh_token = true;
  std::optional<std::string> client_id;         // the service's own when none
  std::optional<std::string> subject;           // a new "user-N" when none
};

struct MintedSession {
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::string token_endpoint;
  std::string issuer;
  std::string client_id;
  std::string subject;
};

// A fault of the service, built up in one expression:
//   Fault("/v1/records").method("POST").times(1).status(503)
// Everything but the path prefix is optional (see the service's Fault).
class Fault {
 public:
  explicit Fault(std::string path_prefix);

  // Only paths that also end with this.
  Fault& suffix(std::string path_suffix);
  Fault& method(std::string method);
  Fault& times(int count);
  Fault& delay(std::chrono::milliseconds delay);
  // Holds each request it takes until the faults are cleared or reset.
  Fault& held();
  Fault& status(int status);
  // The body {"message": text}.
  Fault& message(std::string text);
  // Exactly this body.
  Fault& body(std::string bytes);
  // A large body made by the service: `start`, `fill` `count` times, `end`.
  Fault& padded_body(std::string start, std::string fill, std::size_t count, std::string end);
  Fault& content_type(std::string type);
  Fault& header(std::string name, std::string value);

  const nlohmann::json& description() const { return description_; }

 private:
  nlohmann::json description_;
};

struct LoggedRequest {
  std::string method;
  std::string target;
  std::optional<std::string> authorization;
  std::optional<std::string> idempotency_key;
  std::optional<std::string> content_type;
  std::optional<std::string> content_length;
  std::string body;
  std::size_t body_bytes = 0;
  int remote_port = 0;  // one per connection the client opened
};

class ServiceControl {
 public:
  // `base_url` is the service's address ("http://127.0.0.1:PORT/").
  explicit ServiceControl(std::string base_url);

  const std::string& base_url() const { return base_url_; }

  // Forgets faults, the log, lists, records, stored answers and tokens.
  void reset();
  MintedSession mint_session(const MintOptions& options = {});
  void add_fault(const Fault& fault);
  void clear_faults();
  // The logged requests whose target starts with `prefix`, oldest first.
  std::vector<LoggedRequest> requests(std::string_view prefix = "");
  void clear_requests();
  void script_list(std::string_view name, const nlohmann::json& script);
  // Changes the sign-in configuration's members named in `changes`.
  void set_auth_config(const nlohmann::json& changes);

 private:
  nlohmann::json call(std::string_view method, std::string_view path, const nlohmann::json* body);

  std::string base_url_;
  ControlCall control_;
};

// How a session built from a minted one may be saved.
enum class Persistence { Persistent, InMemory };

// The session a browser sign-in would build from a minted session, with
// its expiry set by the test (on the client's clock).
quro_core::control::auth::Session session_from(const MintedSession& minted, quro_core::kit::WallTime expires_at,
                                               Persistence persistence = Persistence::InMemory);

}  // namespace quro_test
