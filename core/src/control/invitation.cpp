/*
 * Turns one JSON object into a PendingInvitation through Fields, stopping at the first member
 * whose read fails, so a caller gets either a whole record or that failure, never a half-filled
 * one.
 */
#include "control/invitation.h"

#include "control/fields.h"

namespace quro_core::control {

Result<PendingInvitation> PendingInvitation::from_json(const nlohmann::json& value) {
  static constexpr std::string_view kKeys[] = {"id", "tenantId", "title", "inviterName", "role", "expiresAt"};
  QURO_TRY(const Fields fields, Fields::of(value, kKeys));
  PendingInvitation invitation;
  QURO_TRY(invitation.id, fields.text("id"));
  QURO_TRY(invitation.tenant_id, fields.text("tenantId"));
  QURO_TRY(invitation.title, fields.text("title"));
  QURO_TRY(invitation.inviter_name, fields.text("inviterName"));
  QURO_TRY(invitation.role, fields.text("role"));
  QURO_TRY(invitation.expires_at, fields.text("expiresAt"));
  return invitation;
}

}  // namespace quro_core::control
