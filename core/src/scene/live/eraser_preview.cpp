/*
 * Cuts the newest stretch of an eraser trail into a KER1 record and, on the receiving side, joins
 * such stretches into one trail per sender. A sender takes `tail` of its trail and passes the
 * result through `encode`; `decode` yields a part that `receive` merges by trail index.
 * `acceptable` guards both directions, so the two ends hold a record to the same limits. Merged
 * trails, order pairs and settled ids sit in `books_`, which the receiver's methods share.
 */
#include "scene/live/eraser_preview.h"

#include <algorithm>
#include <cmath>

#include "scene/live/preview_rules.h"
#include "scene/live/record_bytes.h"

namespace quro_core::scene::eraser_preview {

bool TrailPreview::acceptable() const {
  if (session == Uuid() || trail == Uuid()) return false;
  if (media_epoch == 0 || sequence == 0 || author_version == 0) return false;
  if (!std::isfinite(radius) || !(radius > 0) || radius > 1000) return false;
  if (points.empty() || points.size() > kMaxPoints) return false;
  return std::ranges::all_of(points, live::on_board);
}

std::pair<std::uint32_t, std::vector<XY>> TrailPreview::tail(const std::vector<XY>& trail) {
  // With 250 points `first` is 150 and points 150 to 249 are kept; with 100 or fewer it is 0 and
  // the whole trail goes.
  const std::size_t first = trail.size() > kMaxPoints ? trail.size() - kMaxPoints : 0;
  return {static_cast<std::uint32_t>(first),
          std::vector<XY>(trail.begin() + static_cast<std::ptrdiff_t>(first), trail.end())};
}

std::optional<std::string> TrailPreview::encode() const {
  if (!acceptable()) return std::nullopt;
  live::RecordWriter out(kHeaderBytes + 8 * points.size());
  out.magic("KER1");
  out.u8(finished ? 1 : 0);
  out.uuid(session);
  out.u64(media_epoch);
  out.uuid(trail);
  out.u64(sequence);
  out.u64(author_version);
  out.f32(radius);
  out.u32(first);
  out.u8(static_cast<std::uint8_t>(points.size()));
  for (const auto& point : points) {
    out.f32(point.x);
    out.f32(point.y);
  }
  return out.take();
}

std::optional<TrailPreview> TrailPreview::decode(std::string_view bytes) {
  using namespace live;
  // Makes the header offsets below readable and keeps `body` from wrapping below zero.
  if (bytes.size() < kMinBytes) return std::nullopt;
  if (bytes.substr(0, 4) != "KER1") return std::nullopt;
  const auto finished = read_u8(bytes, 4);
  if (finished > 1) return std::nullopt;
  const std::size_t body = bytes.size() - kHeaderBytes;
  const std::size_t count = read_u8(bytes, 69);
  // A 94-byte record has a 24-byte body, so it must state 3 points. A count above 100 can pass
  // here and is refused by `acceptable`.
  if (body % 8 != 0 || count * 8 != body) return std::nullopt;
  TrailPreview part;
  part.finished = finished == 1;
  part.session = read_uuid(bytes, 5);
  part.media_epoch = read_u64(bytes, 21);
  part.trail = read_uuid(bytes, 29);
  part.sequence = read_u64(bytes, 45);
  part.author_version = read_u64(bytes, 53);
  part.radius = read_f32(bytes, 61);
  part.first = read_u32(bytes, 65);
  part.points.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto at = kHeaderBytes + 8 * i;
    part.points.push_back({read_f32(bytes, at), read_f32(bytes, at + 4)});
  }
  if (!part.acceptable()) return std::nullopt;
  return part;
}

bool Receiver::receive(const std::string& sender, TrailPreview part, kit::MonotonicTime now) {
  if (!books_.admit(sender, {part.author_version, part.sequence}, part.trail, kMaxSenders)) return false;
  auto [found, inserted] = books_.previews.try_emplace(sender);
  auto& heard = found->second.heard;
  if (inserted || heard.trail != part.trail) {
    heard = Heard{{}, part.trail, part.author_version, part.radius, 0, false};
  }
  const std::uint32_t known = heard.count;
  const std::uint32_t first = part.first;
  const std::size_t given = part.points.size();
  // Parts may overlap, so points already merged are skipped: with 120 known, 100 points from index
  // 50 give `behind` 70, add the last 30 and move the count to 150. When `first` is above `known`
  // the whole part is appended, so `heard.points` can be shorter than `heard.count`.
  const std::size_t behind = known > first ? known - first : 0;
  if (behind <= given) {
    heard.points.insert(heard.points.end(), part.points.begin() + static_cast<std::ptrdiff_t>(behind),
                        part.points.end());
  }
  // The trail index past this part, in 32-bit arithmetic as the sender counts.
  const auto past = static_cast<std::uint32_t>(first + static_cast<std::uint32_t>(given));
  heard.count = std::max(heard.count, past);
  // Stays set for the rest of this trail, even if a later part is not marked finished.
  if (part.finished) heard.finished = true;
  found->second.at = now;
  return true;
}

void Receiver::settle(const std::string& sender, const Uuid& trail) { books_.settle(sender, trail); }

void Receiver::clear() { books_.clear(); }

void Receiver::retain(kit::MonotonicTime now, const std::function<bool(const std::string&)>& keep) {
  books_.retain(now, keep);
}

}  // namespace quro_core::scene::eraser_preview
