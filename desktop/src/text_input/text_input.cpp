/*
 * Holds the editing logic of single-line, masked and multiline inputs. Keys, pasting and the
 * platform's input methods change text through two replace methods, which pick a byte range, check
 * the limits, splice a new string and set the caret; set() replaces the whole text directly.
 * Offsets are UTF-8 bytes inside, UTF-16 units towards the platform and character counts where the
 * text is masked, so values are converted at each border. Pointer and geometry questions rely on
 * the layout written back by the last paint.
 */
#include "text_input/text_input.h"

#include <algorithm>
#include <compare>
#include <utility>

#include "kit/text.h"
#include "text_input/unicode_text.h"
#include "toolkit/window.h"

namespace workspace::input {

namespace {

// NUL bytes of pasted text go: no field or service takes them, and C
// strings further on (the service's texts, GTK) would end the text there.
std::string without_nul(std::string text) {
  std::erase(text, '\0');
  return text;
}

// Pasted text for a single-line input: every line break, be it CR LF, a
// lone CR or LF, becomes one space. A lone CR is a break too, so a
// password or class link copied from CR LF text carries no hidden "\r".
std::string paste_as_one_line(std::string_view text) {
  std::string line;
  line.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      line.push_back(' ');
      // Skips the LF of a CR LF pair, so "a\r\nb" becomes "a b" with one space.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (text[i] == '\n') {
      line.push_back(' ');
    } else {
      line.push_back(text[i]);
    }
  }
  return line;
}

// Multiline paste: CR LF and lone CR become LF.
std::string paste_with_line_feeds(std::string_view text) {
  std::string lines;
  lines.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      lines.push_back('\n');
      // The pair counts as one break: "a\r\nb" becomes "a\nb", not two lines with an empty one
      // between.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      lines.push_back(text[i]);
    }
  }
  return lines;
}

}  // namespace

// --- Construction and owner operations ----------------------------------------

TextInput TextInput::create(toolkit::SharedString text, toolkit::SharedString placeholder, Context& context) {
  TextInput input;
  input.content = std::move(text);
  input.placeholder = std::move(placeholder);
  input.focus_handle = context.focus_handle();
  return input;
}

TextInput TextInput::password(std::string_view placeholder, Context& context) {
  TextInput input = create(toolkit::SharedString(), toolkit::SharedString::copy(placeholder), context);
  input.masked = true;
  return input;
}

// Replaces the whole text at once. It works on a disabled input as well, does not apply the length
// limits and leaves the undo and redo stacks alone, which restore_edit relies on.
void TextInput::set(toolkit::SharedString text, Context& context) {
  if (plain_order() && quro_core::kit::has_bidi_controls(text.view())) {
    content = toolkit::SharedString(quro_core::kit::without_bidi_controls(text.view()));
  } else {
    content = std::move(text);
  }
  revealed = false;
  notice.reset();
  // The snapshot belongs to a composition in the replaced text; kept, it would enter the undo
  // stack with the next edit.
  pending_snapshot.reset();
  selected_range = {content.size(), content.size()};
  marked_range.reset();
  selection_reversed = false;
  context.notify();
}

void TextInput::set_enabled(bool on, Context& context) {
  if (enabled == on) return;
  enabled = on;
  // Takes away the composition's mark, while its text stays in the content.
  if (!on) marked_range.reset();
  context.notify();
}

void TextInput::toggle_revealed(Context& context) {
  revealed = !revealed;
  // The old line was shaped from the other form of the text, so its offsets no longer fit. Until
  // the next paint, position lookups find no layout.
  last_layout.reset();
  context.notify();
}

// --- Selection and caret -------------------------------------------------------

void TextInput::move_to(std::size_t offset, Context& context) {
  offset = std::min(offset, content.size());
  selected_range = {offset, offset};
  selection_reversed = false;
  context.notify();
}

// Moves the caret end of the selection and keeps the other end fixed. From a caret at 5, selecting
// to 2 gives {5, 2}, swapped to {2, 5} and reversed; selecting on to 7 then gives {7, 5}, swapped
// to {5, 7} and no longer reversed.
void TextInput::select_to(std::size_t offset, Context& context) {
  offset = std::min(offset, content.size());
  if (selection_reversed) {
    selected_range.start = offset;
  } else {
    selected_range.end = offset;
  }
  if (selected_range.end < selected_range.start) {
    std::swap(selected_range.start, selected_range.end);
    selection_reversed = !selection_reversed;
  }
  context.notify();
}

// Steps by grapheme, so the caret does not stop inside a character built from several code points.
std::size_t TextInput::next_boundary(std::size_t offset) const { return unicode::next_grapheme_boundary(content, offset); }

std::size_t TextInput::previous_boundary(std::size_t offset) const {
  return unicode::previous_grapheme_boundary(content, offset);
}

// --- Actions ---------------------------------------------------------------------

void TextInput::left(Context& context) {
  // With a selection, the key collapses it to its left edge instead of stepping one further.
  if (!selected_range.empty()) {
    move_to(selected_range.start, context);
  } else {
    move_to(previous_boundary(cursor_offset()), context);
  }
}

void TextInput::right(Context& context) {
  if (!selected_range.empty()) {
    move_to(selected_range.end, context);
  } else {
    move_to(next_boundary(selected_range.end), context);
  }
}

void TextInput::home(Context& context) { move_to(0, context); }

void TextInput::end(Context& context) { move_to(content.size(), context); }

void TextInput::select_left(Context& context) { select_to(previous_boundary(cursor_offset()), context); }

void TextInput::select_right(Context& context) { select_to(next_boundary(cursor_offset()), context); }

void TextInput::select_all(Context& context) {
  // The anchor goes to 0 first, so the caret ends up at the end of the text.
  move_to(0, context);
  select_to(content.size(), context);
}

void TextInput::backspace(Context& context) {
  // Without a selection, the character before the caret is selected first, so both cases share one
  // deletion path.
  if (selected_range.empty()) select_to(previous_boundary(cursor_offset()), context);
  replace_text_in_range(std::nullopt, "", context);
}

void TextInput::delete_forward(Context& context) {
  if (selected_range.empty()) select_to(next_boundary(cursor_offset()), context);
  replace_text_in_range(std::nullopt, "", context);
}

void TextInput::copy(Context& context) {
  if (masked || selected_range.empty()) return;
  const std::string_view text = content.view().substr(selected_range.start, selected_range.length());
  context.app().write_to_clipboard(toolkit::ClipboardItem::plain_text(std::string(text)));
}

void TextInput::cut(Context& context) {
  if (masked || selected_range.empty()) return;
  // Must come before the replacement, which removes the selected text and collapses the selection.
  copy(context);
  replace_text_in_range(std::nullopt, "", context);
}

void TextInput::paste(Context& context) {
  const auto item = context.app().read_from_clipboard();
  if (!item) return;
  const auto text = item->text();
  if (!text) return;
  // The text is made valid UTF-8 before anything else, because the boundary and counting functions
  // work on characters.
  const std::string valid = without_nul(quro_core::kit::replace_invalid_utf8(*text));
  const std::string pasted = multiline ? paste_with_line_feeds(valid) : paste_as_one_line(valid);
  // Too long a paste is refused whole, as every edit is; a single-line
  // field says so, or the text would be lost without a word.
  if (enabled && !multiline && !edit_allowed(edit_range(std::nullopt), pasted)) {
    notice = kPasteTooLong;
    context.notify();
    return;
  }
  // Checks the limits again, so a multiline paste that is too long ends here without a notice, and
  // so does any paste into a disabled input.
  replace_text_in_range(std::nullopt, pasted, context);
}

void TextInput::show_character_palette(toolkit::Window& window) { window.show_character_palette(); }

// --- Undo ------------------------------------------------------------------------

void TextInput::remember_edit() {
  if (!multiline) return;
  // After a composition, the text from before its first step is stored, not the half-composed
  // content.
  std::string snapshot = pending_snapshot ? std::move(*pending_snapshot) : content.str();
  pending_snapshot.reset();
  // Equal neighbours are stored once, so an undo step does not restore the same text twice in a
  // row.
  if (undo_stack.empty() || undo_stack.back() != snapshot) undo_stack.push_back(std::move(snapshot));
  if (undo_stack.size() > kUndoDepth) undo_stack.erase(undo_stack.begin());
  // A new edit makes the undone texts unreachable, so redo starts empty.
  redo_stack.clear();
}

void TextInput::restore_edit(bool redo, Context& context) {
  if (!multiline) {
    context.app().propagate();
    return;
  }
  // Restoring in the middle of a composition would replace the text its mark refers to.
  if (marked_range) return;
  auto& from = redo ? redo_stack : undo_stack;
  auto& to = redo ? undo_stack : redo_stack;
  if (from.empty()) return;
  std::string restored = std::move(from.back());
  // The current text moves to the other stack, so the two mirror each other. With content "abc"
  // and undo texts "a", "ab", an undo shows "ab", keeps "a" and makes "abc" the redo text.
  from.pop_back();
  to.push_back(content.str());
  set(toolkit::SharedString(std::move(restored)), context);
}

// --- Offsets -------------------------------------------------------------------

toolkit::Utf16Range TextInput::range_to_utf16(ByteRange range) const {
  // A character outside the basic plane takes 4 bytes but 2 units: in "a😀b", bytes 1 to 5 become
  // units 1 to 3.
  return {unicode::utf16_units_before(content, range.start), unicode::utf16_units_before(content, range.end)};
}

ByteRange TextInput::range_from_utf16(toolkit::Utf16Range range) const {
  // Accepts a range given backwards, so the byte range has its start first.
  const auto [low, high] = std::minmax(range.start, range.end);
  return {unicode::offset_of_utf16(content, low), unicode::offset_of_utf16(content, high)};
}

std::string TextInput::displayed_text() const {
  if (!hides_text()) return content.str();
  std::string stars;
  const std::size_t count = unicode::character_count(content);
  stars.reserve(count);
  // One mask per character, not per byte: three 3-byte characters show as three masks.
  for (std::size_t i = 0; i < count; ++i) stars.append(kMaskCharacter);
  return stars;
}

std::size_t TextInput::displayed_offset(std::size_t offset) const {
  // For hidden text the character count serves as the offset in the drawn line: byte 6 in three
  // 3-byte characters becomes 2. content_offset turns 2 back into 6.
  return hides_text() ? unicode::characters_before(content, offset) : offset;
}

std::size_t TextInput::content_offset(std::size_t displayed) const {
  return hides_text() ? unicode::offset_after_characters(content, displayed) : std::min(displayed, content.size());
}

std::size_t TextInput::index_for_mouse_position(toolkit::Point position) const {
  if (multiline) {
    // Takes the first row whose bottom lies below the point. A point above the text therefore
    // falls to the first row, and one below all rows means the end of the text.
    for (const auto& row : rows) {
      if (std::strong_order(row.origin.y + row.height(line_height), position.y) > 0) {
        const std::size_t index = row.start + row.closest_index(position - row.origin);
        // The rows may show the placeholder, whose offsets can lie past the end of the empty
        // content.
        return std::min(index, content.size());
      }
    }
    return content.size();
  }
  // Before the first paint, or after toggle_revealed dropped the layout, there is nothing to
  // measure against, so the answer is the start.
  if (content.empty() || !last_bounds || !last_layout) return 0;
  if (std::strong_order(position.y, last_bounds->top()) < 0) return 0;
  if (std::strong_order(position.y, last_bounds->bottom()) > 0) return content.size();
  return content_offset(last_layout->closest_index_for_x(position.x - last_bounds->left()));
}

// --- The platform text input ---------------------------------------------------

std::optional<std::string> TextInput::text_for_range(toolkit::Utf16Range range,
                                                     std::optional<toolkit::Utf16Range>& adjusted) const {
  // Tests `masked` rather than hides_text(), so the platform gets no text from a password input
  // even while it is revealed.
  if (masked) return std::nullopt;
  const ByteRange bytes = range_from_utf16(range);
  // Reports the range the returned text really covers, after conversion to bytes and back.
  adjusted = range_to_utf16(bytes);
  return std::string(content.view().substr(bytes.start, bytes.length()));
}

toolkit::Utf16Selection TextInput::selected_text_range() const {
  return {range_to_utf16(selected_range), selection_reversed};
}

std::optional<toolkit::Utf16Range> TextInput::marked_text_range() const {
  if (!marked_range) return std::nullopt;
  return range_to_utf16(*marked_range);
}

void TextInput::unmark_text() {
  // The composed text is already in the content; what is left is to store the text from before it
  // as one undo step.
  if (pending_snapshot) remember_edit();
  marked_range.reset();
}

// Order of choice: the platform's explicit range, then the running composition, then the
// selection, which is a bare caret when empty.
ByteRange TextInput::edit_range(std::optional<toolkit::Utf16Range> range) const {
  if (range) return range_from_utf16(*range);
  if (marked_range) return *marked_range;
  return selected_range;
}

bool TextInput::edit_allowed(ByteRange range, std::string_view text) const {
  if (!enabled) return false;
  // Measures the text as it would be after the edit. With 10 bytes, range 2 to 5 and 4 new bytes,
  // that is 2 + 4 + 5 = 11.
  if (range.start + text.size() + (content.size() - range.end) > kLargestText) return false;
  if (multiline) {
    const std::string_view whole = content.view();
    // Multiline input has a second limit, counted in characters rather than bytes.
    const std::size_t characters = unicode::characters_before(whole, range.start) + unicode::character_count(text) +
                                   unicode::character_count(whole.substr(range.end));
    if (characters > kLargestMultilineText) return false;
  }
  return true;
}

// The range must lie inside the content with its start first: substr throws for an offset past the
// end, and the reserved size would underflow.
std::string TextInput::spliced(ByteRange range, std::string_view text) const {
  const std::string_view whole = content.view();
  std::string result;
  result.reserve(range.start + text.size() + whole.size() - range.end);
  result.append(whole.substr(0, range.start));
  result.append(text);
  result.append(whole.substr(range.end));
  return result;
}

void TextInput::replace_text_in_range(std::optional<toolkit::Utf16Range> range, std::string_view given, Context& context) {
  if (!enabled) return;
  // Owns the filtered text for the whole method, because `text` is just a view of it.
  std::optional<std::string> cleaned;
  if (plain_order() && quro_core::kit::has_bidi_controls(given)) cleaned = quro_core::kit::without_bidi_controls(given);
  const std::string_view text = cleaned ? std::string_view(*cleaned) : given;
  const ByteRange target = edit_range(range);
  // A refused edit returns before any change, so the content, selection and undo history stay as
  // they were.
  if (!edit_allowed(target, text)) return;
  remember_edit();
  notice.reset();
  content = toolkit::SharedString(spliced(target, text));
  // The caret goes behind the new text: replacing bytes 1 to 3 of "hello" with 4 bytes puts it at
  // 5.
  const std::size_t caret = target.start + text.size();
  selected_range = {caret, caret};
  marked_range.reset();
  context.notify();
}

void TextInput::replace_and_mark_text_in_range(std::optional<toolkit::Utf16Range> range, std::string_view text,
                                               std::optional<toolkit::Utf16Range> selection, Context& context) {
  if (!enabled) return;
  // A composition's selection counts in its own text, so one that brings a
  // reordering character is not cut; it is dropped once the text is
  // committed through replace_text_in_range.
  const ByteRange target = edit_range(range);
  if (!edit_allowed(target, text)) return;
  // Taken at the first step alone; later steps keep it, so undo removes the whole composition at
  // once.
  if (multiline && !pending_snapshot) pending_snapshot = content.str();
  notice.reset();
  content = toolkit::SharedString(spliced(target, text));
  if (!text.empty()) {
    // With the new text marked, the next call without a range replaces this text instead of adding
    // to it.
    marked_range = ByteRange{target.start, target.start + text.size()};
    if (selection) {
      const auto [low, high] = std::minmax(selection->start, selection->end);
      // The given selection counts UTF-16 units from the start of the composed text. With the
      // target at 3 and two 3-byte characters, unit 1 becomes 3 + 3 = 6.
      selected_range = {target.start + unicode::offset_of_utf16(text, low), target.start + unicode::offset_of_utf16(text, high)};
    } else {
      selected_range = {target.start + text.size(), target.start + text.size()};
    }
  } else {
    // Empty text clears the composition, but the snapshot stays for the commit or unmark_text that
    // follows.
    marked_range.reset();
    selected_range = {target.start, target.start};
  }
  context.notify();
}

std::optional<toolkit::Bounds> TextInput::bounds_for_range(toolkit::Utf16Range range, toolkit::Bounds element_bounds) const {
  const ByteRange bytes = range_from_utf16(range);
  if (multiline) {
    for (const auto& row : rows) {
      // Takes the first row that reaches the offset; an offset right before a line break belongs
      // to the row it ends.
      if (row.end() < bytes.start) continue;
      const auto position = row.position(bytes.start - row.start);
      if (!position) return std::nullopt;
      // Just the start of the range counts here: the answer is a caret-sized box 2 pixels wide,
      // one line high.
      return toolkit::Bounds{row.origin + *position, {2, line_height}};
    }
    return std::nullopt;
  }
  if (!last_layout) return std::nullopt;
  const float left = last_layout->x_for_index(displayed_offset(bytes.start));
  const float right = last_layout->x_for_index(displayed_offset(bytes.end));
  return toolkit::Bounds{{element_bounds.left() + left, element_bounds.top()}, {right - left, element_bounds.size.height}};
}

std::optional<std::size_t> TextInput::character_index_for_point(toolkit::Point point) const {
  if (!last_bounds) return std::nullopt;
  const toolkit::Bounds& b = *last_bounds;
  if (std::strong_order(point.x, b.left()) < 0 || std::strong_order(point.x, b.right()) > 0 ||
      std::strong_order(point.y, b.top()) < 0 || std::strong_order(point.y, b.bottom()) > 0) {
    return std::nullopt;
  }
  std::size_t offset = 0;
  if (multiline) {
    offset = index_for_mouse_position(point);
  } else {
    if (!last_layout) return std::nullopt;
    // The layout then holds the placeholder, so its positions say nothing about the content.
    if (content.empty()) return 0;
    offset = content_offset(last_layout->closest_index_for_x(point.x - b.left()));
  }
  // The platform counts in UTF-16 units, so the byte offset is converted last.
  return unicode::utf16_units_before(content, offset);
}

}  // namespace workspace::input
