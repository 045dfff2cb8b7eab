#include "toolkit/followed_canvas.h"

#include <span>

#include "toolkit/canvas.h"
#include "toolkit/window.h"

namespace toolkit {

namespace {

// What the last frame showed under the element's id, to tell a frame drawn
// for live parts alone whether the element changed.
struct ShownNumber {
  std::uint64_t frame = 0;  // the window's built frame count when it was prepainted
  Bounds bounds;
  std::uint64_t number = 0;
};

}  // namespace

LayoutId FollowedCanvas::request_layout(Window& window, App&) { return request_canvas_layout(window, style_); }

void FollowedCanvas::prepaint(Bounds bounds, Window& window, App& app) {
  bounds_ = bounds;
  shown_ = read_(app);
  newest_.reset();
  window.follow_part(*this);
  ShownNumber& shown = *window.element_state<ShownNumber>(id_);
  const std::uint64_t frame = window.built_frame_count() + 1;
  const bool continuing = shown.frame != 0 && shown.frame + 1 == frame && shown.bounds == bounds;
  const bool changed = shown.number != shown_;
  window.report_live_part(bounds, continuing, changed ? std::span<const Bounds>(&bounds, 1) : std::span<const Bounds>());
  shown = ShownNumber{frame, bounds, shown_};
}

void FollowedCanvas::paint(Bounds bounds, Window& window, App&) { paint_(bounds, shown_, window.painter()); }

bool FollowedCanvas::read_newest(App& app) {
  const std::uint64_t now = read_(app);
  if (now == shown_) return false;
  newest_ = now;
  return true;
}

Bounds FollowedCanvas::show_newest(Window& window) {
  if (!newest_) return Bounds{};
  shown_ = *newest_;
  newest_.reset();
  // As the prepaint of a frame that built the view would have left it.
  window.element_state<ShownNumber>(id_)->number = shown_;
  return bounds_;
}

}  // namespace toolkit
