// A test signer for identity proofs: an Ed25519 key from a fixed seed.
#pragma once

#include <openssl/evp.h>

#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kit/base64.h"

namespace realtime_test {

using nlohmann::ordered_json;

// Derives an Ed25519 key from one seed byte and signs with it, so equal seeds give equal keys and
// signatures. The constructor sets the key that the other methods read, and proof() wraps sign()
// in Base64 JSON.
class Signer {
 public:
  explicit Signer(unsigned char seed) {
    unsigned char secret[32];
    // Consecutive bytes, wrapping after 255: seed 254 gives 254, 255, 0, 1 and so on.
    for (unsigned char& byte : secret) byte = seed++;
    key_.reset(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, secret, sizeof secret));
  }

  std::string public_key() const {
    std::string bytes(32, '\0');
    std::size_t length = bytes.size();
    EVP_PKEY_get_raw_public_key(key_.get(), reinterpret_cast<unsigned char*>(bytes.data()), &length);
    return bytes;
  }

  std::string sign(std::string_view message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // The digest stays null because Ed25519 does its own hashing; it also signs only in one shot,
    // without update calls.
    EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get());
    std::string signature(64, '\0');
    std::size_t length = signature.size();
    EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                   reinterpret_cast<const unsigned char*>(message.data()), message.size());
    return signature;
  }

  // A proof over exactly the bytes `payload_text`.
  ordered_json proof(const std::string& payload_text) const {
    // The signature covers the raw text, not its Base64 form.
    return {{"payload", quro_core::kit::base64_encode(payload_text)},
            {"signature", quro_core::kit::base64_encode(sign(payload_text))}};
  }

 private:
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_{nullptr, EVP_PKEY_free};
};

}  // namespace realtime_test
