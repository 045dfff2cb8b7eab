// Where the board area's floating controls stand and what its bottom bar's
// counters read, as plain arithmetic over the board area's size, so that
// placement is decided in one place and checked without drawing.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "scene/model/frame.h"

namespace workspace::classroom::board_layout {

// The tools bar is centred as if it were this tall, whatever it measures.
inline constexpr float kToolsCentringHeight = 431;
inline constexpr float kToolsRight = 22;
// The pen, eraser and add-material panels stand this far from the right edge.
inline constexpr float kPanelRight = 80;

// The tools bar's width: one 34 px button, 6 px of padding each side and
// its border.
inline constexpr float kToolsWidth = 48;
// Room kept between the tools bar and a video window above or below it.
inline constexpr float kToolsGap = 8;

// The tools bar's top and its greatest height in a board area `height` tall.
[[nodiscard]] float tools_top(float height);
[[nodiscard]] float tools_max_height(float height);
// The bar's height with `buttons` buttons and `rules` rules between its
// groups.
[[nodiscard]] float tools_height(unsigned buttons, unsigned rules);

// The bar's height laid in one column, and in two: its tools in the first,
// undo, redo and what follows them in the second.
struct ToolsSizes {
  float one_column = 0;
  float two_columns = 0;
};
// Its tools, undo and redo, and what follows: `tools` buttons, `rest`
// buttons after them, `rules` rules between the groups.
[[nodiscard]] ToolsSizes tools_sizes(unsigned tools, unsigned rest, unsigned rules);

struct ToolsPlace {
  float top = 0;
  float max_height = 0;
  unsigned columns = 1;
};
// The bar's width in `columns` columns of buttons.
[[nodiscard]] float tools_width(unsigned columns);
// How far from the area's right edge the panels beside the bar end.
[[nodiscard]] float panel_right(const ToolsPlace& place);
// Where the tools bar, `content` tall, stands in a board area `width` ×
// `height` with the video windows `windows` (drawn rectangles in the
// area's pixels): centred (tools_top, tools_max_height) unless a window
// lies under it there. The windows open in slots down the same right edge,
// so the bar then moves just below or above the windows in its way, as
// near the centred place as the area allows, where it fits there whole.
// Where it does not, as on a small laptop's screen with two windows, it is
// laid in two columns, which fit in the windows' slot width, and placed the
// same way. Only where that fits nowhere either does it stand whole at the
// foot (or the top) of the area if that covers less of the windows, else
// centred: a bar that scrolled past them would hide its lower tools, which
// costs a teacher more than a strip of a face.
[[nodiscard]] ToolsPlace tools_place(float width, float height, ToolsSizes content,
                                     const std::vector<quro_core::scene::model::Frame>& windows);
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
