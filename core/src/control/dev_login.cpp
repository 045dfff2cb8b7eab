/*
 * Signs a test identity in over HTTP, builds a session from the tokens in the answer, and renews
 * that session later. Sign-in runs from Client::development_login through development_session to
 * replace_session. Renewal runs through development_refresh, which sends the stored refresh token
 * and applies the new tokens to the same session object.
 */
#include "control/dev_login.h"

#include <nlohmann/json.hpp>

#include "control/client.h"
#include "kit/json.h"

namespace quro_core::control {
namespace auth {

// Sets no issuer, client id or token endpoint, since is_development recognises the session by
// their being empty.
Session development_session(std::string access_token, kit::WallTime now) {
  Session session;
  session.access_token = std::move(access_token);
  session.expires_at = now + kDevelopmentLifetime;
  session.persistent = false;
  return session;
}

Result<Token> development_token(const nlohmann::json& answer) {
  if (!answer.is_object()) return fail("登录响应缺少凭证");
  auto access = kit::get_string(answer, "accessToken");
  if (!access) return fail("登录响应缺少凭证");
  // Two levels of result: the outer one fails on a value of the wrong type, while the inner one is
  // empty for an absent key and is passed on as such.
  auto refresh = kit::get_optional_string(answer, "refreshToken");
  if (!refresh) return fail("刷新凭证格式无效");
  auto lifetime = kit::get_optional_uint64(answer, "expiresIn");
  if (!lifetime) return fail("登录凭证格式无效");
  Token token;
  token.access_token = std::move(*access);
  token.token_type = "Bearer";
  token.expires_in = *lifetime;
  token.refresh_token = std::move(*refresh);
  return token;
}

Result<Session> development_session(const nlohmann::json& answer, kit::WallTime now) {
  auto refresh = answer.find("refreshToken");
  if (refresh == answer.end() || refresh->is_null()) {
    // at and get throw if accessToken is missing or not a string, so the caller must have checked
    // it, as development_login does.
    return development_session(answer.at("accessToken").get<std::string>(), now);
  }
  QURO_TRY(Token token, development_token(answer));
  // Only a frame: the empty token and the seven-hour expiry are there for apply_token to replace
  // with the answer's own.
  Session session = development_session(std::string(), now);
  QURO_TRY_VOID(apply_token(session, token, now));
  return session;
}

Result<void> development_refresh(Client& client, Session& session) {
  constexpr std::string_view kExpired = "登录已过期，请重新登录";
  constexpr std::string_view kUnreachable = "登录服务暂时无法连接";
  constexpr std::string_view kBadAnswer = "登录服务响应无效";
  if (!session.refresh_token) return fail(std::string(kExpired));
  auto url = kit::parse("dev/refresh", client.base());
  if (!url) return fail(std::string(kUnreachable));
  HttpRequest request;
  request.method = "POST";
  request.url = url->serialize();
  request.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
  // By default dump throws on invalid UTF-8; the replace handler substitutes U+FFFD instead. The
  // three arguments before it are the defaults, spelled out to reach the fourth.
  request.body = nlohmann::ordered_json{{"refreshToken", *session.refresh_token}}.dump(
      -1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  // A refused renewal's body is never read.
  request.caps = BodyCaps{65536, 0};
  auto answer = client.agent().send(request);
  if (!answer) return fail(std::string(kUnreachable));
  const long status = answer->status;
  // These failures may pass, so the message does not send the user to sign in again: a 503 ends
  // here, while a 401 or 404 falls through to the expired message.
  if (status == 408 || status == 429 || status >= 500) return fail(std::string(kUnreachable));
  // Refused (unknown, used or revoked refresh token; a service without the
  // endpoint): only signing in again helps.
  if (status < 200 || status > 299) return fail(std::string(kExpired));
  if (answer->over_cap) return fail(std::string(kBadAnswer));
  auto value = kit::parse_strict(answer->body);
  if (!value) return fail(std::string(kBadAnswer));
  auto token = development_token(*value);
  if (!token) return fail(std::string(kBadAnswer));
  // The clock is read after the answer has come, so the token's lifetime is not counted from the
  // sending of the request.
  return apply_token(session, *token, client.clock().wall());
}

}  // namespace auth

Result<void> Client::development_login(std::string_view role) {
  constexpr std::string_view kRefused = "此服务不允许本机测试身份";
  // Tested before any request is made, so a service on another host is not asked for a test
  // identity.
  if (!is_loopback(base_)) return fail(std::string(kRefused));
  QURO_TRY(Configuration config, configuration());
  // A loopback address is not enough: the configuration must also say development only. An unknown
  // role gets the same message and is not sent.
  if (!config.development_only || (role != "teacher" && role != "student")) {
    return fail(std::string(kRefused));
  }
  auto url = kit::parse("dev/login", base_);
  if (!url) return fail("登录服务不可用");
  HttpRequest request;
  request.method = "POST";
  request.url = url->serialize();
  request.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
  request.body = nlohmann::ordered_json{{"role", std::string(role)}}.dump();
  auto answer = agent().send(request);
  if (!answer) return fail("登录服务不可用");
  QURO_TRY(nlohmann::json value, decode<nlohmann::json>(*answer));
  // end() also stands for an answer that is no object, so the next test covers both cases along
  // with an empty token.
  auto token = value.is_object() ? value.find("accessToken") : value.end();
  if (token == value.end() || !token->is_string() || token->get_ref<const std::string&>().empty()) {
    return fail("登录响应缺少凭证");
  }
  // The new session is complete before the client's state is touched, so an unusable answer leaves
  // the current session and the pending keys alone. The keys are cleared before the session is
  // replaced; if clearing fails, the replacement does not happen.
  QURO_TRY(auth::Session session, auth::development_session(value, clock().wall()));
  QURO_TRY_VOID(clear_pending_keys());
  return replace_session(std::move(session));
}

}  // namespace quro_core::control
