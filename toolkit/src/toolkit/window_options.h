// How a window opens.
#pragma once

#include <optional>
#include <string>

#include "toolkit/color.h"
#include "toolkit/geometry.h"

namespace toolkit {

enum class WindowStart { Windowed, Maximized };
enum class WindowVisibility { Shown, Hidden };
enum class WindowFocus { Take, Leave };

struct WindowOptions {
  std::string title;
  // Content size in logical pixels.
  Size size{800, 600};
  std::optional<Size> min_size;
  // Where the window's top-left corner goes on the screen; centred on the
  // primary display when absent (at the origin when no display is known).
  std::optional<Point> origin;
  WindowStart start = WindowStart::Windowed;
  WindowVisibility visibility = WindowVisibility::Shown;
  WindowFocus focus = WindowFocus::Take;
  // Painted under the content every frame; transparent leaves what the
  // platform shows beneath.
  Rgba background = white();
};

// The room a window's frame (title bar, borders) takes beside its content,
// which the window system adds only once the window is shown.
inline constexpr Size kFrameAllowance{32, 64};

// `options` with a first size, and a minimum, that fit the work area
// `area` with the frame's allowance: a window asked for at 1300 × 900 on a
// smaller screen (or a scaled one) would open with its foot and its right
// edge off screen, out of reach. Sizes that fit stay as they are.
WindowOptions fit_to_work_area(WindowOptions options, Bounds area);

}  // namespace toolkit
