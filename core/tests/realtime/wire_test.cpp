#include "realtime/wire.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/base64.h"
#include "kit/clock.h"
#include "kit/json.h"
#include "kit/json_reader.h"
#include "kit/random.h"
#include "kit/zlib.h"

namespace {

using nlohmann::ordered_json;
using quro_core::kit::SeededRandom;
using quro_core::kit::VirtualClock;
using quro_core::kit::zlib::compress_fast;
namespace wire = quro_core::realtime::wire;
using wire::Wire;
using namespace std::chrono_literals;

std::string compressed_size_of(const ordered_json& message) {
  return *compress_fast(message.dump(), 1u << 30);
}

// A message (a JSON string of random Base64 letters, which zlib cannot shrink
// much) whose compressed form is exactly `target` bytes long. Found by
// adjusting the length; the compressed size moves by about 3/4 byte per letter.
ordered_json find_message_compressing_to(std::size_t target, std::uint64_t seed) {
  for (;; ++seed) {
    SeededRandom random(seed);
    const std::string letters = quro_core::kit::base64_encode(random.bytes(target + target / 2));
    std::set<std::size_t> tried;
    std::size_t length = target * 4 / 3;
    for (int step = 0; step < 64 && tried.insert(length).second; ++step) {
      const ordered_json message = letters.substr(0, length);
      const std::size_t size = compressed_size_of(message).size();
      if (size == target) return message;
      const long long gap = static_cast<long long>(target) - static_cast<long long>(size);
      long long move = gap * 4 / 3;
      if (move == 0) move = gap > 0 ? 1 : -1;
      length = static_cast<std::size_t>(static_cast<long long>(length) + move);
    }
  }
}

// The search is slow for megabyte messages, and several tests want the same.
ordered_json message_compressing_to(std::size_t target, std::uint64_t seed = 1) {
  static std::map<std::pair<std::size_t, std::uint64_t>, ordered_json> found;
  auto [entry, fresh] = found.try_emplace({target, seed});
  if (fresh) entry->second = find_message_compressing_to(target, seed);
  return entry->second;
}

std::string u32(std::uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
          static_cast<char>(value >> 8), static_cast<char>(value)};
}

const std::string id_a(16, 'a');
const std::string id_b(16, 'b');

std::string frame(const std::string& id, std::uint32_t index, std::uint32_t count,
                  std::string_view payload) {
  return "QCE1" + id + u32(index) + u32(count) + std::string(payload);
}

// Frames of `compressed` cut after each of `cuts` (payload offsets).
std::vector<std::string> frames_cut_at(const std::string& id, const std::string& compressed,
                                       std::vector<std::size_t> cuts) {
  cuts.push_back(compressed.size());
  std::vector<std::string> frames;
  std::size_t begin = 0;
  for (std::size_t index = 0; index < cuts.size(); ++index) {
    frames.push_back(frame(id, static_cast<std::uint32_t>(index), static_cast<std::uint32_t>(cuts.size()),
                           std::string_view(compressed).substr(begin, cuts[index] - begin)));
    begin = cuts[index];
  }
  return frames;
}

// Frames of `compressed` cut as the sender cuts them, every 880 bytes.
std::vector<std::string> frames_of(const std::string& id, const std::string& compressed) {
  std::vector<std::size_t> cuts;
  for (std::size_t cut = 880; cut < compressed.size(); cut += 880) cuts.push_back(cut);
  return frames_cut_at(id, compressed, cuts);
}

std::vector<std::string> drain(Wire& codec) {
  std::vector<std::string> frames;
  while (auto frame = codec.take_front()) frames.push_back(std::move(*frame));
  return frames;
}

class RealtimeWire : public ::testing::Test {
 protected:
  VirtualClock clock;
  SeededRandom random{7};
  Wire sender{clock, random};
  Wire receiver{clock, random};

  std::optional<ordered_json> feed(std::string_view peer, const std::vector<std::string>& frames) {
    std::optional<ordered_json> result;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      result = receiver.ingest(peer, frames[i]);
      if (i + 1 < frames.size()) {
        EXPECT_FALSE(result.has_value()) << "early at frame " << i;
      }
    }
    return result;
  }
};

TEST_F(RealtimeWire, FrameSizesFollowTheCompressedLength) {
  struct Row {
    std::size_t compressed;
    std::size_t frames;
    std::size_t last_frame;
  };
  const Row rows[] = {
      {880, 1, 908},        // exactly one full frame
      {881, 2, 29},         // one byte spills into a second frame
      {1760, 2, 908},       // two full frames
      {2'097'152, 2384, 140},  // the largest message: 2383 full frames and 112 bytes
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.compressed);
    const ordered_json message = message_compressing_to(row.compressed);
    ASSERT_TRUE(sender.queue(message).has_value());
    const auto frames = drain(sender);
    ASSERT_EQ(frames.size(), row.frames);
    for (std::size_t i = 0; i + 1 < frames.size(); ++i) ASSERT_EQ(frames[i].size(), 908u);
    EXPECT_EQ(frames.back().size(), row.last_frame);
    const auto decoded = feed("peer", frames);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, message);
    EXPECT_EQ(receiver.partials(), 0u);
  }
}

TEST_F(RealtimeWire, FramesCarryHeaderIdIndexAndCount) {
  const ordered_json first = message_compressing_to(1000);
  ASSERT_TRUE(sender.queue(first).has_value());
  ASSERT_TRUE(sender.queue({{"type", "hello"}}).has_value());
  const auto frames = drain(sender);
  ASSERT_EQ(frames.size(), 3u);
  for (const auto& f : frames) EXPECT_EQ(f.substr(0, 4), "QCE1");
  EXPECT_EQ(frames[0].substr(4, 16), frames[1].substr(4, 16));
  EXPECT_NE(frames[0].substr(4, 16), frames[2].substr(4, 16));
  // Version 4 layout: version nibble 4, RFC variant bits 10.
  EXPECT_EQ(static_cast<std::uint8_t>(frames[0][4 + 6]) >> 4, 4);
  EXPECT_EQ(static_cast<std::uint8_t>(frames[0][4 + 8]) & 0xc0, 0x80);
  EXPECT_EQ(frames[0].substr(20, 8), u32(0) + u32(2));
  EXPECT_EQ(frames[1].substr(20, 8), u32(1) + u32(2));
  EXPECT_EQ(frames[2].substr(20, 8), u32(0) + u32(1));
}

TEST_F(RealtimeWire, MessagesAreCompactJsonInInsertionOrder) {
  const ordered_json message = {{"type", "commit"}, {"sequence", 3}, {"body", {{"z", 1}, {"a", 2}}}};
  ASSERT_TRUE(sender.queue(message).has_value());
  const auto frames = drain(sender);
  ASSERT_EQ(frames.size(), 1u);
  const auto text = quro_core::kit::zlib::inflate_capped(frames[0].substr(28), 1000);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, R"({"type":"commit","sequence":3,"body":{"z":1,"a":2}})");
  // Level 1, as the codec promises.
  EXPECT_EQ(frames[0].substr(28), compressed_size_of(message));
}

TEST_F(RealtimeWire, QueueRefusals) {
  const std::string largest(wire::kMaxJsonBytes - 2, 'a');  // plus two quotes
  EXPECT_TRUE(sender.queue(ordered_json(largest)).has_value());
  const std::size_t queued = sender.frames();
  const auto one_more = sender.queue(ordered_json(largest + "a"));
  ASSERT_FALSE(one_more.has_value());
  EXPECT_EQ(one_more.error(), "课堂内容超过同步上限");
  EXPECT_EQ(sender.frames(), queued);

  const auto bad_text = sender.queue(ordered_json("\xff"));
  ASSERT_FALSE(bad_text.has_value());
  EXPECT_EQ(bad_text.error(), "事件编码失败");

  const auto over = sender.queue(message_compressing_to(wire::kMaxCompressedBytes + 1));
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error(), "事件发送队列已满，请稍后重试");
  EXPECT_EQ(sender.frames(), queued);

  EXPECT_EQ(wire::check(ordered_json(largest + "a")).error(), "课堂内容超过同步上限");
  EXPECT_TRUE(wire::check(ordered_json(largest)).has_value());
}

// The size check skips compressing text whose bound fits (the bound itself
// is tested with the zlib wrapper); near the threshold the check gives what
// compressing would give.
TEST_F(RealtimeWire, SizeCheckNearTheThresholdAgreesWithCompressing) {
  for (const std::size_t target : {wire::kMaxCompressedBytes - 1, wire::kMaxCompressedBytes + 1}) {
    const ordered_json message = message_compressing_to(target);
    EXPECT_EQ(wire::check(message).has_value(), target <= wire::kMaxCompressedBytes) << target;
  }
}

TEST_F(RealtimeWire, QueueHoldsAtMost8192Frames) {
  const ordered_json block = message_compressing_to(2000 * 880);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(sender.queue(block).has_value());
  ASSERT_EQ(sender.frames(), 8000u);
  const auto refused = sender.queue(message_compressing_to(192 * 880 + 1));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "事件发送队列已满，请稍后重试");
  EXPECT_EQ(sender.frames(), 8000u);
  EXPECT_TRUE(sender.queue(message_compressing_to(192 * 880)).has_value());
  EXPECT_EQ(sender.frames(), 8192u);
}

TEST_F(RealtimeWire, TakenFramesCanBePutBackInFront) {
  ASSERT_TRUE(sender.queue(message_compressing_to(2 * 880)).has_value());
  auto first = sender.take_front();
  ASSERT_TRUE(first.has_value());
  const std::string copy = *first;
  sender.put_back_front(std::move(*first));
  EXPECT_EQ(sender.frames(), 2u);
  EXPECT_EQ(*sender.take_front(), copy);
  EXPECT_FALSE(sender.empty());
  (void)sender.take_front();
  EXPECT_TRUE(sender.empty());
  EXPECT_FALSE(sender.take_front().has_value());
}

// The receiver takes payloads of any length from 1 to 882 bytes, so a message
// cut at every possible offset must come back the same.
TEST_F(RealtimeWire, ReassemblesAMessageCutAtEveryOffset) {
  const ordered_json message = {{"type", "hello"}, {"text", std::string(300, 'x') + "终"}};
  const std::string compressed = compressed_size_of(message);
  for (std::size_t cut = 1; cut < compressed.size(); ++cut) {
    const auto decoded = feed("peer", frames_cut_at(id_a, compressed, {cut}));
    ASSERT_TRUE(decoded.has_value()) << "cut at " << cut;
    EXPECT_EQ(*decoded, message);
  }
  // Frames are datagrams: a frame cut short is another frame and never
  // yields the message.
  const std::string whole = frame(id_a, 0, 1, compressed);
  for (std::size_t length = 0; length < whole.size(); ++length) {
    EXPECT_FALSE(receiver.ingest("peer", whole.substr(0, length)).has_value()) << length;
  }
  EXPECT_EQ(receiver.partials(), 0u);
  EXPECT_TRUE(receiver.ingest("peer", whole).has_value());
}

TEST_F(RealtimeWire, MalformedFramesAreIgnoredAndLeaveNoEntry) {
  const std::string payload = compressed_size_of(ordered_json("x"));
  struct Row {
    const char* name;
    std::string bytes;
  };
  const Row rows[] = {
      {"header only, 28 bytes", frame(id_a, 0, 1, "")},
      {"911 bytes", frame(id_a, 0, 2, std::string(883, 'p'))},
      {"wrong magic", "QCE2" + frame(id_a, 0, 1, payload).substr(4)},
      {"chunk count 0", frame(id_a, 0, 0, payload)},
      {"chunk count 2385", frame(id_a, 0, 2385, payload)},
      {"index equals count", frame(id_a, 1, 1, payload)},
      {"chunk 1 without chunk 0", frame(id_a, 1, 2, payload)},
      {"not zlib", frame(id_a, 0, 1, "plain text")},
      {"zlib of text that is not JSON", frame(id_a, 0, 1, *compress_fast("{\"a\":", 100))},
      {"zlib of two JSON values", frame(id_a, 0, 1, *compress_fast("1 2", 100))},
      {"zlib with a duplicate member", frame(id_a, 0, 1, *compress_fast(R"({"a":1,"a":2})", 100))},
      {"zlib stream with bytes after it", frame(id_a, 0, 1, payload + "!")},
      {"zlib stream cut short", frame(id_a, 0, 1, payload.substr(0, payload.size() - 1))},
  };
  for (const Row& row : rows) {
    EXPECT_FALSE(receiver.ingest("peer", row.bytes).has_value()) << row.name;
    EXPECT_EQ(receiver.partials(), 0u) << row.name;
  }
}

TEST_F(RealtimeWire, AcceptsTheLargestFrameAndChunkCount) {
  // 910 bytes: a payload of 882, two more than the sender ever writes.
  const ordered_json message = message_compressing_to(1000);
  const std::string compressed = compressed_size_of(message);
  const auto frames = frames_cut_at(id_a, compressed, {882});
  ASSERT_EQ(frames[0].size(), 910u);
  EXPECT_EQ(feed("peer", frames), message);

  EXPECT_FALSE(receiver.ingest("peer", frame(id_b, 0, 2384, "x")).has_value());
  EXPECT_EQ(receiver.partials(), 1u);
}

TEST_F(RealtimeWire, InflatedSizeIsCapped) {
  const std::string at_cap = "\"" + std::string(wire::kMaxJsonBytes - 2, 'a') + "\"";
  const std::string over_cap = "\"" + std::string(wire::kMaxJsonBytes - 1, 'a') + "\"";
  const auto decoded = feed("peer", frames_of(id_a, *compress_fast(at_cap, 1 << 20)));
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->get_ref<const std::string&>().size(), wire::kMaxJsonBytes - 2);
  const auto over = frames_of(id_b, *compress_fast(over_cap, 1 << 20));
  ASSERT_GT(over.size(), 1u);
  EXPECT_FALSE(feed("peer", over).has_value());
  EXPECT_EQ(receiver.partials(), 0u);
}

TEST_F(RealtimeWire, CollectedBytesAreCappedAt2MiB) {
  const std::string payload(882, 'p');
  std::size_t index = 0;
  for (; (index + 1) * 882 <= wire::kMaxCompressedBytes; ++index) {
    ASSERT_FALSE(receiver.ingest("peer", frame(id_a, index, 2384, payload)).has_value());
  }
  EXPECT_EQ(receiver.partials(), 1u);
  // This chunk takes the collected bytes past 2 MiB: the message is dropped.
  EXPECT_FALSE(receiver.ingest("peer", frame(id_a, index, 2384, payload)).has_value());
  EXPECT_EQ(receiver.partials(), 0u);
  EXPECT_FALSE(receiver.ingest("peer", frame(id_a, index + 1, 2384, payload)).has_value());
  EXPECT_EQ(receiver.partials(), 0u);
}

TEST_F(RealtimeWire, BrokenOrderLosesTheWholeMessage) {
  const ordered_json message = message_compressing_to(2000);
  const auto frames = frames_cut_at(id_a, compressed_size_of(message), {880, 1760});
  // Chunks 0 and 2: chunk 2 removes the entry; chunk 1 then finds none.
  EXPECT_FALSE(receiver.ingest("peer", frames[0]));
  EXPECT_FALSE(receiver.ingest("peer", frames[2]));
  EXPECT_EQ(receiver.partials(), 0u);
  EXPECT_FALSE(receiver.ingest("peer", frames[1]));
  EXPECT_EQ(receiver.partials(), 0u);
  // A repeated chunk 0 restarts its message.
  EXPECT_FALSE(receiver.ingest("peer", frames[0]));
  EXPECT_FALSE(receiver.ingest("peer", frames[1]));
  EXPECT_EQ(feed("peer", frames), message);
  // A chunk whose count differs from chunk 0's breaks the message.
  EXPECT_FALSE(receiver.ingest("peer", frames[0]));
  EXPECT_FALSE(receiver.ingest("peer", frame(id_a, 1, 4, frames[1].substr(28))));
  EXPECT_EQ(receiver.partials(), 0u);
}

TEST_F(RealtimeWire, SendersAreKeptApartEvenWithTheSameMessageId) {
  const ordered_json one = message_compressing_to(1200, 1);
  const ordered_json two = message_compressing_to(1200, 2);
  const auto frames_one = frames_cut_at(id_a, compressed_size_of(one), {880});
  const auto frames_two = frames_cut_at(id_a, compressed_size_of(two), {880});
  EXPECT_FALSE(receiver.ingest("first", frames_one[0]));
  EXPECT_FALSE(receiver.ingest("second", frames_two[0]));
  EXPECT_EQ(receiver.ingest("second", frames_two[1]), two);
  EXPECT_EQ(receiver.ingest("first", frames_one[1]), one);
}

TEST_F(RealtimeWire, ReassemblyAgesOutAt360Seconds) {
  const ordered_json message = message_compressing_to(1200);
  const auto frames = frames_cut_at(id_a, compressed_size_of(message), {880});
  struct Row {
    std::chrono::seconds wait;
    bool decoded;
  };
  for (const Row row : {Row{359s, true}, Row{360s, false}}) {
    SCOPED_TRACE(row.wait.count());
    EXPECT_FALSE(receiver.ingest("peer", frames[0]));
    clock.advance(row.wait);
    EXPECT_EQ(receiver.ingest("peer", frames[1]).has_value(), row.decoded);
    EXPECT_EQ(receiver.partials(), 0u);
  }
  // Aged entries go before the frame is looked at, even a malformed one.
  EXPECT_FALSE(receiver.ingest("peer", frames[0]));
  clock.advance(360s);
  EXPECT_FALSE(receiver.ingest("peer", "junk"));
  EXPECT_EQ(receiver.partials(), 0u);
}

// Opens one message per sender and returns their second frames.
std::vector<std::string> open_messages(Wire& codec, int senders, std::vector<ordered_json>& messages) {
  std::vector<std::string> second_frames;
  for (int i = 0; i < senders; ++i) {
    messages.push_back(message_compressing_to(1200, 100 + i));
    const auto frames = frames_cut_at(id_a, compressed_size_of(messages.back()), {880});
    EXPECT_FALSE(codec.ingest("sender-" + std::to_string(i), frames[0]));
    second_frames.push_back(frames[1]);
  }
  return second_frames;
}

TEST_F(RealtimeWire, EightMessagesUnderReassemblyAtMost) {
  std::vector<ordered_json> messages;
  const auto second_frames = open_messages(receiver, 8, messages);
  ASSERT_EQ(receiver.partials(), 8u);
  const std::string lone = frame(id_b, 0, 1, compressed_size_of(ordered_json("lone")));
  EXPECT_FALSE(receiver.ingest("late", lone).has_value());
  EXPECT_EQ(receiver.partials(), 8u);
  EXPECT_EQ(receiver.ingest("sender-3", second_frames[3]), messages[3]);
  EXPECT_EQ(receiver.ingest("late", lone), ordered_json("lone"));
}

TEST_F(RealtimeWire, OneSenderHoldsAtMostTwoMessages) {
  std::vector<std::vector<std::string>> flood;
  for (int i = 0; i < 8; ++i) {
    const std::string id(16, static_cast<char>('c' + i));
    flood.push_back(frames_cut_at(id, compressed_size_of(message_compressing_to(1200, 50 + i)), {880}));
    EXPECT_FALSE(receiver.ingest("flooder", flood.back()[0]));
  }
  EXPECT_EQ(receiver.partials(), 2u);
  // Its older messages were evicted; its newest two are still open.
  EXPECT_FALSE(receiver.ingest("flooder", flood[0][1]));
  EXPECT_TRUE(receiver.ingest("flooder", flood[7][1]).has_value());
  // Everyone else still gets through.
  std::vector<ordered_json> messages;
  const auto second_frames = open_messages(receiver, 7, messages);
  EXPECT_EQ(receiver.partials(), 8u);
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(receiver.ingest("sender-" + std::to_string(i), second_frames[i]), messages[i]);
  }
}

TEST_F(RealtimeWire, InterleavedMessagesOfOneSenderEvictTheOneThatStalled) {
  // A long message goes out beside short ones; one short message loses its
  // last chunk. The next short one evicts it, not the long one that still
  // makes progress.
  const ordered_json long_message = message_compressing_to(3000, 61);
  const auto long_frames = frames_of(std::string(16, 'L'), compressed_size_of(long_message));
  ASSERT_EQ(long_frames.size(), 4u);
  const ordered_json short_message = message_compressing_to(1200, 62);
  const auto broken = frames_cut_at(std::string(16, 'x'), compressed_size_of(short_message), {880});
  const auto whole = frames_cut_at(std::string(16, 'y'), compressed_size_of(short_message), {880});

  EXPECT_FALSE(receiver.ingest("t", long_frames[0]));
  clock.advance(130ms);
  EXPECT_FALSE(receiver.ingest("t", broken[0]));  // its chunk 1 is lost
  clock.advance(130ms);
  EXPECT_FALSE(receiver.ingest("t", long_frames[1]));
  clock.advance(130ms);
  EXPECT_FALSE(receiver.ingest("t", whole[0]));
  clock.advance(130ms);
  EXPECT_FALSE(receiver.ingest("t", long_frames[2]));
  clock.advance(130ms);
  EXPECT_EQ(receiver.ingest("t", whole[1]), short_message);
  clock.advance(130ms);
  EXPECT_EQ(receiver.ingest("t", long_frames[3]), long_message);
  EXPECT_EQ(receiver.partials(), 0u);
}

TEST_F(RealtimeWire, AStalledMessageGivesWayWhenTheTableIsFull) {
  std::vector<ordered_json> messages;
  const auto second_frames = open_messages(receiver, 8, messages);
  const std::string lone = frame(id_b, 0, 1, compressed_size_of(ordered_json("lone")));
  clock.advance(29s);
  // Sender 5 makes progress (a repeated chunk 0 restarts and counts as one).
  const auto frames_five = frames_cut_at(id_a, compressed_size_of(messages[5]), {880});
  EXPECT_FALSE(receiver.ingest("sender-5", frames_five[0]));
  EXPECT_FALSE(receiver.ingest("late", lone).has_value());
  clock.advance(1s);
  // Sender 0's message has waited 30 s for its next chunk: it gives way.
  EXPECT_EQ(receiver.ingest("late", lone), ordered_json("lone"));
  EXPECT_FALSE(receiver.ingest("sender-0", second_frames[0]).has_value());
  EXPECT_EQ(receiver.ingest("sender-5", second_frames[5]), messages[5]);
  EXPECT_EQ(receiver.ingest("sender-1", second_frames[1]), messages[1]);
}

}  // namespace

namespace {

// Long messages are compressed on the encoder's own thread while their text
// is written. Whatever stops a message there (the compressor going past
// 2 MiB, text found not UTF-8 after slices were handed over, text over
// 8 MiB) comes back as that message's refusal, and the next message is
// the same stream as compressing its whole text at once.
TEST(RealtimeWireCompressorThread, RefusalsComeBackAndTheNextMessageIsTheSameStream) {
  const ordered_json over_two_mib = message_compressing_to(wire::kMaxCompressedBytes + 1);
  ordered_json late_bad_text = ordered_json::array();
  for (int i = 0; i < 40'000; ++i) late_bad_text.push_back({{"x", i * 0.37}, {"y", "ink"}});
  late_bad_text.push_back("\xff");
  // Short strings, so that slices go to the compressor before the text
  // is found too long.
  ordered_json over_eight_mib = ordered_json::array();
  for (std::size_t i = 0; i < wire::kMaxJsonBytes / 16 + 1; ++i) over_eight_mib.push_back("abcdefghijklm");
  const struct {
    const char* what;
    const ordered_json& message;
    std::string_view refusal;
  } cases[] = {
      {"compressed past 2 MiB", over_two_mib, wire::kQueueFull},
      {"not UTF-8 after several slices", late_bad_text, wire::kEncodeFailed},
      {"text over 8 MiB", over_eight_mib, wire::kTooLarge},
  };
  ordered_json next = ordered_json::array();
  for (int i = 0; i < 30'000; ++i) next.push_back({{"id", i}, {"at", i / 7.0}});
  const std::string expected = *compress_fast(next.dump(), wire::kMaxCompressedBytes);

  wire::Encoder encoder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto refused = encoder.encode(c.message);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), c.refusal);
    const auto checked = encoder.check(c.message);
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error(), c.refusal);
    const auto bytes = encoder.encode(next);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(*bytes, expected);
  }
}

// The codec refuses such a message whole: nothing of it is queued, and the
// messages before and after it go out as ever.
TEST(RealtimeWireCompressorThread, ARefusedLongMessageQueuesNothing) {
  VirtualClock clock;
  SeededRandom random{3};
  Wire sender{clock, random};
  Wire receiver{clock, random};
  ordered_json before = ordered_json::array();
  for (int i = 0; i < 20'000; ++i) before.push_back(i * 1.5);
  ASSERT_TRUE(sender.queue(before).has_value());
  const std::size_t queued = sender.frames();
  const auto refused = sender.queue(message_compressing_to(wire::kMaxCompressedBytes + 1));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), wire::kQueueFull);
  EXPECT_EQ(sender.frames(), queued);
  ASSERT_TRUE(sender.queue({{"type", "hello"}}).has_value());

  std::vector<ordered_json> received;
  for (const std::string& frame : drain(sender)) {
    if (auto message = receiver.ingest("teacher", frame)) received.push_back(std::move(*message));
  }
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0], before);
  EXPECT_EQ(received[1], ordered_json({{"type", "hello"}}));
}

// A snapshot whose document has `strokes` ink points, with `fault` (text
// or nothing) written inside the document after them.
std::string snapshot_text(int strokes, std::string_view target, std::string_view fault = "") {
  std::string points = "[";
  for (int i = 0; i < strokes; ++i) {
    points += R"({"x":)" + std::to_string(i) + R"(.5,"y":-)" + std::to_string(i) + R"(e1,"id":"s)" +
              std::to_string(i) + R"("},)";
  }
  points += "0]";
  return R"({"type":"snapshot","target":)" + std::string(target) + R"(,"document":{"ink":)" + points +
         std::string(fault) + R"(},"connections":{},"room":"r","epoch":"e","term":1})";
}

// The codec's receiving side that leaves a whole document unbuilt takes and
// refuses exactly what the one that builds everything does, and gives the
// same message once the document is asked for.
TEST_F(RealtimeWire, ReceivingWithTheDocumentHeldAgreesWithReadingItWhole) {
  const std::string large = snapshot_text(3000, R"("s-1")");
  ASSERT_GT(large.size(), wire::kHeldDocumentBytes);
  const std::string texts[] = {
      snapshot_text(3, R"("s-1")"),
      large,
      snapshot_text(3000, R"({"id":"s-1"})"),
      snapshot_text(3000, R"("s-1")", R"(,"ink":1)"),
      snapshot_text(3000, R"("s-1")", R"(,"\u0069nk":1)"),
      snapshot_text(3000, R"("s-1")", R"(,"bad":"\ud800")"),
      snapshot_text(3000, R"("s-1")", R"(,"bad":"\x")"),
      snapshot_text(3000, R"("s-1")", ",\"bad\":\"\xff\""),
      snapshot_text(3000, R"("s-1")", ",\"bad\":\"\x01\""),
      snapshot_text(3000, R"("s-1")", R"(,"far":1e400)"),
      snapshot_text(3000, R"("s-1")", R"(,"near":1e-400)"),
      snapshot_text(3000, R"("s-1")", R"(,"open":[)"),
      large.substr(0, large.size() - 1),
      large + " ",
      large + "x",
      "\"" + std::string(100'000, 'a') + "\"",
      R"({"type":"commit","document":[)" + std::string(70'000, '1') + "]}",
  };
  const ordered_json targets[] = {nullptr, "s-1", "s-2"};
  char id = 0;
  for (const std::string& text : texts) {
    const auto frames = frames_of(std::string(16, ++id), *compress_fast(text, 1 << 22));
    const auto whole = feed("peer", frames);
    for (const ordered_json& target : targets) {
      std::optional<wire::Received> received;
      for (const std::string& frame : frames) received = receiver.receive("peer", frame, &target);
      ASSERT_EQ(received.has_value(), whole.has_value()) << text.substr(0, 80) << " target " << target;
      if (!whole) continue;
      const bool large_document = whole->is_object() && whole->contains("document") &&
                                  text.size() > wire::kHeldDocumentBytes;
      EXPECT_EQ(received->holds(), large_document && (*whole)["target"] != target) << target;
      if (received->holds()) {
        EXPECT_TRUE(received->head().at("document").is_null());
      }
      const auto message = std::move(*received).whole();
      ASSERT_TRUE(message.has_value());
      EXPECT_EQ(*message, *whole);
    }
  }
  EXPECT_EQ(receiver.partials(), 0u);
}

// Frames the codec drops are dropped by both ways of receiving.
TEST_F(RealtimeWire, ReceivingWithTheDocumentHeldDropsTheSameFrames) {
  const std::string payload = compressed_size_of(ordered_json("x"));
  const std::string rows[] = {
      frame(id_a, 0, 1, ""),
      frame(id_a, 0, 2, std::string(883, 'p')),
      "QCE2" + frame(id_a, 0, 1, payload).substr(4),
      frame(id_a, 0, 0, payload),
      frame(id_a, 1, 1, payload),
      frame(id_a, 0, 1, "plain text"),
      frame(id_a, 0, 1, *compress_fast(R"({"document":[1,2],"document":[]})", 100)),
      frame(id_a, 0, 1, payload + "!"),
      frame(id_a, 0, 1, payload.substr(0, payload.size() - 1)),
  };
  for (const std::string& row : rows) {
    EXPECT_FALSE(receiver.receive("peer", row).has_value()) << row.size();
    EXPECT_FALSE(receiver.ingest("peer", row).has_value()) << row.size();
    EXPECT_EQ(receiver.partials(), 0u);
  }
  EXPECT_TRUE(receiver.receive("peer", frame(id_a, 0, 1, payload)).has_value());
}

// A message compressed to at least `kInflateApartBytes` is inflated on the
// codec's own thread while it is read: it takes and refuses exactly what
// inflating it whole and then reading it does, however the stream is
// broken, and the codec goes on with the next one.
TEST_F(RealtimeWire, LongMessagesReadWhileTheyInflateAgreeWithInflatingFirst) {
  SeededRandom letters_random(3);
  const std::string letters = quro_core::kit::base64_encode(letters_random.bytes(120'000));
  const auto snapshot = [&](std::string_view fault) {
    return R"({"type":"snapshot","target":"s-1","document":{"cover":")" + letters + "\"," +
           snapshot_text(2000, R"("s-1")", fault).substr(1) + "}";
  };
  const std::string whole = snapshot("");
  std::string many_members = R"("m0":0)";
  for (int i = 1; i < 300; ++i) many_members += ",\"m" + std::to_string(i) + "\":" + std::to_string(i);
  const std::string texts[] = {
      whole,
      snapshot(R"(,"ink":1)"),
      snapshot(R"(,"\u0069nk":1)"),
      snapshot(R"(,"bad":"\ud800")"),
      snapshot(",\"bad\":\"\xff\""),
      snapshot(R"(,"far":1e400)"),
      snapshot(R"(,"near":1e-400)"),
      // Overlong and surrogate UTF-8, a lone low surrogate escape, nesting
      // one level past the limit and at it, and numbers past what is read
      // directly (a float too large, integers past int64 and uint64).
      snapshot(",\"bad\":\"\xc0\xaf\""),
      snapshot(",\"bad\":\"\xe0\x80\xaf\""),
      snapshot(",\"bad\":\"\xed\xa0\x80\""),
      snapshot(R"(,"bad":"\udc00")"),
      snapshot(",\"deep\":" + std::string(126, '[') + std::string(126, ']')),
      snapshot(",\"deep\":" + std::string(125, '[') + std::string(125, ']')),
      snapshot(R"(,"far":1.7976931348623159e308)"),
      // A name again in a large object (also spelled with an escape), and
      // floats of 17 to 19 digits, exact halves between two doubles among them.
      snapshot(",\"many\":{" + many_members + R"(,"m40":1})"),
      snapshot(",\"many\":{" + many_members + R"(,"\u006d40":1})"),
      snapshot(",\"many\":{" + many_members + R"(,"m400":1})"),
      snapshot(R"(,"n":[1278.0627877093948,4503599627370496.5,-0.9999999999999999999,9999999999999999999e-19])"),
      snapshot(R"(,"n":[-9223372036854775809,18446744073709551616,-9223372036854775808,9007199254740993.0])"),
      whole.substr(0, whole.size() - 1),
      whole + "  ",
      whole + "x",
      // Over the inflated cap, and exactly at it.
      "\"" + letters + std::string(wire::kMaxJsonBytes - letters.size() - 1, 'a') + "\"",
      "\"" + letters + std::string(wire::kMaxJsonBytes - letters.size() - 2, 'a') + "\"",
  };
  const auto inflated_first = [](std::string_view compressed) -> std::optional<ordered_json> {
    auto text = quro_core::kit::zlib::inflate_capped(compressed, wire::kMaxJsonBytes);
    if (!text) return std::nullopt;
    return quro_core::kit::read_strict_ordered(*text);
  };
  std::vector<std::string> streams;
  for (const std::string& text : texts) {
    // The reference read agrees with the strict reader itself.
    ASSERT_EQ(quro_core::kit::read_strict_ordered(text).has_value(),
              quro_core::kit::parse_strict_ordered(text).has_value())
        << text.substr(text.size() - std::min<std::size_t>(text.size(), 300));
    streams.push_back(*compress_fast(text, 1 << 22));
  }
  const std::string good = streams.front();
  std::string flipped = good;
  flipped.back() = static_cast<char>(flipped.back() ^ 1);  // the Adler-32 check
  streams.push_back(flipped);
  streams.push_back(good + "!");
  streams.push_back(good.substr(0, good.size() - 1));
  std::string damaged = good;
  damaged[good.size() / 2] = static_cast<char>(damaged[good.size() / 2] ^ 0x55);
  streams.push_back(damaged);

  const ordered_json targets[] = {nullptr, "s-1"};
  char id = 0;
  for (const std::string& stream : streams) {
    ASSERT_GE(stream.size(), wire::kInflateApartBytes);
    const auto expected = inflated_first(stream);
    const auto frames = frames_of(std::string(16, ++id), stream);
    const auto ingested = feed("peer", frames);
    ASSERT_EQ(ingested.has_value(), expected.has_value()) << id;
    if (expected) {
      EXPECT_EQ(*ingested, *expected);
    }
    for (const ordered_json& target : targets) {
      std::optional<wire::Received> received;
      for (const std::string& frame : frames) received = receiver.receive("peer", frame, &target);
      ASSERT_EQ(received.has_value(), expected.has_value()) << id << " target " << target;
      if (!expected) continue;
      const bool snapshot_message = expected->is_object() && expected->contains("document");
      EXPECT_EQ(received->holds(), snapshot_message && target.is_null()) << id;
      const auto message = std::move(*received).whole();
      ASSERT_TRUE(message.has_value());
      EXPECT_EQ(*message, *expected);
    }
  }
  EXPECT_EQ(receiver.partials(), 0u);
}

}  // namespace
