// The pieces of the browser sign-in with OpenID Connect: the provider's
// discovery document, the random secrets (PKCE verifier and state), and the
// one-shot loopback callback that receives the provider's redirect.
//
// The flow itself is `Client::browser_login` / `Client::login_with`: it
// listens on 127.0.0.1 at a free port, opens the provider's authorization
// page (code flow, PKCE S256) with "http://127.0.0.1:PORT/callback" as the
// redirect, waits at most 180 s (polling every 50 ms, so a cancel or the time
// limit takes effect quickly), exchanges the code, confirms the new token on
// "v1/account" and only then installs the session. A malformed callback gets
// "Invalid login callback." and the wait goes on; only a well-formed redirect
// with the right state ends it.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "kit/result.h"
#include "kit/url.h"

namespace quro_core::control::auth {

// The provider's discovery document; other keys are ignored.
struct Discovery {
  std::string issuer;
  std::string authorization_endpoint;
  std::string token_endpoint;

  static Result<Discovery> from_json(const nlohmann::json& value);
};

// A flag the caller sets, from any thread, to abandon a sign-in.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// Shows the authorization address to the user: the system browser, or a
// check's own driver. Returns nothing or a finished message.
using Opener = std::function<Result<void>(const std::string& address)>;

// 32 bytes of the system's entropy, base64url without padding (43
// characters); "无法获取安全随机数" when the entropy source fails.
Result<std::string> random_secret();

// The PKCE S256 challenge of a verifier: base64url(SHA-256(verifier)).
std::string code_challenge(std::string_view verifier);

// What one callback request carried.
enum class CallbackKind { Code, ProviderError };
struct CallbackResult {
  CallbackKind kind = CallbackKind::Code;
  std::string code;  // for CallbackKind::code: 1 to 4095 bytes
};

// Reads one HTTP request (at most 8192 bytes, 2 s read time-out, blocking)
// from an accepted socket and checks it is "GET /callback?..." with exactly
// one "state" equal to `state`, an "iss" (when given) equal to `issuer`, and
// either an "error" or a "code". The failure texts are for the log only.
Result<CallbackResult> callback(int connection, const kit::Url& redirect, std::string_view state,
                                std::string_view issuer);

// Writes one plain-text HTTP answer (2 s write time-out); failures ignored.
void reply(int connection, int status, std::string_view text);

}  // namespace quro_core::control::auth
