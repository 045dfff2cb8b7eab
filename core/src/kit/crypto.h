// SHA-256, HMAC-SHA-256 and constant-time comparison, over OpenSSL 3.
//
// These calls take no input that can make them fail: OpenSSL fails here only
// when it cannot allocate or its default provider is broken. In that case the
// process stops with a message on standard error rather than hand back a
// digest that is wrong, so the functions return plain values.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

// OpenSSL's digest context, named here so this header stays free of
// OpenSSL's.
struct evp_md_ctx_st;

namespace quro_core::kit {

// A SHA-256 digest or an HMAC-SHA-256 tag: 32 bytes.
using Sha256Digest = std::array<std::uint8_t, 32>;

// The SHA-256 digest of `bytes`.
[[nodiscard]] Sha256Digest sha256(std::string_view bytes);
[[nodiscard]] Sha256Digest sha256(std::span<const std::uint8_t> bytes);

// The SHA-256 digest of `bytes` as 64 lower-case hex digits.
[[nodiscard]] std::string sha256_hex(std::string_view bytes);

// SHA-256 over data that arrives in parts, such as a file read in blocks.
// Feeding the parts to `update` gives the same digest as one `sha256` call on
// their concatenation. A moved-from hasher may only be assigned or destroyed.
class Sha256 {
 public:
  Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  ~Sha256();

  // Adds the next part.
  void update(std::string_view bytes);
  void update(std::span<const std::uint8_t> bytes);

  // The digest of everything added since construction or the last `finish`;
  // the hasher then starts over empty.
  [[nodiscard]] Sha256Digest finish();

 private:
  struct ContextDeleter {
    void operator()(evp_md_ctx_st* context) const;
  };
  std::unique_ptr<evp_md_ctx_st, ContextDeleter> context_;
};

// The HMAC-SHA-256 tag of `message` under `key` (RFC 2104); any key length,
// the empty key included.
[[nodiscard]] Sha256Digest hmac_sha256(std::string_view key, std::string_view message);

// HMAC-SHA-256 under one key for many messages: the key is taken once and
// each tag starts again from it, so a stream of short messages (datagrams)
// pays neither the algorithm lookup nor the key schedule per message, and
// allocates nothing after construction. Parts fed to `update` give the tag
// of their concatenation, as `hmac_sha256` would. The key's hash states are
// wiped when the object goes. A moved-from object may only be assigned or
// destroyed.
class HmacSha256 {
 public:
  explicit HmacSha256(std::string_view key);
  HmacSha256(HmacSha256&&) noexcept;
  HmacSha256& operator=(HmacSha256&&) noexcept;
  ~HmacSha256();

  void update(std::string_view bytes);

  // The tag of everything added since construction or the last `finish`;
  // the next message then starts under the same key.
  [[nodiscard]] Sha256Digest finish();

 private:
  struct States;
  struct StatesDeleter {
    void operator()(States* states) const;
  };
  std::unique_ptr<States, StatesDeleter> states_;
};

// True when both byte strings are equal. The time taken does not depend on
// where they differ, so secrets such as tags can be checked without leaking
// them; their lengths are not secret and are compared first.
[[nodiscard]] bool equal_in_constant_time(std::string_view left, std::string_view right);
[[nodiscard]] bool equal_in_constant_time(std::span<const std::uint8_t> left,
                                          std::span<const std::uint8_t> right);

// Starts OpenSSL so that it stays whole until the process is gone: without
// this, its exit handler frees its shared state while threads the program
// does not own (GStreamer's pooled streaming threads, which ran DTLS and
// SRTP) may still end and run OpenSSL's thread clean-up against it. The
// system reclaims the memory at exit anyway. It only takes effect as the
// process's first use of OpenSSL, so the program calls it first thing;
// false when OpenSSL could not start.
[[nodiscard]] bool keep_crypto_until_exit();

}  // namespace quro_core::kit
