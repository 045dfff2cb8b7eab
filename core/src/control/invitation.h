// An invitation into a tenant that waits for the signed-in user's answer,
// as the account record lists it under "invitations".
//
// Read by the shared record rules (control/fields.h): six required texts,
// kept exactly as they came. Neither "tenantId" nor "expiresAt" is checked
// here: an invitation with a tenant that is no UUID is read, and only
// answering it fails when its tenant path is made ("机构编号无效"); an
// invitation whose moment has passed stays for as long as the service sends
// it.
//
// Answering is a POST through `Client::request` to the tenant path of
// "tenantId" with the suffix "invitations/accept" or "invitations/decline"
// and the body {"id": the invitation's "id"}.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

#include "kit/result.h"

namespace quro_core::control {

struct PendingInvitation {
  std::string id;
  std::string tenant_id;
  std::string title;         // what the user is invited to join
  std::string inviter_name;
  std::string role;          // "teacher" or "student"; any text is read
  std::string expires_at;    // RFC 3339 text, not parsed here

  static Result<PendingInvitation> from_json(const nlohmann::json& value);
  friend bool operator==(const PendingInvitation&, const PendingInvitation&) = default;
};

}  // namespace quro_core::control
