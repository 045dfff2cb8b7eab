// The signed-in session of a service client, the token answers that renew it
// and the saved-login record.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "kit/clock.h"
#include "kit/result.h"

namespace quro_core::control::auth {

// The issuer text that marks an e-mail session or saved login.
inline constexpr std::string_view kEmailIssuer = "urn:quendix:email";

struct Session {
  std::string access_token;   // empty until the first token is applied
  std::string issuer;         // OpenID issuer, kEmailIssuer, or empty (development)
  std::string client_id;      // OpenID client id; empty for e-mail and development
  std::string token_endpoint; // absolute address; empty for e-mail and development
  std::optional<std::string> refresh_token;
  kit::WallTime expires_at{};
  bool persistent = false;    // may be written to the saved-login file

  bool is_email() const { return issuer == kEmailIssuer; }
};

// The answer of a token endpoint; unknown keys are ignored.
struct Token {
  std::string access_token;
  std::string token_type;
  std::optional<std::uint64_t> expires_in;  // seconds; none means 300
  std::optional<std::string> refresh_token; // none keeps the old one

  static Result<Token> from_json(const nlohmann::json& value);
};

// Checks `token` and writes it into `session` (all checks come before any
// change): "登录凭证格式无效" for a wrong type, an access token that is empty
// or over 16384 bytes, or a lifetime outside 1..86400 s; "刷新凭证格式无效"
// for a present refresh token that is empty or over 16384 bytes.
Result<void> apply_token(Session& session, const Token& token, kit::WallTime now);

// The content of the saved-login file: {"issuer","client","refresh"} in that
// order, compact.
struct Saved {
  std::string issuer;
  std::string client;
  std::string refresh;

  static Result<Saved> from_json(const nlohmann::json& value);
  // Fails with "无法保存登录" for text that is not UTF-8.
  Result<std::string> to_json() const;
};

}  // namespace quro_core::control::auth
