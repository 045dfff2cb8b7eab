// Ed25519 signature checking (RFC 8032), over OpenSSL 3.
//
// Only verification lives here: this client checks the identities that the
// classroom service signs and never signs anything itself. Keys and
// signatures are raw bytes carried in `std::string`: a public key is 32
// bytes, a signature 64; anything else simply does not verify.
#pragma once

#include <cstddef>
#include <string_view>

namespace quro_core::kit {

inline constexpr std::size_t kEd25519PublicKeyBytes = 32;
inline constexpr std::size_t kEd25519SignatureBytes = 64;

// True when `signature` is a valid Ed25519 signature of exactly `message`
// under `public_key`. A key or signature of the wrong length, a key that is
// not a curve point and every other failure give false; never throws.
[[nodiscard]] bool ed25519_verify(std::string_view public_key, std::string_view message,
                                  std::string_view signature);

}  // namespace quro_core::kit
