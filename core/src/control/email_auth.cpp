/*
 * Carries out the e-mail sign-in for Client: asking for a code, signing in by code or password,
 * refreshing a saved login, setting a password and logging out. Sign-in and restore share one
 * path: post, decode the tokens, check and copy them into a fresh session with apply_email_tokens,
 * pass it to remember, and install it with replace_session. Installing comes last, so a failure in
 * an earlier step returns before replace_session is reached.
 */
#include "control/email_auth.h"

#include <nlohmann/json.hpp>

#include "control/client.h"
#include "kit/json.h"

namespace quro_core::control {
namespace email_auth {

Result<Challenge> Challenge::from_json(const nlohmann::json& value) {
  Challenge answer;
  QURO_TRY(answer.challenge, kit::get_string(value, "challenge"));
  QURO_TRY(answer.expires_in, kit::get_uint64(value, "expiresIn"));
  QURO_TRY(answer.retry_after, kit::get_uint64(value, "retryAfter"));
  return answer;
}

Result<Tokens> Tokens::from_json(const nlohmann::json& value) {
  Tokens tokens;
  QURO_TRY(tokens.access_token, kit::get_string(value, "accessToken"));
  QURO_TRY(tokens.refresh_token, kit::get_string(value, "refreshToken"));
  QURO_TRY(tokens.expires_in, kit::get_uint64(value, "expiresIn"));
  return tokens;
}

}  // namespace email_auth

namespace {

// Starts a session without tokens; apply_email_tokens must fill it before it is remembered or
// installed.
auth::Session email_session(email_auth::Persistence persistence) {
  auth::Session session;
  session.issuer = std::string(auth::kEmailIssuer);
  session.persistent = persistence == email_auth::Persistence::Persistent;
  return session;
}

}  // namespace

Result<email_auth::Challenge> Client::request_email_code(std::string_view email) {
  return email_post<email_auth::Challenge>("v1/auth/email/code", {{"email", email}});
}

Result<void> Client::email_login(std::string_view email, std::string_view challenge,
                                 std::string_view code, std::optional<std::string_view> password) {
  return email_login_with(email, challenge, code, password, email_auth::Persistence::Persistent);
}

Result<void> Client::email_login_with(std::string_view email, std::string_view challenge,
                                      std::string_view code, std::optional<std::string_view> password,
                                      email_auth::Persistence persistence) {
  // A given password decides the route, and then challenge and code are not sent at all. An empty
  // but present password still takes the password route.
  Result<email_auth::Tokens> tokens =
      password ? email_post<email_auth::Tokens>("v1/auth/email/password",
                                                {{"email", email}, {"password", *password}})
               : email_post<email_auth::Tokens>(
                     "v1/auth/email/verify", {{"email", email}, {"challenge", challenge}, {"code", code}});
  if (!tokens) return fail(std::move(tokens).error());
  auth::Session session = email_session(persistence);
  QURO_TRY_VOID(apply_email_tokens(session, std::move(*tokens)));
  QURO_TRY_VOID(remember(session));
  QURO_TRY_VOID(clear_pending_keys());
  // The session is moved away here, so remember has to come before it.
  return replace_session(std::move(session));
}

Result<void> Client::set_email_password(std::string_view password) {
  QURO_TRY(std::string token, access());
  auto answer = send_email_post("v1/auth/email/password/set", {{"password", password}}, token);
  if (!answer) return fail("无法设置密码");
  // The decoded value is dropped; only whether decoding succeeds matters.
  QURO_TRY_VOID(decode<nlohmann::json>(*answer));
  return ok();
}

// Works on the token it is handed and itself changes neither the current session nor the saved
// login.
Result<void> Client::revoke_email(std::string_view refresh_token) {
  QURO_TRY_VOID(email_post<nlohmann::json>("v1/auth/email/logout", {{"refreshToken", refresh_token}}));
  return ok();
}

// False means there is no e-mail login to restore, either because another issuer saved it or
// because the service turned the token down; other trouble is an error.
Result<bool> Client::restore_email(auth::Saved saved) {
  if (saved.issuer != auth::kEmailIssuer) return false;
  auth::Session session = email_session(email_auth::Persistence::Persistent);
  session.refresh_token = saved.refresh;
  QURO_TRY(HttpAnswer answer,
           send_email_post("v1/auth/email/refresh", {{"refreshToken", saved.refresh}}, std::nullopt));
  // Tested before decode so that a rejected refresh token ends as "not signed in" rather than as a
  // failure. The saved login is removed so it is not tried again.
  if (answer.status == 401) {
    if (auto removed = store_.remove(base_text_); !removed) return fail("无法清除过期登录信息");
    return false;
  }
  QURO_TRY(email_auth::Tokens tokens, decode<email_auth::Tokens>(answer));
  QURO_TRY_VOID(apply_email_tokens(session, std::move(tokens)));
  // The answer brings a new refresh token, so the login is remembered again in place of the one
  // just used.
  QURO_TRY_VOID(remember(session));
  QURO_TRY_VOID(replace_session(std::move(session)));
  return true;
}

Result<void> Client::apply_email_tokens(auth::Session& session, email_auth::Tokens tokens) {
  // All checks come before the first assignment, so a refused answer leaves the session unchanged.
  // A lifetime of 900 passes, while 0 and 901 fail.
  if (tokens.access_token.size() != email_auth::kTokenBytes ||
      tokens.refresh_token.size() != email_auth::kTokenBytes || tokens.expires_in < 1 ||
      tokens.expires_in > email_auth::kMaxLifetime) {
    return fail("登录凭证格式无效");
  }
  session.access_token = std::move(tokens.access_token);
  session.refresh_token = std::move(tokens.refresh_token);
  // Counted from the moment the tokens are applied, as the answer gives a duration and not a point
  // in time.
  session.expires_at = clock().wall() + std::chrono::seconds(tokens.expires_in);
  return ok();
}

}  // namespace quro_core::control
