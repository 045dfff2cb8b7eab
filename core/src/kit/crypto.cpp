#include "kit/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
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

// Every EVP digest or MAC restart allocates a fresh algorithm context and
// goes through the provider's dispatch, which for a datagram of a kilobyte
// costs a third as much again as the hashing itself. The keyed object
// therefore keeps the two key-block states of RFC 2104 as plain SHA-256
// states and copies them for each message; OpenSSL still does the hashing
// (with the CPU's SHA instructions where present). Its SHA256_CTX calls are
// marked deprecated in OpenSSL 3 in favour of EVP, which has no way to copy
// a state without allocating, hence the local pragmas.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

struct HmacSha256::States {
  SHA256_CTX inner;    // after the key block XOR 0x36
  SHA256_CTX outer;    // after the key block XOR 0x5c
  SHA256_CTX message;  // `inner` and what was added since
};

namespace {

void hash_into(SHA256_CTX& state, const void* bytes, std::size_t length) {
  if (SHA256_Update(&state, bytes, length) != 1) openssl_failed("SHA-256 update");
}

void start_keyed(SHA256_CTX& state, const std::array<unsigned char, 64>& block, unsigned char pad) {
  std::array<unsigned char, 64> padded{};
  for (std::size_t index = 0; index < block.size(); ++index) padded[index] = block[index] ^ pad;
  if (SHA256_Init(&state) != 1) openssl_failed("SHA-256 init");
  hash_into(state, padded.data(), padded.size());
  OPENSSL_cleanse(padded.data(), padded.size());
}

}  // namespace

void HmacSha256::StatesDeleter::operator()(States* states) const {
  OPENSSL_cleanse(states, sizeof(*states));
  delete states;
}

HmacSha256::HmacSha256(std::string_view key) : states_(new States{}) {
  // A key longer than SHA-256's block is replaced by its digest; a shorter
  // one is padded with zeros (RFC 2104).
  std::array<unsigned char, 64> block{};
  if (key.size() > block.size()) {
    Sha256Digest digest = sha256(key);
    std::copy(digest.begin(), digest.end(), block.begin());
    OPENSSL_cleanse(digest.data(), digest.size());
  } else {
    std::copy(key.begin(), key.end(), block.begin());
  }
  start_keyed(states_->inner, block, 0x36);
  start_keyed(states_->outer, block, 0x5c);
  OPENSSL_cleanse(block.data(), block.size());
  states_->message = states_->inner;
}

HmacSha256::HmacSha256(HmacSha256&&) noexcept = default;
HmacSha256& HmacSha256::operator=(HmacSha256&&) noexcept = default;
HmacSha256::~HmacSha256() = default;

void HmacSha256::update(std::string_view bytes) { hash_into(states_->message, bytes.data(), bytes.size()); }

Sha256Digest HmacSha256::finish() {
  std::array<unsigned char, 32> inner{};
  if (SHA256_Final(inner.data(), &states_->message) != 1) openssl_failed("SHA-256 final");
  states_->message = states_->outer;
  hash_into(states_->message, inner.data(), inner.size());
  Sha256Digest tag{};
  if (SHA256_Final(tag.data(), &states_->message) != 1) openssl_failed("SHA-256 final");
  OPENSSL_cleanse(inner.data(), inner.size());
  states_->message = states_->inner;
  return tag;
}

#pragma GCC diagnostic pop

bool equal_in_constant_time(std::string_view left, std::string_view right) {
  if (left.size() != right.size()) return false;
  return CRYPTO_memcmp(left.data(), right.data(), left.size()) == 0;
}

bool equal_in_constant_time(std::span<const std::uint8_t> left,
                            std::span<const std::uint8_t> right) {
  return equal_in_constant_time(as_chars(left), as_chars(right));
}

bool keep_crypto_until_exit() { return OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1; }

}  // namespace quro_core::kit
