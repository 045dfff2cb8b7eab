/*
 * Checks the live ink preview in four stages: the byte record, the rules for a valid preview, the
 * thinning of long strokes to a hundred points, and the receiver that keeps the latest preview per
 * sender. The receiver takes a record only if its author version and sequence come after the
 * sender's last pair, and that pair can outlive the preview it came with. Settling a stroke,
 * ageing and clearing each forget a different amount, which the last tests tell apart. The record
 * tests vary one fixed preview whose encoded bytes are written out in full.
 */
#include "scene/live/ink_preview.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fmt/format.h>
#include <limits>

#include "scene/live/live_fixtures.h"

namespace quro_core::scene::ink_preview {
namespace {

using namespace live_test;

// The record of the golden bytes below.
Preview golden_ink() {
  Preview preview;
  preview.points = {{1.5f, -2}, {100, 200}};
  preview.session = kSession;
  // Its eight bytes all differ, so a wrong byte order would show in the encoded record.
  preview.media_epoch = 0x0102030405060708;
  preview.stroke = kFirstId;
  preview.sequence = 7;
  preview.author_version = 3;
  preview.parent = kParent;
  preview.page = kPage;
  preview.base_size = {612, 792};
  preview.color = 0x80FF0000;
  preview.width = 2.5f;
  preview.finished = true;
  return preview;
}

// Numbers are little-endian and ids keep their printed order. The session starts at byte 5, the
// parent at 61, the page at 77, the width at 105 and the count at 109; points follow from byte
// 110. The malformed-record test patches bytes by these offsets and must move with the layout.
constexpr std::string_view kGoldenInk =
    "4b495031"                                    // "KIP1"
    "01"                                          // finished
    "00112233445566778899aabbccddeeff"            // session
    "0807060504030201"                            // media epoch
    "10000000000040008000000000000001"            // stroke
    "0700000000000000"                            // sequence
    "0300000000000000"                            // author version
    "20000000000040008000000000000002"            // parent
    "30000000000040008000000000000003"            // page
    "00001944" "00004644"                         // base size 612, 792
    "0000ff80"                                    // colour
    "00002040"                                    // width 2.5
    "02"                                          // two points
    "0000c03f" "000000c0" "0000c842" "00004843";  // (1.5, -2) (100, 200)

// Accepts any count, including 0 and 101, so that the tests can ask for previews that encoding
// must refuse.
Preview ink_with_points(std::size_t count) {
  auto preview = golden_ink();
  preview.points.assign(count, {3, 4});
  return preview;
}

TEST(InkPreviewRecord, GoldenBytesBothWays) {
  const auto bytes = golden_ink().encode();
  ASSERT_TRUE(bytes);
  EXPECT_EQ(kit::hex_encode(*bytes), kGoldenInk);
  EXPECT_EQ(Preview::decode(bytes_of(kGoldenInk)), golden_ink());
}

TEST(InkPreviewRecord, LengthEdges) {
  const auto one = ink_with_points(1).encode();
  const auto hundred = ink_with_points(100).encode();
  ASSERT_TRUE(one && hundred);
  // The length is 110 + 8 per point: 118 for one point and 910 for a hundred. Encoding refuses
  // counts outside 1..100, and decoding refuses a length one byte off at either end.
  EXPECT_EQ(one->size(), 118u);
  EXPECT_EQ(hundred->size(), 910u);
  EXPECT_EQ(Preview::decode(*one), ink_with_points(1));
  EXPECT_EQ(Preview::decode(*hundred), ink_with_points(100));
  EXPECT_FALSE(ink_with_points(101).encode());
  EXPECT_FALSE(ink_with_points(0).encode());
  EXPECT_FALSE(Preview::decode(one->substr(0, 117)));
  EXPECT_FALSE(Preview::decode(*hundred + std::string(1, '\0')));
}

TEST(InkPreviewRecord, ValidityRules) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    // A plain function pointer can hold only lambdas without captures, so infinity and NaN are
    // passed in as arguments.
    void (*change)(Preview&, float, float);
    bool valid;
  };
  // The width must be above 0 and at most 100; the next float after 100 already fails. Coordinates
  // may reach 1,000,000. A page needs a parent, and a parent needs a usable base size: 0.5 on
  // either side is refused, while 0 by 0 passes without a parent.
  const Case cases[] = {
      {"width 100", [](Preview& p, float, float) { p.width = 100; }, true},
      {"width just above 100", [](Preview& p, float, float) { p.width = std::nextafter(100.0f, 200.0f); }, false},
      {"width subnormal", [](Preview& p, float, float) { p.width = std::numeric_limits<float>::denorm_min(); }, true},
      {"width 0", [](Preview& p, float, float) { p.width = 0; }, false},
      {"width negative", [](Preview& p, float, float) { p.width = -1; }, false},
      {"width infinite", [](Preview& p, float i, float) { p.width = i; }, false},
      {"width NaN", [](Preview& p, float, float n) { p.width = n; }, false},
      {"point 1000000", [](Preview& p, float, float) { p.points[0].x = 1'000'000; }, true},
      {"point 1000001", [](Preview& p, float, float) { p.points[0].x = 1'000'001; }, false},
      {"point infinite", [](Preview& p, float i, float) { p.points[1].y = i; }, false},
      {"point NaN", [](Preview& p, float, float n) { p.points[1].y = n; }, false},
      {"page without parent", [](Preview& p, float, float) { p.parent.reset(); }, false},
      {"nil parent", [](Preview& p, float, float) { p.parent = Uuid(); }, false},
      {"parent with base 0.5 wide", [](Preview& p, float, float) { p.base_size.x = 0.5f; }, false},
      {"parent with base 0.5 high", [](Preview& p, float, float) { p.base_size.y = 0.5f; }, false},
      {"no parent, base 0 by 0",
       [](Preview& p, float, float) {
         // The page has to go with the parent, or the rule about a page without a parent would
         // refuse the preview before the base size mattered.
         p.parent.reset();
         p.page.reset();
         p.base_size = {0, 0};
       },
       true},
      {"base size NaN",
       [](Preview& p, float, float n) {
         // With no parent or page left, the NaN is the only reason for refusal, so the base size
         // must be a number even when nothing is attached.
         p.parent.reset();
         p.page.reset();
         p.base_size = {n, 1};
       },
       false},
      {"nil session", [](Preview& p, float, float) { p.session = Uuid(); }, false},
      {"nil stroke", [](Preview& p, float, float) { p.stroke = Uuid(); }, false},
      {"media epoch 0", [](Preview& p, float, float) { p.media_epoch = 0; }, false},
      {"sequence 0", [](Preview& p, float, float) { p.sequence = 0; }, false},
      {"author version 0", [](Preview& p, float, float) { p.author_version = 0; }, false},
  };
  for (const auto& c : cases) {
    // Every row starts from a fresh valid preview, so its change is the only difference. Encoding
    // must agree with `valid()`: an invalid preview yields no bytes.
    auto preview = golden_ink();
    c.change(preview, inf, nan);
    EXPECT_EQ(preview.valid(), c.valid) << c.name;
    EXPECT_EQ(preview.encode().has_value(), c.valid) << c.name;
  }
}

TEST(InkPreviewRecord, RefusesMalformedRecords) {
  const auto golden = bytes_of(kGoldenInk);
  auto zero_parent_only = golden;  // a page left without its parent
  // Clears the parent's 16 bytes, 61 to 76, and leaves the page that follows them.
  std::fill(zero_parent_only.begin() + 61, zero_parent_only.begin() + 77, '\0');
  struct Case {
    const char* name;
    std::string bytes;
  };
  // These rows show that decoding applies the validity rules as well as the layout checks. The
  // count fails in both directions over two points, 3 claiming too many and 1 leaving eight bytes
  // unread. The NaN row swaps in the width's four bytes, 105 to 108.
  const Case cases[] = {
      {"empty", ""},
      {"wrong magic", with_byte(golden, 3, '2')},
      {"finished 2", with_byte(golden, 4, 2)},
      {"count 0", with_byte(golden, 109, 0)},
      {"count 101", with_byte(golden, 109, 101)},
      {"count 3 for two points", with_byte(golden, 109, 3)},
      {"count 1 for two points", with_byte(golden, 109, 1)},
      {"nil session", [&] {
         auto b = golden;
         std::fill(b.begin() + 5, b.begin() + 21, '\0');
         return b;
       }()},
      {"page without parent", zero_parent_only},
      {"NaN width", golden.substr(0, 105) + bytes_of("0000c07f") + golden.substr(109)},
      {"one byte more", golden + "x"},
  };
  for (const auto& c : cases) EXPECT_FALSE(Preview::decode(c.bytes)) << c.name;
  // No shorter prefix may decode, wherever the cut falls, even inside an id or a number.
  for (std::size_t cut = 0; cut < golden.size(); ++cut) {
    EXPECT_FALSE(Preview::decode(golden.substr(0, cut))) << "cut at " << cut;
  }
}

// An absent parent or page still takes its 16 bytes in the record, written as zeros and read back
// as absent. A nil parent could not be told from a missing one, which is why the validity rules
// refuse it.
TEST(InkPreviewRecord, ZeroParentAndPageReadAsAbsent) {
  auto preview = golden_ink();
  preview.parent.reset();
  preview.page.reset();
  const auto decoded = Preview::decode(*preview.encode());
  ASSERT_TRUE(decoded);
  EXPECT_FALSE(decoded->parent);
  EXPECT_FALSE(decoded->page);
}

TEST(InkPreviewSample, KeepsAtMostHundredEvenlySpacedPoints) {
  std::vector<XY> long_stroke;
  for (int i = 0; i < 250; ++i) long_stroke.push_back({static_cast<float>(i), 0});
  // The second argument is added to each kept point. Point i comes from index i * 249 / 99 in
  // whole numbers, so the ends are exact: the last is index 249, moved to x = 259.
  const auto kept = sample(long_stroke, {10, 20});
  ASSERT_EQ(kept.size(), 100u);
  EXPECT_EQ(kept.front(), (XY{10, 20}));
  EXPECT_EQ(kept.back(), (XY{259, 20}));
  EXPECT_EQ(kept[1], (XY{12, 20}));  // index 1 * 249 / 99 = 2
  // At 40 points nothing is dropped, and with a zero offset the result equals the input.
  const std::vector<XY> short_stroke(long_stroke.begin(), long_stroke.begin() + 40);
  EXPECT_EQ(sample(short_stroke, {0, 0}), short_stroke);
  EXPECT_EQ(sample({{5, 6}}, {1, 1}), (std::vector<XY>{{6, 7}}));
  EXPECT_TRUE(sample({}, {1, 1}).empty());
}

// The version comes before the sequence in the arguments, the same order in which the receiver
// compares them.
Preview ink_from(std::uint64_t version, std::uint64_t sequence, Uuid stroke = kFirstId) {
  auto preview = golden_ink();
  preview.author_version = version;
  preview.sequence = sequence;
  preview.stroke = stroke;
  return preview;
}

// The version decides first and the sequence only breaks ties: (3, 1) follows (2, 5), but (1, 9)
// does not. An equal pair is refused as a repeat.
TEST(InkPreviewReceiver, OrderPairsPerSender) {
  Receiver receiver;
  EXPECT_TRUE(receiver.receive("a", ink_from(2, 5), at_ms(0)));
  EXPECT_FALSE(receiver.receive("a", ink_from(2, 5), at_ms(1)));   // repeated
  EXPECT_FALSE(receiver.receive("a", ink_from(1, 9), at_ms(2)));   // lower version, higher sequence
  EXPECT_TRUE(receiver.receive("a", ink_from(3, 1), at_ms(3)));    // higher version, lower sequence
  EXPECT_TRUE(receiver.receive("b", ink_from(1, 1), at_ms(3)));    // senders are independent
  EXPECT_EQ(receiver.previews().at("a").preview.sequence, 1u);
  // Clearing drops the order pairs along with the previews; otherwise (1, 1) would be refused
  // after (3, 1).
  receiver.clear();
  EXPECT_TRUE(receiver.previews().empty());
  EXPECT_TRUE(receiver.receive("a", ink_from(1, 1), at_ms(4)));    // a fresh start after clear
}

// The limit counts senders, not records, so a sender already admitted can still update when the
// receiver is full.
TEST(InkPreviewReceiver, AdmitsAtMostThirtyTwoSenders) {
  Receiver receiver;
  for (int i = 0; i < 32; ++i) ASSERT_TRUE(receiver.receive(fmt::format("s{}", i), ink_from(1, 1), at_ms(0)));
  EXPECT_FALSE(receiver.receive("newcomer", ink_from(1, 1), at_ms(0)));
  EXPECT_TRUE(receiver.receive("s7", ink_from(1, 2), at_ms(0)));
}

TEST(InkPreviewReceiver, SettledStrokeRefusedButOrderAdvances) {
  const auto other = id("10000000-0000-4000-8000-0000000000ff");
  Receiver receiver;
  ASSERT_TRUE(receiver.receive("a", ink_from(1, 1), at_ms(0)));
  receiver.settle("a", kFirstId);
  EXPECT_TRUE(receiver.previews().empty());
  // Refused because its stroke is settled, yet the pair (1, 2) is recorded as seen. The next
  // record, for another stroke, therefore needs sequence 3 to get in.
  EXPECT_FALSE(receiver.receive("a", ink_from(1, 2), at_ms(1)));         // late record of the settled stroke
  EXPECT_FALSE(receiver.receive("a", ink_from(1, 2, other), at_ms(2)));  // the pair moved on anyway
  EXPECT_TRUE(receiver.receive("a", ink_from(1, 3, other), at_ms(3)));
}

TEST(InkPreviewReceiver, RetainAgesPreviewsAndDropsSenders) {
  Receiver receiver;
  ASSERT_TRUE(receiver.receive("old", ink_from(1, 1), at_ms(0)));
  ASSERT_TRUE(receiver.receive("young", ink_from(1, 1), at_ms(100)));
  ASSERT_TRUE(receiver.receive("gone", ink_from(1, 1), at_ms(100)));
  // A preview is dropped once it is 3.0 s old and kept at 2.9 s. Senders the callback rejects are
  // dropped whatever their age.
  receiver.retain(at_ms(3000), [](const std::string& sender) { return sender != "gone"; });
  EXPECT_FALSE(receiver.previews().contains("old"));   // 3.0 s old
  EXPECT_TRUE(receiver.previews().contains("young"));  // 2.9 s old
  EXPECT_FALSE(receiver.previews().contains("gone"));
  // Ageing removes only the preview, so a repeat of (1, 1) is still refused. Dropping a sender
  // forgets its pair too, and the same record is then accepted as new.
  EXPECT_FALSE(receiver.receive("old", ink_from(1, 1), at_ms(3001)));  // its order pair stays
  EXPECT_TRUE(receiver.receive("gone", ink_from(1, 1), at_ms(3001)));  // a dropped sender starts afresh
}

}  // namespace
}  // namespace quro_core::scene::ink_preview
