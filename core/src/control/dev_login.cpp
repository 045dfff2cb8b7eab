#include "control/dev_login.h"

#include <nlohmann/json.hpp>

#include "control/client.h"

namespace quro_core::control {
namespace auth {

Session development_session(std::string access_token, kit::WallTime now) {
  Session session;
  session.access_token = std::move(access_token);
  session.expires_at = now + kDevelopmentLifetime;
  session.persistent = false;
  return session;
}

}  // namespace auth

Result<void> Client::development_login(std::string_view role) {
  constexpr std::string_view kRefused = "此服务不允许本机测试身份";
  if (!is_loopback(base_)) return fail(std::string(kRefused));
  QURO_TRY(Configuration config, configuration());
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
  auto token = value.is_object() ? value.find("accessToken") : value.end();
  if (token == value.end() || !token->is_string() || token->get_ref<const std::string&>().empty()) {
    return fail("登录响应缺少凭证");
  }
  QURO_TRY_VOID(clear_pending_keys());
  return replace_session(auth::development_session(token->get<std::string>(), clock().wall()));
}

}  // namespace quro_core::control
