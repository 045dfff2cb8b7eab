// Signing in again at start-up from the saved login, without asking anything.
#include <nlohmann/json.hpp>

#include "control/client.h"
#include "kit/json.h"
#include "kit/log.h"

namespace quro_core::control {

// True means a session was installed here; false leaves the user at the login without an error; a
// failure carries a message.
Result<bool> Client::restore() {
  auto loaded = store_.load(base_text_);
  if (!loaded) {
    kit::log::warn("Saved login unavailable (" + loaded.error().kind + "); showing login");
    return false;
  }
  if (!*loaded) return false;
  const std::string& bytes = **loaded;
  // The size is checked before parsing, so an oversized file costs no parse.
  if (bytes.size() > credentials::kMaxLoginFileBytes) return fail("保存的登录数据无效，请重新登录");
  auto value = kit::parse_strict(bytes);
  if (!value) return fail("保存的登录数据无效，请重新登录");
  auto saved = auth::Saved::from_json(*value);
  if (!saved) return fail("保存的登录数据无效，请重新登录");

  QURO_TRY(Configuration config, configuration());
  if (config.is_email()) return restore_email(std::move(*saved));
  // A refresh token belongs to the issuer and client that obtained it, so a login saved under
  // another configuration is not sent to this one.
  if (config.development_only || saved->issuer != config.issuer ||
      saved->client != config.client_id) {
    return false;
  }
  QURO_TRY(auth::Discovery document, discover(config));
  auth::Session session;
  session.issuer = config.issuer;
  session.client_id = config.client_id;
  session.token_endpoint = document.token_endpoint;
  session.refresh_token = saved->refresh;
  session.persistent = true;
  // Renewed while nobody else can see it; the refresh rewrites the file.
  QURO_TRY_VOID(refresh(session));
  // Installed only after the refresh succeeded; a failed refresh returns above and leaves the
  // client's current session as it was.
  QURO_TRY_VOID(replace_session(std::move(session)));
  return true;
}

}  // namespace quro_core::control
