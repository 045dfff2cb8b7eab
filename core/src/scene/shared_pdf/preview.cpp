/*
 * Turns a preview into its fixed-size record and back, and decides whether a received one may move
 * the view. `encode`, `decode` and `authorized` share the test in `valid`, so an invalid preview
 * is neither written, returned nor obeyed.
 */
#include "scene/shared_pdf/preview.h"

#include "scene/live/record_bytes.h"

namespace quro_core::control::pdf_preview {

bool Preview::valid() const {
  // A default `Uuid` is the nil id, which also catches members that were never filled in.
  const Uuid nil;
  if (class_session == nil || instance == nil || asset_version == nil || connection == nil ||
      anchor.page_id == nil) {
    return false;
  }
  // Counters above 0 keep their value when `encode` and `authorized` cast them to unsigned.
  if (media_epoch <= 0 || lease_term <= 0 || control_epoch <= 0 || sequence <= 0) return false;
  return anchor.validate().has_value();
}

std::optional<std::string> Preview::encode() const {
  if (!valid()) return std::nullopt;
  // The order of the writes is the layout, and `decode` reads by fixed offset, so both must change
  // together. The magic and first id end at 20, the epoch at 28, three ids at 76, three counters
  // at 100, the page at 116 and five floats at 136.
  scene::live::RecordWriter out(kRecordBytes);
  out.magic("KPV1");
  out.uuid(class_session);
  out.u64(static_cast<std::uint64_t>(media_epoch));
  out.uuid(instance);
  out.uuid(asset_version);
  out.uuid(connection);
  out.u64(static_cast<std::uint64_t>(lease_term));
  out.u64(static_cast<std::uint64_t>(control_epoch));
  out.u64(static_cast<std::uint64_t>(sequence));
  out.uuid(anchor.page_id);
  out.f32(static_cast<float>(anchor.point.x));
  out.f32(static_cast<float>(anchor.point.y));
  out.f32(static_cast<float>(anchor.viewport.x));
  out.f32(static_cast<float>(anchor.viewport.y));
  out.f32(static_cast<float>(anchor.zoom));
  return out.take();
}

std::optional<Preview> Preview::decode(std::string_view bytes) {
  using namespace scene::live;
  // The exact size is checked first, so every offset read below lies inside the record.
  if (bytes.size() != kRecordBytes || bytes.substr(0, 4) != "KPV1") return std::nullopt;
  Preview preview;
  preview.class_session = read_uuid(bytes, 4);
  preview.media_epoch = static_cast<std::int64_t>(read_u64(bytes, 20));
  preview.instance = read_uuid(bytes, 28);
  preview.asset_version = read_uuid(bytes, 44);
  preview.connection = read_uuid(bytes, 60);
  preview.lease_term = static_cast<std::int64_t>(read_u64(bytes, 76));
  preview.control_epoch = static_cast<std::int64_t>(read_u64(bytes, 84));
  preview.sequence = static_cast<std::int64_t>(read_u64(bytes, 92));
  preview.anchor.page_id = read_uuid(bytes, 100);
  preview.anchor.point = {read_f32(bytes, 116), read_f32(bytes, 120)};
  preview.anchor.viewport = {read_f32(bytes, 124), read_f32(bytes, 128)};
  preview.anchor.zoom = read_f32(bytes, 132);
  // A counter with its top bit set comes out negative and is refused here.
  if (!preview.valid()) return std::nullopt;
  return preview;
}

bool Preview::authorized(const pdf_view::State& state, const pdf_view::Holder& sender,
                         const PreviewSession& context, std::int64_t now_ms) const {
  if (!valid()) return false;
  if (class_session != state.class_session_id || class_session != context.session) return false;
  if (instance != state.instance_id || asset_version != state.asset_version_id) return false;
  if (connection != sender.connection_id || media_epoch != context.media_epoch) return false;
  if (lease_term < 0 || static_cast<std::uint64_t>(lease_term) != sender.lease_term) return false;
  // Equality, not order: once the control epoch changes, previews sent under the old one no longer
  // count. `sequence` is not compared here, so putting previews in order is left to the caller.
  if (static_cast<std::uint64_t>(control_epoch) != state.control_epoch) return false;
  return state.owned_by(sender, now_ms);
}

}  // namespace quro_core::control::pdf_preview
