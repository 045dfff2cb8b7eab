/*
 * Packs a participant's pointer into a fixed-size KPN1 record and keeps the latest one per sender.
 * One state byte carries what the optional point, the eraser setting and the arrow flag say
 * together, and `decode` unfolds it again. `still_shown` serves both `receive` and `retain`, so a
 * record stops blocking lower sequences at the same age at which it is dropped.
 */
#include "scene/live/pen_preview.h"

#include <cmath>

#include "scene/live/preview_rules.h"
#include "scene/live/record_bytes.h"

namespace quro_core::scene::pen_preview {
namespace {

bool pen_radius_ok(float radius) { return std::isfinite(radius) && radius > 0 && radius <= 1000; }

// Whole seconds of age below the display time; a backwards clock is age 0.
bool still_shown(kit::MonotonicTime received, kit::MonotonicTime now) {
  // Age is cut to whole seconds: 1.9 s counts as 1 and is shown, 2.0 s is not.
  return now <= received || std::chrono::duration_cast<std::chrono::seconds>(now - received) < kShownFor;
}

}  // namespace

bool PenPreview::valid() const {
  if (session == Uuid()) return false;
  if (media_epoch == 0 || sequence == 0 || room_version == 0) return false;
  if (point && !live::on_board(*point)) return false;
  // Tests whether `eraser` is set, not its value, so an open eraser needs a radius just as a
  // pressed one does.
  if (eraser && !pen_radius_ok(radius)) return false;
  return true;
}

std::optional<std::string> PenPreview::encode() const {
  if (!valid()) return std::nullopt;
  std::uint8_t state = 0;
  // Without a point the state stays 0, and eraser and arrow are not sent. With a point, arrow
  // outranks eraser.
  if (point) state = arrow ? 4 : !eraser ? 1 : *eraser ? 3 : 2;
  live::RecordWriter out(kRecordBytes);
  out.magic("KPN1");
  out.u8(state);
  out.uuid(session);
  out.u64(media_epoch);
  out.u64(sequence);
  out.u64(room_version);
  out.f32(point ? point->x : 0.0f);
  out.f32(point ? point->y : 0.0f);
  // Radius and colour share the four bytes at 53; `decode` must pick between them by the same
  // states.
  if (state == 2 || state == 3) {
    out.f32(radius);
  } else {
    out.u32(color);
  }
  return out.take();
}

std::optional<PenPreview> PenPreview::decode(std::string_view bytes) {
  using namespace live;
  if (bytes.size() != kRecordBytes || bytes.substr(0, 4) != "KPN1") return std::nullopt;
  const auto state = read_u8(bytes, 4);
  if (state > 4) return std::nullopt;
  PenPreview preview;
  preview.session = read_uuid(bytes, 5);
  preview.media_epoch = read_u64(bytes, 21);
  preview.sequence = read_u64(bytes, 29);
  preview.room_version = read_u64(bytes, 37);
  if (state != 0) preview.point = XY{read_f32(bytes, 45), read_f32(bytes, 49)};
  if (state == 2 || state == 3) {
    preview.eraser = state == 3;
    preview.radius = read_f32(bytes, 53);
  } else {
    preview.color = read_u32(bytes, 53);
  }
  preview.arrow = state == 4;
  if (!preview.valid()) return std::nullopt;
  return preview;
}

bool Receiver::receive(const std::string& sender, PenPreview preview, kit::MonotonicTime at) {
  const auto found = previews_.find(sender);
  // A refused record leaves `at` alone, so the 2 s run from the last stored one. If sequence 500
  // is stored, sequence 1 is refused after 1.5 s and taken after 2 s.
  if (found != previews_.end() && still_shown(found->second.at, at) &&
      found->second.preview.sequence >= preview.sequence) {
    return false;
  }
  previews_.insert_or_assign(sender, Received{std::move(preview), at});
  return true;
}

void Receiver::clear() { previews_.clear(); }

void Receiver::retain(kit::MonotonicTime now, const std::function<bool(const std::string&)>& keep) {
  std::erase_if(previews_, [&](const auto& entry) {
    return !keep(entry.first) || !still_shown(entry.second.at, now);
  });
}

}  // namespace quro_core::scene::pen_preview
