// The signed-in user's account record (GET "v1/account"): an object with the
// required keys "user", "memberships" and "invitations". Only its shape is
// read here; the browser sign-in uses it to confirm a new access token.
#pragma once

#include <nlohmann/json.hpp>

#include "kit/result.h"

namespace quro_core::control {

struct Account {
  nlohmann::json user;
  nlohmann::json memberships;
  nlohmann::json invitations;

  static Result<Account> from_json(const nlohmann::json& value);
};

// A scheduled lesson: eight required string keys, other keys ignored.
struct Lesson {
  std::string id;
  std::string course_id;
  std::string title;
  std::string starts_at;
  std::string ends_at;
  std::string time_zone;
  std::string status;
  std::string version;

  static Result<Lesson> from_json(const nlohmann::json& value);
};

}  // namespace quro_core::control
