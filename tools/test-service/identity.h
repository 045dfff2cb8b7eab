// The identity provider area: the OpenID-style token endpoint that renews a
// session with a refresh token, and the access tokens the classroom API
// checks.
//
// POST "oidc/token" (form "application/x-www-form-urlencoded"):
//   grant_type=refresh_token&client_id=...&refresh_token=...
//   grant_type=authorization_code&client_id=...&code=...&redirect_uri=...
//     &code_verifier=...  (codes come from the authorization endpoint of the
//     OpenID area, are single use, and need the same client, redirect
//     address and a verifier that matches the S256 challenge)
// answers 200 {"access_token","token_type":"Bearer","expires_in",
// "refresh_token"} with "Cache-Control: no-store". Refresh tokens rotate:
// each is good for one renewal and the answer carries its successor. An
// unknown or already used refresh token, or one issued to another client,
// is refused with 400 {"error":"invalid_grant", ...}, the way OAuth 2.0
// token endpoints answer (RFC 6749, section 5.2).
//
// Tests that need no sign-in flow mint sessions through the test control
// area, which calls `mint_session`.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "kit/result.h"
#include "reply.h"
#include "secrets.h"

namespace quro_test_service {

class Routes;

struct AccessGrant {
  std::string subject;
  std::chrono::steady_clock::time_point expires_at;
};

struct RefreshGrant {
  std::string subject;
  std::string client_id;
  // The lifetime of each access token this grant's renewals hand out.
  std::chrono::seconds renewed_lifetime;
};

// A code handed out by the authorization endpoint, good for one exchange
// by the same client with the same redirect address and the PKCE verifier
// whose S256 challenge it was issued for.
struct AuthorizationCode {
  std::string client_id;
  std::string redirect_uri;
  std::string code_challenge;
  // The user the provider signed in (a test form's account or the demo
  // account picked); none mints a new user.
  std::optional<std::string> subject;
};

// One mailed code of the e-mail sign-in.
struct EmailChallenge {
  std::string email;
  std::string code;  // the code's digest (secrets.h)
};

// Tokens, codes and challenges are held by their digest (`token_digest`),
// never in the clear: a presented one is looked up by its digest.
struct IdentityState {
  std::unordered_map<std::string, AccessGrant> access_tokens;
  std::unordered_map<std::string, RefreshGrant> refresh_tokens;
  std::unordered_map<std::string, AuthorizationCode> codes;
  std::unordered_map<std::string, EmailChallenge> email_challenges;
  std::unordered_map<std::string, PasswordHash> email_passwords;  // address -> its salted hash
  // The account of each e-mail address: its subject, a UUID v4 made when
  // the address first signs in or is invited.
  std::map<std::string, std::string> email_accounts;
  std::optional<std::string> last_mailed_code;  // served by "/_test/email-code"
  std::uint64_t subjects = 0;
  // Demo mode: the fixed subject of each development role ("teacher",
  // "student"); empty otherwise.
  std::map<std::string, std::string> fixed_subjects;
};

enum class RefreshTokenIssue { Issue, None };

struct MintRequest {
  // Lifetime of the first access token; zero or less mints one that is
  // already expired.
  std::chrono::seconds lifetime{3600};
  // Lifetime of the access tokens that renewals hand out.
  std::chrono::seconds renewed_lifetime{3600};
  RefreshTokenIssue refresh = RefreshTokenIssue::Issue;
  std::string client_id;
};

struct MintedSession {
  std::string subject;
  std::string access_token;
  std::optional<std::string> refresh_token;
};

// A fresh access token (and refresh token) for `subject`, or for a new user
// "user-N" when none is named. Tests name the user when other records must
// know its id beforehand (a student's UUID).
MintedSession mint_session(IdentityState& identity, const MintRequest& request,
                           std::optional<std::string> subject = std::nullopt);

// The subject of the bearer token in an "Authorization" header value, or the
// 401 answer the API gives instead (missing, malformed, unknown, expired).
quro_core::Result<std::string, Reply> check_bearer(const IdentityState& identity,
                                               std::optional<std::string_view> authorization);

// "http://127.0.0.1:PORT/oidc/token" for the service's own address.
std::string token_endpoint(const std::string& base_url);

// Adds POST /oidc/token.
void add_identity_routes(Routes& routes);

}  // namespace quro_test_service
