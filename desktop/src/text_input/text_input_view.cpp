// The element tree of a text input: the single-line field (also masked) and
// the multiline board text box, with their key context, action handlers,
// pointer handlers and the multiline key-down listener.
#include <compare>

#include "text_input/actions.h"
#include "text_input/multiline/multi_element.h"
#include "text_input/text_element.h"
#include "text_input/text_input.h"
#include "text_input/text_input_view.h"
#include "toolkit/div.h"
#include "toolkit/window.h"

namespace workspace::input {

namespace {

using Input = TextInput;
using InputContext = TextInput::Context;

// A handler of action A bound weakly to the input, running `operation`.
template <class A>
toolkit::Listener<A> input_action(InputContext& context, void (TextInput::*operation)(InputContext&)) {
  // The pointer to member is captured by value, so one template serves every action whose
  // operation takes just a context. The operation runs on the context handed over at dispatch,
  // `cx`, not on the one used to build the listener.
  return context.template listener<A>([operation](Input& input, const A&, toolkit::Window&, InputContext& cx) { (input.*operation)(cx); });
}

// Built apart from `input_action` because its operation takes the window instead of a context,
// which does not fit that helper's member pointer type.
toolkit::Listener<ShowCharacterPalette> palette_action(InputContext& context) {
  return context.template listener<ShowCharacterPalette>(
      [](Input& input, const ShowCharacterPalette&, toolkit::Window& window, InputContext&) { input.show_character_palette(window); });
}

// The four pointer listeners both looks share.
toolkit::Div with_pointer_handlers(toolkit::Div box, InputContext& context) {
  // Takes the box by value and moves it through the chain, so a caller must go on with the
  // returned element. The move listener is not tied to a button: `is_selecting`, set on press and
  // cleared on release, decides whether a move extends the selection.
  return std::move(box)
      .on_mouse_down(toolkit::MouseButton::Left,
                     context.listener<toolkit::MouseDownEvent>(
                         [](Input& input, const toolkit::MouseDownEvent& event, toolkit::Window& window, InputContext& cx) {
                           input.on_mouse_down(event, window, cx);
                         }))
      .on_mouse_up(toolkit::MouseButton::Left,
                   context.listener<toolkit::MouseUpEvent>(
                       [](Input& input, const toolkit::MouseUpEvent& event, toolkit::Window& window, InputContext& cx) {
                         input.on_mouse_up(event, window, cx);
                       }))
      .on_mouse_up_out(toolkit::MouseButton::Left,
                       context.listener<toolkit::MouseUpEvent>(
                           [](Input& input, const toolkit::MouseUpEvent& event, toolkit::Window& window, InputContext& cx) {
                             // A drag may end with the pointer outside the box. Without this
                             // listener `is_selecting` would stay true and later moves over the
                             // box would go on extending the selection.
                             input.on_mouse_up(event, window, cx);
                           }))
      .on_mouse_move(context.listener<toolkit::MouseMoveEvent>(
          [](Input& input, const toolkit::MouseMoveEvent& event, toolkit::Window& window, InputContext& cx) {
            input.on_mouse_move(event, window, cx);
          }));
}

}  // namespace

// Builds the single-line look, or hands over to `render_multiline`. The undo and redo actions and
// the key-down listener are attached only there, so in a single-line field Enter, Up and Down are
// not handled by this tree.
toolkit::AnyElement TextInput::render(toolkit::Window& window, Context& context) {
  if (multiline) return render_multiline(window, context);
  auto box = toolkit::div()
                 .id(kFieldId)
                 .flex()
                 .tab_stop(toolkit::TabStop::Yes)
                 .key_context(kKeyContext)
                 .track_focus(focus_handle)
                 .cursor_text()
                 .on_action<Backspace>(input_action<Backspace>(context, &TextInput::backspace))
                 .on_action<Delete>(input_action<Delete>(context, &TextInput::delete_forward))
                 .on_action<Left>(input_action<Left>(context, &TextInput::left))
                 .on_action<Right>(input_action<Right>(context, &TextInput::right))
                 .on_action<SelectLeft>(input_action<SelectLeft>(context, &TextInput::select_left))
                 .on_action<SelectRight>(input_action<SelectRight>(context, &TextInput::select_right))
                 .on_action<SelectAll>(input_action<SelectAll>(context, &TextInput::select_all))
                 .on_action<Home>(input_action<Home>(context, &TextInput::home))
                 .on_action<End>(input_action<End>(context, &TextInput::end))
                 .on_action<ShowCharacterPalette>(palette_action(context))
                 .on_action<Paste>(input_action<Paste>(context, &TextInput::paste))
                 .on_action<Cut>(input_action<Cut>(context, &TextInput::cut))
                 .on_action<Copy>(input_action<Copy>(context, &TextInput::copy));
  // The border is 1 px wide in both looks and merely transparent in the large one, so gaining
  // focus changes a colour and not the layout. The 26 px line with its vertical padding makes 4 +
  // 26 + 4 = 34 within the normal height of 38, and 9 + 26 + 9 = 44 within the large height of 45.
  auto field = with_pointer_handlers(std::move(box), context)
      .width_full()
      .min_width(toolkit::px(0))
      .overflow_hidden()
      .border(toolkit::px(1))
      .border_color(large ? toolkit::transparent_black() : toolkit::rgb(kFieldBorderColor))
      .rounded(toolkit::rems(0.375f))
      .focus([](toolkit::StyleOverlay& style) { style.border_color(toolkit::rgb(kFocusBorderColor)); })
      .text_size(toolkit::px(kFieldTextSize))
      .line_height(toolkit::px(kFieldLineHeight))
      .child(toolkit::div()
                 .width_full()
                 .height(toolkit::px(large ? kLargeFieldHeight : kFieldHeight))
                 .padding_x(toolkit::px(12))
                 .padding_y(toolkit::px(large ? 9 : 4))
                 .background(toolkit::white())
                 .child(TextElement(context.entity())));
  // The extra column exists only while there is a notice; otherwise the field itself is the root
  // of the tree.
  if (!notice) return field;
  return toolkit::div()
      .flex_col()
      .width_full()
      .min_width(toolkit::px(0))
      .gap(toolkit::px(4))
      .child(std::move(field))
      .child(toolkit::div()
                 .id(kFieldNoticeId)
                 .text_size(toolkit::px(kFieldNoticeTextSize))
                 .text_color(toolkit::rgb(kFieldNoticeColor))
                 .child(toolkit::AnyElement(toolkit::SharedString(*notice))));
}

toolkit::AnyElement TextInput::render_multiline(toolkit::Window&, Context& context) {
  // Without a `board_font` this default face is never applied. The two `when` conditions below
  // exclude each other: a board font receives `bold` as an argument and answers with its own
  // weight, while the inherited font is made bold directly.
  const toolkit::Font face = board_font != nullptr ? board_font(font, bold) : toolkit::Font{};
  auto box = toolkit::div()
                 .id(kBoardTextId)
                 .key_context(kKeyContext)
                 .track_focus(focus_handle)
                 .tab_stop(toolkit::TabStop::No)
                 .cursor_text()
                 .width_full()
                 .overflow_hidden()
                 .text_size(toolkit::px(font_size))
                 .line_height(toolkit::px(font_size * multiline::kLineHeightFactor))
                 .text_color(toolkit::rgb(color))
                 .when(board_font != nullptr, [&](toolkit::Div& d) { d.font_family(face.family).font_weight(face.weight); })
                 .when(board_font == nullptr && bold, [](toolkit::Div& d) { d.font_weight(toolkit::FontWeight::bold()); })
                 .on_action<UndoText>(input_action<UndoText>(context, &TextInput::undo_text))
                 .on_action<RedoText>(input_action<RedoText>(context, &TextInput::redo_text))
                 .on_action<Backspace>(input_action<Backspace>(context, &TextInput::backspace))
                 .on_action<Delete>(input_action<Delete>(context, &TextInput::delete_forward))
                 .on_action<Left>(input_action<Left>(context, &TextInput::left))
                 .on_action<Right>(input_action<Right>(context, &TextInput::right))
                 .on_action<SelectLeft>(input_action<SelectLeft>(context, &TextInput::select_left))
                 .on_action<SelectRight>(input_action<SelectRight>(context, &TextInput::select_right))
                 .on_action<SelectAll>(input_action<SelectAll>(context, &TextInput::select_all))
                 .on_action<Home>(input_action<Home>(context, &TextInput::home))
                 .on_action<End>(input_action<End>(context, &TextInput::end))
                 .on_action<Paste>(input_action<Paste>(context, &TextInput::paste))
                 .on_action<Copy>(input_action<Copy>(context, &TextInput::copy))
                 .on_action<Cut>(input_action<Cut>(context, &TextInput::cut))
                 .on_action<ShowCharacterPalette>(palette_action(context));
  // Enter, Up and Down arrive as raw key events because no action above covers them.
  return with_pointer_handlers(std::move(box), context)
      .on_key_down(context.listener<toolkit::KeyDownEvent>(
          [](Input& input, const toolkit::KeyDownEvent& event, toolkit::Window& window, InputContext& cx) {
            input.on_key_down(event, window, cx);
          }))
      .child(multiline::MultiElement(context.entity()));
}

// Starts a possible drag: focus moves here, `is_selecting` arms `on_mouse_move`, and the press
// fixes the end from which the selection grows. After a plain press at 5, dragging to 9 selects 5
// to 9, and dragging to 2 selects 2 to 5 reversed.
void TextInput::on_mouse_down(const toolkit::MouseDownEvent& event, toolkit::Window& window, Context& context) {
  window.focus(focus_handle);
  is_selecting = true;
  const std::size_t offset = index_for_mouse_position(event.position);
  if (event.modifiers.shift) {
    // With Shift the far end of the existing selection stays put and only the caret end moves to
    // the pointer.
    select_to(offset, context);
  } else {
    selected_range = {offset, offset};
    selection_reversed = false;
  }
  // The plain press writes the selection fields directly, which redraws nothing by itself.
  context.notify();
}

// Ends the drag only; the selection stays as the last move left it.
void TextInput::on_mouse_up(const toolkit::MouseUpEvent&, toolkit::Window&, Context&) { is_selecting = false; }

void TextInput::on_mouse_move(const toolkit::MouseMoveEvent& event, toolkit::Window&, Context& context) {
  // Moves arrive without a press too, and those must leave the selection alone.
  if (!is_selecting) return;
  select_to(index_for_mouse_position(event.position), context);
}

void TextInput::on_key_down(const toolkit::KeyDownEvent& event, toolkit::Window& window, Context& context) {
  // During a composition these keys are left to the input method, for instance to choose a
  // candidate; handling them here would insert a line break or move the caret in the middle of it.
  if (marked_range) return;
  const toolkit::Keystroke& key = event.keystroke;
  if (key.key == "enter") {
    // The command key (Control here) leaves Enter to the board around.
    if (key.modifiers.control) return;
    // Goes through the common edit path, so the line break replaces the selection, obeys the
    // length limits and becomes an undo step like typed text.
    replace_text_in_range(std::nullopt, "\n", context);
    // Keeps the views around from acting on the same key. It is called even when the edit was
    // refused.
    window.app().stop_propagation();
    return;
  }
  if (key.key == "up" || key.key == "down") {
    move_vertically(key.key == "up" ? -1 : 1, key.modifiers.shift, context);
    window.app().stop_propagation();
  }
}

// Works on the geometry of the last paint: finds the caret's row, shifts its point by one line
// height and asks the row there for the closest offset. The horizontal position is taken afresh
// from the caret on each call; no column is remembered between moves.
void TextInput::move_vertically(int direction, bool extend, Context& context) {
  // Nothing has been laid out yet, so there is no geometry to move through.
  if (rows.empty()) return;
  const std::size_t caret = cursor_offset();
  const multiline::Row* current = nullptr;
  for (const auto& row : rows) {
    // The first row whose end reaches the caret wins, so a caret exactly at a row's end belongs to
    // that row and not to the next.
    if (row.end() >= caret) {
      current = &row;
      break;
    }
  }
  if (current == nullptr) return;
  const auto position = current->position(caret - current->start);
  if (!position) return;
  // The extra 1 keeps the target off the edge between two lines. With a line height of 32, a row
  // at y 100 and a caret at y 0 within it, Down aims at 133, past that row's bottom of 132, and Up
  // aims at 69, inside a row spanning 68 to 100.
  const toolkit::Point target{current->origin.x + position->x,
                              current->origin.y + position->y + static_cast<float>(direction) * line_height + 1};
  // Stays in force when no row reaches below the target, so Down on the last line goes to the end
  // of the text.
  std::size_t offset = content.size();
  for (const auto& row : rows) {
    // Rows are tried in order and the first with its bottom below the target is taken. A target
    // above all rows therefore selects the first one.
    if (std::strong_order(row.origin.y + row.height(line_height), target.y) > 0) {
      // The rows may be older than `content`, so the result is capped at the current length.
      offset = std::min(row.start + row.closest_index(target - row.origin), content.size());
      break;
    }
  }
  if (extend) {
    select_to(offset, context);
  } else {
    move_to(offset, context);
  }
}

}  // namespace workspace::input
