#include "toolkit/window_options.h"

#include <algorithm>

namespace toolkit {

WindowOptions fit_to_work_area(WindowOptions options, Bounds area) {
  const Size room{std::max(1.0f, area.size.width - kFrameAllowance.width),
                  std::max(1.0f, area.size.height - kFrameAllowance.height)};
  options.size = {std::min(options.size.width, room.width), std::min(options.size.height, room.height)};
  // A minimum above the room would push the window past the area again.
  if (options.min_size) {
    options.min_size = Size{std::min(options.min_size->width, room.width), std::min(options.min_size->height, room.height)};
  }
  return options;
}

}  // namespace toolkit
