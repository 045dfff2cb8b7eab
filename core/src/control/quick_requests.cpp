// The quick-class and free-board requests of `Client` (see control/quick.h).
#include <nlohmann/json.hpp>

#include "control/quick.h"
#include "kit/rfc3339.h"

namespace quro_core::control {
namespace {

using nlohmann::ordered_json;

std::string quick_path(std::string_view code, std::string_view rest = "") {
  // The code is appended without escaping, so callers must have passed it through `is_code` first.
  // "ABCDEFGHJK" with "/join" gives "v1/quick-classes/ABCDEFGHJK/join".
  std::string path = "v1/quick-classes/";
  path.append(code).append(rest);
  return path;
}

// The guest's session: the answer's token until "expiresAt" in whole
// seconds, with nothing to refresh it and never saved.
Result<auth::Session> guest_session(const quick::GuestEntry& answer) {
  auto expires = kit::parse_rfc3339(answer.expires_at);
  // A time before 1970 is refused here, before any session is built; 1970-01-01T00:00:00Z itself
  // passes.
  if (!expires || expires->instant.time_since_epoch().count() < 0) return fail(std::string(kBadAnswerFormat));
  auth::Session session;
  session.access_token = answer.access_token;
  // Rounding down keeps the session from outlasting the answer's time: an expiry at 12:00:00.9 is
  // kept as 12:00:00.
  session.expires_at = kit::WallTime(std::chrono::floor<std::chrono::seconds>(expires->instant).time_since_epoch());
  session.persistent = false;
  return session;
}

}  // namespace

Result<quick::QuickClass> Client::quick_class(std::string_view tenant) {
  QURO_TRY(const std::string path, tenant_path(tenant, "quick-class"));
  return request<quick::QuickClass>("POST", path, ordered_json::object());
}

Result<quick::Entry> Client::quick_join(std::string_view code) {
  if (!quick::is_code(code)) return fail("请求路径无效");
  return request<quick::Entry>("POST", quick_path(code, "/join"), ordered_json::object());
}

Result<quick::About> Client::quick_about(std::string_view code) {
  if (!quick::is_code(code)) return fail("地址无效");
  return public_get<quick::About>(quick_path(code));
}

Result<quick::Guest> Client::quick_guest(std::string_view code, std::string_view name, std::string_view device) {
  if (!quick::is_code(code)) return fail("课堂链接无效");
  auto url = kit::parse(quick_path(code, "/guest"), base());
  if (!url) return fail("课堂链接无效");
  const ordered_json body{{"name", std::string(name)}, {"deviceId", std::string(device)}};
  HttpRequest request;
  request.method = "POST";
  request.url = url->serialize();
  request.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
  // With `replace`, a typed name holding invalid UTF-8 is sent with U+FFFD in place of the bad
  // bytes; the default handler would throw here.
  request.body = body.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
  // An answer of whatever HTTP status counts as an answer and goes on to `decode`; this failure
  // text is for a request that brought none.
  auto answer = agent().send(request);
  if (!answer) return fail("无法连接课堂服务，请检查网络");
  QURO_TRY(quick::GuestEntry entry, decode<quick::GuestEntry>(*answer));
  QURO_TRY(auth::Session session, guest_session(entry));
  // The entry is moved out last, after `guest_session` has read the token and expiry beside it.
  return quick::Guest{with_own_session(std::move(session)), std::move(entry.entry)};
}

Result<Lesson> Client::free_board(std::string_view tenant) {
  QURO_TRY(const std::string path, tenant_path(tenant, "free-board"));
  return request<Lesson>("POST", path, ordered_json::object());
}

}  // namespace quro_core::control
