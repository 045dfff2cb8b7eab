// The one editable text of the application: single-line fields, masked
// password fields and the multiline text boxes typed on the whiteboard.
//
// A `TextInput` is a toolkit entity and view. Its owner creates it, reads
// `content`, focuses it through `focus_handle` and observes it: every
// operation that changes what is drawn notifies. Offsets are byte offsets
// into the UTF-8 `content`, always on character boundaries; UTF-16 offsets
// appear only at the platform text input (the eight operations at the end).
//
// Limits: an edit is refused whole (nothing changes, nothing notifies) when
// the input is disabled, when the text would pass 16,384 bytes, or, in a
// multiline input, 4,096 characters. `set` is held to neither limit. A paste
// refused for its length in a single-line or masked input leaves `notice`,
// which the field shows below itself until the next accepted edit or `set`.
//
// A single-line field never holds the characters that reorder what follows
// them when shown (kit::without_bidi_controls): names and titles are typed
// there, and a stored "桃花\u202Egpj.exe" would read as "桃花exe.jpg" in
// every program that shows it. They are dropped from what is typed, pasted
// or `set`; a masked field keeps what it is given.
//
// Only multiline inputs keep undo: every accepted edit is one step, a whole
// input-method composition is one step, at most 100 steps are kept.
//
// Everything runs on the UI thread inside one update of the entity.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scene/model/board_object.h"
#include "text_input/multiline/row.h"
#include "toolkit/app.h"
#include "toolkit/element.h"
#include "toolkit/focus.h"
#include "toolkit/geometry.h"
#include "toolkit/input.h"
#include "toolkit/platform/platform.h"
#include "toolkit/shared_string.h"
#include "toolkit/text_system.h"

namespace workspace::input {

inline constexpr std::size_t kLargestText = 16384;            // bytes
inline constexpr std::size_t kLargestMultilineText = 4096;    // characters
inline constexpr std::size_t kUndoDepth = 100;                // snapshots
inline constexpr std::string_view kMaskCharacter = "*";
// Said in characters, as a person counts: the limit is in bytes, and a
// Chinese character takes three of them, so at least 5000 always fit.
inline constexpr std::string_view kPasteTooLong = "粘贴的内容太长（输入框最多约 5000 个汉字），未粘贴";
static_assert(kLargestText / 3 >= 5000);

// Two byte offsets, start ≤ end.
struct ByteRange {
  std::size_t start = 0;
  std::size_t end = 0;
  bool empty() const { return start == end; }
  std::size_t length() const { return end - start; }
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// The font of a multiline input: the board's face for a font kind and the
// bold flag. The board view sets it; without it the box keeps the font of
// the views around it (made bold when asked).
using BoardFont = toolkit::Font (*)(quro_core::scene::model::TextFont font, bool bold);

class TextInput {
 public:
  using Context = toolkit::Context<TextInput>;

  // --- Construction (`new` in the product's vocabulary) --------------------

  // A single-line input holding `text`, caret at offset 0.
  static TextInput create(toolkit::SharedString text, toolkit::SharedString placeholder, Context& context);
  // A masked input, empty, with a copy of `placeholder`.
  static TextInput password(std::string_view placeholder, Context& context);

  // --- Owner operations --------------------------------------------------------

  // Replaces the text: hides a revealed password, ends any composition,
  // puts the caret at the end and notifies. Keeps the undo history.
  void set(toolkit::SharedString text, Context& context);
  // Switches edits on or off; off also abandons an open composition.
  // Notifies on every change.
  void set_enabled(bool on, Context& context);
  // Shows or hides a masked input's real text and notifies.
  void toggle_revealed(Context& context);

  // --- Selection and caret -------------------------------------------------------

  // The caret: the selection's start when reversed, else its end.
  std::size_t cursor_offset() const { return selection_reversed ? selected_range.start : selected_range.end; }
  // A bare caret at `offset`, not reversed; notifies.
  void move_to(std::size_t offset, Context& context);
  // Moves the caret end of the selection to `offset`, flipping the selection
  // when it passes the other end; notifies.
  void select_to(std::size_t offset, Context& context);
  std::size_t next_boundary(std::size_t offset) const;
  std::size_t previous_boundary(std::size_t offset) const;

  // --- The operations of the fifteen actions ---------------------------------------

  void left(Context& context);
  void right(Context& context);
  void home(Context& context);
  void end(Context& context);
  void select_left(Context& context);
  void select_right(Context& context);
  // Selects everything, caret at the end; notifies twice.
  void select_all(Context& context);
  void backspace(Context& context);
  // The Delete key (`delete` is a keyword of the language).
  void delete_forward(Context& context);
  // The selection to the clipboard; nothing for a masked input or an empty
  // selection.
  void copy(Context& context);
  void cut(Context& context);
  // Clipboard text over the selection or composition: bytes that are not
  // UTF-8 become U+FFFD and NUL bytes are dropped; multiline turns CR LF and
  // CR into LF; single-line and masked turn every line break (CR LF, CR or
  // LF) into one space. Too long a text is refused whole; a single-line or
  // masked input then sets `notice` to kPasteTooLong and notifies.
  void paste(Context& context);
  void undo_text(Context& context) { restore_edit(false, context); }
  void redo_text(Context& context) { restore_edit(true, context); }
  void show_character_palette(toolkit::Window& window);

  // --- Undo ----------------------------------------------------------------------------

  // Records one undo step (multiline only): the pending composition
  // snapshot, else the current text.
  void remember_edit();
  // One step of undo or redo; declines the action on a single-line input
  // and does nothing while composing.
  void restore_edit(bool redo, Context& context);

  // --- Offsets -------------------------------------------------------------------------

  toolkit::Utf16Range range_to_utf16(ByteRange range) const;
  // Put in order, clamped to the text and snapped to characters.
  ByteRange range_from_utf16(toolkit::Utf16Range range) const;
  // The offset under a pointer position, from the last paint.
  std::size_t index_for_mouse_position(toolkit::Point position) const;
  // What is drawn: "*" per character for a hidden password, else `content`.
  std::string displayed_text() const;
  // A content offset as an offset of the drawn text.
  std::size_t displayed_offset(std::size_t offset) const;
  bool hides_text() const { return masked && !revealed; }

  // --- The platform text input (the single edit path is replace_text_in_range) ---

  std::optional<std::string> text_for_range(toolkit::Utf16Range range, std::optional<toolkit::Utf16Range>& adjusted) const;
  toolkit::Utf16Selection selected_text_range() const;
  std::optional<toolkit::Utf16Range> marked_text_range() const;
  void unmark_text();
  void replace_text_in_range(std::optional<toolkit::Utf16Range> range, std::string_view text, Context& context);
  void replace_and_mark_text_in_range(std::optional<toolkit::Utf16Range> range, std::string_view text,
                                      std::optional<toolkit::Utf16Range> selection, Context& context);
  std::optional<toolkit::Bounds> bounds_for_range(toolkit::Utf16Range range, toolkit::Bounds element_bounds) const;
  std::optional<std::size_t> character_index_for_point(toolkit::Point point) const;

  // The same eight as the toolkit's entity input handler calls them, each
  // within one update of the input.
  std::optional<std::string> text_for_range(toolkit::Utf16Range range, std::optional<toolkit::Utf16Range>& adjusted,
                                            toolkit::Window&, Context&) const {
    return text_for_range(range, adjusted);
  }
  toolkit::Utf16Selection selected_text_range(toolkit::Window&, Context&) const { return selected_text_range(); }
  std::optional<toolkit::Utf16Range> marked_text_range(toolkit::Window&, Context&) const { return marked_text_range(); }
  void unmark_text(toolkit::Window&, Context&) { unmark_text(); }
  void replace_text_in_range(std::optional<toolkit::Utf16Range> range, std::string_view text, toolkit::Window&, Context& context) {
    replace_text_in_range(range, text, context);
  }
  void replace_and_mark_text_in_range(std::optional<toolkit::Utf16Range> range, std::string_view text,
                                      std::optional<toolkit::Utf16Range> selection, toolkit::Window&, Context& context) {
    replace_and_mark_text_in_range(range, text, selection, context);
  }
  std::optional<toolkit::Bounds> bounds_for_range(toolkit::Utf16Range range, toolkit::Bounds element_bounds, toolkit::Window&,
                                                  Context&) const {
    return bounds_for_range(range, element_bounds);
  }
  std::optional<std::size_t> character_index_for_point(toolkit::Point point, toolkit::Window&, Context&) const {
    return character_index_for_point(point);
  }

  // --- View (text_input_view.cpp) ------------------------------------------------------

  toolkit::AnyElement render(toolkit::Window& window, Context& context);
  toolkit::AnyElement render_multiline(toolkit::Window& window, Context& context);
  void on_mouse_down(const toolkit::MouseDownEvent& event, toolkit::Window& window, Context& context);
  void on_mouse_up(const toolkit::MouseUpEvent& event, toolkit::Window& window, Context& context);
  void on_mouse_move(const toolkit::MouseMoveEvent& event, toolkit::Window& window, Context& context);
  // Enter, Up and Down of a multiline input.
  void on_key_down(const toolkit::KeyDownEvent& event, toolkit::Window& window, Context& context);

  // --- State ------------------------------------------------------------------------------

  toolkit::SharedString content;
  toolkit::SharedString placeholder;
  ByteRange selected_range;
  bool selection_reversed = false;
  std::optional<ByteRange> marked_range;
  std::optional<std::string> pending_snapshot;
  std::vector<std::string> undo_stack;  // oldest first
  std::vector<std::string> redo_stack;  // most recent last
  toolkit::FocusHandle focus_handle;
  bool multiline = false;
  bool masked = false;
  bool revealed = false;
  bool large = false;
  bool enabled = true;
  bool is_selecting = false;
  // Why the last paste was refused, shown under a single-line field; none
  // once an edit was accepted or the owner set the text.
  std::optional<std::string> notice;
  float font_size = 24;
  std::uint32_t color = 0x243449;
  bool bold = false;
  quro_core::scene::model::TextFont font = quro_core::scene::model::TextFont::Sans;
  BoardFont board_font = nullptr;
  // Caches of the last paint.
  float line_height = 32;
  std::optional<toolkit::TextLayout> last_layout;
  std::optional<toolkit::Bounds> last_bounds;
  std::vector<multiline::Row> rows;

 private:
  // The range an edit applies to: the given one, else the composition, else
  // the selection.
  ByteRange edit_range(std::optional<toolkit::Utf16Range> range) const;
  // Whether replacing `range` by `text` stays within the limits.
  bool edit_allowed(ByteRange range, std::string_view text) const;
  // `content` with `range` replaced by `text`.
  std::string spliced(ByteRange range, std::string_view text) const;
  // Whether this field drops the reordering characters from its text.
  bool plain_order() const { return !multiline && !masked; }
  // The byte offset of a drawn (possibly masked) offset.
  std::size_t content_offset(std::size_t displayed) const;
  // Vertical caret movement by one visual line (Up: -1, Down: +1).
  void move_vertically(int direction, bool extend, Context& context);
};

}  // namespace workspace::input
