// The signed-in user's account (the answer of GET "v1/account"): the user,
// the tenants the user belongs to and the invitations that wait for an
// answer. Read by the shared record rules (control/fields.h); the browser
// sign-in reads it to confirm a new access token, and the catalog load
// (control/catalog.h) to choose a tenant.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "control/invitation.h"
#include "kit/result.h"

namespace quro_core::control {

// "id" (compared with a course's "teacherIds") and "displayName".
struct User {
  std::string id;
  std::string display_name;

  static Result<User> from_json(const nlohmann::json& value);
  friend bool operator==(const User&, const User&) = default;
};

// "tenantId" (kept as sent) and "role" (as the service spells it).
struct Membership {
  std::string tenant_id;
  std::string role;

  static Result<Membership> from_json(const nlohmann::json& value);
  friend bool operator==(const Membership&, const Membership&) = default;
};

// "user", "memberships" (the first is the default tenant) and "invitations",
// each list in the service's order.
struct Account {
  User user;
  std::vector<Membership> memberships;
  std::vector<PendingInvitation> invitations;

  static Result<Account> from_json(const nlohmann::json& value);
  friend bool operator==(const Account&, const Account&) = default;
};

}  // namespace quro_core::control
