/*
 * Keeps a ring of bits, one per recent sequence number, that slides forward as higher numbers are
 * accepted.
 */
#include "transport/replay_window.h"

namespace quro_core::transport::relay {

bool ReplayWindow::test(std::uint64_t sequence) const {
  std::uint64_t bit = sequence % kSize;
  return (bits_[bit / 64] >> (bit % 64)) & 1U;
}

void ReplayWindow::set(std::uint64_t sequence) {
  std::uint64_t bit = sequence % kSize;
  bits_[bit / 64] |= std::uint64_t{1} << (bit % 64);
}

void ReplayWindow::clear(std::uint64_t sequence) {
  std::uint64_t bit = sequence % kSize;
  bits_[bit / 64] &= ~(std::uint64_t{1} << (bit % 64));
}

Verdict ReplayWindow::check(std::uint64_t sequence) {
  if (sequence > highest_) {
    if (sequence - highest_ <= kSize - 1) {
      // Skipped slots still hold numbers 1024 lower. Going from 1030 to 1033 clears slots 7 and 8,
      // or a late 1031 would be refused because 7 was seen.
      for (std::uint64_t passed = highest_ + 1; passed != sequence; ++passed) clear(passed);
      clear(sequence);
    } else {
      bits_.fill(0);
    }
    highest_ = sequence;
    set(sequence);
    return Verdict::Accepted;
  }
  // Here sequence is at most highest_, so the subtraction cannot wrap.
  if (highest_ - sequence > kSize - 1) return Verdict::Replay;
  if (test(sequence)) return Verdict::Replay;
  set(sequence);
  return Verdict::Accepted;
}

void ReplayWindow::reset() {
  bits_.fill(0);
  highest_ = 0;
}

}  // namespace quro_core::transport::relay
