// A small editable text for the toolkit's tests and the GTK probe: one line
// of UTF-8 with a selection and an input-method composition, reached
// through the platform text input, with copy and paste as actions bound in
// the key context "Editor". Every UTF-16 unit is drawn 8 px wide, so
// positions are easy to predict.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "toolkit/toolkit.h"

namespace toolkit::testing {

// Tests can also dispatch these actions by their quoted names, without a key binding.
TOOLKIT_ACTION(EditorCopy, "test_editor::Copy");
TOOLKIT_ACTION(EditorPaste, "test_editor::Paste");

// All stored offsets are bytes into the UTF-8 text, while the platform text input asks and answers
// in UTF-16 units. Each operation converts at its edge through byte_of and units_of, so an offset
// stored here must lie on a character boundary, with start not past end.
struct TestEditor {
  static constexpr float kUnitWidth = 8;

  std::string text;
  std::size_t selection_start = 0;  // bytes
  std::size_t selection_end = 0;
  // The byte range of the composition, end exclusive, or nothing when none is under way. The
  // methods here never store an empty range.
  std::optional<std::pair<std::size_t, std::size_t>> marked;
  FocusHandle focus;
  // Recorded each time the canvas below is laid out; until then no point maps to a character.
  std::optional<Bounds> last_bounds;
  // Counts calls of the two replace operations, even those that leave the text as it was; ending a
  // composition by unmark_text does not count.
  int edits = 0;

  explicit TestEditor(FocusHandle handle) : focus(handle) {}

  // The byte offset of a UTF-16 offset (inside a pair: after it).
  std::size_t byte_of(std::size_t units) const {
    std::size_t counted = 0;
    std::size_t i = 0;
    // In "ab你😀" offset 3 gives byte 5. Offset 4 falls inside the pair: the count is 3, so the
    // whole four-byte character is taken and the result is 9, the same as for offset 5.
    while (i < text.size() && counted < units) {
      const auto lead = static_cast<unsigned char>(text[i]);
      // The lead byte alone gives the length of the sequence. Four-byte characters are those
      // outside the BMP, which take two UTF-16 units.
      const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
      counted += length == 4 ? 2 : 1;
      i += length;
    }
    // A sequence cut short at the end of the text would carry i past it, and substr throws on such
    // a start.
    return std::min(i, text.size());
  }
  // The reverse of byte_of on character boundaries. A byte offset inside a character counts that
  // character whole, and one past the end gives the length of the text.
  std::size_t units_of(std::size_t bytes) const {
    std::size_t units = 0;
    for (std::size_t i = 0; i < bytes && i < text.size();) {
      const auto lead = static_cast<unsigned char>(text[i]);
      const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
      units += length == 4 ? 2 : 1;
      i += length;
    }
    return units;
  }
  // An explicit range wins, then the composition, then the selection. This order makes each
  // composing step replace the one before it: "ni" takes the place of the marked "n" instead of
  // following it.
  std::pair<std::size_t, std::size_t> edit_range(std::optional<Utf16Range> range) const {
    if (range) return {byte_of(range->start), byte_of(range->end)};
    if (marked) return *marked;
    return {selection_start, selection_end};
  }
  std::string selected() const { return text.substr(selection_start, selection_end - selection_start); }

  // --- The eight operations of the platform text input ---

  std::optional<std::string> text_for_range(Utf16Range range, std::optional<Utf16Range>& adjusted, Window&, Context<TestEditor>&) {
    const std::size_t start = byte_of(range.start);
    const std::size_t end = byte_of(range.end);
    // Tells the caller which range the answer really covers, as byte_of may have widened it to
    // take in a whole pair.
    adjusted = Utf16Range{units_of(start), units_of(end)};
    return text.substr(start, end - start);
  }
  std::optional<Utf16Selection> selected_text_range(Window&, Context<TestEditor>&) {
    return Utf16Selection{{units_of(selection_start), units_of(selection_end)}, false};
  }
  std::optional<Utf16Range> marked_text_range(Window&, Context<TestEditor>&) {
    if (!marked) return std::nullopt;
    return Utf16Range{units_of(marked->first), units_of(marked->second)};
  }
  void unmark_text(Window&, Context<TestEditor>&) { marked.reset(); }
  void replace_text_in_range(std::optional<Utf16Range> range, std::string_view inserted, Window&, Context<TestEditor>& cx) {
    // The range is copied out before the text changes, since the offsets it comes from are
    // overwritten below.
    const auto [start, end] = edit_range(range);
    text = text.substr(0, start) + std::string(inserted) + text.substr(end);
    selection_start = selection_end = start + inserted.size();
    marked.reset();
    ++edits;
    cx.notify();
  }
  void replace_and_mark_text_in_range(std::optional<Utf16Range> range, std::string_view inserted, std::optional<Utf16Range> selection,
                                      Window&, Context<TestEditor>& cx) {
    const auto [start, end] = edit_range(range);
    text = text.substr(0, start) + std::string(inserted) + text.substr(end);
    // Composing nothing deletes the marked text and ends the composition, leaving the caret where
    // it began.
    if (inserted.empty()) {
      marked.reset();
      selection_start = selection_end = start;
    } else {
      marked = std::pair{start, start + inserted.size()};
      selection_start = selection_end = start + inserted.size();
      if (selection) {
        // The given selection counts UTF-16 units from the start of the inserted text, not of the
        // whole line. A throwaway editor holding just that piece converts it and also clamps it:
        // {9, 9} over "h" becomes byte 1.
        const TestEditor piece{std::string(inserted)};
        selection_start = start + piece.byte_of(selection->start);
        selection_end = start + piece.byte_of(selection->end);
      }
    }
    ++edits;
    cx.notify();
  }
  // Works from the units directly, as each has the same width. An empty range gets a width of 2 px
  // so that a caret still has an area: {3, 3} gives 24 px from the left edge, 2 px wide.
  std::optional<Bounds> bounds_for_range(Utf16Range range, Bounds element, Window&, Context<TestEditor>&) {
    const float left = element.left() + kUnitWidth * static_cast<float>(range.start);
    const float width = std::max(2.0f, kUnitWidth * static_cast<float>(range.end - range.start));
    return Bounds{{left, element.top()}, {width, element.size.height}};
  }
  std::optional<std::size_t> character_index_for_point(Point point, Window&, Context<TestEditor>&) {
    if (!last_bounds || !last_bounds->contains(point)) return std::nullopt;
    // Adding a half before truncating picks the nearest boundary between units: 17 px gives 2.625
    // and so 2, while 21 px gives 3.125 and so 3. The check above keeps the difference from being
    // negative, and the minimum below sends the blank space after the text to its end.
    const auto units = static_cast<std::size_t>((point.x - last_bounds->left()) / kUnitWidth + 0.5f);
    return std::min(units, units_of(text.size()));
  }

  AnyElement render(Window&, Context<TestEditor>& cx) {
    auto self = cx.weak_entity();
    return div()
        .id("editor")
        .key_context("Editor")
        .track_focus(focus)
        .tab_stop(TabStop::Yes)
        .width(px(240))
        .height(px(30))
        .on_action<EditorCopy>(cx.template listener<EditorCopy>([](TestEditor& editor, const EditorCopy&, Window&, Context<TestEditor>& c) {
          // With nothing selected the clipboard keeps what it had.
          if (editor.selection_start != editor.selection_end) c.app().write_to_clipboard(ClipboardItem::plain_text(editor.selected()));
        }))
        .on_action<EditorPaste>(cx.template listener<EditorPaste>([](TestEditor& editor, const EditorPaste&, Window& window, Context<TestEditor>& c) {
          auto item = c.app().read_from_clipboard();
          if (!item || !item->text()) return;
          // No range is passed, so a paste replaces the composition if there is one, else the
          // selection.
          editor.replace_text_in_range(std::nullopt, *item->text(), window, c);
        }))
        .child(canvas(
                   [self, handle = focus](Bounds bounds, Window& window, App& app) {
                     // The input handler needs the element's bounds, which are first known in this
                     // callback. The same bounds are kept in the editor for hit testing.
                     window.handle_input(handle, entity_input_handler(self), bounds);
                     (void)self.update(app, [&](TestEditor& editor, Context<TestEditor>&) { editor.last_bounds = bounds; });
                     return bounds;
                   },
                   [](Bounds, Bounds&, Window&, App&) {})
                   .size_full());
  }

 private:
  // Has no usable focus handle and serves only the offset conversion in
  // replace_and_mark_text_in_range, hence private.
  explicit TestEditor(std::string content) : text(std::move(content)) {}
};

}  // namespace toolkit::testing
