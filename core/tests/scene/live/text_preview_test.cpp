/*
 * Checks the byte form of a text box being edited elsewhere, the rules for a valid one, and the
 * receiver that orders, ages and settles such previews by sender. One golden preview feeds
 * everything: the record tests change its fields or patch its bytes, and text_from renumbers it
 * for the receiver. Field rules are checked through both valid() and encode(), byte rules through
 * decode(). In the receiver tests each step relies on what earlier calls left stored.
 */
#include "scene/live/text_preview.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <limits>

#include "scene/live/live_fixtures.h"

namespace quro_core::scene::text_preview {
namespace {

using namespace live_test;
using scene::model::TextFont;

// The text mixes a one-byte and a three-byte character, so its character boundaries are at bytes
// 0, 1 and 4. That lets caret tests hit the inside of a character at 2. It is bold in the default
// font, which matters because the other fonts refuse bold.
TextPreview golden_text() {
  TextPreview preview;
  preview.caret = std::pair<std::uint16_t, std::uint16_t>{1, 4};
  preview.text = "a中";
  preview.session = kSession;
  preview.media_epoch = 5;
  preview.object = kFirstId;
  preview.sequence = 9;
  preview.author_version = 2;
  preview.base_revision = 41;
  preview.parent = kParent;
  preview.page = kPage;
  preview.base_size = {612, 792};
  preview.position = {10, 20};
  preview.width = 300;
  preview.font_size = 24;
  preview.color = 0x26374B;
  preview.phase = TextPhase::Kept;
  preview.bold = true;
  return preview;
}

// Numbers are little-endian. Everything before the text takes 135 bytes, so this record has 139.
// The offsets patched below are 4 for the flags, 129 for the caret start, 133 for the text length
// and 135 for the first text byte.
constexpr std::string_view kGoldenText =
    "4b545031"                                    // "KTP1"
    "05"                                          // Kept | bold, font 0
    "00112233445566778899aabbccddeeff"            // session
    "0500000000000000"                            // media epoch
    "10000000000040008000000000000001"            // object
    "0900000000000000"                            // sequence
    "0200000000000000"                            // author version
    "2900000000000000"                            // base revision 41
    "20000000000040008000000000000002"            // parent
    "30000000000040008000000000000003"            // page
    "00001944" "00004644"                         // base size
    "00002041" "0000a041"                         // position 10, 20
    "00009643"                                    // width 300
    "0000c041"                                    // font size 24
    "4b372600"                                    // colour
    "0100" "0400"                                 // caret 1..4
    "0400"                                        // four text bytes
    "61e4b8ad";                                   // "a中"

TEST(TextPreviewRecord, GoldenBytesBothWays) {
  const auto bytes = golden_text().encode();
  ASSERT_TRUE(bytes);
  EXPECT_EQ(kit::hex_encode(*bytes), kGoldenText);
  const auto decoded = TextPreview::decode(bytes_of(kGoldenText));
  ASSERT_TRUE(decoded);
  // Comparing whole previews covers fields that a list of single checks could forget, and the next
  // line holds clone() to the same standard.
  EXPECT_TRUE(decoded->eq(golden_text()));
  EXPECT_TRUE(decoded->clone().eq(*decoded));
}

TEST(TextPreviewRecord, LengthEdges) {
  auto empty = golden_text();
  // The caret has to go with the text: 1..4 would lie beyond an empty string and make the preview
  // invalid.
  empty.text.clear();
  empty.caret.reset();
  const auto smallest = empty.encode();
  ASSERT_TRUE(smallest);
  EXPECT_EQ(smallest->size(), 135u);
  EXPECT_TRUE(TextPreview::decode(*smallest));

  auto longest = golden_text();
  longest.caret.reset();
  // 775 text bytes plus the fixed 135 give 910, the largest record that still carries its text.
  longest.text.assign(775, 'x');
  const auto largest = longest.encode();
  ASSERT_TRUE(largest);
  EXPECT_EQ(largest->size(), 910u);
  EXPECT_EQ(TextPreview::decode(*largest), longest);

  // One byte more would need 911, so encode() drops the whole text instead of failing or cutting
  // it. The caret goes too, since it has nothing to point into, but position and size still arrive
  // and a reader can place the box.
  longest.text.assign(776, 'x');
  longest.caret = std::pair<std::uint16_t, std::uint16_t>{3, 3};
  const auto omitted = longest.encode();
  ASSERT_TRUE(omitted);
  EXPECT_EQ(omitted->size(), 135u);
  const auto read = TextPreview::decode(*omitted);
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->omitted);
  EXPECT_TRUE(read->text.empty());
  EXPECT_FALSE(read->caret);
  EXPECT_EQ(read->position, longest.position);
  EXPECT_EQ(read->width, longest.width);

  // The shortest record less one byte lacks half of its length field; the longest plus one has a
  // byte that its length doesn't cover.
  EXPECT_FALSE(TextPreview::decode(smallest->substr(0, 134)));
  EXPECT_FALSE(TextPreview::decode(*largest + "x"));
}

TEST(TextPreviewRecord, ValidityRules) {
  using Change = void (*)(TextPreview&);
  struct Case {
    const char* name;
    Change change;
    bool valid;
  };
  // Limits are tested from both sides where it matters: font sizes 8 and 144 pass, 7.9 and 144.1
  // don't. Caret offsets count bytes, and an empty range such as 3..3 is allowed. An omitted
  // preview must have neither text nor caret, not even 0..0. Bold is refused for Kai, Song and
  // Round, so the plain Round case has to clear it.
  const Case cases[] = {
      {"caret 3..3 in abcdef", [](TextPreview& p) { p.text = "abcdef"; p.caret = std::pair<std::uint16_t, std::uint16_t>{3, 3}; }, true},
      {"caret inside a character", [](TextPreview& p) { p.caret = std::pair<std::uint16_t, std::uint16_t>{1, 2}; }, false},
      {"caret start after end", [](TextPreview& p) { p.caret = std::pair<std::uint16_t, std::uint16_t>{4, 1}; }, false},
      {"caret beyond the text", [](TextPreview& p) { p.caret = std::pair<std::uint16_t, std::uint16_t>{1, 5}; }, false},
      {"font size 8", [](TextPreview& p) { p.font_size = 8; }, true},
      {"font size 144", [](TextPreview& p) { p.font_size = 144; }, true},
      {"font size 7.9", [](TextPreview& p) { p.font_size = 7.9f; }, false},
      {"font size 144.1", [](TextPreview& p) { p.font_size = 144.1f; }, false},
      {"font size NaN", [](TextPreview& p) { p.font_size = std::numeric_limits<float>::quiet_NaN(); }, false},
      {"width 100000", [](TextPreview& p) { p.width = 100'000; }, true},
      {"width 0", [](TextPreview& p) { p.width = 0; }, false},
      {"bold kai", [](TextPreview& p) { p.font = TextFont::Kai; }, false},
      {"bold song", [](TextPreview& p) { p.font = TextFont::Song; }, false},
      {"bold round", [](TextPreview& p) { p.font = TextFont::Round; }, false},
      {"plain round", [](TextPreview& p) { p.font = TextFont::Round; p.bold = false; }, true},
      {"omitted with text", [](TextPreview& p) { p.omitted = true; p.caret.reset(); }, false},
      {"omitted with caret", [](TextPreview& p) { p.omitted = true; p.text.clear(); p.caret = std::pair<std::uint16_t, std::uint16_t>{0, 0}; }, false},
      {"omitted alone", [](TextPreview& p) { p.omitted = true; p.text.clear(); p.caret.reset(); }, true},
      {"position 1000001", [](TextPreview& p) { p.position.y = 1'000'001; }, false},
      {"page without parent", [](TextPreview& p) { p.parent.reset(); }, false},
      {"parent with small base", [](TextPreview& p) { p.base_size.y = 0.5f; }, false},
      {"nil object", [](TextPreview& p) { p.object = Uuid(); }, false},
      {"sequence 0", [](TextPreview& p) { p.sequence = 0; }, false},
  };
  for (const auto& c : cases) {
    auto preview = golden_text();
    c.change(preview);
    // Both calls are checked so that encode() can't write a preview that valid() rejects, or
    // refuse one it accepts.
    EXPECT_EQ(preview.valid(), c.valid) << c.name;
    EXPECT_EQ(preview.encode().has_value(), c.valid) << c.name;
  }
}

TEST(TextPreviewRecord, FlagsAndMalformedRecords) {
  const auto golden = bytes_of(kGoldenText);
  // The flag byte holds the phase in its two lowest bits, bold in 0x04 and the font from bit 4 up.
  // Here it is 0x75: Kept, bold, and bits 4 to 6 set.
  const auto font_bits_with_bit_six = TextPreview::decode(with_byte(golden, 4, 0x40 | 0x30 | 0x04 | 0x01));
  ASSERT_TRUE(font_bits_with_bit_six);  // bit 6 reads the font as index 0, so bold stays allowed
  EXPECT_EQ(font_bits_with_bit_six->font, TextFont::Sans);
  // 0x11 is Kept with font 1 and no bold. The same font with bold is 0x15, which is refused below.
  const auto kai = TextPreview::decode(with_byte(golden, 4, 0x10 | 0x01));
  ASSERT_TRUE(kai);
  EXPECT_EQ(kai->font, TextFont::Kai);

  struct Case {
    const char* name;
    std::string bytes;
  };
  // The text holds four bytes, so a stated length of 5 runs past the end and 3 leaves one over.
  // Byte 136 starts the second character, and 0xFF never occurs in UTF-8. Caret start 2 falls
  // inside that character.
  const Case cases[] = {
      {"bit 7", with_byte(golden, 4, 0x81)},
      {"phase 3", with_byte(golden, 4, 0x03)},
      {"bold with kai", with_byte(golden, 4, 0x15)},
      {"wrong magic", with_byte(golden, 0, 'X')},
      {"length says 5", with_byte(golden, 133, 5)},
      {"length says 3", with_byte(golden, 133, 3)},
      {"not UTF-8", with_byte(golden, 136, 0xFF)},
      {"caret into a character", with_byte(golden, 129, 2)},
  };
  for (const auto& c : cases) EXPECT_FALSE(TextPreview::decode(c.bytes)) << c.name;
  // Every proper prefix must be refused, so no field may be read before its bytes are known to be
  // there.
  for (std::size_t cut = 0; cut < golden.size(); ++cut) {
    EXPECT_FALSE(TextPreview::decode(golden.substr(0, cut))) << "cut at " << cut;
  }
}

TextPreview text_from(std::uint64_t version, std::uint64_t sequence, TextPhase phase = TextPhase::Editing,
                      std::uint64_t base = 4) {
  auto preview = golden_text();
  preview.author_version = version;
  preview.sequence = sequence;
  preview.phase = phase;
  preview.base_revision = base;
  return preview;
}

TEST(TextPreviewReceiver, OrderSendersAndAge) {
  Receiver receiver;
  EXPECT_TRUE(receiver.receive("a", text_from(1, 2), at_ms(0)));
  EXPECT_FALSE(receiver.receive("a", text_from(1, 2), at_ms(0)));
  // The author version is compared before the sequence: version 0 loses to version 1 even with
  // sequence 9 against 2.
  EXPECT_FALSE(receiver.receive("a", text_from(0, 9), at_ms(0)));
  // With "a" these make 32 senders, the most the receiver takes; a new name is then turned away,
  // however fresh its preview.
  for (int i = 0; i < 31; ++i) ASSERT_TRUE(receiver.receive(fmt::format("s{}", i), text_from(1, 1), at_ms(0)));
  EXPECT_FALSE(receiver.receive("thirty-third", text_from(1, 1), at_ms(0)));
  // At 2999 ms nothing has expired, so the predicate alone removes the 31 others. At 3000 ms "a"
  // reaches the age limit, although the predicate would keep it.
  receiver.retain(at_ms(2999), [](const std::string& s) { return s == "a"; });
  EXPECT_EQ(receiver.previews().size(), 1u);
  receiver.retain(at_ms(3000), [](const std::string&) { return true; });
  EXPECT_TRUE(receiver.previews().empty());
  EXPECT_TRUE(receiver.receive("thirty-third", text_from(1, 1), at_ms(0)));  // the others were dropped
}

// A preview goes once the document's revision has passed its base revision, and a discarded one
// goes at once, even with a base of 9 that is far ahead.
TEST(TextPreviewReceiver, SettleByPhaseAndRevision) {
  Receiver receiver;
  ASSERT_TRUE(receiver.receive("kept", text_from(1, 1, TextPhase::Kept, 4), at_ms(0)));
  ASSERT_TRUE(receiver.receive("discarded", text_from(1, 1, TextPhase::Discarded, 9), at_ms(0)));
  ASSERT_TRUE(receiver.receive("editing", text_from(1, 1, TextPhase::Editing, 3), at_ms(0)));
  // Captured by reference, so raising it to 5 later makes the same kind of settle() call overtake
  // the kept preview's base of 4.
  std::uint64_t revision = 4;
  receiver.settle([&](const Uuid&) { return revision; });
  EXPECT_TRUE(receiver.previews().contains("kept"));  // equal revision stays
  EXPECT_FALSE(receiver.previews().contains("discarded"));
  EXPECT_FALSE(receiver.previews().contains("editing"));  // behind the document
  revision = 5;
  receiver.settle([&](const Uuid&) { return revision; });
  EXPECT_TRUE(receiver.previews().empty());
  // Version 1, sequence 1 was already accepted from this sender. Were the order forgotten along
  // with the preview, a late copy could bring back text that the document has already replaced.
  EXPECT_FALSE(receiver.receive("kept", text_from(1, 1), at_ms(0)));  // settle leaves the order alone
}

}  // namespace
}  // namespace quro_core::scene::text_preview
