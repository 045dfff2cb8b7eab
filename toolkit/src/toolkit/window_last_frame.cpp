// The last frame as drawn: elements found by id, hit tests, and its pixels.
#include "toolkit/window.h"

#include "toolkit/platform/platform.h"
#include "toolkit/window_state.h"

namespace toolkit {

// Scans the records in the order the frame stored them and stops at the first match, so a repeated
// id yields its earliest record; find_all returns them all. An element with an empty visible area
// is still found, with the last flag false.
std::optional<ElementInfo> Window::find(const ElementId& id) const {
  for (const auto& record : frame_->elements) {
    if (record.id == id) return ElementInfo{record.id, record.bounds, record.visible, !record.visible.empty()};
  }
  return std::nullopt;
}

std::vector<ElementInfo> Window::find_all(const ElementId& id) const {
  std::vector<ElementInfo> found;
  for (const auto& record : frame_->elements) {
    if (record.id == id) found.push_back({record.id, record.bounds, record.visible, !record.visible.empty()});
  }
  return found;
}

std::optional<std::uint64_t> Window::key_of(const ElementId& id) const {
  for (const auto& record : frame_->elements) {
    if (record.id == id) return record.key;
  }
  return std::nullopt;
}

// True when the key belongs to a hitbox anywhere on the path under the position, not just the
// first one.
bool Window::hits(std::uint64_t key, Point position) const {
  for (auto index : hit_path(position)) {
    if (frame_->hitboxes[static_cast<std::size_t>(index)].key == key) return true;
  }
  return false;
}

quro_core::Result<Raster> Window::frame_raster() const {
  if (frame_count_ == 0 || painter_.pixels() == nullptr) return quro_core::fail("the window has not drawn a frame yet");
  Raster raster;
  raster.width = painter_.pixel_width();
  raster.height = painter_.pixel_height();
  raster.stride = painter_.stride();
  // The stride is counted in the pointer's own elements, so any row padding is copied too: a
  // stride of 832 and a height of 600 copy 499,200 elements. The raster owns its copy, which later
  // frames do not change.
  raster.pixels.assign(painter_.pixels(), painter_.pixels() + static_cast<std::size_t>(raster.stride) * raster.height);
  return raster;
}

quro_core::Result<Raster> Window::capture() {
  if (!platform_) return quro_core::fail("window not found");
  return platform_->capture();
}

}  // namespace toolkit
