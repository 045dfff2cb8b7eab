#include "control/account.h"

#include "control/fields.h"

namespace quro_core::control {

Result<User> User::from_json(const nlohmann::json& value) {
  static constexpr std::string_view kKeys[] = {"id", "displayName"};
  QURO_TRY(const Fields fields, Fields::of(value, kKeys));
  User user;
  QURO_TRY(user.id, fields.text("id"));
  QURO_TRY(user.display_name, fields.text("displayName"));
  return user;
}

Result<Membership> Membership::from_json(const nlohmann::json& value) {
  static constexpr std::string_view kKeys[] = {"tenantId", "role"};
  QURO_TRY(const Fields fields, Fields::of(value, kKeys));
  Membership membership;
  QURO_TRY(membership.tenant_id, fields.text("tenantId"));
  QURO_TRY(membership.role, fields.text("role"));
  return membership;
}

Result<Account> Account::from_json(const nlohmann::json& value) {
  static constexpr std::string_view kKeys[] = {"user", "memberships", "invitations"};
  QURO_TRY(const Fields fields, Fields::of(value, kKeys));
  Account account;
  QURO_TRY(account.user, fields.record<User>("user"));
  QURO_TRY(account.memberships, fields.records<Membership>("memberships"));
  QURO_TRY(account.invitations, fields.records<PendingInvitation>("invitations"));
  return account;
}

}  // namespace quro_core::control
