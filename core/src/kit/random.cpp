#include "kit/random.h"

#include <openssl/rand.h>

#include <bit>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace quro_core::kit {

std::string Random::bytes(std::size_t count) {
  std::string out(count, '\0');
  fill(std::as_writable_bytes(std::span(out)));
  return out;
}

std::uint64_t Random::next_u64() {
  std::array<std::byte, 8> raw{};
  fill(raw);
  std::uint64_t value = 0;
  for (std::size_t index = 0; index < raw.size(); ++index) {
    value |= static_cast<std::uint64_t>(raw[index]) << (8 * index);
  }
  return value;
}

void SystemRandom::fill(std::span<std::byte> out) {
  // RAND_bytes takes an int length, so large requests go in chunks.
  constexpr std::size_t kChunkLimit = INT_MAX;
  while (!out.empty()) {
    const std::size_t chunk = out.size() < kChunkLimit ? out.size() : kChunkLimit;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(chunk)) != 1) {
      std::fputs("fatal: the system random generator failed\n", stderr);
      std::abort();
    }
    out = out.subspan(chunk);
  }
}

Random& system_random() {
  static SystemRandom instance;
  return instance;
}

namespace {

std::uint64_t splitmix64(std::uint64_t& state) {
  state += 0x9e3779b97f4a7c15ULL;
  std::uint64_t mixed = state;
  mixed = (mixed ^ (mixed >> 30)) * 0xbf58476d1ce4e5b9ULL;
  mixed = (mixed ^ (mixed >> 27)) * 0x94d049bb133111ebULL;
  return mixed ^ (mixed >> 31);
}

}  // namespace

SeededRandom::SeededRandom(std::uint64_t seed) {
  // splitmix64 never yields four zero words in a row, so xoshiro's state is
  // never the all-zero state it cannot leave.
  for (auto& word : state_) word = splitmix64(seed);
}

std::uint64_t SeededRandom::next_word() {
  const std::uint64_t result = std::rotl(state_[1] * 5, 7) * 9;
  const std::uint64_t shifted = state_[1] << 17;
  state_[2] ^= state_[0];
  state_[3] ^= state_[1];
  state_[1] ^= state_[2];
  state_[0] ^= state_[3];
  state_[2] ^= shifted;
  state_[3] = std::rotl(state_[3], 45);
  return result;
}

void SeededRandom::fill(std::span<std::byte> out) {
  for (auto& byte : out) {
    if (pending_count_ == 0) {
      const std::uint64_t word = next_word();
      for (std::size_t index = 0; index < pending_.size(); ++index) {
        // Little-endian, and handed out from the end of the array below.
        pending_[pending_.size() - 1 - index] = static_cast<std::byte>(word >> (8 * index));
      }
      pending_count_ = pending_.size();
    }
    byte = pending_[--pending_count_];
  }
}

}  // namespace quro_core::kit
