// The relay transport's guard against replayed deliveries: the highest
// accepted sequence number U and one bit for each of the 1024 numbers up to
// it (bit s mod 1024 stands for sequence s).
//
//   V > U, V - U <= 1023   the bits of U+1..V are cleared, U = V, accept
//   V > U, V - U >  1023   all bits cleared, U = V, accept
//   V <= U, U - V <= 1023  a replay when bit V is set, else set it and accept
//   V <= U, U - V >  1023  a replay: older than the window can vouch for
//
// A number older than the window is refused rather than restarting the
// window from it, since restarting would let anyone who captured an old
// delivery play it again. Only `reset` (on new credentials) starts over.
// In the initial state (U = 0, no bit set) sequence 0 is accepted once.
#pragma once

#include <array>
#include <cstdint>

namespace quro_core::transport::relay {

enum class Verdict : std::uint8_t { Accepted, Replay };

class ReplayWindow {
 public:
  static constexpr std::uint64_t kSize = 1024;

  // Applies the rules above to sequence `sequence` and records it when
  // accepted.
  Verdict check(std::uint64_t sequence);
  // All bits clear, U = 0.
  void reset();

  std::uint64_t highest() const { return highest_; }

 private:
  bool test(std::uint64_t sequence) const;
  void set(std::uint64_t sequence);
  void clear(std::uint64_t sequence);

  std::array<std::uint64_t, kSize / 64> bits_{};
  std::uint64_t highest_ = 0;
};

}  // namespace quro_core::transport::relay
