// The records of the e-mail sign-in: the answer to a code request and the
// token answer of a sign-in or refresh. The operations are methods of
// `Client` (client.h); they post alone, outside the request pipeline.
//
// Both records: every key required, unknown keys ignored, numbers
// non-negative 64-bit integers. `Tokens` are bounded later, when applied to a
// session: both tokens exactly 43 bytes, a lifetime of 1 to 900 s.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "kit/result.h"

namespace quro_core::control::email_auth {

struct Challenge {
  std::string challenge;     // passed back with the mailed code
  std::uint64_t expires_in;  // seconds the code lives
  std::uint64_t retry_after; // seconds before another code may be asked

  static Result<Challenge> from_json(const nlohmann::json& value);
};

struct Tokens {
  std::string access_token;
  std::string refresh_token;
  std::uint64_t expires_in;

  static Result<Tokens> from_json(const nlohmann::json& value);
};

inline constexpr std::size_t kTokenBytes = 43;
inline constexpr std::uint64_t kMaxLifetime = 900;

// Whether a sign-in's login is written to the saved-login file.
enum class Persistence { Persistent, InMemory };

}  // namespace quro_core::control::email_auth
