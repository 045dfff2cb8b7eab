/*
 * Checks the seeded generator against fixed outputs and the system generator for fresh, distinct
 * draws. The seeded stream has to stay the same byte for byte, across runs and however reads are
 * divided, while the system source can only be tested by how unlikely a repeat is.
 */
#include "kit/random.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

using quro_core::kit::Random;
using quro_core::kit::SeededRandom;
using quro_core::kit::system_random;
using quro_core::kit::SystemRandom;

TEST(SeededRandom, MatchesReferenceXoshiro256StarStar) {
  // Outputs of a separate xoshiro256** implementation seeded through splitmix64,
  // so a change to the stream (which fixtures may depend on) shows up here.
  struct Row {
    std::uint64_t seed;
    std::vector<std::uint64_t> words;
  };
  const std::vector<Row> rows = {
      {0, {0x99ec5f36cb75f2b4, 0xbf6e1f784956452a, 0x1a5f849d4933e6e0}},
      {42, {0x15780b2e0c2ec716, 0x6104d9866d113a7e, 0xae17533239e499a1}},
  };
  for (const auto& row : rows) {
    SeededRandom random(row.seed);
    for (const auto word : row.words) EXPECT_EQ(random.next_u64(), word) << row.seed;
  }
}

TEST(SeededRandom, HandsOutWordsAsLittleEndianBytes) {
  SeededRandom random(0);
  // The first word for seed 0 is 0x99ec5f36cb75f2b4, so its lowest byte b4 comes first and 99 is
  // the eighth. The length is given so that the string does not depend on a closing zero.
  EXPECT_EQ(random.bytes(16),
            std::string("\xb4\xf2\x75\xcb\x36\x5f\xec\x99\x2a\x45\x56\x49\x78\x1f\x6e\xbf", 16));
}

TEST(SeededRandom, SameSeedGivesSameBytesHoweverReadsAreSplit) {
  const std::string whole = SeededRandom(7).bytes(64);
  // Each split adds up to 64. Sizes such as 3 or 7 end inside an 8-byte word, so the rest of that
  // word has to be kept for the next read, and a read of 0 must use up nothing.
  for (const std::vector<std::size_t>& split :
       {std::vector<std::size_t>{64}, {1, 63}, {3, 5, 8, 48}, {7, 7, 7, 43}, {0, 64, 0}}) {
    SeededRandom random(7);
    std::string joined;
    for (const auto size : split) joined += random.bytes(size);
    EXPECT_EQ(joined, whole);
  }
}

TEST(SeededRandom, DifferentSeedsGiveDifferentBytes) {
  std::set<std::string> streams;
  for (std::uint64_t seed : {0ULL, 1ULL, 2ULL, 0xffffffffffffffffULL}) {
    streams.insert(SeededRandom(seed).bytes(32));
  }
  // A set drops equal entries, so four left means that all four streams differ.
  EXPECT_EQ(streams.size(), 4u);
}

TEST(SystemRandom, FillsWithFreshBytes) {
  Random& random = system_random();
  // The same object on each call, so callers share one source.
  EXPECT_EQ(&random, &system_random());
  const std::string first = random.bytes(32);
  const std::string second = random.bytes(32);
  ASSERT_EQ(first.size(), 32u);
  // Equal or all-zero 32-byte draws happen with probability 2^-256.
  EXPECT_NE(first, second);
  EXPECT_NE(first, std::string(32, '\0'));
  EXPECT_TRUE(random.bytes(0).empty());
}

TEST(SystemRandom, WorksAsAnInjectedSource) {
  SystemRandom random;
  std::set<std::uint64_t> values;
  for (int draw = 0; draw < 8; ++draw) values.insert(random.next_u64());
  // Two equal words among eight 64-bit draws are possible but have a chance of about 28 in 2^64.
  EXPECT_EQ(values.size(), 8u);
}

}  // namespace
