// A process of its own for the crypto exit test: uses OpenSSL (kept first
// when asked with "kept") and says through its exit status whether OpenSSL's
// exit clean-up ran: 3 when it did, 0 when it did not.
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "kit/crypto.h"

int main(int argc, char** argv) {
  const bool kept = argc > 1 && std::string_view(argv[1]) == "kept";
  if (kept && !quro_core::kit::keep_crypto_until_exit()) return 4;
  unsigned char byte = 0;
  if (RAND_bytes(&byte, 1) != 1) return 5;
  (void)quro_core::kit::sha256("abc");
  if (OPENSSL_atexit([] { ::_exit(3); }) != 1) return 6;
  return 0;
}
