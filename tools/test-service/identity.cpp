/*
 * Issues, renews and checks the tokens of a session. The token route hands each form to renew,
 * which rotates a refresh token itself or passes an authorization code to redeem; redeem proves
 * the code and lets mint_session create the token pair. check_bearer later resolves an access
 * token to its subject from the same IdentityState. A token's clear text leaves only in the
 * returned answer or session, so a client that loses it cannot be given it again.
 */
#include "identity.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "kit/base64.h"
#include "kit/crypto.h"
#include "kit/hex.h"
#include "kit/random.h"
#include "server.h"

namespace quro_test_service {
namespace {

using SteadyClock = std::chrono::steady_clock;

// The 24 random bytes become 48 hex digits, so a token with the prefix "at-" is 51 characters
// long.
std::string new_token(std::string_view prefix) {
  return std::string(prefix) + quro_core::kit::hex_encode(quro_core::kit::system_random().bytes(24));
}

Reply refusal(int status, std::string_view error, std::string_view description) {
  Reply reply = json_reply(status, nlohmann::ordered_json{{"error", std::string(error)},
                                                         {"error_description", std::string(description)}});
  reply.headers.emplace_back("Cache-Control", "no-store");
  return reply;
}

// An empty error leaves the error attribute out of the challenge; check_bearer uses that when no
// credentials were sent at all.
Reply unauthorized(std::string_view message, std::string_view error) {
  Reply reply = message_reply(401, message);
  std::string challenge = "Bearer realm=\"quroclass\"";
  if (!error.empty()) challenge += ", error=\"" + std::string(error) + "\"";
  reply.headers.emplace_back("WWW-Authenticate", std::move(challenge));
  return reply;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // std::tolower is undefined for negative values, which a plain char can hold, hence the casts.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

Reply token_answer(const std::string& access_token, long lifetime, const std::string& refresh_token) {
  Reply reply = json_reply(200, nlohmann::ordered_json{{"access_token", access_token},
                                                      {"token_type", "Bearer"},
                                                      {"expires_in", lifetime},
                                                      {"refresh_token", refresh_token}});
  reply.headers.emplace_back("Cache-Control", "no-store");
  return reply;
}

// The authorization-code grant with PKCE (RFC 7636, method S256).
Reply redeem(IdentityState& identity, const httplib::Request& request, std::chrono::seconds lifetime) {
  // Runs before the code is looked up, so a form with a missing field does not use the code up.
  for (const char* name : {"client_id", "code", "redirect_uri", "code_verifier"}) {
    if (!request.has_param(name)) return refusal(400, "invalid_request", std::string("缺少 ") + name);
  }
  auto found = identity.codes.find(token_digest(request.get_param_value("code")));
  if (found == identity.codes.end()) return refusal(400, "invalid_grant", "授权码无效或已被使用");
  // Single use: a code is gone after its first presentation, good or bad.
  AuthorizationCode code = std::move(found->second);
  identity.codes.erase(found);
  if (code.client_id != request.get_param_value("client_id")) {
    return refusal(400, "invalid_grant", "授权码不属于该客户端");
  }
  if (code.redirect_uri != request.get_param_value("redirect_uri")) {
    return refusal(400, "invalid_grant", "回调地址不匹配");
  }
  const auto digest = quro_core::kit::sha256(request.get_param_value("code_verifier"));
  // The challenge is Base64url over the raw digest bytes; encoding the hex form of the digest
  // would never match.
  const std::string challenge =
      quro_core::kit::base64url_encode(std::span<const std::uint8_t>(digest.data(), digest.size()));
  if (challenge != code.code_challenge) return refusal(400, "invalid_grant", "PKCE 校验失败");
  MintRequest grant;
  grant.client_id = code.client_id;
  grant.lifetime = lifetime;
  grant.renewed_lifetime = lifetime;
  MintedSession minted = mint_session(identity, grant, code.subject);
  // The refresh token is present because the grant leaves MintRequest::refresh at its default,
  // Issue. A code without a subject has made mint_session create a new user.
  return token_answer(minted.access_token, static_cast<long>(lifetime.count()), *minted.refresh_token);
}

Reply renew(IdentityState& identity, const httplib::Request& request, std::chrono::seconds code_lifetime) {
  // Only the start has to match, so a value with "; charset=utf-8" after the type passes.
  if (request.get_header_value("Content-Type").find("application/x-www-form-urlencoded") != 0) {
    return refusal(400, "invalid_request", "请求必须是表单格式");
  }
  const std::string grant_type = request.get_param_value("grant_type");
  if (grant_type == "authorization_code") return redeem(identity, request, code_lifetime);
  if (grant_type != "refresh_token") {
    return refusal(400, "unsupported_grant_type", "不支持的授权类型");
  }
  if (!request.has_param("client_id") || !request.has_param("refresh_token")) {
    return refusal(400, "invalid_request", "缺少 client_id 或 refresh_token");
  }
  const std::string client_id = request.get_param_value("client_id");
  auto found = identity.refresh_tokens.find(token_digest(request.get_param_value("refresh_token")));
  if (found == identity.refresh_tokens.end()) {
    return refusal(400, "invalid_grant", "刷新令牌无效、已过期或已被使用");
  }
  // Checked before the erase: unlike a code, a refresh token presented by the wrong client stays
  // usable by its own.
  if (found->second.client_id != client_id) {
    return refusal(400, "invalid_grant", "刷新令牌不属于该客户端");
  }
  // Rotation: the used refresh token is gone, its successor takes over.
  RefreshGrant grant = std::move(found->second);
  identity.refresh_tokens.erase(found);
  const std::string access_token = new_token("at-");
  const std::string refresh_token = new_token("rt-");
  // The grant is read here and for the lifetime below before it moves into its successor's entry.
  // A grant with a renewed lifetime of 60 gives a token of 60 seconds and hands the same 60 on to
  // the next renewal. Access tokens issued earlier are not withdrawn; they run until their own
  // expiry.
  identity.access_tokens[token_digest(access_token)] = AccessGrant{grant.subject, SteadyClock::now() + grant.renewed_lifetime};
  const auto lifetime = grant.renewed_lifetime.count();
  identity.refresh_tokens.emplace(token_digest(refresh_token), std::move(grant));

  Reply reply = json_reply(200, nlohmann::ordered_json{{"access_token", access_token},
                                                      {"token_type", "Bearer"},
                                                      {"expires_in", lifetime},
                                                      {"refresh_token", refresh_token}});
  reply.headers.emplace_back("Cache-Control", "no-store");
  return reply;
}

}  // namespace

MintedSession mint_session(IdentityState& identity, const MintRequest& request, std::optional<std::string> subject) {
  MintedSession minted;
  // The counter goes up before it is used, so the first unnamed user of a fresh state is "user-1".
  // A named subject leaves it alone.
  minted.subject = subject ? std::move(*subject) : "user-" + std::to_string(++identity.subjects);
  minted.access_token = new_token("at-");
  identity.access_tokens[token_digest(minted.access_token)] =
      AccessGrant{minted.subject, SteadyClock::now() + request.lifetime};
  if (request.refresh == RefreshTokenIssue::Issue) {
    minted.refresh_token = new_token("rt-");
    identity.refresh_tokens[token_digest(*minted.refresh_token)] =
        RefreshGrant{minted.subject, request.client_id, request.renewed_lifetime};
  }
  return minted;
}

quro_core::Result<std::string, Reply> check_bearer(const IdentityState& identity,
                                               std::optional<std::string_view> authorization) {
  if (!authorization) return std::unexpected(unauthorized("缺少访问令牌，请先登录", ""));
  const std::size_t space = authorization->find(' ');
  // The scheme matches in any letter case. For "Bearer " the space is at 6 and the size is 7, so
  // the empty token is refused here as malformed. With two spaces the second counts as part of the
  // token, which then fails the lookup.
  if (space == std::string_view::npos || !equal_ignoring_case(authorization->substr(0, space), "Bearer") ||
      space + 1 == authorization->size()) {
    return std::unexpected(unauthorized("访问令牌格式无效", "invalid_request"));
  }
  auto found = identity.access_tokens.find(token_digest(authorization->substr(space + 1)));
  if (found == identity.access_tokens.end()) {
    return std::unexpected(unauthorized("访问令牌无效", "invalid_token"));
  }
  // A token is expired at the very instant it names, which is why one minted with a lifetime of
  // zero is refused from the start.
  if (found->second.expires_at <= SteadyClock::now()) {
    return std::unexpected(unauthorized("访问令牌已过期", "invalid_token"));
  }
  return found->second.subject;
}

// The base address must end with a slash, since none is added here.
std::string token_endpoint(const std::string& base_url) { return base_url + "oidc/token"; }

void add_identity_routes(Routes& routes) {
  routes.add(Method::Post, "/oidc/token", [](Service& service, const httplib::Request& request) {
    // The whole grant runs inside one locked call, so finding a code or refresh token and erasing
    // it are one step: of two requests presenting the same one, the second finds it gone.
    // token_lifetime affects code exchanges only; renewals use the lifetime stored in their grant.
    return service.locked([&](State& state) { return renew(state.identity, request, state.token_lifetime); });
  });
}

}  // namespace quro_test_service
