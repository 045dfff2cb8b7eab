// The element that draws a single-line or masked input: its text (or the
// placeholder) as one line that never wraps or scrolls, the composition
// underlined, and the caret or the selection. While painting it registers
// the input as the window's text input for the frame and writes the shaped
// line and its bounds back into the input, where the pointer and the
// platform's questions read them until the next paint.
#pragma once

#include <optional>
#include <vector>

#include "text_input/text_input.h"
#include "toolkit/element.h"
#include "toolkit/entity.h"
#include "toolkit/painter.h"
#include "toolkit/style.h"
#include "toolkit/text_system.h"

namespace workspace::input {

inline constexpr std::uint32_t kFieldPlaceholderColor = 0x929BA7;
inline constexpr std::uint32_t kFieldSelectionColor = 0x4D739630;  // RGBA
inline constexpr std::uint32_t kFieldCaretColor = 0x4D7396;
inline constexpr float kCaretWidth = 1.5f;

// What prepaint hands to paint: the shaped line and exactly one of the
// caret and the selection.
struct PrepaintState {
  std::optional<toolkit::TextLayout> line;
  std::optional<toolkit::PaintQuad> cursor;
  std::optional<toolkit::PaintQuad> selection;
};

// Keeps, in order, the runs longer than zero (in place).
void filter_runs(std::vector<toolkit::TextRun>& runs);

// The runs of `length` bytes of text in `base`'s look, with the composition
// `marked` (drawn offsets) underlined and empty runs dropped.
std::vector<toolkit::TextRun> composition_runs(std::size_t length, const toolkit::TextRun& base, std::optional<ByteRange> marked);

class TextElement final : public toolkit::Element {
 public:
  explicit TextElement(toolkit::Entity<TextInput> input) : input_(std::move(input)) {}

  toolkit::LayoutId request_layout(toolkit::Window& window, toolkit::App& app) override;
  void prepaint(toolkit::Bounds bounds, toolkit::Window& window, toolkit::App& app) override;
  void paint(toolkit::Bounds bounds, toolkit::Window& window, toolkit::App& app) override;

 private:
  toolkit::Entity<TextInput> input_;
  toolkit::TextStyle style_;
  // The layout engine keeps a pointer to it for the frame.
  toolkit::Style box_style_;
  float line_height_ = 0;
  PrepaintState state_;
};

}  // namespace workspace::input
