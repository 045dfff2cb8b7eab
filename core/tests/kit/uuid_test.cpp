/*
 * Runs Uuid through fixed texts, fixed bytes and controlled random sources. Accepted spellings
 * must come out as one set of bytes and one lowercase text, refused ones as an exact reason.
 * Version 4 creation draws its bytes from a Random passed in, so a seeded, a constant and the
 * system source each show a different property. The tests share only two constants and can run in
 * any order.
 */
#include "kit/uuid.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kit/random.h"

namespace {

using quro_core::kit::SeededRandom;
using quro_core::kit::system_random;
using quro_core::kit::Uuid;

constexpr std::string_view kCanonical = "123e4567-e89b-12d3-a456-426614174000";
// The bytes stand in the order of the text, with no swapping in the first three groups: e89b is
// 0xe8, 0x9b.
constexpr Uuid::Bytes kCanonicalBytes = {0x12, 0x3e, 0x45, 0x67, 0xe8, 0x9b, 0x12, 0xd3,
                                         0xa4, 0x56, 0x42, 0x66, 0x14, 0x17, 0x40, 0x00};

TEST(Uuid, ParsesTheFourForms) {
  const std::vector<std::string_view> forms = {
      "123e4567-e89b-12d3-a456-426614174000",
      "123E4567-E89B-12D3-A456-426614174000",
      "123e4567E89b12d3A456426614174000",
      "{123e4567-e89b-12d3-a456-426614174000}",
      "{123E4567-e89b-12D3-a456-426614174000}",
      "urn:uuid:123e4567-e89b-12d3-a456-426614174000",
      "URN:UUID:123E4567-E89B-12D3-A456-426614174000",
      "Urn:Uuid:123e4567-e89b-12d3-a456-426614174000",
  };
  for (const auto text : forms) {
    SCOPED_TRACE(text);
    const auto parsed = Uuid::parse(text);
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    EXPECT_EQ(parsed->bytes(), kCanonicalBytes);
    EXPECT_EQ(parsed->to_string(), kCanonical);
  }
}

TEST(Uuid, RefusesMalformedText) {
  struct Row {
    std::string_view text;
    std::string_view reason;
  };
  // Length is judged before content: 32, 36, 38 and 45 characters get past that step. So a leading
  // space gives three reasons: at 37 characters in all the length, at 36 a bad digit, and at 38,
  // with a trailing space, the braces.
  const std::vector<Row> rows = {
      {"", "invalid UUID length"},
      {"123e4567-e89b-12d3-a456-42661417400", "invalid UUID length"},      // one digit short
      {"123e4567-e89b-12d3-a456-4266141740000", "invalid UUID length"},    // one digit over
      {"123e4567e89b12d3a456426614174000a", "invalid UUID length"},
      {"123e4567-e89b-12d3-a456-426614174000}", "invalid UUID length"},
      {"{123e4567e89b12d3a456426614174000}", "invalid UUID length"},      // braces need hyphens
      {"urn:uuid:123e4567e89b12d3a456426614174000", "invalid UUID length"},
      {"urn:uuid:{123e4567-e89b-12d3-a456-426614174000}", "invalid UUID length"},
      {" 123e4567-e89b-12d3-a456-426614174000", "invalid UUID length"},   // whitespace
      {"123e4567-e89b-12d3-a456-426614174000\n", "invalid UUID length"},
      {"123e4567-e89b-12d3-a456-426614174000-extra", "invalid UUID length"},
      {" 23e4567-e89b-12d3-a456-426614174000", "invalid UUID character"},
      {" 123e4567-e89b-12d3-a456-426614174000 ", "invalid UUID braces"},
      {"123e4567e-89b-12d3-a456-426614174000", "UUID hyphen missing or misplaced"},
      {"123e4567-e89b-12d3-a4564-26614174000", "UUID hyphen missing or misplaced"},
      {"123e4567-e89b-12d3-a456-42661417-000", "UUID hyphen missing or misplaced"},
      {"123e4567_e89b_12d3_a456_426614174000", "UUID hyphen missing or misplaced"},
      {"123e4567-e89b-12d3a-456-426614174000", "UUID hyphen missing or misplaced"},
      {"123e4567-e89b-12d3-a456-42661417400g", "invalid UUID character"},
      {"123e4567e89b12d3a45642661417400g", "invalid UUID character"},
      {"123e4567e89b12d3a4564266141740-0", "UUID hyphen missing or misplaced"},
      {"[123e4567-e89b-12d3-a456-426614174000]", "invalid UUID braces"},
      {"{123e4567-e89b-12d3-a456-426614174000{", "invalid UUID braces"},
      {"urn:uid::123e4567-e89b-12d3-a456-426614174000", "invalid UUID URN prefix"},
      {"uuid:urn:123e4567-e89b-12d3-a456-426614174000", "invalid UUID URN prefix"},
      {"not a uuid", "invalid UUID length"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    const auto parsed = Uuid::parse(row.text);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error(), row.reason);
  }
}

TEST(Uuid, V4FromSeededRandomIsDeterministicWithVersionAndVariant) {
  // Equal seeds give equal UUIDs only while both generators are drawn from equally often, here
  // once each per pass.
  SeededRandom first(99);
  SeededRandom second(99);
  std::set<Uuid> seen;
  for (int draw = 0; draw < 64; ++draw) {
    const Uuid uuid = Uuid::v4(first);
    EXPECT_EQ(uuid, Uuid::v4(second));
    EXPECT_EQ(uuid.version(), 4);
    EXPECT_TRUE(uuid.has_rfc_variant());
    const std::string text = uuid.to_string();
    // Index 14 opens the third group (8 + 1 + 4 + 1) and holds the version. Index 19 opens the
    // fourth, whose top two bits are fixed at 10, which leaves 8, 9, a or b.
    EXPECT_EQ(text[14], '4');
    EXPECT_NE(std::string_view("89ab").find(text[19]), std::string_view::npos) << text;
    EXPECT_EQ(Uuid::parse(text), uuid);
    seen.insert(uuid);
  }
  EXPECT_EQ(seen.size(), 64u);
}

TEST(Uuid, V4KeepsTheOtherRandomBits) {
  // All-ones and all-zero sources show that only the six fixed bits are forced.
  struct ConstantRandom final : quro_core::kit::Random {
    std::byte value;
    explicit ConstantRandom(std::byte byte) : value(byte) {}
    // Fills whatever span it is handed, so the test does not depend on how many bytes v4 asks for
    // at a time.
    void fill(std::span<std::byte> out) override {
      for (auto& byte : out) byte = value;
    }
  };
  ConstantRandom ones(std::byte{0xff});
  ConstantRandom zeros(std::byte{0x00});
  // Byte 6 goes from 0xff to 0x4f and byte 8 to 0xbf; from zero they become 0x40 and 0x80.
  EXPECT_EQ(Uuid::v4(ones).to_string(), "ffffffff-ffff-4fff-bfff-ffffffffffff");
  EXPECT_EQ(Uuid::v4(zeros).to_string(), "00000000-0000-4000-8000-000000000000");
}

TEST(Uuid, V4FromSystemRandomDiffers) {
  const Uuid first = Uuid::v4(system_random());
  const Uuid second = Uuid::v4(system_random());
  // With 122 random bits a match by chance is out of reach, so equal values would mean a repeating
  // source.
  EXPECT_NE(first, second);
  EXPECT_EQ(first.version(), 4);
  EXPECT_TRUE(first.has_rfc_variant());
}

TEST(Uuid, ComparesBytewiseAndDefaultsToNil) {
  EXPECT_EQ(Uuid().to_string(), "00000000-0000-0000-0000-000000000000");
  EXPECT_EQ(Uuid::parse("00000000000000000000000000000000"), Uuid());
  // The first and last bytes disagree on purpose: 0xff at the end must still sort below 0x01 at
  // the start, because the first differing byte decides.
  const auto low = *Uuid::parse("00000000-0000-0000-0000-0000000000ff");
  const auto high = *Uuid::parse("01000000-0000-0000-0000-000000000000");
  EXPECT_LT(Uuid(), low);
  EXPECT_LT(low, high);
  EXPECT_EQ(high, *Uuid::parse("{01000000-0000-0000-0000-000000000000}"));
  EXPECT_LT(low.to_string(), high.to_string());
}

}  // namespace
