/*
 * Verifies an Ed25519 signature through OpenSSL's EVP interface. Lengths are checked first, then
 * the raw key becomes an EVP_PKEY, and a new digest context runs the verification with it. Both
 * OpenSSL objects are held by unique_ptr, so an early return frees what was made so far.
 */
#include "kit/bytes.h"
#include "kit/ed25519.h"

#include <openssl/evp.h>

#include <memory>

namespace quro_core::kit {
namespace {

struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

bool ed25519_verify(std::string_view public_key, std::string_view message,
                    std::string_view signature) {
  if (public_key.size() != kEd25519PublicKeyBytes ||
      signature.size() != kEd25519SignatureBytes) {
    return false;
  }
  std::unique_ptr<EVP_PKEY, KeyDeleter> key(EVP_PKEY_new_raw_public_key(
      EVP_PKEY_ED25519, nullptr, as_bytes(public_key), public_key.size()));
  if (!key) return false;
  std::unique_ptr<EVP_MD_CTX, ContextDeleter> context(EVP_MD_CTX_new());
  if (!context) return false;
  // Ed25519 hashes internally, so no digest is named; the one-shot call is
  // the only form OpenSSL offers for it.
  if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  // The result is 1 for a valid signature, 0 for a mismatch and possibly negative for an error;
  // comparing with 1 keeps an error from passing as true.
  return EVP_DigestVerify(context.get(), as_bytes(signature), signature.size(),
                          as_bytes(message), message.size()) == 1;
}

}  // namespace quro_core::kit
