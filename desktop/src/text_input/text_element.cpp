/*
 * Draws a one-line input, with its text possibly masked. Prepaint converts content offsets into
 * offsets of the drawn text, shapes the line and prepares either a caret or a selection rectangle.
 * Paint consumes that state and gives the shaped line to the input for later hit testing. The
 * layout request must come first, since it stores the text style and line height both later steps
 * use.
 */
#include "text_input/text_element.h"

#include <algorithm>

#include "toolkit/canvas.h"
#include "toolkit/color.h"
#include "toolkit/window.h"
#include "toolkit/input_handler.h"

namespace workspace::input {

void filter_runs(std::vector<toolkit::TextRun>& runs) {
  std::erase_if(runs, [](const toolkit::TextRun& run) { return run.length == 0; });
}

std::vector<toolkit::TextRun> composition_runs(std::size_t length, const toolkit::TextRun& base, std::optional<ByteRange> marked) {
  std::vector<toolkit::TextRun> runs;
  if (!marked) {
    runs.push_back(base);
    runs.back().length = length;
    return runs;
  }
  // Clamping keeps the three lengths from underflowing and their sum equal to `length`. With 5
  // bytes and a mark of 2 to 9, the runs are 2 plain and 3 underlined, and the empty last one is
  // dropped.
  const std::size_t start = std::min(marked->start, length);
  const std::size_t end = std::clamp(marked->end, start, length);
  runs.reserve(3);
  runs.push_back(base);
  runs.back().length = start;
  runs.push_back(base);
  runs.back().length = end - start;
  runs.back().underline = true;
  runs.push_back(base);
  runs.back().length = length - end;
  filter_runs(runs);
  return runs;
}

toolkit::LayoutId TextElement::request_layout(toolkit::Window& window, toolkit::App&) {
  style_ = window.text_style();
  line_height_ = style_.line_height_px(window.rem_size());
  // Reset to defaults first, so nothing from an earlier frame's style stays behind.
  box_style_ = {};
  box_style_.width = toolkit::relative(1);
  box_style_.height = toolkit::px(line_height_);
  return toolkit::request_canvas_layout(window, box_style_);
}

void TextElement::prepaint(toolkit::Bounds bounds, toolkit::Window& window, toolkit::App& app) {
  const TextInput& input = input_.read(app);
  // Registered with the layout, not the paint: a frame that paints only
  // its changed areas skips what lies outside them, and a focused input
  // left unregistered would lose every typed character.
  window.handle_input(input.focus_handle, toolkit::entity_input_handler(input_.downgrade()), bounds);
  std::string drawn = input.displayed_text();
  toolkit::TextRun base{0, style_.font(), style_.color, std::nullopt, false, false};
  std::optional<ByteRange> marked;
  // The runs cover the drawn text, so the marked range is converted to offsets in it; with hidden
  // text these differ from content offsets.
  if (input.marked_range) marked = ByteRange{input.displayed_offset(input.marked_range->start), input.displayed_offset(input.marked_range->end)};
  // Tested on the drawn text, before the placeholder replaces it. The mark goes too, as it does
  // not refer to the placeholder.
  if (drawn.empty()) {
    drawn = input.placeholder.str();
    base.color = toolkit::rgb(kFieldPlaceholderColor);
    marked.reset();
  }
  const auto runs = composition_runs(drawn.size(), base, marked);
  toolkit::TextLayoutOptions options;
  options.font_size = style_.font_size;
  options.line_height = line_height_;
  toolkit::TextLayout line = app.text_system().layout(drawn, runs, options);

  const std::size_t start = input.displayed_offset(input.selected_range.start);
  const std::size_t end = input.displayed_offset(input.selected_range.end);
  // Clears both rectangles of the previous frame, so the branch below leaves exactly one set.
  state_ = {};
  if (start < end) {
    const float left = line.x_for_index(start);
    const float right = line.x_for_index(end);
    state_.selection = toolkit::PaintQuad{
        {{bounds.left() + left, bounds.top()}, {right - left, bounds.size.height}}, {}, toolkit::rgba(kFieldSelectionColor), {}, {}};
  } else {
    // With an empty input the offset is 0, so the caret stands at the start of the placeholder.
    const float x = line.x_for_index(input.displayed_offset(input.cursor_offset()));
    state_.cursor = toolkit::PaintQuad{
        {{bounds.left() + x, bounds.top()}, {kCaretWidth, bounds.size.height}}, {}, toolkit::rgb(kFieldCaretColor), {}, {}};
  }
  state_.line = std::move(line);
}

void TextElement::paint(toolkit::Bounds bounds, toolkit::Window& window, toolkit::App& app) {
  const toolkit::FocusHandle focus = input_.read(app).focus_handle;
  toolkit::Painter& painter = window.painter();
  if (state_.selection) painter.paint_quad(*state_.selection);
  std::optional<toolkit::TextLayout> line = std::move(state_.line);
  // Moving out of an optional leaves it holding a moved-from layout; the reset makes it truly
  // empty.
  state_.line.reset();
  if (line) line->paint(painter, bounds.origin, style_.color);
  // Painted last, over the text, and just while the input has focus. The selection above is shown
  // without focus too.
  if (window.is_focused(focus) && state_.cursor) painter.paint_quad(*state_.cursor);
  // Hands over the line that was just drawn, so pointer positions are matched against what is on
  // screen.
  input_.update(app, [&](TextInput& input, TextInput::Context&) {
    input.last_layout = std::move(line);
    input.last_bounds = bounds;
  });
}

}  // namespace workspace::input
