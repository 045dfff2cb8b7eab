// Random bytes as an injected dependency, so that code which makes keys, ids
// and nonces can be tested with a reproducible stream.
//
// `system_random()` is the process default: OpenSSL's RAND_bytes, safe to use
// from any thread. `SeededRandom` is a deterministic stream for tests only; it
// is not suitable for secrets.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace quro_core::kit {

// A source of random bytes.
class Random {
 public:
  virtual ~Random() = default;

  // Fills every byte of `out`.
  virtual void fill(std::span<std::byte> out) = 0;

  // `count` random bytes.
  [[nodiscard]] std::string bytes(std::size_t count);

  // Eight random bytes read as a little-endian unsigned integer.
  [[nodiscard]] std::uint64_t next_u64();
};

// Cryptographically strong bytes from OpenSSL's default generator, which
// OpenSSL seeds from the operating system. Thread-safe.
//
// If the generator ever fails the process stops with a message on standard
// error: that only happens when the operating system cannot supply entropy, and
// handing out predictable keys would be worse than stopping.
class SystemRandom final : public Random {
 public:
  void fill(std::span<std::byte> out) override;
};

// The process-wide `SystemRandom`.
[[nodiscard]] Random& system_random();

// A deterministic stream (xoshiro256** seeded through splitmix64): the same
// seed gives the same bytes, however the reads are split up. For tests; not
// thread-safe and never for secrets.
class SeededRandom final : public Random {
 public:
  explicit SeededRandom(std::uint64_t seed);

  void fill(std::span<std::byte> out) override;

 private:
  std::uint64_t next_word();

  std::array<std::uint64_t, 4> state_{};
  // Bytes of the last word not yet handed out, so that a read of 3 then 5
  // bytes gives the same bytes as one read of 8.
  std::array<std::byte, 8> pending_{};
  std::size_t pending_count_ = 0;
};

}  // namespace quro_core::kit
