// An invisible element that marks an area where native web pages must not
// take the mouse. Views that draw over the board put one inside each such
// part (absolutely at its top-left corner, full size); while it prepaints
// it adds its visible rectangle to the board's shared list, from which the
// board cuts hit-test holes into the pages.
//
// The list keeps the rectangles of one frame: the first addition in a new
// frame (or the board's own prepaint) forgets those of the frame before,
// so parts drawn before the board in the element tree count as much as
// parts drawn after it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "toolkit/toolkit.h"

namespace scene::web {

class OccluderList {
 public:
  // Forgets the rectangles of any frame but `frame`.
  void begin(std::uint64_t frame) {
    if (frame == frame_) return;
    frame_ = frame;
    rects_.clear();
  }
  void add(std::uint64_t frame, const toolkit::Bounds& rect) {
    begin(frame);
    rects_.push_back(rect);
  }
  // The rectangles of the frame last begun.
  [[nodiscard]] const std::vector<toolkit::Bounds>& rects() const { return rects_; }

 private:
  std::uint64_t frame_ = 0;
  std::vector<toolkit::Bounds> rects_;
};

using Occluders = std::shared_ptr<OccluderList>;

toolkit::AnyElement occluder(Occluders list);

// The part of `bounds` inside `mask`, when it has a positive size.
std::optional<toolkit::Bounds> occluded(const toolkit::Bounds& bounds, const toolkit::Bounds& mask);

}  // namespace scene::web
