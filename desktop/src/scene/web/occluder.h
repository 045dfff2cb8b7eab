// An invisible element that marks an area where native web pages must not
// take the mouse. Views that draw over the board put one inside each such
// part (absolutely at its top-left corner, full size); while it prepaints
// it adds its visible rectangle to the board's shared list, from which the
// board cuts hit-test holes into the pages.
#pragma once

#include <memory>
#include <vector>

#include "toolkit/toolkit.h"

namespace scene::web {

using Occluders = std::shared_ptr<std::vector<toolkit::Bounds>>;

toolkit::AnyElement occluder(Occluders list);

// The part of `bounds` inside `mask`, when it has a positive size.
std::optional<toolkit::Bounds> occluded(const toolkit::Bounds& bounds, const toolkit::Bounds& mask);

}  // namespace scene::web
