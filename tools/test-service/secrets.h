// How the service holds the secrets of its sign-ins, so that neither its
// memory nor its state database gives them back.
//
// Tokens (access and refresh tokens, authorization codes, e-mail sign-in
// challenges and their codes) are handed out once and afterwards only
// recognised: they are held by their SHA-256 digest, and a presented token
// is looked up by its digest. They are 192 bits or more of random, so a
// plain digest is as hard to reverse as the token is to guess.
//
// Passwords are chosen by people and can be guessed: each is held as
// PBKDF2-HMAC-SHA-256 over a random 16-byte salt, with the iteration count
// kept beside it, and checked in constant time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quro_test_service {

// The key a token is held and looked up by: its SHA-256 digest, in hex.
[[nodiscard]] std::string token_digest(std::string_view token);

// Whether `presented` is the secret whose digest is `digest`, in constant
// time.
[[nodiscard]] bool matches_digest(std::string_view digest, std::string_view presented);

struct PasswordHash {
  std::string salt;  // hex, 16 bytes
  std::string hash;  // hex, 32 bytes
  std::uint32_t iterations = 0;
};

// The iterations a password is hashed with: OWASP's figure for
// PBKDF2-HMAC-SHA-256.
inline constexpr std::uint32_t kPasswordIterations = 600'000;

// A fresh salted hash of `password`. Slow by design: never call it under
// the service's lock.
[[nodiscard]] PasswordHash hash_password(std::string_view password);

// Whether `password` is the one `kept` was made from (false for a record
// that is not a whole hash). As slow as hashing.
[[nodiscard]] bool password_matches(const PasswordHash& kept, std::string_view password);

}  // namespace quro_test_service
