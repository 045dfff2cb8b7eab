/*
 * Lays out and draws a multiline text box in three steps per frame. The requested height comes
 * from the rows of the previous paint, prepaint shapes the current text into new rows, and paint
 * draws them and hands them to the input. From then on the input answers pointer and caret
 * questions from those rows. The height can therefore trail the text by one frame, which paint
 * corrects by notifying the input.
 */
#include "text_input/multiline/multi_element.h"

#include <algorithm>

#include "text_input/text_element.h"
#include "text_input/unicode_text.h"
#include "toolkit/canvas.h"
#include "toolkit/color.h"
#include "toolkit/input_handler.h"
#include "toolkit/painter.h"
#include "toolkit/window.h"

namespace workspace::input::multiline {

namespace {

// The part of `runs` (covering the whole text) that covers bytes
// [start, end), without empty runs.
std::vector<toolkit::TextRun> runs_of_line(const std::vector<toolkit::TextRun>& runs, std::size_t start, std::size_t end) {
  // Walks the runs while `at` tracks where each begins in the whole text, and keeps the overlap
  // with the line. With runs of 3, 4 and 3 bytes and the line [5, 10), the first is skipped and
  // the others give lengths 2 and 3.
  std::vector<toolkit::TextRun> part;
  std::size_t at = 0;
  for (const auto& run : runs) {
    const std::size_t from = std::max(at, start);
    const std::size_t to = std::min(at + run.length, end);
    if (to > from) {
      part.push_back(run);
      part.back().length = to - from;
    }
    at += run.length;
  }
  // An empty line overlaps no run, so it gets a zero-length copy of the first one and still
  // reaches the layout with a font.
  if (part.empty() && !runs.empty()) {
    part.push_back(runs.front());
    part.back().length = 0;
  }
  return part;
}

}  // namespace

float box_height(const TextInput& input) {
  // Rows from the last paint count soft wraps but may be older than the text, while the line
  // breaks are current but know no wraps, so the larger count wins. Three short lines at font size
  // 20 give 3 * 20 * 1.4 = 84 pixels; an empty input gets two lines, 56 pixels.
  const std::size_t painted = visual_line_count(input.rows);
  const std::string_view text = input.content.view();
  const std::size_t lines = text.empty() ? 0 : static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  const std::size_t n = std::max({painted, lines, kFewestLines});
  return std::min(static_cast<float>(n) * input.font_size * kLineHeightFactor, kGreatestHeight);
}

toolkit::LayoutId MultiElement::request_layout(toolkit::Window& window, toolkit::App& app) {
  style_ = window.text_style();
  box_style_ = {};
  box_style_.width = toolkit::relative(1);
  box_style_.height = toolkit::px(box_height(input_.read(app)));
  return toolkit::request_canvas_layout(window, box_style_);
}

void MultiElement::prepaint(toolkit::Bounds bounds, toolkit::Window& window, toolkit::App& app) {
  const TextInput& input = input_.read(app);
  // With the layout, not the paint: see TextElement::prepaint.
  window.handle_input(input.focus_handle, toolkit::entity_input_handler(input_.downgrade()), bounds);
  const bool placeholder = input.content.empty();
  const std::string_view drawn = placeholder ? input.placeholder.view() : input.content.view();
  toolkit::TextRun base{drawn.size(), style_.font(), placeholder ? toolkit::rgb(kPlaceholderColor) : style_.color, std::nullopt,
                        false, false};
  std::vector<toolkit::TextRun> runs;
  // The marked range holds content offsets, which mean nothing in the placeholder, so the
  // placeholder is drawn without an underline.
  if (input.marked_range && !placeholder) {
    runs = composition_runs(drawn.size(), base, input.marked_range);
  } else {
    runs.push_back(base);
  }
  const float line_height = input.font_size * kLineHeightFactor;
  toolkit::TextLayoutOptions options;
  options.font_size = input.font_size;
  options.line_height = line_height;
  options.wrap_width = std::max(bounds.size.width, kNarrowestWrap);

  rows_.clear();
  float y = bounds.top();
  std::size_t start = 0;
  // The body runs at least once, so empty text still gives one row. "ab\n" gives two: one starting
  // at 0 and an empty one starting at 3.
  while (true) {
    const std::size_t break_at = drawn.find('\n', start);
    const std::size_t end = break_at == std::string_view::npos ? drawn.size() : break_at;
    const auto line_runs = runs_of_line(runs, start, end);
    Row row{app.text_system().layout(drawn.substr(start, end - start), line_runs, options), start, {bounds.left(), y}};
    // One line that cannot be laid out drops all rows, so paint never draws or hands over a
    // partial list.
    if (!row.line.valid()) {
      rows_.clear();
      return;
    }
    y += row.height(line_height);
    rows_.push_back(std::move(row));
    if (break_at == std::string_view::npos) break;
    // The break's byte belongs to no row, which is why a row's end and the next row's start differ
    // by one.
    start = break_at + 1;
  }
}

void MultiElement::paint(toolkit::Bounds bounds, toolkit::Window& window, toolkit::App& app) {
  const TextInput& input = input_.read(app);
  const float line_height = input.font_size * kLineHeightFactor;
  const std::size_t caret = input.cursor_offset();
  const ByteRange selection = input.selected_range;
  const toolkit::FocusHandle focus = input.focus_handle;
  const bool focused = window.is_focused(focus);

  toolkit::Painter& painter = window.painter();
  const toolkit::Rgba selection_fill = toolkit::rgba(kSelectionColor);
  for (const Row& row : rows_) {
    const std::string_view text = row.line.text();
    if (!selection.empty()) {
      // The selection is painted one character at a time, so it follows soft wraps without working
      // out where they fall.
      for (std::size_t i = 0; i < text.size(); i += unicode::character_length(text, i)) {
        const std::size_t offset = row.start + i;
        if (offset < selection.start || offset >= selection.end) continue;
        const auto p1 = row.position(i);
        if (!p1) continue;
        const auto p2 = row.position(i + unicode::character_length(text, i));
        float width = 0;
        // When the next position is on another visual line, the piece runs to the right edge of
        // the box. Otherwise it spans the two x values, at least 2 pixels: from 30 to 38 gives 8,
        // from 30 to 30 gives 2.
        if (p2 && p2->y != p1->y) {
          width = bounds.size.width - p1->x;
        } else {
          width = std::max((p2 ? p2->x : p1->x + kPieceWithoutEnd) - p1->x, kNarrowestPiece);
        }
        painter.paint_quad({{row.origin + *p1, {width, line_height}}, {}, selection_fill, {}, {}});
      }
    }
    // Drawn after the selection pieces, so the text lies on top of them.
    row.line.paint(painter, row.origin, style_.color, toolkit::TextAlign::Left, bounds.size.width);
    // Both ends count, yet no offset matches two rows. In "ab\ncd", offset 2 is the end of the
    // first row and offset 3 the start of the second.
    if (focused && selection.empty() && caret >= row.start && caret <= row.end()) {
      if (const auto position = row.position(caret - row.start)) {
        painter.paint_quad({{row.origin + *position, {kCaretWidth, line_height}}, {}, toolkit::rgb(kCaretColor), {}, {}});
      }
    }
  }

  std::vector<Row> painted = std::move(rows_);
  // A moved-from vector has no promised content, so it is emptied explicitly.
  rows_.clear();
  input_.update(app, [&](TextInput& value, TextInput::Context& context) {
    const std::size_t before = visual_line_count(value.rows);
    value.rows = std::move(painted);
    value.line_height = line_height;
    value.last_bounds = bounds;
    // Notifies on a change in the count alone; doing so after every paint would keep asking for
    // new frames.
    if (visual_line_count(value.rows) != before) context.notify();
  });
}

}  // namespace workspace::input::multiline
