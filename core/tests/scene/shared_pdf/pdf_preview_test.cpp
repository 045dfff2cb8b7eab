/*
 * Checks the binary record that carries a preview of a shared PDF view, and the rule for who may
 * move that view. A record is 136 bytes long: 4 bytes of magic, then fields of fixed length, with
 * numbers in little-endian order and ids in the byte order of their text. Decoding is tested by
 * overwriting single fields of one golden record. Authority is tested by starting from a preview,
 * view state, sender and session that agree, then breaking one of them at a time.
 */
#include "scene/shared_pdf/preview.h"

#include <gtest/gtest.h>

#include "kit/hex.h"

namespace quro_core::control::pdf_preview {
namespace {

// Dereferences the parse result without a check, so pass only valid id text.
Uuid kpv_id(std::string_view text) { return *Uuid::parse(text); }

// No two bytes of this id are equal, so bytes in the wrong order would show in the golden record.
const Uuid kKpvSession = kpv_id("00112233-4455-6677-8899-aabbccddeeff");
const Uuid kKpvConnection = kpv_id("40000000-0000-4000-8000-000000000004");
const Uuid kKpvInstance = kpv_id("50000000-0000-4000-8000-000000000005");
const Uuid kKpvAsset = kpv_id("60000000-0000-4000-8000-000000000006");
const Uuid kKpvPage = kpv_id("30000000-0000-4000-8000-000000000003");
const Uuid kKpvParticipant = kpv_id("70000000-0000-4000-8000-000000000007");

Preview golden_view_preview() {
  Preview preview;
  preview.class_session = kKpvSession;
  preview.media_epoch = 4;
  preview.instance = kKpvInstance;
  preview.asset_version = kKpvAsset;
  preview.connection = kKpvConnection;
  preview.lease_term = 9;
  preview.control_epoch = 3;
  preview.sequence = 12;
  preview.anchor = {kKpvPage, {0.25, 0.5}, {-1, 2}, 1.5};
  return preview;
}

// Two digits make a byte. Adding up the lengths gives the offsets used below: session 4, media
// epoch 20, instance 28, asset version 44, connection 60, lease term 76, control epoch 84,
// sequence 92, page 100, point 116 and zoom 132.
constexpr std::string_view kGoldenView =
    "4b505631"                                              // "KPV1"
    "00112233445566778899aabbccddeeff"                      // class session
    "0400000000000000"                                      // media epoch
    "50000000000040008000000000000005"                      // instance
    "60000000000040008000000000000006"                      // asset version
    "40000000000040008000000000000004"                      // connection
    "0900000000000000"                                      // lease term
    "0300000000000000"                                      // control epoch
    "0c00000000000000"                                      // sequence 12
    "30000000000040008000000000000003"                      // anchor page
    "0000803e" "0000003f" "000080bf" "00000040" "0000c03f";  // 0.25 0.5 -1 2 1.5

// Overwrites bytes in a copy without changing its length, so a refusal comes from the field and
// not from the size. The offset counts record bytes, not hex digits.
std::string kpv_with(std::string record, std::size_t offset, std::string_view hex) {
  const auto bytes = *kit::hex_decode(hex);
  record.replace(offset, bytes.size(), bytes);
  return record;
}

TEST(PdfPreviewRecord, GoldenBytesBothWays) {
  const auto bytes = golden_view_preview().encode();
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->size(), 136u);
  EXPECT_EQ(kit::hex_encode(*bytes), kGoldenView);
  EXPECT_EQ(Preview::decode(*bytes), golden_view_preview());
}

TEST(PdfPreviewRecord, NarrowsTheAnchorToFloats) {
  auto preview = golden_view_preview();
  // 0.1 has no exact float, so the nearest one comes back; golden values such as 0.25 and 1.5
  // survive unchanged.
  preview.anchor.point.x = 0.1;
  const auto decoded = Preview::decode(*preview.encode());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->anchor.point.x, static_cast<double>(0.1f));
  EXPECT_NE(decoded->anchor.point.x, 0.1);
}

TEST(PdfPreviewRecord, RefusesMalformedRecords) {
  const auto golden = *kit::hex_decode(kGoldenView);
  // The last byte of a little-endian integer holds the sign, so f0 there makes the lease term
  // negative. Zoom 0.4 lies just under the smallest accepted value tried below, 0.5.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"137 bytes", golden + "x"},
      {"135 bytes", golden.substr(0, 135)},
      {"other magic", kpv_with(golden, 0, "4b505632")},
      {"sequence 0", kpv_with(golden, 92, "0000000000000000")},
      {"media epoch negative", kpv_with(golden, 20, "ffffffffffffffff")},
      {"lease term negative", kpv_with(golden, 76, "00000000000000f0")},
      {"control epoch negative", kpv_with(golden, 84, "ffffffffffffff80")},
      {"sequence negative", kpv_with(golden, 92, "feffffffffffffff")},
      {"zoom 0.4", kpv_with(golden, 132, "cdcccc3e")},
      {"point y 1.5", kpv_with(golden, 120, "0000c03f")},
      {"nil page", kpv_with(golden, 100, "00000000000000000000000000000000")},
      {"nil connection", kpv_with(golden, 60, "00000000000000000000000000000000")},
  };
  for (const auto& c : cases) EXPECT_FALSE(Preview::decode(c.bytes)) << c.name;
  EXPECT_TRUE(Preview::decode(kpv_with(golden, 132, "0000003f")));  // zoom 0.5
  EXPECT_TRUE(Preview::decode(kpv_with(golden, 132, "00000041")));  // zoom 8
  for (std::size_t cut = 0; cut < golden.size(); ++cut) EXPECT_FALSE(Preview::decode(golden.substr(0, cut)));
}

class PdfPreviewAuthority : public ::testing::Test {
 protected:
  // Builds the agreeing case: ids, epochs and lease term match the golden preview, so the tests
  // start from one that is accepted.
  PdfPreviewAuthority() {
    state.instance_id = kKpvInstance;
    state.asset_version_id = kKpvAsset;
    state.class_session_id = kKpvSession;
    state.control_epoch = 3;
    state.anchor = golden_view_preview().anchor;
    state.controller = pdf_view::Controller{kKpvParticipant, 4, kKpvConnection, 9, "2026-12-13T21:00:30Z"};
  }
  // One millisecond before the controller's lease ends at 21:00:30Z. Adding 1 gives the end
  // itself, which already counts as ended.
  static constexpr std::int64_t kBeforeEnd = 1'797'195'629'999;
  pdf_view::State state;
  pdf_view::Holder sender{kKpvParticipant, kKpvConnection, 4, 9};
  PreviewSession context{kKpvSession, 4};
};

TEST_F(PdfPreviewAuthority, OnlyTheLiveControllerInThisPlanMovesTheView) {
  const auto preview = golden_view_preview();
  EXPECT_TRUE(preview.authorized(state, sender, context, kBeforeEnd));
  EXPECT_FALSE(preview.authorized(state, sender, context, kBeforeEnd + 1));  // the lease has ended

  using Change = void (*)(Preview&, pdf_view::State&, pdf_view::Holder&, PreviewSession&);
  // Some cases change the preview and others the state, sender or session, because a mismatch must
  // be refused whichever side it comes from.
  const struct {
    const char* name;
    Change change;
  } cases[] = {
      {"earlier media plan", [](Preview&, pdf_view::State&, pdf_view::Holder&, PreviewSession& c) { c.media_epoch = 5; }},
      {"previous control epoch", [](Preview& p, pdf_view::State&, pdf_view::Holder&, PreviewSession&) { p.control_epoch = 2; }},
      {"other session in the room", [](Preview&, pdf_view::State&, pdf_view::Holder&, PreviewSession& c) { c.session = kKpvAsset; }},
      {"other asset version", [](Preview&, pdf_view::State& s, pdf_view::Holder&, PreviewSession&) { s.asset_version_id = kKpvPage; }},
      {"other instance", [](Preview& p, pdf_view::State&, pdf_view::Holder&, PreviewSession&) { p.instance = kKpvPage; }},
      {"other connection", [](Preview&, pdf_view::State&, pdf_view::Holder& h, PreviewSession&) { h.connection_id = kKpvPage; }},
      {"other lease term", [](Preview& p, pdf_view::State&, pdf_view::Holder&, PreviewSession&) { p.lease_term = 8; }},
      {"no controller", [](Preview&, pdf_view::State& s, pdf_view::Holder&, PreviewSession&) { s.controller.reset(); }},
      {"invalid preview", [](Preview& p, pdf_view::State&, pdf_view::Holder&, PreviewSession&) { p.anchor.zoom = 9; }},
  };
  for (const auto& c : cases) {
    // Fresh copies keep one case from spoiling the next. The time passed below, 0, lies long
    // before the lease end, so expiry cannot be what causes the refusal.
    auto p = preview;
    auto s = state;
    auto h = sender;
    auto x = context;
    c.change(p, s, h, x);
    EXPECT_FALSE(p.authorized(s, h, x, 0)) << c.name;
  }
}

}  // namespace
}  // namespace quro_core::control::pdf_preview
