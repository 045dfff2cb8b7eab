#include "kit/crypto.h"

#include <openssl/crypto.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <cstdio>
#include <cstdlib>

#include "kit/bytes.h"
#include "kit/hex.h"

namespace quro_core::kit {
namespace {

// Only allocation failure or a broken default provider gets here; see the
// header for why that stops the process.
[[noreturn]] void openssl_failed(const char* what) {
  std::fprintf(stderr, "fatal: OpenSSL %s failed\n", what);
  std::abort();
}

void start(EVP_MD_CTX* context) {
  if (EVP_DigestInit_ex2(context, EVP_sha256(), nullptr) != 1) openssl_failed("SHA-256 init");
}

// To EVP_MAC_init a null key pointer means "keep the key already set", not
// "the empty key"; an empty key goes through a real address so that it is
// always taken as a key of length zero.
const unsigned char* key_bytes(std::string_view key) {
  static constexpr unsigned char kEmpty = 0;
  return key.empty() ? &kEmpty : reinterpret_cast<const unsigned char*>(key.data());
}

}  // namespace

void Sha256::ContextDeleter::operator()(evp_md_ctx_st* context) const { EVP_MD_CTX_free(context); }

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
  if (!context_) openssl_failed("digest context allocation");
  start(context_.get());
}

Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
  if (EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()) != 1) {
    openssl_failed("SHA-256 update");
  }
}

void Sha256::update(std::span<const std::uint8_t> bytes) { update(as_chars(bytes)); }

Sha256Digest Sha256::finish() {
  Sha256Digest digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context_.get(), digest.data(), &length) != 1 ||
      length != digest.size()) {
    openssl_failed("SHA-256 final");
  }
  start(context_.get());
  return digest;
}

Sha256Digest sha256(std::string_view bytes) {
  Sha256Digest digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != digest.size()) {
    openssl_failed("SHA-256");
  }
  return digest;
}

Sha256Digest sha256(std::span<const std::uint8_t> bytes) { return sha256(as_chars(bytes)); }

std::string sha256_hex(std::string_view bytes) { return hex_encode(sha256(bytes)); }

Sha256Digest hmac_sha256(std::string_view key, std::string_view message) {
  Sha256Digest tag{};
  std::size_t length = 0;
  if (EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, key_bytes(key), key.size(),
                reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                tag.data(), tag.size(), &length) == nullptr ||
      length != tag.size()) {
    openssl_failed("HMAC-SHA-256");
  }
  return tag;
}

void HmacSha256::ContextDeleter::operator()(evp_mac_ctx_st* context) const { EVP_MAC_CTX_free(context); }

HmacSha256::HmacSha256(std::string_view key) {
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  if (mac == nullptr) openssl_failed("HMAC fetch");
  // The context keeps its own reference to the algorithm.
  context_.reset(EVP_MAC_CTX_new(mac));
  EVP_MAC_free(mac);
  if (!context_) openssl_failed("MAC context allocation");
  char digest[] = "SHA256";
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_end(),
  };
  if (EVP_MAC_init(context_.get(), key_bytes(key), key.size(), params) != 1) openssl_failed("HMAC init");
}

HmacSha256::HmacSha256(HmacSha256&&) noexcept = default;
HmacSha256& HmacSha256::operator=(HmacSha256&&) noexcept = default;
HmacSha256::~HmacSha256() = default;

void HmacSha256::update(std::string_view bytes) {
  if (EVP_MAC_update(context_.get(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 1) {
    openssl_failed("HMAC update");
  }
}

Sha256Digest HmacSha256::finish() {
  Sha256Digest tag{};
  std::size_t length = 0;
  if (EVP_MAC_final(context_.get(), tag.data(), &length, tag.size()) != 1 || length != tag.size()) {
    openssl_failed("HMAC final");
  }
  // A null key starts the next message under the key already set.
  if (EVP_MAC_init(context_.get(), nullptr, 0, nullptr) != 1) openssl_failed("HMAC restart");
  return tag;
}

bool equal_in_constant_time(std::string_view left, std::string_view right) {
  if (left.size() != right.size()) return false;
  return CRYPTO_memcmp(left.data(), right.data(), left.size()) == 0;
}

bool equal_in_constant_time(std::span<const std::uint8_t> left,
                            std::span<const std::uint8_t> right) {
  return equal_in_constant_time(as_chars(left), as_chars(right));
}

}  // namespace quro_core::kit
