// Where the board area's floating controls stand and what its bottom bar's
// counters read, as plain arithmetic over the board area's size, so that
// placement is decided in one place and checked without drawing.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "scene/model/frame.h"

namespace workspace::classroom::board_layout {

// The tools bar is centred as if it were this tall, whatever it measures.
inline constexpr float kToolsCentringHeight = 431;
inline constexpr float kToolsRight = 22;
// The pen, eraser and add-material panels stand this far from the right edge.
inline constexpr float kPanelRight = 80;

// The tools bar's top and its greatest height in a board area `height` tall.
[[nodiscard]] float tools_top(float height);
[[nodiscard]] float tools_max_height(float height);
// The tops of the panels beside the tools bar, from the area's height and
// the bar's top.
[[nodiscard]] float pen_options_top(float height, float tools);
[[nodiscard]] float eraser_options_top(float height, float tools);
[[nodiscard]] float file_panel_top(float height, float tools);
[[nodiscard]] float web_entry_top(float height, float tools);

// The selection bar's (left, top) over an object whose frame on screen is
// `frame` (none: the object has no frame) in a board area `width` × `height`.
[[nodiscard]] std::pair<float, float> selection_bar_place(const std::optional<quro_core::scene::model::Frame>& frame, float width,
                                                          float height);

// The empty board's two lines: for a student once the first chrome came,
// for a teacher in a class with others, else the invitation to write.
struct HintText {
  const char* title;
  const char* line;
};
[[nodiscard]] HintText empty_hint_text(bool chrome, bool teacher, bool shared);

// The pen width as whole pixels, "16 px".
[[nodiscard]] std::string width_text(float width);

// "1 / 20 页", or "3–4 / 20 页" when several pages show.
[[nodiscard]] std::string page_counter(unsigned first, unsigned last);
// The zoom as whole percent, "201%".
[[nodiscard]] std::string zoom_text(float zoom);

}  // namespace workspace::classroom::board_layout
