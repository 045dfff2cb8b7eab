#include "control/auth.h"

#include <nlohmann/json.hpp>

#include "kit/json.h"

namespace quro_core::control::auth {
namespace {

constexpr std::size_t kMaxTokenBytes = 16384;
constexpr std::uint64_t kDefaultLifetime = 300;
constexpr std::uint64_t kMaxLifetime = 86400;

bool is_bearer(std::string_view type) {
  constexpr std::string_view kBearer = "bearer";
  if (type.size() != kBearer.size()) return false;
  for (std::size_t i = 0; i < type.size(); ++i) {
    char c = type[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kBearer[i]) return false;
  }
  return true;
}

}  // namespace

Result<Token> Token::from_json(const nlohmann::json& value) {
  Token token;
  QURO_TRY(token.access_token, kit::get_string(value, "access_token"));
  QURO_TRY(token.token_type, kit::get_string(value, "token_type"));
  QURO_TRY(token.expires_in, kit::get_optional_uint64(value, "expires_in"));
  QURO_TRY(token.refresh_token, kit::get_optional_string(value, "refresh_token"));
  return token;
}

Result<void> apply_token(Session& session, const Token& token, kit::WallTime now) {
  const std::uint64_t lifetime = token.expires_in.value_or(kDefaultLifetime);
  if (!is_bearer(token.token_type) || token.access_token.empty() ||
      token.access_token.size() > kMaxTokenBytes || lifetime < 1 || lifetime > kMaxLifetime) {
    return fail("登录凭证格式无效");
  }
  if (token.refresh_token &&
      (token.refresh_token->empty() || token.refresh_token->size() > kMaxTokenBytes)) {
    return fail("刷新凭证格式无效");
  }
  session.access_token = token.access_token;
  session.expires_at = now + std::chrono::seconds(lifetime);
  if (token.refresh_token) session.refresh_token = token.refresh_token;
  return ok();
}

Result<Saved> Saved::from_json(const nlohmann::json& value) {
  Saved saved;
  QURO_TRY(saved.issuer, kit::get_string(value, "issuer"));
  QURO_TRY(saved.client, kit::get_string(value, "client"));
  QURO_TRY(saved.refresh, kit::get_string(value, "refresh"));
  return saved;
}

Result<std::string> Saved::to_json() const {
  nlohmann::ordered_json value;
  value["issuer"] = issuer;
  value["client"] = client;
  value["refresh"] = refresh;
  try {
    return value.dump();
  } catch (const nlohmann::json::exception&) {
    return fail("无法保存登录");
  }
}

}  // namespace quro_core::control::auth
