// The element that draws a multiline input, the text box typed on the
// board. It sizes its box to the text's lines (at least two, at most
// 1,600 px), wraps each line at the box width (never under 20 px), paints
// per-character selection pieces, the text and the caret row by row,
// registers the input as the window's text input, and writes the rows, the
// line height and its bounds back into the input. When the number of visual
// lines changed it notifies the input, so the next frame has the new height.
#pragma once

#include <cstdint>
#include <vector>

#include "text_input/multiline/row.h"
#include "text_input/text_input.h"
#include "toolkit/element.h"
#include "toolkit/entity.h"
#include "toolkit/style.h"

namespace workspace::input::multiline {

inline constexpr float kLineHeightFactor = 1.4f;
inline constexpr std::size_t kFewestLines = 2;
inline constexpr float kGreatestHeight = 1600;
inline constexpr float kNarrowestWrap = 20;
inline constexpr std::uint32_t kPlaceholderColor = 0x8996A6;
inline constexpr std::uint32_t kSelectionColor = 0x528AB840;  // RGBA
inline constexpr float kNarrowestPiece = 2;
inline constexpr float kPieceWithoutEnd = 12;
inline constexpr std::uint32_t kCaretColor = 0x5984AA;

// The box height for the input's current text and its last rows.
float box_height(const TextInput& input);

class MultiElement final : public toolkit::Element {
 public:
  explicit MultiElement(toolkit::Entity<TextInput> input) : input_(std::move(input)) {}

  toolkit::LayoutId request_layout(toolkit::Window& window, toolkit::App& app) override;
  void prepaint(toolkit::Bounds bounds, toolkit::Window& window, toolkit::App& app) override;
  void paint(toolkit::Bounds bounds, toolkit::Window& window, toolkit::App& app) override;

 private:
  toolkit::Entity<TextInput> input_;
  toolkit::TextStyle style_;
  // The layout engine keeps a pointer to it for the frame.
  toolkit::Style box_style_;
  std::vector<Row> rows_;
};

}  // namespace workspace::input::multiline
