// The development sign-in's session: a test identity's access token on a
// loopback development service, good for 7 hours, never refreshed (no
// refresh token) and never saved. `Client::development_login` makes it.
#pragma once

#include <chrono>
#include <string>

#include "control/auth.h"
#include "kit/clock.h"

namespace quro_core::control::auth {

inline constexpr std::chrono::seconds kDevelopmentLifetime{25'200};

// A development session holding `access_token`, expiring 7 h after `now`.
Session development_session(std::string access_token, kit::WallTime now);

}  // namespace quro_core::control::auth
