/*
 * Records where interface parts cover the board. During prepaint the canvas intersects its bounds
 * with the window's content mask and adds what is left to the shared list under the current frame
 * number; its paint step draws nothing.
 */
#include "scene/web/occluder.h"

#include <algorithm>

namespace scene::web {

std::optional<toolkit::Bounds> occluded(const toolkit::Bounds& bounds, const toolkit::Bounds& mask) {
  const float left = std::max(bounds.left(), mask.left());
  const float top = std::max(bounds.top(), mask.top());
  const float right = std::min(bounds.right(), mask.right());
  const float bottom = std::min(bounds.bottom(), mask.bottom());
  // Rectangles that only touch have size 0 and give none; the negated form also rejects NaN.
  if (!(right - left > 0) || !(bottom - top > 0)) return std::nullopt;
  return toolkit::Bounds{{left, top}, {right - left, bottom - top}};
}

toolkit::AnyElement occluder(Occluders list) {
  auto element = toolkit::canvas(
      [list](toolkit::Bounds bounds, toolkit::Window& window, toolkit::App&) {
        if (auto rect = occluded(bounds, window.content_mask())) list->add(window.frame_count(), *rect);
        return 0;
      },
      [](toolkit::Bounds, int&, toolkit::Window&, toolkit::App&) {});
  element.absolute().top(toolkit::px(0)).left(toolkit::px(0)).size_full();
  return toolkit::AnyElement(std::move(element));
}

}  // namespace scene::web
