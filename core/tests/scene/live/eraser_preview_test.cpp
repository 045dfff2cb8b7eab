/*
 * Checks the eraser trail preview from its byte record to the receiver that gathers records per
 * sender. A trail can be longer than one record holds, so a record carries the newest points and
 * the index of the first of them, and the receiver joins overlapping parts by that index. Records
 * are ordered by author version and sequence; a settled trail is dropped and its later parts are
 * refused. The record tests start from one fixed record and alter single fields or bytes.
 */
#include "scene/live/eraser_preview.h"

#include <gtest/gtest.h>

#include <limits>

#include "scene/live/live_fixtures.h"

namespace quro_core::scene::eraser_preview {
namespace {

using namespace live_test;

TrailPreview golden_trail() {
  TrailPreview part;
  part.points = {{1, 2}, {3, 4}};
  part.session = kSession;
  part.media_epoch = 5;
  part.trail = kFirstId;
  part.sequence = 11;
  part.author_version = 2;
  part.radius = 12.5f;
  part.first = 150;
  return part;
}

// Integers and floats are little-endian, while ids keep their printed byte order. The trail id
// starts at byte 29, the radius at 61, `first` at 65 and the point count at 69; points follow from
// byte 70 at eight bytes each. The tests below patch bytes by these offsets, so a layout change
// must update them too.
constexpr std::string_view kGoldenTrail =
    "4b455231"                                    // "KER1"
    "00"                                          // not finished
    "00112233445566778899aabbccddeeff"            // session
    "0500000000000000"                            // media epoch
    "10000000000040008000000000000001"            // trail
    "0b00000000000000"                            // sequence 11
    "0200000000000000"                            // author version
    "00004841"                                    // radius 12.5
    "96000000"                                    // first 150
    "02"                                          // two points
    "0000803f" "00000040" "00004040" "00008040";  // (1, 2) (3, 4)

// Testing each direction against fixed bytes catches a layout change that encode and decode would
// share, which a plain round trip would miss.
TEST(EraserPreviewRecord, GoldenBytesBothWays) {
  const auto bytes = golden_trail().encode();
  ASSERT_TRUE(bytes);
  EXPECT_EQ(kit::hex_encode(*bytes), kGoldenTrail);
  EXPECT_EQ(TrailPreview::decode(bytes_of(kGoldenTrail)), golden_trail());
}

TEST(EraserPreviewRecord, LengthEdgesAndMalformedRecords) {
  auto part = golden_trail();
  part.points.assign(1, {1, 1});
  const auto one = part.encode();
  part.points.assign(100, {1, 1});
  const auto hundred = part.encode();
  ASSERT_TRUE(one && hundred);
  // The length is 70 + 8 per point: 78 for one point and 870 for a hundred.
  EXPECT_EQ(one->size(), 78u);
  EXPECT_EQ(hundred->size(), 870u);
  EXPECT_TRUE(TrailPreview::decode(*one));
  EXPECT_TRUE(TrailPreview::decode(*hundred));
  part.points.assign(101, {1, 1});
  EXPECT_FALSE(part.encode());
  // 101 points whose count byte matches the length still break the 100-point rule.
  EXPECT_FALSE(TrailPreview::decode(with_byte(*hundred + std::string(8, '\0'), 69, 101)));

  const auto golden = bytes_of(kGoldenTrail);
  struct Case {
    const char* name;
    std::string bytes;
  };
  // The count must agree exactly with the length, so one byte more or less is refused, and so is a
  // count of 3 over two points. The flag byte accepts only 0 or 1.
  const Case cases[] = {
      {"77 bytes", one->substr(0, 77)},
      {"79 bytes", *one + "x"},
      {"count does not match", with_byte(golden, 69, 3)},
      {"count 0", with_byte(*one, 69, 0)},
      {"finished 2", with_byte(golden, 4, 2)},
      {"wrong magic", with_byte(golden, 2, 'P')},
      {"nil trail", [&] {
         auto b = golden;
         std::fill(b.begin() + 29, b.begin() + 45, '\0');
         return b;
       }()},
  };
  for (const auto& c : cases) EXPECT_FALSE(TrailPreview::decode(c.bytes)) << c.name;
  // Cuts the record at every length from empty to one byte short, so a reader that runs past the
  // end would show up here.
  for (std::size_t cut = 0; cut < golden.size(); ++cut) {
    EXPECT_FALSE(TrailPreview::decode(golden.substr(0, cut))) << "cut at " << cut;
  }
}

// The radius must be finite, above 0 and at most 1000. The smallest subnormal passes, so the lower
// bound is a plain comparison with zero and not a tolerance.
TEST(EraserPreviewRecord, RadiusRule) {
  const struct {
    float radius;
    bool ok;
  } cases[] = {{1000, true},
               {std::numeric_limits<float>::denorm_min(), true},
               {1000.5f, false},
               {0, false},
               {std::numeric_limits<float>::infinity(), false},
               {std::numeric_limits<float>::quiet_NaN(), false}};
  for (const auto& c : cases) {
    auto part = golden_trail();
    part.radius = c.radius;
    EXPECT_EQ(part.acceptable(), c.ok) << c.radius;
  }
}

TEST(EraserPreviewRecord, TailKeepsTheNewestHundred) {
  std::vector<XY> trail;
  for (int i = 0; i < 250; ++i) trail.push_back({static_cast<float>(i), 0});
  // Returns the index of the first kept point with the points: 250 - 100 = 150. A trail of 30 is
  // returned whole with index 0.
  const auto [first, kept] = TrailPreview::tail(trail);
  EXPECT_EQ(first, 150u);
  ASSERT_EQ(kept.size(), 100u);
  EXPECT_EQ(kept.front().x, 150);
  trail.resize(30);
  EXPECT_EQ(TrailPreview::tail(trail), (std::pair<std::uint32_t, std::vector<XY>>{0, trail}));
}

// Each point's x equals its index in the whole trail, so a merged trail can be checked by
// comparing x with the position.
TrailPreview trail_part(std::uint64_t sequence, std::uint32_t first, int count, Uuid trail = kFirstId,
                        bool finished = false) {
  auto part = golden_trail();
  part.sequence = sequence;
  part.first = first;
  part.trail = trail;
  part.finished = finished;
  part.points.clear();
  for (int i = 0; i < count; ++i) part.points.push_back({static_cast<float>(first + i), 0});
  return part;
}

TEST(EraserPreviewReceiver, MergesPartsOfOneTrail) {
  Receiver receiver;
  ASSERT_TRUE(receiver.receive("a", trail_part(1, 0, 5), at_ms(0)));
  ASSERT_TRUE(receiver.receive("a", trail_part(2, 0, 8), at_ms(1)));
  ASSERT_TRUE(receiver.receive("a", trail_part(3, 3, 10), at_ms(2)));
  // Three parts cover 0..4, 0..7 and 3..12. Only the unseen ends, 5..7 and 8..12, are added, which
  // makes 13 points without duplicates. The reference is read before the next receive; later
  // checks look the entry up again.
  const auto& heard = receiver.previews().at("a").heard;
  EXPECT_EQ(heard.points.size(), 13u);
  EXPECT_EQ(heard.count, 13u);
  for (std::size_t i = 0; i < heard.points.size(); ++i) EXPECT_EQ(heard.points[i].x, static_cast<float>(i));

  // A part behind the merged points adds nothing but refreshes and finishes.
  ASSERT_TRUE(receiver.receive("a", trail_part(4, 2, 3, kFirstId, true), at_ms(2900)));
  EXPECT_EQ(receiver.previews().at("a").heard.points.size(), 13u);
  EXPECT_TRUE(receiver.previews().at("a").heard.finished);
  receiver.retain(at_ms(5000), [](const std::string&) { return true; });
  EXPECT_TRUE(receiver.previews().contains("a"));  // 2.1 s since the last part
}

TEST(EraserPreviewReceiver, GapsNewTrailsAndSettling) {
  const auto other = id("10000000-0000-4000-8000-0000000000ee");
  Receiver receiver;
  ASSERT_TRUE(receiver.receive("a", trail_part(1, 0, 10), at_ms(0)));
  // Indices 10..19 never arrive. The points on both sides are kept, giving 10 + 4 = 14, while
  // `count` is the index past the last point, 20 + 4 = 24. The two agree only when nothing was
  // lost.
  ASSERT_TRUE(receiver.receive("a", trail_part(2, 20, 4), at_ms(0)));
  EXPECT_EQ(receiver.previews().at("a").heard.points.size(), 14u);
  EXPECT_EQ(receiver.previews().at("a").heard.count, 24u);
  EXPECT_FALSE(receiver.receive("a", trail_part(2, 30, 4), at_ms(0)));  // the same order pair

  // A part with another trail id replaces the sender's trail instead of adding to it.
  ASSERT_TRUE(receiver.receive("a", trail_part(3, 0, 2, other), at_ms(0)));
  EXPECT_EQ(receiver.previews().at("a").heard.points.size(), 2u);
  EXPECT_EQ(receiver.previews().at("a").heard.trail, other);

  // Settling removes the preview and blocks later parts of that trail only; the sender may go on
  // with a different one.
  receiver.settle("a", other);
  EXPECT_FALSE(receiver.previews().contains("a"));
  EXPECT_FALSE(receiver.receive("a", trail_part(4, 2, 2, other), at_ms(0)));
  EXPECT_TRUE(receiver.receive("a", trail_part(5, 0, 2, kFirstId), at_ms(0)));

  // Together with "a" these make 32 senders, so the next one is refused until clearing makes room.
  for (int i = 0; i < 31; ++i) ASSERT_TRUE(receiver.receive("s" + std::to_string(i), trail_part(1, 0, 1), at_ms(0)));
  EXPECT_FALSE(receiver.receive("late", trail_part(1, 0, 1), at_ms(0)));
  receiver.clear();
  EXPECT_TRUE(receiver.receive("late", trail_part(1, 0, 1), at_ms(0)));
}

}  // namespace
}  // namespace quro_core::scene::eraser_preview
