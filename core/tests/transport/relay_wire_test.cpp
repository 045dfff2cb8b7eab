// The relay's datagram layouts, its truncated MAC and the replay window.
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <gtest/gtest.h>

#include <string>

#include "kit/hex.h"
#include "transport/relay_wire.h"
#include "transport/replay_window.h"

namespace {

namespace relay = quro_core::transport::relay;
using relay::ReplayWindow;
using relay::Verdict;

// The bytes run from 0xA0 up to 0xBF at index 31. No two are alike, so a MAC that read the key
// shifted, reversed or cut short would not match the reference.
relay::RelayKey sample_key() {
  relay::RelayKey key{};
  for (std::size_t index = 0; index < key.size(); ++index) key[index] = static_cast<std::uint8_t>(0xA0 + index);
  return key;
}

// The first 16 bytes of HMAC-SHA-256, computed by OpenSSL's own HMAC.
std::string reference_mac(const relay::RelayKey& key, const std::string& message) {
  unsigned char tag[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // HMAC with SHA-256 fills 32 bytes of tag, and `length` is not needed because the cut to 16 is
  // fixed. The message goes in as one joined string, which makes this an independent check on the
  // relay code that feeds it in parts.
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
       message.size(), tag, &length);
  return std::string(reinterpret_cast<const char*>(tag), 16);
}

// The explicit 16 matters: a MAC may contain a zero byte, which would end a plain C string early.
std::string text(const relay::Mac16& mac) { return std::string(reinterpret_cast<const char*>(mac.data()), 16); }

TEST(RelayMac, IsHmacSha256CutTo16BytesOverTheJoinedParts) {
  relay::RelayKey key = sample_key();
  // The literal is split after \x03 because a, b and c are hex digits and would otherwise be read
  // into the escape.
  EXPECT_EQ(text(relay::mac16(key, {"QCR1", "\x03", "abc"})), reference_mac(key, "QCR1\x03" "abc"));
  // Where the parts are divided must not change the result, and an empty part adds nothing.
  EXPECT_EQ(text(relay::mac16(key, {"QCR1\x03" "abc"})), text(relay::mac16(key, {"QC", "R1\x03", "", "abc"})));
  relay::RelayKey other = key;
  // Flipping one bit of byte 31 shows that the key's tail takes part too.
  other[31] ^= 1;
  EXPECT_NE(text(relay::mac16(key, {"x"})), text(relay::mac16(other, {"x"})));
}

// Neither datagram carries a MAC. A registration holds the whole ticket behind the five header
// bytes, a confirmation only the 16-byte id: 5 + 16 = 21 bytes.
TEST(RelayDatagrams, RegisterAndRegisteredLayout) {
  std::string ticket = std::string(16, 'I') + std::string(60, 'r');
  EXPECT_EQ(relay::encode_register(ticket), "QCR1\x01" + ticket);
  std::string registered = relay::encode_registered(std::string(16, 'I'));
  EXPECT_EQ(registered.size(), relay::kRegisteredLength);
  EXPECT_EQ(registered, "QCR1\x02" + std::string(16, 'I'));
}

TEST(RelayDatagrams, DataLayoutAndMacCoverage) {
  relay::RelayKey key = sample_key();
  std::string ticket_id(16, 'K');
  std::string payload(1024, 'p');
  std::string datagram = relay::encode_data(key, ticket_id, 0x0102030405060708ULL, 5, payload);
  // 5 header + 16 ticket id + 8 counter + 16 MAC + 1 kind + 1024 payload = 1070.
  ASSERT_EQ(datagram.size(), 1070u);
  EXPECT_EQ(datagram.substr(0, 5), "QCR1\x03");
  EXPECT_EQ(datagram.substr(5, 16), ticket_id);
  EXPECT_EQ(quro_core::kit::hex_encode(datagram.substr(21, 8)), "0102030405060708");
  EXPECT_EQ(datagram[45], 5);
  EXPECT_EQ(datagram.substr(46), payload);
  // The MAC covers all but its own bytes 29 to 44: header, ticket id and counter in front of it,
  // kind and payload behind.
  std::string covered = datagram.substr(0, 29) + datagram.substr(45);
  EXPECT_EQ(datagram.substr(29, 16), reference_mac(key, covered));
}

// The exact bytes peers already read, so a faster encoder cannot drift.
TEST(RelayDatagrams, DataBytesStayTheSameWithAReusedBufferAndKey) {
  relay::RelayKey key = sample_key();
  const std::string ticket_id(16, 'K');
  EXPECT_EQ(quro_core::kit::hex_encode(relay::encode_data(key, ticket_id, 0x0102030405060708ULL, 5, "pen")),
            "51435231034b4b4b4b4b4b4b4b4b4b4b4b4b4b4b4b0102030405060708"
            "9b7479bb3fc19c97325f556aa6a4e15b0570656e");
  std::string reused;
  // This one keyed MAC serves all six encodings below, so anything left over from one message
  // would spoil the next.
  quro_core::kit::HmacSha256 mac = relay::keyed_mac(key);
  // Longest first, so the shorter ones are written over a larger string.
  for (const std::string& payload : {std::string(1024, 'p'), std::string("pen"), std::string(1, '\0')}) {
    for (std::uint64_t counter : {1ULL, 0x0102030405060708ULL}) {
      // The string shrinks from 1070 bytes to 49 and then 47. Comparing whole strings also catches
      // an old tail that was not cut off. The last payload is a single zero byte, which must count
      // as data.
      relay::encode_data_into(reused, mac, ticket_id, counter, 5, payload);
      EXPECT_EQ(reused, relay::encode_data(key, ticket_id, counter, 5, payload)) << payload.size();
    }
  }
}

TEST(RelayMac, AKeyedMacMatchesTheOneShotMacMessageAfterMessage) {
  relay::RelayKey key = sample_key();
  quro_core::kit::HmacSha256 mac = relay::keyed_mac(key);
  for (const std::string& message : {std::string("QCR1\x04"), std::string(), std::string(1200, 'd')}) {
    EXPECT_EQ(text(relay::mac16(mac, {message, "tail"})), reference_mac(key, message + "tail"));
  }
}

TEST(RelayDatagrams, DeliveryLayoutAndMacCoverage) {
  relay::RelayKey key = sample_key();
  std::string datagram = relay::encode_delivery(key, 7, "alice", 3, "hello");
  // 41 bytes: 5 header, 16 MAC, 8 sequence, 1 sender length, 5 for "alice", 1 kind, 5 for "hello".
  ASSERT_EQ(datagram.size(), 32u + 5 + 4);
  EXPECT_EQ(datagram.substr(0, 5), "QCR1\x04");
  EXPECT_EQ(relay::read_u64(datagram.substr(21, 8)), 7u);
  EXPECT_EQ(datagram[29], 5);
  EXPECT_EQ(datagram.substr(30, 5), "alice");
  EXPECT_EQ(datagram[35], 3);
  EXPECT_EQ(datagram.substr(36), "hello");
  // Here the MAC follows the header directly, so the covered parts are bytes 0 to 4 and everything
  // from 21 on, the sender length included.
  EXPECT_EQ(datagram.substr(5, 16), reference_mac(key, datagram.substr(0, 5) + datagram.substr(21)));
}

TEST(RelayDatagrams, BigEndianCounters) {
  std::string out;
  // Each byte has its top bit set, so a reader that widened signed chars without masking would
  // give a wrong number.
  relay::put_u64(out, 0xFFEEDDCCBBAA9988ULL);
  EXPECT_EQ(quro_core::kit::hex_encode(out), "ffeeddccbbaa9988");
  EXPECT_EQ(relay::read_u64(out), 0xFFEEDDCCBBAA9988ULL);
}

// Sequences fed one after another and the verdict each must get.
struct WindowStep {
  std::uint64_t sequence;
  Verdict verdict;
};

// An accepted check also records the number, so the steps build on each other and their order is
// part of the test.
void run_steps(ReplayWindow& window, std::initializer_list<WindowStep> steps) {
  for (const WindowStep& step : steps) {
    EXPECT_EQ(window.check(step.sequence), step.verdict) << "sequence " << step.sequence;
  }
}

TEST(ReplayWindow, AcceptsEachNumberOnceWithinTheWindow) {
  ReplayWindow window;
  const Verdict ok = Verdict::Accepted;
  const Verdict replay = Verdict::Replay;
  // With 5000 as the highest, the oldest number still taken is 5000 - 1023 = 3977. The closing
  // 5001 is 3977 + 1024 and so shares its bit, which was set a few steps earlier and must be
  // cleared on the way up.
  run_steps(window, {
                        {0, ok}, {0, replay},         // the initial state takes 0 once
                        {1, ok}, {3, ok}, {2, ok},    // out of order inside the window
                        {3, replay}, {2, replay},
                        {5000, ok},                   // a jump ahead clears everything
                        {4000, ok}, {4000, replay},   // 1000 behind: inside the window
                        {3977, ok},                   // exactly 1023 behind: inside
                        {3976, replay},               // 1024 behind: older than the window
                        {2000, replay},               // far older: refused, no restart
                        {2001, replay},
                        {5001, ok},
                    });
  EXPECT_EQ(window.highest(), 5001u);
}

TEST(ReplayWindow, StepsForwardClearTheBitsPassedOver) {
  ReplayWindow window;
  // 26 and 100 leave their bits set; moving up to 1124 passes over the bits
  // of 1050 (= 26 + 1024) and 1124 (= 100 + 1024), which must then read as
  // new numbers, not as the old ones.
  run_steps(window, {
                        {26, Verdict::Accepted},
                        {100, Verdict::Accepted},
                        {1000, Verdict::Accepted},
                        {1124, Verdict::Accepted},
                        {1124, Verdict::Replay},
                        {1050, Verdict::Accepted},
                        {1050, Verdict::Replay},
                        {100, Verdict::Replay},  // 1024 behind
                        {101, Verdict::Accepted},  // 1023 behind, never seen
                    });
}

TEST(ReplayWindow, ResetStartsOver) {
  ReplayWindow window;
  run_steps(window, {{9000, Verdict::Accepted}, {10, Verdict::Replay}});
  window.reset();
  EXPECT_EQ(window.highest(), 0u);
  // 10 was refused for being 8990 behind 9000, so taking it now shows that the highest number was
  // reset. 0 is then new as well, ten behind and inside the window.
  run_steps(window, {{10, Verdict::Accepted}, {10, Verdict::Replay}, {0, Verdict::Accepted}});
}

}  // namespace
