// The text editor overlay: the input in a scrolling area, four grab bands,
// the floating toolbar and the font menu. Every control records its action
// on press; the action runs on release unless the press became a drag.
#include <algorithm>

#include "scene/board/board.h"
#include "scene/board_font.h"
#include "widgets/hint.h"
#include "widgets/section.h"

namespace scene {

namespace {

// Background of both the toolbar and the font menu, so the two look like one surface.
constexpr std::uint32_t kBar = 0x333739;
constexpr std::uint32_t kBarText = 0xE7EDF4;
constexpr std::uint32_t kSelected = 0x52789C;
constexpr std::uint32_t kHover = 0x45505C;
constexpr std::uint32_t kSeparator = 0x5B6570;
constexpr std::uint32_t kDisabled = 0x6F7A85;
constexpr std::uint32_t kChevron = 0xBFCBD8;
constexpr std::uint32_t kBorder = 0x92B9DF;

// The line is one pixel wide, so it must not shrink when the toolbar row runs out of room.
toolkit::AnyElement overlay_separator() {
  return toolkit::div().width(toolkit::px(1)).height(toolkit::px(16)).background(toolkit::rgb(kSeparator)).flex_shrink_0();
}

}  // namespace

// Builds one icon button of the toolbar. A disabled button gets no press handler of its own, so a
// press on it goes on to the toolbar behind it and counts as a grab there.
toolkit::AnyElement Board::text_button(text::TextAction action, workspace::ui::Icon icon, std::string tooltip, bool selected, bool disabled,
                                       toolkit::Context<Board>& cx) {
  auto glyph = workspace::ui::icon(icon).size(toolkit::px(14)).text_color(toolkit::rgb(disabled ? kDisabled : kBarText));
  auto button = toolkit::div()
                    .id(toolkit::ElementId("text-style", text::code(action)))
                    .width(toolkit::px(22))
                    .height(toolkit::px(22))
                    .flex()
                    .items_center()
                    .justify_center()
                    .rounded(toolkit::rems(0.25f))
                    .flex_shrink_0()
                    .tooltip(workspace::ui::hint(toolkit::SharedString(std::move(tooltip))))
                    .child(std::move(glyph));
  // A selected button gets no hover style below, so its highlight stays the same under the
  // pointer.
  if (selected) button.background(toolkit::rgb(kSelected));
  if (!disabled) {
    button.cursor_pointer();
    if (!selected) button.hover([](toolkit::StyleOverlay& style) { style.background(toolkit::rgb(kHover)); });
    // The action is captured by value because the listener runs long after this call has returned.
    // Propagation stops here, or the toolbar's own handler would record a second press, one
    // without an action, over this one.
    button.on_mouse_down(toolkit::MouseButton::Left,
                         cx.listener<toolkit::MouseDownEvent>([action](Board& board, const toolkit::MouseDownEvent& event,
                                                                       toolkit::Window&, toolkit::Context<Board>& inner) {
                           board.press_text(true, action, event.position, inner);
                           inner.app().stop_propagation();
                         }));
  }
  return button;
}

// Builds the overlay from the current editor state and returns nothing when no text is being
// edited or the document has no frame for the edited object. Callers must expect the empty result
// even while editor is set.
std::optional<toolkit::AnyElement> Board::text_overlay(toolkit::Window&, toolkit::Context<Board>& cx) {
  if (!editor) return std::nullopt;
  const auto shown = model.doc.frame(editor->object);
  if (!shown) return std::nullopt;
  const float zoom = model.zoom();
  // Board to canvas coordinates: x = 100 at zoom 2 with pan 30 gives 230. Everything inside the
  // overlay is then placed relative to this corner.
  const float left = shown->position.x * zoom + model.pan().x;
  const float top = shown->position.y * zoom + model.pan().y;
  // The position comes from the document, the style from the editor's own object. If that object
  // holds no Text, the first palette color, Sans and no bold stand in.
  const auto* style = std::get_if<model::Text>(&editor->object.content);
  const std::uint32_t current_color = style != nullptr ? style->color : text::kPalette[0];
  const model::TextFont current_font = style != nullptr ? style->font : model::TextFont::Sans;
  // Lights up the Bold button, which is disabled for every font but Sans.
  const bool bold = style != nullptr && style->bold;
  const bool dragging = editor->drag == text::DragState::Dragging;
  const toolkit::CursorStyle hand = dragging ? toolkit::CursorStyle::ClosedHand : toolkit::CursorStyle::OpenHand;

  // The bands and the bare toolbar have no action of their own, so they pass false where the
  // controls pass true, and Done only fills the parameter. Stopping propagation keeps the press
  // from the overlay's handler.
  auto band_press = [&]() {
    return cx.listener<toolkit::MouseDownEvent>(
        [](Board& board, const toolkit::MouseDownEvent& event, toolkit::Window&, toolkit::Context<Board>& inner) {
          board.press_text(false, text::TextAction::Done, event.position, inner);
          inner.app().stop_propagation();
        });
  };
  // Gives a band its id, cursor and press handler; the caller sets the sides. Each band is 10 px
  // thick and starts 5 px outside the overlay, so it can be grabbed from both sides of the border.
  auto band = [&](const char* id) {
    return toolkit::div().id(toolkit::ElementId(std::string(id))).absolute().cursor(hand).on_mouse_down(toolkit::MouseButton::Left, band_press());
  };

  // The toolbar.
  const float toolbar_top = top < 36 ? shown->size.y * zoom + 4 : -36;
  // The label is drawn in the font it names. It is indexed by the numeric value of TextFont, so
  // kFontLabels must keep the order of that enum.
  auto font_button =
      toolkit::div()
          .id("text-font")
          .height(toolkit::px(22))
          .flex()
          .flex_row()
          .items_center()
          .padding_x(toolkit::rems(0.25f))
          .gap(toolkit::rems(0.25f))
          .rounded(toolkit::rems(0.25f))
          .cursor_pointer()
          .tooltip(workspace::ui::hint("字体"))
          .child(toolkit::div()
                     .font_family(text::board_font(current_font, false).family)
                     .whitespace_nowrap()
                     .child(std::string(text::kFontLabels[static_cast<unsigned>(current_font)])))
          .child(workspace::ui::icon(workspace::ui::Icon::ChevronDown).size(toolkit::px(11)).text_color(toolkit::rgb(kChevron)))
          .on_mouse_down(toolkit::MouseButton::Left,
                         cx.listener<toolkit::MouseDownEvent>(
                             [](Board& board, const toolkit::MouseDownEvent& event, toolkit::Window&, toolkit::Context<Board>& inner) {
                               // Only records the press; font_menu_open is not changed here, so a
                               // drag that starts on this button can still move the text.
                               board.press_text(true, text::TextAction::FontMenu, event.position, inner);
                               inner.app().stop_propagation();
                             }));
  // While the menu is open the button keeps the selected color and gets no hover, like the
  // selected style buttons.
  if (editor->font_menu_open) {
    font_button.background(toolkit::rgb(kSelected));
  } else {
    font_button.hover([](toolkit::StyleOverlay& overlay) { overlay.background(toolkit::rgb(kHover)); });
  }
  // The toolbar's own handler serves its padding and the gaps between controls, so the text can be
  // dragged by them. The controls stop their presses before they get this far.
  auto toolbar = toolkit::div()
                     .id("text-toolbar")
                     .absolute()
                     .left(toolkit::px(0))
                     .top(toolkit::px(toolbar_top))
                     .flex()
                     .flex_row()
                     .items_center()
                     .padding(toolkit::rems(0.25f))
                     .gap(toolkit::rems(0.25f))
                     .rounded(toolkit::rems(0.25f))
                     .background(toolkit::rgb(kBar))
                     .text_color(toolkit::rgb(kBarText))
                     .text_size(toolkit::px(13))
                     .cursor(hand)
                     .on_mouse_down(toolkit::MouseButton::Left, band_press())
                     .child(std::move(font_button))
                     .child(overlay_separator())
                     .child(text_button(text::TextAction::Smaller, workspace::ui::Icon::FontSmaller, "小一号", false, false, cx))
                     .child(text_button(text::TextAction::Larger, workspace::ui::Icon::FontLarger, "大一号", false, false, cx))
                     .child(text_button(text::TextAction::Bold, workspace::ui::Icon::Bold, "粗体", bold, current_font != model::TextFont::Sans, cx))
                     .child(overlay_separator());
  // kPalette needs at least six entries. Each is a 16 px square with radius 8, so a circle, and
  // the white border marks the current color by value; a color outside the palette leaves all six
  // unmarked.
  for (unsigned i = 0; i < 6; ++i) {
    // A constant for each turn of the loop, copied into the listener, so every swatch keeps its
    // own action.
    const text::TextAction action = text::color_action(i);
    toolbar.child(toolkit::div()
                      .id(toolkit::ElementId("text-color", i))
                      .size(toolkit::px(16))
                      .rounded(toolkit::px(8))
                      .background(toolkit::rgb(text::kPalette[i]))
                      .border(toolkit::px(2))
                      .border_color(toolkit::rgb(text::kPalette[i] == current_color ? 0xFFFFFF : kSeparator))
                      .flex_shrink_0()
                      .cursor_pointer()
                      .tooltip(workspace::ui::hint("文字颜色"))
                      .on_mouse_down(toolkit::MouseButton::Left,
                                     cx.listener<toolkit::MouseDownEvent>([action](Board& board, const toolkit::MouseDownEvent& event,
                                                                                   toolkit::Window&, toolkit::Context<Board>& inner) {
                                       board.press_text(true, action, event.position, inner);
                                       inner.app().stop_propagation();
                                     })));
  }
  // Narrower and Wider are never shown as selected or disabled; any limit on the width has to be
  // kept where the action is carried out.
  toolbar.child(overlay_separator())
      .child(text_button(text::TextAction::Narrower, workspace::ui::Icon::Narrower, "窄一点", false, false, cx))
      .child(text_button(text::TextAction::Wider, workspace::ui::Icon::Wider, "宽一点", false, false, cx))
      .child(overlay_separator())
      .child(text_button(text::TextAction::Done, workspace::ui::Icon::Check, "完成", false, false, cx));

  // The root of the editor, which holds the input, bands, toolbar and menu. Its width follows the
  // frame but not below 120 px: a frame 40 wide at zoom 2 would be 80 and becomes 120, while 200
  // at zoom 1 stays 200.
  auto overlay = toolkit::div()
                     .id("text-editor-overlay")
                     // Its bands, toolbar and menu act on the input: a press
                     // on them must not take the focus from it (that commits).
                     .keep_focus()
                     .absolute()
                     .left(toolkit::px(left))
                     .top(toolkit::px(top))
                     .width(toolkit::px(std::max(shown->size.x * zoom, 120.0f)))
                     .border(toolkit::px(1))
                     .border_color(toolkit::rgb(kBorder))
                     .on_mouse_down(toolkit::MouseButton::Left,
                                    cx.listener<toolkit::MouseDownEvent>(
                                        [](Board& board, const toolkit::MouseDownEvent&, toolkit::Window&, toolkit::Context<Board>& inner) {
                                          // Runs for presses that no child has stopped, and closes
                                          // the font menu as a click beside it should. The editor
                                          // is checked again because the listener runs later, when
                                          // the edit may be over.
                                          if (board.editor && board.editor->font_menu_open) {
                                            board.editor->font_menu_open = false;
                                            inner.notify();
                                          }
                                          // A press that went on to Board::mouse_down would commit
                                          // the text being edited.
                                          inner.app().stop_propagation();
                                        }))
                     .on_mouse_up(toolkit::MouseButton::Left,
                                  cx.listener<toolkit::MouseUpEvent>(
                                      [](Board&, const toolkit::MouseUpEvent&, toolkit::Window&, toolkit::Context<Board>& inner) {
                                        // Only stops propagation; the action recorded on press is
                                        // not run from this handler.
                                        inner.app().stop_propagation();
                                      }))
                     .on_scroll_wheel(cx.listener<toolkit::ScrollWheelEvent>(
                         [](Board&, const toolkit::ScrollWheelEvent&, toolkit::Window&, toolkit::Context<Board>& inner) {
                           // Without this, a wheel turn meant for the scrolling text could go on
                           // to Board::wheel and scroll or zoom the board under it.
                           inner.app().stop_propagation();
                         }))
                     .child(toolkit::div().id("text-edit-scroll").max_height(toolkit::px(600)).overflow_y_scroll().child(editor->input))
                     .child(band("text-band-top").top(toolkit::px(-5)).left(toolkit::px(-5)).right(toolkit::px(-5)).height(toolkit::px(10)))
                     .child(band("text-band-bottom").bottom(toolkit::px(-5)).left(toolkit::px(-5)).right(toolkit::px(-5)).height(toolkit::px(10)))
                     .child(band("text-band-left").top(toolkit::px(-5)).bottom(toolkit::px(-5)).left(toolkit::px(-5)).width(toolkit::px(10)))
                     .child(band("text-band-right").top(toolkit::px(-5)).bottom(toolkit::px(-5)).right(toolkit::px(-5)).width(toolkit::px(10)))
                     .child(std::move(toolbar));
  // The menu hangs 28 px below the toolbar's top and follows it to either side of the text: -36
  // gives -8, and 104 gives 132.
  if (editor->font_menu_open) {
    auto menu = toolkit::div()
                    .absolute()
                    .left(toolkit::px(0))
                    .top(toolkit::px(toolbar_top + 28))
                    .flex()
                    .flex_col()
                    .padding(toolkit::rems(0.25f))
                    .gap(toolkit::rems(0.25f))
                    .rounded(toolkit::rems(0.375f))
                    .shadow({toolkit::BoxShadow{toolkit::rgba(0x00000033), {0, 4}, 6, -1}})
                    .background(toolkit::rgb(kBar));
    // The index serves as both the TextFont value and the place in kFontLabels, so a new font
    // needs a matching label and a higher bound here.
    for (unsigned f = 0; f < 4; ++f) {
      const auto font = static_cast<model::TextFont>(f);
      const text::TextAction action = text::font_action(font);
      auto item = toolkit::div()
                      .id(toolkit::ElementId("text-font-item", f))
                      .padding_y(toolkit::rems(0.25f))
                      .padding_x(toolkit::rems(0.5f))
                      .rounded(toolkit::rems(0.25f))
                      .cursor_pointer()
                      .text_size(toolkit::px(15))
                      .text_color(toolkit::rgb(kBarText))
                      .font_family(text::board_font(font, false).family)
                      .whitespace_nowrap()
                      .on_mouse_down(toolkit::MouseButton::Left,
                                     cx.listener<toolkit::MouseDownEvent>([action](Board& board, const toolkit::MouseDownEvent& event,
                                                                                   toolkit::Window&, toolkit::Context<Board>& inner) {
                                       // Stopping here also keeps the overlay's handler from
                                       // closing the menu on press, before the release has had a
                                       // chance to run the recorded action.
                                       board.press_text(true, action, event.position, inner);
                                       inner.app().stop_propagation();
                                     }))
                      .child(std::string(text::kFontLabels[f]));
      // Marks the font in use; as with the buttons, the marked item has no hover style.
      if (font == current_font) {
        item.background(toolkit::rgb(kSelected));
      } else {
        item.hover([](toolkit::StyleOverlay& style) { style.background(toolkit::rgb(kHover)); });
      }
      menu.child(std::move(item));
    }
    // The menu is a child of the overlay, so keep_focus covers it and choosing a font does not
    // commit the edit.
    overlay.child(std::move(menu));
  }
  return toolkit::AnyElement(std::move(overlay));
}

}  // namespace scene
