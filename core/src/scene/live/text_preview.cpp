/*
 * Carries a text being edited as a KTP1 record and keeps the newest one per sender. `encode` drops
 * a text that is too long and sends the rest of the preview marked `omitted`; `decode` checks
 * lengths, flags and UTF-8 before it fills the fields, and both end in `valid`. `receive` orders
 * records through `order_` and stores them in `previews_`. There is no list of settled objects
 * here: `settle` compares revisions instead.
 */
#include "scene/live/text_preview.h"

#include <cmath>

#include "kit/text.h"
#include "scene/live/preview_rules.h"
#include "scene/live/record_bytes.h"

namespace quro_core::scene::text_preview {
namespace {

// Written in both caret fields when there is no caret; `decode` looks at the start field alone to
// tell.
constexpr std::uint16_t kNoCaret = 0xFFFF;

// 0, the end, or a byte that does not continue a UTF-8 sequence.
bool text_caret_boundary(std::string_view text, std::size_t offset) {
  // The end must be accepted before the byte lookup below, since no byte of the text lies at that
  // offset.
  if (offset == 0 || offset == text.size()) return true;
  if (offset > text.size()) return false;
  // Continuation bytes have the top bits 10. In "é" (C3 A9) offset 1 is refused, while 0 and 2 are
  // accepted.
  return (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
}

}  // namespace

bool TextPreview::valid() const {
  if (session == Uuid() || object == Uuid()) return false;
  if (media_epoch == 0 || sequence == 0 || author_version == 0) return false;
  if (!live::within_board(position.x) || !live::within_board(position.y)) return false;
  if (!live::within_board(base_size.x) || !live::within_board(base_size.y)) return false;
  if (!std::isfinite(width) || !(width > 0) || width > 100'000) return false;
  // Written as a negated range so that NaN, which fails both comparisons, is refused.
  if (!(font_size >= 8 && font_size <= 144)) return false;
  if (bold && font != scene::model::TextFont::Sans) return false;
  // An enum can hold a number outside its names after a cast. These limits also keep phase and
  // font within the two bits each has in the flags byte.
  if (static_cast<std::uint8_t>(phase) > 2 || static_cast<std::uint8_t>(font) > 3) return false;
  if (!live::attachment_ok(parent, page, base_size)) return false;
  if (caret) {
    const auto [start, end] = *caret;
    // Equal offsets are allowed. Both checks together put `start` and `end` inside the text before
    // their boundaries are examined.
    if (start > end || end > text.size()) return false;
    if (!text_caret_boundary(text, start) || !text_caret_boundary(text, end)) return false;
  }
  // Keeps a text that was left out distinct from one that is really empty, which has `omitted`
  // false.
  if (omitted && (!text.empty() || caret)) return false;
  return true;
}

std::optional<std::string> TextPreview::encode() const {
  // Runs before `valid`, so the caret is cleared together with the text it pointed into. The inner
  // call sees an empty text and does not recurse again.
  if (text.size() > kMaxTextBytes) {
    auto shortened = *this;
    shortened.text.clear();
    shortened.caret.reset();
    shortened.omitted = true;
    return shortened.encode();
  }
  if (!valid()) return std::nullopt;
  live::RecordWriter out(kHeaderBytes + text.size());
  out.magic("KTP1");
  // Phase takes bits 0 and 1, bold bit 2, omitted bit 3, font bits 4 and 5. Phase 1, omitted, font
  // 2 gives 1 + 8 + 32 = 41.
  out.u8(static_cast<std::uint8_t>(static_cast<unsigned>(phase) | (bold ? 1u << 2 : 0u) |
                                   (omitted ? 1u << 3 : 0u) | (static_cast<unsigned>(font) << 4)));
  out.uuid(session);
  out.u64(media_epoch);
  out.uuid(object);
  out.u64(sequence);
  out.u64(author_version);
  out.u64(base_revision);
  out.uuid(parent.value_or(Uuid()));
  out.uuid(page.value_or(Uuid()));
  out.f32(base_size.x);
  out.f32(base_size.y);
  out.f32(position.x);
  out.f32(position.y);
  out.f32(width);
  out.f32(font_size);
  out.u32(color);
  out.u16(caret ? caret->first : kNoCaret);
  out.u16(caret ? caret->second : kNoCaret);
  out.u16(static_cast<std::uint16_t>(text.size()));
  out.text(text);
  return out.take();
}

std::optional<TextPreview> TextPreview::decode(std::string_view bytes) {
  using namespace live;
  if (bytes.size() < kHeaderBytes || bytes.size() > kMaxBytes) return std::nullopt;
  if (bytes.substr(0, 4) != "KTP1") return std::nullopt;
  const auto flags = read_u8(bytes, 4);
  // Bit 7 and phase 3 have no meaning in this layout, so either one refuses the record.
  if ((flags & 0x80) != 0 || (flags & 0x03) == 3) return std::nullopt;
  const std::size_t length = read_u16(bytes, 133);
  if (bytes.size() != kHeaderBytes + length) return std::nullopt;
  const auto text = bytes.substr(kHeaderBytes);
  if (!kit::is_valid_utf8(text)) return std::nullopt;
  TextPreview preview;
  preview.phase = static_cast<TextPhase>(flags & 0x03);
  preview.bold = (flags & 0x04) != 0;
  preview.omitted = (flags & 0x08) != 0;
  // With bit 6 set the font bits are ignored and Sans is used: flags 0x45 read as phase 1, bold,
  // Sans.
  preview.font = flags > 63 ? scene::model::TextFont::Sans : static_cast<scene::model::TextFont>((flags >> 4) & 0x03);
  preview.session = read_uuid(bytes, 5);
  preview.media_epoch = read_u64(bytes, 21);
  preview.object = read_uuid(bytes, 29);
  preview.sequence = read_u64(bytes, 45);
  preview.author_version = read_u64(bytes, 53);
  preview.base_revision = read_u64(bytes, 61);
  preview.parent = read_optional_uuid(bytes, 69);
  preview.page = read_optional_uuid(bytes, 85);
  preview.base_size = {read_f32(bytes, 101), read_f32(bytes, 105)};
  preview.position = {read_f32(bytes, 109), read_f32(bytes, 113)};
  preview.width = read_f32(bytes, 117);
  preview.font_size = read_f32(bytes, 121);
  preview.color = read_u32(bytes, 125);
  const auto start = read_u16(bytes, 129);
  if (start != kNoCaret) preview.caret = std::pair{start, read_u16(bytes, 131)};
  preview.text = std::string(text);
  if (!preview.valid()) return std::nullopt;
  return preview;
}

bool Receiver::receive(const std::string& sender, TextPreview preview, kit::MonotonicTime now) {
  // The pair is read before `preview` is moved from on the next line. A 'discarded' record is
  // stored like the others, replacing the sender's earlier preview until `settle` removes it.
  if (!live::admit_order(order_, sender, {preview.author_version, preview.sequence}, kMaxSenders)) return false;
  previews_.insert_or_assign(sender, Received{std::move(preview), now});
  return true;
}

void Receiver::clear() {
  previews_.clear();
  order_.clear();
}

void Receiver::retain(kit::MonotonicTime now, const std::function<bool(const std::string&)>& keep) {
  std::erase_if(previews_, [&](const auto& entry) {
    return !keep(entry.first) || !live::young(entry.second.at, now);
  });
  // Order pairs of kept senders outlive their aged previews, so late records stay refused;
  // dropping a sender frees its place under `kMaxSenders`.
  std::erase_if(order_, [&](const auto& entry) { return !keep(entry.first); });
}

void Receiver::settle(const std::function<std::uint64_t(const Uuid&)>& revision) {
  std::erase_if(previews_, [&](const auto& entry) {
    const auto& preview = entry.second.preview;
    // A preview based on revision 7 stays while `revision` answers 7 and goes once it answers 8.
    // `order_` is untouched, so older records cannot bring it back.
    return preview.phase == TextPhase::Discarded || preview.base_revision < revision(preview.object);
  });
}

}  // namespace quro_core::scene::text_preview
