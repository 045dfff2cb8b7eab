#include "kit/crypto.h"

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/hex.h"

namespace {

using quro_core::kit::equal_in_constant_time;
using quro_core::kit::hex_encode;
using quro_core::kit::hmac_sha256;
using quro_core::kit::HmacSha256;
using quro_core::kit::Sha256;
using quro_core::kit::sha256;
using quro_core::kit::sha256_hex;

struct DigestRow {
  std::string message;
  std::string_view digest_hex;
};

// FIPS 180-2 examples and the empty message.
const std::vector<DigestRow> kSha256Rows = {
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

TEST(Sha256, MatchesStandardVectors) {
  for (const auto& row : kSha256Rows) {
    SCOPED_TRACE(row.message.substr(0, 20));
    EXPECT_EQ(hex_encode(sha256(row.message)), row.digest_hex);
    EXPECT_EQ(sha256_hex(row.message), row.digest_hex);
  }
  const std::vector<std::uint8_t> abc = {'a', 'b', 'c'};
  EXPECT_EQ(hex_encode(sha256(std::span<const std::uint8_t>(abc))), kSha256Rows[1].digest_hex);
}

TEST(Sha256, StreamingMatchesOneShotAtEverySplit) {
  const std::string message = kSha256Rows[2].message;
  for (std::size_t first = 0; first <= message.size(); ++first) {
    for (std::size_t second = first; second <= message.size(); second += 7) {
      Sha256 hasher;
      hasher.update(std::string_view(message).substr(0, first));
      hasher.update(std::string_view(message).substr(first, second - first));
      hasher.update(std::string_view(message).substr(second));
      ASSERT_EQ(hex_encode(hasher.finish()), kSha256Rows[2].digest_hex) << first << " " << second;
    }
  }
}

TEST(Sha256, FinishStartsOverAndMovesKeepState) {
  Sha256 hasher;
  EXPECT_EQ(hex_encode(hasher.finish()), kSha256Rows[0].digest_hex);
  hasher.update("ab");
  Sha256 moved = std::move(hasher);
  moved.update(std::vector<std::uint8_t>{'c'});
  EXPECT_EQ(hex_encode(moved.finish()), kSha256Rows[1].digest_hex);
  moved.update("abc");
  EXPECT_EQ(hex_encode(moved.finish()), kSha256Rows[1].digest_hex);
  hasher = Sha256();
  hasher.update("abc");
  EXPECT_EQ(hex_encode(hasher.finish()), kSha256Rows[1].digest_hex);
}

struct HmacRow {
  std::string key;
  std::string message;
  std::string_view tag_hex;
};

TEST(HmacSha256, MatchesRfc4231Vectors) {
  const std::string block_sized_key(131, '\xaa');
  const std::vector<HmacRow> rows = {
      {std::string(20, '\x0b'), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {std::string(20, '\xaa'), std::string(50, '\xdd'),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {*quro_core::kit::hex_decode("0102030405060708090a0b0c0d0e0f10111213141516171819"),
       std::string(50, '\xcd'), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      {block_sized_key, "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {block_sized_key,
       "This is a test using a larger than block-size key and a larger than block-size data. "
       "The key needs to be hashed before being used by the HMAC algorithm.",
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
      // The empty key is a valid key, not a missing one.
      {"", "", "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.tag_hex);
    EXPECT_EQ(hex_encode(hmac_sha256(row.key, row.message)), row.tag_hex);
    // A keyed object gives the same tag for the same message many times
    // over, whole or in parts, and after a move.
    HmacSha256 keyed(row.key);
    for (int round = 0; round < 3; ++round) {
      keyed.update(row.message);
      EXPECT_EQ(hex_encode(keyed.finish()), row.tag_hex);
    }
    const std::size_t half = row.message.size() / 2;
    HmacSha256 moved = std::move(keyed);
    moved.update(std::string_view(row.message).substr(0, half));
    moved.update("");
    moved.update(std::string_view(row.message).substr(half));
    EXPECT_EQ(hex_encode(moved.finish()), row.tag_hex);
  }
}

TEST(HmacSha256, KeyedObjectsStayApartAndMatchTheOneShotTag) {
  HmacSha256 first("Jefe");
  HmacSha256 second("");
  for (const std::string& message : {std::string(), std::string("a"), std::string(1200, 'x')}) {
    first.update(message);
    second.update(message);
    EXPECT_EQ(first.finish(), hmac_sha256("Jefe", message));
    EXPECT_EQ(second.finish(), hmac_sha256("", message));
  }
}

// The keyed object hashes from two saved key-block states, so the lengths
// where SHA-256's padding changes shape (a message ending at 55, 56 or 64
// bytes past a block) and the key lengths around one block, where a key is
// padded, fills the block or is hashed first, are where it could part from
// the one-shot tag. Each object serves every message of its row one after
// another, each fed in three parts, so a state left over from a longer or a
// shorter message shows too.
TEST(HmacSha256, KeyedObjectsMatchTheOneShotTagAroundEveryBlockEdge) {
  const std::size_t key_lengths[] = {0, 1, 20, 32, 55, 63, 64, 65, 128, 131};
  const std::size_t message_lengths[] = {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 128, 191, 1070, 1200, 3};
  for (std::size_t key_length : key_lengths) {
    std::string key(key_length, '\0');
    for (std::size_t index = 0; index < key_length; ++index) key[index] = static_cast<char>(index * 7 + 1);
    HmacSha256 keyed(key);
    for (std::size_t length : message_lengths) {
      SCOPED_TRACE(std::to_string(key_length) + "-byte key, " + std::to_string(length) + "-byte message");
      std::string message(length, '\0');
      for (std::size_t index = 0; index < length; ++index) message[index] = static_cast<char>(index * 13 + key_length);
      const std::string_view view = message;
      keyed.update(view.substr(0, length / 3));
      keyed.update(view.substr(length / 3, length / 3));
      keyed.update(view.substr(2 * (length / 3)));
      EXPECT_EQ(keyed.finish(), hmac_sha256(key, message));
    }
  }
}

// Tags from one object for messages that differ in a single bit are
// unrelated, and the object gives the first tag again afterwards: nothing
// of one message is carried into the next.
TEST(HmacSha256, ADifferentMessageAfterAnotherGetsItsOwnTag) {
  HmacSha256 keyed(std::string(32, 'k'));
  std::string message(1070, 'd');
  keyed.update(message);
  const auto first = keyed.finish();
  message[600] ^= 0x01;
  keyed.update(message);
  const auto flipped = keyed.finish();
  EXPECT_NE(first, flipped);
  EXPECT_EQ(flipped, hmac_sha256(std::string(32, 'k'), message));
  message[600] ^= 0x01;
  keyed.update(message);
  EXPECT_EQ(keyed.finish(), first);
}

TEST(ConstantTimeEquality, ComparesWholeContents) {
  struct Row {
    std::string_view left;
    std::string_view right;
    bool equal;
  };
  const std::vector<Row> rows = {
      {"", "", true},
      {"tag", "tag", true},
      {"tag", "tap", false},
      {"tag", "Tag", false},
      {"tag", "tags", false},
      {"", "x", false},
      {std::string_view("a\0b", 3), std::string_view("a\0c", 3), false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(equal_in_constant_time(row.left, row.right), row.equal)
        << row.left << " vs " << row.right;
  }
  const auto tag = hmac_sha256("key", "message");
  auto other = tag;
  EXPECT_TRUE(equal_in_constant_time(tag, other));
  other[31] ^= 1;
  EXPECT_FALSE(equal_in_constant_time(tag, other));
}

// OpenSSL's exit clean-up, seen from a fresh process (this test program
// starts OpenSSL before any test runs).
TEST(CryptoExit, KeptOpenSslIsNotTornDownAtExit) {
  const auto status = [](const char* how) {
    const std::string command = std::string(QURO_CRYPTO_EXIT_PROBE) + " " + how;
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  };
  EXPECT_EQ(status("plain"), 3) << "the clean-up runs by default";
  EXPECT_EQ(status("kept"), 0);
}

}  // namespace
