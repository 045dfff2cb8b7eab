/*
 * Checks the byte form of a pointer preview and the receiver that holds the latest one from each
 * sender. The record tests start from one valid eraser preview, alter it and compare the bytes or
 * expect a refusal. The receiver tests skip the bytes and hand over numbered previews with
 * invented times from at_ms, so expiry is checked to the millisecond without waiting. Calls within
 * a receiver test build on each other, because a sender's last accepted sequence decides what is
 * accepted next.
 */
#include "scene/live/pen_preview.h"

#include <gtest/gtest.h>

#include <limits>

#include "scene/live/live_fixtures.h"

namespace quro_core::scene::pen_preview {
namespace {

using namespace live_test;

// This sample has to stay valid: the tests dereference its encode() result, and each refusal below
// must come from the altered field alone. Epoch, sequence and version differ so that swapped
// fields show in the golden bytes.
PenPreview pressed_eraser() {
  PenPreview preview;
  preview.session = kSession;
  preview.media_epoch = 5;
  preview.sequence = 6;
  preview.room_version = 7;
  preview.point = XY{10.5f, -20};
  preview.eraser = true;
  preview.radius = 8;
  preview.color = 0x336699;  // not carried in an eraser state
  return preview;
}

// Numbers are little-endian: -20 is the float 0xc1a00000, written 0000a0c1. The record is 4 + 1 +
// 16 + 24 + 8 + 4 = 57 bytes long, and later tests patch it by offset: state at 4, sequence at 29,
// point at 45, last field at 53.
constexpr std::string_view kGoldenEraser =
    "4b504e31"                          // "KPN1"
    "03"                                // eraser pressed
    "00112233445566778899aabbccddeeff"  // session
    "0500000000000000"                  // media epoch
    "0600000000000000"                  // sequence
    "0700000000000000"                  // room version
    "00002841" "0000a0c1"               // point 10.5, -20
    "00000041";                         // radius 8

// The last four bytes depend on the state: the radius for the pressed eraser above, the colour
// here.
constexpr std::string_view kGoldenHidden =
    "4b504e31" "00" "00112233445566778899aabbccddeeff" "0500000000000000" "0600000000000000"
    "0700000000000000" "00000000" "00000000" "99663300";  // no point, colour 0x336699

TEST(PenPreviewRecord, GoldenBytesBothWays) {
  EXPECT_EQ(kit::hex_encode(*pressed_eraser().encode()), kGoldenEraser);
  auto decoded = PenPreview::decode(bytes_of(kGoldenEraser));
  ASSERT_TRUE(decoded);
  auto expected = pressed_eraser();
  expected.color = 0;  // an eraser state brings no colour
  EXPECT_EQ(*decoded, expected);

  auto hidden = pressed_eraser();
  hidden.point.reset();
  hidden.arrow = true;  // no point: state 0 whatever the tool says
  EXPECT_EQ(kit::hex_encode(*hidden.encode()), kGoldenHidden);
  decoded = PenPreview::decode(bytes_of(kGoldenHidden));
  ASSERT_TRUE(decoded);
  EXPECT_FALSE(decoded->point);
  EXPECT_FALSE(decoded->eraser);
  EXPECT_FALSE(decoded->arrow);
  EXPECT_EQ(decoded->color, 0x336699u);
}

TEST(PenPreviewRecord, StatesAndValidity) {
  auto arrow = pressed_eraser();
  arrow.arrow = true;
  const auto arrow_bytes = arrow.encode();
  ASSERT_TRUE(arrow_bytes);
  EXPECT_EQ((*arrow_bytes)[4], 4);  // the arrow wins over the eraser
  arrow.radius = 0;
  EXPECT_FALSE(arrow.encode());  // yet the eraser state still needs a radius

  // The eraser has three values: true gives state 3, false gives 2, and unset means the pen, state
  // 1.
  auto open = pressed_eraser();
  open.eraser = false;
  EXPECT_EQ((*open.encode())[4], 2);
  auto pen = pressed_eraser();
  pen.eraser.reset();
  EXPECT_EQ((*pen.encode())[4], 1);

  using Change = void (*)(PenPreview&);
  // Validity looks at the fields, not at what the state would carry. Radius 0 is therefore refused
  // for an eraser without a point, although that record has no room for a radius, and accepted
  // once the eraser is unset.
  const struct {
    const char* name;
    Change change;
    bool valid;
  } cases[] = {
      {"radius 1000", [](PenPreview& p) { p.radius = 1000; }, true},
      {"radius 0", [](PenPreview& p) { p.radius = 0; }, false},
      {"radius 1000.5", [](PenPreview& p) { p.radius = 1000.5f; }, false},
      {"radius NaN", [](PenPreview& p) { p.radius = std::numeric_limits<float>::quiet_NaN(); }, false},
      {"radius 0 without eraser", [](PenPreview& p) { p.radius = 0; p.eraser.reset(); }, true},
      {"radius 0, eraser, no point", [](PenPreview& p) { p.radius = 0; p.point.reset(); }, false},
      {"point 1000001", [](PenPreview& p) { p.point->x = 1'000'001; }, false},
      {"sequence 0", [](PenPreview& p) { p.sequence = 0; }, false},
      {"media epoch 0", [](PenPreview& p) { p.media_epoch = 0; }, false},
      {"room version 0", [](PenPreview& p) { p.room_version = 0; }, false},
      {"nil session", [](PenPreview& p) { p.session = Uuid(); }, false},
  };
  for (const auto& c : cases) {
    auto preview = pressed_eraser();
    c.change(preview);
    EXPECT_EQ(preview.encode().has_value(), c.valid) << c.name;
  }
}

TEST(PenPreviewRecord, RefusesMalformedRecords) {
  const auto golden = bytes_of(kGoldenEraser);
  // One byte short, one byte long, wrong magic, and state 5, one past the arrow's 4. Byte 56 is
  // the radius's highest byte, so 0xff sets its sign bit.
  const std::string cases[] = {
      golden.substr(0, 56), golden + "x", with_byte(golden, 0, 'Q'), with_byte(golden, 4, 5),
      with_byte(golden, 29, 0) /* sequence 0 */, with_byte(golden, 56, 0xff) /* negative radius */,
  };
  for (const auto& bytes : cases) EXPECT_FALSE(PenPreview::decode(bytes)) << kit::hex_encode(bytes);
  for (std::size_t cut = 0; cut < golden.size(); ++cut) EXPECT_FALSE(PenPreview::decode(golden.substr(0, cut)));
  // A hidden pointer ignores whatever stands where the point would be.
  auto noisy = bytes_of(kGoldenHidden);
  // Together the two bytes make x the float 0xff00007f, about -1.7e38, far beyond the coordinate
  // range; only state 0 lets it pass.
  noisy[48] = static_cast<char>(0xff);
  noisy[45] = static_cast<char>(0x7f);
  EXPECT_TRUE(PenPreview::decode(noisy));
}

PenPreview pen_numbered(std::uint64_t sequence) {
  auto preview = pressed_eraser();
  preview.sequence = sequence;
  return preview;
}

TEST(PenPreviewReceiver, SequencesPerSender) {
  Receiver receiver;
  EXPECT_TRUE(receiver.receive("a", pen_numbered(5), at_ms(0)));
  EXPECT_TRUE(receiver.receive("a", pen_numbered(7), at_ms(10)));
  // Older and repeated sequences are both refused, while "b" may start at 1 because each sender is
  // counted separately.
  EXPECT_FALSE(receiver.receive("a", pen_numbered(6), at_ms(20)));
  EXPECT_FALSE(receiver.receive("a", pen_numbered(7), at_ms(30)));
  EXPECT_TRUE(receiver.receive("b", pen_numbered(1), at_ms(30)));
  EXPECT_EQ(receiver.previews().at("a").preview.sequence, 7u);
  receiver.clear();
  EXPECT_TRUE(receiver.receive("a", pen_numbered(1), at_ms(40)));
}

// A sender's sequence binds only while its preview is younger than 2000 ms. The refusal at 1999
// must not renew that age, or sequence 2 would still be refused one millisecond later.
TEST(PenPreviewReceiver, RestartedSenderReappearsOnceItsPointerExpired) {
  Receiver receiver;
  ASSERT_TRUE(receiver.receive("a", pen_numbered(900), at_ms(0)));
  // The sender's client restarts and counts from 1 again.
  EXPECT_FALSE(receiver.receive("a", pen_numbered(1), at_ms(1999)));
  EXPECT_TRUE(receiver.receive("a", pen_numbered(2), at_ms(2000)));
  EXPECT_EQ(receiver.previews().at("a").preview.sequence, 2u);

  ASSERT_TRUE(receiver.receive("b", pen_numbered(3), at_ms(2000)));
  // "a" was renewed at 2000, so it is 1999 ms old here and stays; "b" is just as old and goes
  // because the predicate rejects it. At 4000 age alone removes "a".
  receiver.retain(at_ms(3999), [](const std::string& s) { return s != "b"; });
  EXPECT_TRUE(receiver.previews().contains("a"));
  EXPECT_FALSE(receiver.previews().contains("b"));
  receiver.retain(at_ms(4000), [](const std::string&) { return true; });
  EXPECT_TRUE(receiver.previews().empty());
}

}  // namespace
}  // namespace quro_core::scene::pen_preview
