/*
 * Turns tokens and passwords into forms that can be checked but not read back. A token becomes a
 * plain hex digest, and checking one digests the presented text again. A password goes through a
 * slow derivation with a random salt; checking decodes the kept record, repeats the derivation
 * with the record's own salt and count, and compares the raw bytes.
 */
#include "secrets.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "kit/crypto.h"
#include "kit/hex.h"
#include "kit/random.h"

namespace quro_test_service {
namespace {

constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;

std::array<std::uint8_t, kHashBytes> derive(std::string_view password, const std::vector<std::uint8_t>& salt,
                                             std::uint32_t iterations) {
  std::array<std::uint8_t, kHashBytes> derived{};
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(), static_cast<int>(salt.size()),
                        static_cast<int>(iterations), EVP_sha256(), static_cast<int>(derived.size()), derived.data()) != 1) {
    // Only an allocation failure or a broken provider gets here; a hash
    // that is not the password's must never be kept or compared.
    std::fputs("quro-test-service: PBKDF2 failed\n", stderr);
    std::abort();
  }
  return derived;
}

// Gives nothing for text that is not hex or decodes to another length, so callers can rely on
// exactly `size` bytes.
std::optional<std::vector<std::uint8_t>> bytes_of(std::string_view hex, std::size_t size) {
  auto bytes = quro_core::kit::hex_decode(hex);
  if (!bytes || bytes->size() != size) return std::nullopt;
  return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

}  // namespace

std::string token_digest(std::string_view token) { return quro_core::kit::sha256_hex(token); }

bool matches_digest(std::string_view digest, std::string_view presented) {
  // Both sides are hex text, so `digest` must be in the form token_digest returns.
  return quro_core::kit::equal_in_constant_time(digest, token_digest(presented));
}

PasswordHash hash_password(std::string_view password) {
  const std::string salt = quro_core::kit::system_random().bytes(kSaltBytes);
  const std::vector<std::uint8_t> salt_bytes(salt.begin(), salt.end());
  const auto derived = derive(password, salt_bytes, kPasswordIterations);
  // The count is stored with the hash, so records made under an older kPasswordIterations still
  // verify after that constant changes.
  return PasswordHash{quro_core::kit::hex_encode(salt), quro_core::kit::hex_encode(std::span<const std::uint8_t>(derived)),
                      kPasswordIterations};
}

bool password_matches(const PasswordHash& kept, std::string_view password) {
  const auto salt = bytes_of(kept.salt, kSaltBytes);
  const auto hash = bytes_of(kept.hash, kHashBytes);
  // A default-made record has an empty salt and stops here. The count is bounded because derive
  // aborts the process when OpenSSL rejects its input, as it may for zero iterations, and because
  // a huge count would tie up the thread and overflow the cast to int.
  if (!salt || !hash || kept.iterations == 0 || kept.iterations > 100'000'000) return false;
  const auto derived = derive(password, *salt, kept.iterations);
  // Reads kHashBytes from both buffers, which bytes_of has guaranteed for the kept hash.
  return CRYPTO_memcmp(derived.data(), hash->data(), kHashBytes) == 0;
}

}  // namespace quro_test_service
