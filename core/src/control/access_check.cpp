#include <nlohmann/json.hpp>

#include "control/client.h"
#include "kit/json.h"
#include "kit/uuid.h"

namespace quro_core::control {
namespace {

constexpr std::string_view kTenantsPrefix = "v1/tenants/";
constexpr std::size_t kTenantIdLength = 36;

// "v1/tenants/{hyphenated uuid}/{something}": the only paths whose refusal
// can mean that the user lost a class, as opposed to a missing sign-in.
bool inside_tenant(std::string_view path) {
  // No ".." anywhere, the query included: the check asks about one class and
  // nothing above it.
  if (!path.starts_with(kTenantsPrefix) || path.find("..") != std::string_view::npos) return false;
  path.remove_prefix(kTenantsPrefix.size());
  if (path.size() <= kTenantIdLength + 1 || path[kTenantIdLength] != '/') return false;
  return kit::Uuid::parse(path.substr(0, kTenantIdLength)).has_value();
}

bool forbidden_body(const HttpAnswer& answer) {
  if (answer.over_cap) return false;
  auto body = kit::parse_strict(answer.body);
  if (!body || !body->is_object()) return false;
  auto code = body->find("code");
  return code != body->end() && code->is_string() && code->get_ref<const std::string&>() == "FORBIDDEN";
}

}  // namespace

bool Client::room_access_revoked(std::string_view session_path) {
  if (!inside_tenant(session_path)) return false;
  // A failure anywhere (sign-in, network, answer) counts as access kept: a
  // class must not close because the service could not be asked.
  auto prepared = prepare("GET", session_path, nullptr, "");
  if (!prepared) return false;
  // Only a refusal's body says anything here; a success's is not read.
  prepared->http.caps = BodyCaps{.success = 0, .error = BodyCaps{}.error};
  auto answer = send_prepared(*prepared);
  return answer && answer->status == 403 && forbidden_body(*answer);
}

}  // namespace quro_core::control
