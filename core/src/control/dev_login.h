// The development sign-in's session: a test identity's access token on a
// loopback development service, never saved. `Client::development_login`
// makes it. A service that answers only "accessToken" gives a session good
// for 7 hours and never refreshed (no refresh token). One that also answers
// "refreshToken" (and "expiresIn", seconds; absent or null means 300) gives
// a session that expires with its token and that `Client::access` renews
// through POST "dev/refresh" {"refreshToken"}, whose answer has the same
// three keys (the refresh token rotated; absent keeps the old one).
#pragma once

#include <chrono>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "control/auth.h"
#include "kit/clock.h"

namespace quro_core::control {
class Client;
}

namespace quro_core::control::auth {

inline constexpr std::chrono::seconds kDevelopmentLifetime{25'200};

// A development session: no issuer, client or token endpoint. (A quick
// class guest's session looks the same but never holds a refresh token.)
inline bool is_development(const Session& session) {
  return session.issuer.empty() && session.client_id.empty() && session.token_endpoint.empty();
}

// A development session holding `access_token`, expiring 7 h after `now`.
Session development_session(std::string access_token, kit::WallTime now);

// The development tokens of an answer of "dev/login" or "dev/refresh" as a
// token answer (other keys ignored): "accessToken" a text ("登录响应缺少凭证"
// otherwise), "refreshToken" a text or absent ("刷新凭证格式无效"),
// "expiresIn" an unsigned integer or absent ("登录凭证格式无效").
Result<Token> development_token(const nlohmann::json& answer);

// The development session of a "dev/login" answer whose "accessToken" was
// checked: without "refreshToken" (absent or null) that of
// `development_session`; with one, the token applied by `apply_token`.
Result<Session> development_session(const nlohmann::json& answer, kit::WallTime now);

// Renews a development session that holds a refresh token through POST
// "dev/refresh" of `client`'s service (`Client::refresh` calls it under the
// session lock); nothing is saved. No answer, 408, 429 or 5xx: "登录服务暂时无法
// 连接"; any other refusal (an unknown or used refresh token, a service
// without the endpoint): "登录已过期，请重新登录"; an unreadable answer or one
// over 64 KiB: "登录服务响应无效"; then the checks of `apply_token`. Nothing
// changes on failure.
Result<void> development_refresh(Client& client, Session& session);

}  // namespace quro_core::control::auth
