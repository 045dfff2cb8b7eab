#include "control/catalog.h"

#include "control/client.h"

namespace quro_core::control {

Result<Catalog> Client::catalog(const std::optional<std::string>& tenant) {
  QURO_TRY(Account account, request<Account>("GET", "v1/account"));
  Catalog catalog;
  if (account.memberships.empty()) {
    catalog.account = std::move(account);
    return catalog;
  }
  const Membership* chosen = &account.memberships.front();
  if (tenant) {
    for (const Membership& membership : account.memberships) {
      if (membership.tenant_id == *tenant) {
        chosen = &membership;
        break;
      }
    }
  }
  std::string tenant_id = chosen->tenant_id;
  QURO_TRY(const std::string courses_path, tenant_path(tenant_id, "courses"));
  QURO_TRY(const std::string lessons_path, tenant_path(tenant_id, "lessons"));
  QURO_TRY(catalog.courses, list<Course>(courses_path));
  QURO_TRY(catalog.lessons, list<Lesson>(lessons_path));
  catalog.account = std::move(account);
  catalog.tenant = std::move(tenant_id);
  return catalog;
}

}  // namespace quro_core::control
