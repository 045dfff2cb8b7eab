// The classroom check's ink phase: a pen stroke must look the same drawn
// live and finished from tiles, at board zoom 1 and 2; the eraser shows its
// cursor, cuts a stroke in two and one undo mends it; a box selection takes
// what it touches, moves together, goes with Backspace, comes back with one
// undo and is let go by Escape and by a click elsewhere. Seventeen steps,
// each inside one update of the classroom window; the first thing that
// does not hold stops the process.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/uuid.h"
#include "scene/model/frame.h"
#include "scene/web/picture.h"
#include "toolkit/toolkit.h"

namespace scene {
class Board;
}

namespace workspace::classroom {
class ClassroomView;
}

namespace workspace::classroom::ink_checks {

using quro_core::kit::Uuid;
using quro_core::scene::model::Frame;

inline constexpr std::uint32_t kLastStep = 16;
inline constexpr int kTilePolls = 40;

// Pixels of a window rectangle, row after row; the row length is the
// rectangle's width in pixels.
using Image = std::vector<scene::web::Rgb>;

// What the steps hand each other.
struct State {
  Image live;
  std::vector<Uuid> ids;
  std::vector<Frame> frames;
};

// The pixels of `rect` (window points) in `picture`: clamped to the
// picture, empty when nothing of it is inside.
Image grab(const scene::web::Picture& picture, const toolkit::Bounds& rect);
// The same on a fresh picture of `window`; none when none can be taken.
std::optional<Image> grab(toolkit::Window& window, const toolkit::Bounds& rect);

// A live and a finished picture of one stroke measured against each other:
// how far the ink's centre moved (pixels), the ratio of finished to live
// ink, and the pixels of soft edge in each.
struct Comparison {
  double shift_x = 0;
  double shift_y = 0;
  double ink = 1;
  std::uint64_t soft_live = 0;
  std::uint64_t soft_finished = 0;

  // Within a quarter pixel, 5 % of ink, and not much more soft edge.
  [[nodiscard]] bool passes() const;
  // The failure sentence.
  [[nodiscard]] std::string failure() const;
  // "INK_CRISP_OK zoom=… shift=…,… ink=… soft_edge=…/… tiled=true".
  [[nodiscard]] std::string line(int zoom) const;
};
// An image row is the window's `scale` × 340 pixels long.
Comparison compare(const Image& live, const Image& finished, float scale);

// The eraser cursor: its sleeve drawn up right of the pointer and not down
// left, its rubber at the pointer.
bool eraser_cursor_shows(std::uint64_t up_right, std::uint64_t down_left, std::uint64_t rubber);
// Whether the pieces' spans hold one ending at the cut's left edge and one
// starting at its right edge, for eraser size `e`.
bool cut_in_two(const std::vector<std::pair<float, float>>& spans, float e);
std::string spans_text(const std::vector<std::pair<float, float>>& spans);
// The object away from the box (frame x past 600) and the ones the box
// took (frame x short of 600).
bool far_away(const Frame& frame);
bool reselected(const Frame& frame);

// In the board's last paint some ink came from finished tiles and none was
// waiting for them.
bool tiles_ready(const scene::Board& board);
// The same after forcing a frame of `window`.
bool tiles_ready(toolkit::Window& window, toolkit::App& app, const toolkit::Entity<ClassroomView>& view);

// Step `step` inside `window`.
void step(State& state, const toolkit::Entity<ClassroomView>& view, std::uint32_t step, toolkit::Window& window,
          toolkit::App& app);

// The steps 180 ms apart, with the tile wait (up to 40 polls 50 ms apart)
// before steps 3 and 6; a gone window stops with "classroom UI window
// closed".
toolkit::Task<void> run(toolkit::App& app, toolkit::AnyWindowHandle window, toolkit::Entity<ClassroomView> view);

}  // namespace workspace::classroom::ink_checks
