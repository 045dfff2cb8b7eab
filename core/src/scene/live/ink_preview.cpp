/*
 * Turns a stroke being drawn into one KIP1 record and keeps the newest such record per sender.
 * `sample` thins the stroke to what a record can hold, `encode` writes it and `decode` rebuilds it
 * from fixed offsets; both run `valid`, so neither yields a record outside the limits. An accepted
 * record replaces the sender's previous one whole, with no merging. Order pairs and settled
 * strokes in the shared `books_` decide what `receive` may store.
 */
#include "scene/live/ink_preview.h"

#include <cmath>

#include "scene/live/preview_rules.h"
#include "scene/live/record_bytes.h"

namespace quro_core::scene::ink_preview {

bool Preview::valid() const {
  if (session == Uuid() || stroke == Uuid()) return false;
  if (media_epoch == 0 || sequence == 0 || author_version == 0) return false;
  if (!std::isfinite(width) || !(width > 0) || width > 100) return false;
  if (points.empty() || points.size() > kMaxPoints) return false;
  for (const auto& point : points) {
    if (!live::on_board(point)) return false;
  }
  // Checked for unattached strokes too; `attachment_ok` adds the minimum of 1 by 1 when there is a
  // parent.
  if (!live::within_board(base_size.x) || !live::within_board(base_size.y)) return false;
  if (!live::attachment_ok(parent, page, base_size)) return false;
  return true;
}

std::optional<std::string> Preview::encode() const {
  if (!valid()) return std::nullopt;
  live::RecordWriter out(kMaxBytes);
  out.magic("KIP1");
  out.u8(finished ? 1 : 0);
  out.uuid(session);
  out.u64(media_epoch);
  out.uuid(stroke);
  out.u64(sequence);
  out.u64(author_version);
  // Zero bytes stand for an absent id, which is unambiguous because `valid` has refused a nil
  // parent or page.
  out.uuid(parent.value_or(Uuid()));
  out.uuid(page.value_or(Uuid()));
  out.f32(base_size.x);
  out.f32(base_size.y);
  out.u32(color);
  out.f32(width);
  out.u8(static_cast<std::uint8_t>(points.size()));
  for (const auto& point : points) {
    out.f32(point.x);
    out.f32(point.y);
  }
  return out.take();
}

std::optional<Preview> Preview::decode(std::string_view bytes) {
  using namespace live;
  if (bytes.size() < kMinBytes || bytes.size() > kMaxBytes) return std::nullopt;
  if (bytes.substr(0, 4) != "KIP1") return std::nullopt;
  const auto finished = read_u8(bytes, 4);
  if (finished > 1) return std::nullopt;
  const std::size_t count = read_u8(bytes, 109);
  // The length must match exactly: 3 points need 110 + 24 = 134 bytes.
  if (count < 1 || count > kMaxPoints || bytes.size() != kHeaderBytes + 8 * count) return std::nullopt;
  Preview preview;
  preview.finished = finished == 1;
  preview.session = read_uuid(bytes, 5);
  preview.media_epoch = read_u64(bytes, 21);
  preview.stroke = read_uuid(bytes, 29);
  preview.sequence = read_u64(bytes, 45);
  preview.author_version = read_u64(bytes, 53);
  preview.parent = read_optional_uuid(bytes, 61);
  preview.page = read_optional_uuid(bytes, 77);
  preview.base_size = {read_f32(bytes, 93), read_f32(bytes, 97)};
  preview.color = read_u32(bytes, 101);
  preview.width = read_f32(bytes, 105);
  preview.points.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto at = kHeaderBytes + 8 * i;
    preview.points.push_back({read_f32(bytes, at), read_f32(bytes, at + 4)});
  }
  if (!preview.valid()) return std::nullopt;
  return preview;
}

std::vector<XY> sample(const std::vector<XY>& points, XY offset) {
  const std::uint64_t length = points.size();
  const std::uint64_t count = std::min<std::uint64_t>(length, kMaxPoints);
  std::vector<XY> out;
  out.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    // For 250 points, i = 1 gives 249 / 99 = 2 and i = 99 gives 249, the last point. Up to 100
    // points the index is i itself. A single point takes index 0, which avoids dividing by zero.
    const std::uint64_t index = count >= 2 ? i * (length - 1) / (count - 1) : 0;
    const auto& point = points[index];
    out.push_back({point.x + offset.x, point.y + offset.y});
  }
  return out;
}

bool Receiver::receive(const std::string& sender, Preview preview, kit::MonotonicTime now) {
  // Author version compares first, so (5, 1) is above (4, 900); an equal pair is refused. A record
  // of the settled stroke is refused too, but its pair has already been stored by then.
  if (!books_.admit(sender, {preview.author_version, preview.sequence}, preview.stroke, kMaxSenders)) return false;
  books_.previews.insert_or_assign(sender, Received{std::move(preview), now});
  return true;
}

void Receiver::settle(const std::string& sender, const Uuid& stroke) { books_.settle(sender, stroke); }

void Receiver::clear() { books_.clear(); }

void Receiver::retain(kit::MonotonicTime now, const std::function<bool(const std::string&)>& keep) {
  books_.retain(now, keep);
}

}  // namespace quro_core::scene::ink_preview
