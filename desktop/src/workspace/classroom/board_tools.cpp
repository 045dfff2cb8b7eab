// The tools bar down the board's right edge and the pen and eraser options
// beside it. Both are drawn from the board's state alone; every choice is
// written straight into the board model.
#include <algorithm>
#include <array>

#include "scene/stage.h"
#include "scene/web/occluder.h"
#include "toolkit/div.h"
#include "widgets/buttons.h"
#include "widgets/helpers.h"
#include "workspace/classroom/board_layout.h"
#include "workspace/classroom/classroom_view.h"
#include "workspace/classroom/menu_panel.h"

namespace workspace::classroom {
namespace {

constexpr std::uint32_t kPanelRule = 0x424D59;
constexpr std::uint32_t kOptionText = 0xAFBFD0;
constexpr std::uint32_t kOptionMark = 0xEAF2F9;
// Mask for the top byte of a pen colour, which sits above the 24 bits of red, green and blue.
// pen_options takes a non-zero byte there as the highlighter, and the swatches carry the byte over
// when they change the colour.
constexpr std::uint32_t kPenOpacityByte = 0xFF000000u;

// Entries must leave the top byte zero. A swatch ORs its entry onto the opacity byte in use, so a
// bit set up there would turn the plain pen into a highlighter, and the entry would no longer
// match the masked colour that marks the swatch in use.
constexpr std::array<std::uint32_t, 5> kPenColors = {0xD36D61, 0x78A9CF, 0x9EC694, 0xE5CB72, 0xE5E7E1};
// Each width is also the height in pixels of the mark drawn on its button, so an entry has to fit
// the 26 px button. The values are whole numbers, which a float holds exactly, so the choice in
// use can be found with ==.
constexpr std::array<float, 5> kPenWidths = {1, 3, 6, 10, 16};
// One eraser choice: the text on its button, and the radius that is both written to the board and
// compared with the one in use.
struct EraserSize {
  const char* label;
  float size;
};
// The ring on a button is drawn 4 px wider than the entry: 4, 10 and 20 give rings of 8, 14 and 24
// px, which fit the button's 30 px height.
constexpr std::array<EraserSize, 3> kEraserSizes = {{{"小", 4}, {"中", 10}, {"大", 20}}};

// It keeps its pixel when the bar is shorter than its buttons and scrolls.
toolkit::Div tools_rule() {
  return toolkit::div()
      .height(toolkit::px(1))
      .flex_shrink_0()
      .width_full()
      .margin(toolkit::rems(0.25f))
      .background(toolkit::rgb(kPanelRule));
}

// Ends the stroke under way (in the setting it began with), then changes
// the pen as `set` says.
template <class F>
void set_pen(toolkit::Entity<Board>& board, toolkit::App& app, F set) {
  board.update(app, [&](Board& shown, toolkit::Context<Board>& inner) {
    shown.finish(inner);
    set(shown.model);
    // `set` is handed only the model and no context, so the change is announced here, once the pen
    // has its new value.
    inner.notify();
  });
}

}  // namespace

// Both option panels pass through here once their frame is built. Which control the focus starts
// on is decided apart from this, by default_control on the swatch or size in use; a colour or
// radius that matches no entry marks none.
void ClassroomView::hold_by_keys(toolkit::Div& options) const {
  // Opened by Enter or Space on their button, the options hold the keyboard
  // as the class's other menus do: the focus comes in on the choice in use,
  // the arrows walk them, Escape (the view's) closes them and the focus
  // goes back to the button. Opened by the pointer they take no keys: the
  // board keeps its tool letters, undo and Delete while the person draws.
  if (keys_hold_menu) options.modal().walk_by_arrows();
}

// Works out where the bar stands from the number of its buttons, before any of them is built. The
// bar, both option panels and panels_tools_top all ask here, so they agree on one place. The
// counts repeat the conditions of board_tools: a button added or made conditional there must be
// counted here too, or the bar gets room for the wrong number.
board_layout::ToolsPlace ClassroomView::tools_place(Context& cx) {
  const Board& shown = board.read(cx.app());
  // The buttons board_tools shows: six tools (and pan while not following),
  // then undo and redo, then fit while not following, and add-material for
  // a teacher; a rule before undo, and one after redo when something
  // follows it.
  const bool following = shown.model.shared_view().has_value();
  // Without chrome the view counts as a teacher's, so add-material is offered; board_tools uses
  // the same test.
  const bool imports = !chrome || chrome->is_teacher;
  // The six include the button box_pen builds. Following a shared view gives 6, otherwise pan
  // makes it 7.
  const unsigned tools = 6 + (following ? 0 : 1);
  // A teacher who is not following gets 2 + 1 + 1 = 4, a student who is following just undo and
  // redo, 2.
  const unsigned rest = 2 + (following ? 0 : 1) + (imports ? 1 : 0);
  // The rule before undo is counted whatever the layout, though the bar draws it only when it has
  // one column.
  const unsigned rules = imports || !following ? 2 : 1;
  std::vector<quro_core::scene::model::Frame> drawn;
  drawn.reserve(shown.model.doc.windows.size());
  // Each window's stored frame is turned into its rectangle on the stage, so the layout can take
  // the windows into account when it places the bar.
  for (const auto& window : shown.model.doc.windows) {
    drawn.push_back(quro_core::scene::stage::window_rect(shown.model, window.frame));
  }
  return board_layout::tools_place(shown.bounds.size.width, shown.bounds.size.height,
                                   board_layout::tools_sizes(tools, rest, rules), drawn);
}

// Tops are measured downwards, so the smaller value is the higher edge. With the bar at 60 and
// board_layout's top for this height at 90 the result is 60; if the bar sits lower than that top,
// the latter holds.
float ClassroomView::panels_tools_top(float height, Context& cx) {
  return std::min(tools_place(cx).top, board_layout::tools_top(height));
}

// Builds the buttons in two groups, the tools and the rest, and joins them only at the end, when
// the number of columns decides how they stand. Gives nothing while the tools are off or a screen
// is shared.
std::optional<toolkit::Div> ClassroomView::board_tools(bool share_active, const scene::web::Occluders& occluders, Context& cx) {
  const Board& shown = board.read(cx.app());
  if (!shown.tools_enabled || share_active) return std::nullopt;
  // Must be the same test as in tools_place, since it decides whether pan, fit and the second rule
  // exist.
  const bool following = shown.model.shared_view().has_value();
  const board_layout::ToolsPlace place = tools_place(cx);
  // The gap equals the bar's own, so in one column the spacing stays even across the join of the
  // two groups.
  const auto column = [] { return toolkit::div().flex_col().items_center().gap(toolkit::px(7)); };
  auto tools = column()
                   .child(tool("select", ui::Icon::Pointer, "选择 / 移动 · V", scene::Tool::Select, cx))
                   .child(tool("box-select", ui::Icon::SelectBox, "框选 · M", scene::Tool::BoxSelect, cx))
                   .child(tool("pen", ui::Icon::Pen, "画笔 · P", scene::Tool::Pen, cx))
                   .child(box_pen(cx))
                   .child(tool("eraser", ui::Icon::Eraser, "橡皮擦 · E", scene::Tool::Eraser, cx))
                   .child(tool("text", ui::Icon::Text, "文字 · T", scene::Tool::Text, cx));
  if (!following) tools.child(tool("pan", ui::Icon::Hand, "漫游 · H", scene::Tool::Pan, cx));
  auto rest = column();
  rest.child(ui::icon_button("undo", ui::Icon::Undo, toolkit::SharedString(std::string("撤销 · Ctrl+Z")), false, true, cx,
                             [](ClassroomView& view, toolkit::Window&, Context& inner) {
                               // Undo and redo are one call on the board, told apart by the flag:
                               // false steps back, true steps forward again.
                               view.board.update(inner.app(),
                                                 [](Board& b, toolkit::Context<Board>& in_board) { b.undo(false, in_board); });
                             }))
      .child(ui::icon_button("redo", ui::Icon::Redo, toolkit::SharedString(std::string("重做 · Shift+Ctrl+Z")), false, true, cx,
                             [](ClassroomView& view, toolkit::Window&, Context& inner) {
                               view.board.update(inner.app(),
                                                 [](Board& b, toolkit::Context<Board>& in_board) { b.undo(true, in_board); });
                             }));
  const bool imports = !chrome || chrome->is_teacher;
  // The rule only parts undo and redo from what follows them.
  if (imports || !following) rest.child(tools_rule());
  if (imports) {
    // The button stays lit for the web address menu as well as for its own import menu.
    const bool open = menu == kImportMenu || menu == kWebAddressMenu;
    rest.child(ui::tinted_button("add-material", ui::Icon::Plus, toolkit::SharedString(std::string("发送本机文件或网页")), open,
                                 true, std::nullopt, cx, [](ClassroomView& view, toolkit::Window&, Context&) {
                                   // A click closes only the import menu. With the web address
                                   // menu open the click leads to the import menu, and any other
                                   // open menu is replaced by it.
                                   if (view.menu == kImportMenu) {
                                     view.menu.reset();
                                   } else {
                                     view.menu = kImportMenu;
                                   }
                                 }));
  }
  if (!following) {
    rest.child(ui::tinted_button("fit-board", ui::Icon::Expand, toolkit::SharedString(std::string("适应白板")), false, true,
                                 std::nullopt, cx, [](ClassroomView& view, toolkit::Window&, Context& inner) {
                                   view.board.update(inner.app(),
                                                     [](Board& b, toolkit::Context<Board>& in_board) { b.fit_content(in_board); });
                                 }));
  }
  // Place and height limit both come from tools_place. On a board too short for all the buttons
  // the bar stops at max_height and scrolls inside it, rather than running past the edge.
  auto bar = toolkit::div()
                 .id("board-tools")
                 .absolute()
                 .top(toolkit::px(place.top))
                 .right(toolkit::px(board_layout::kToolsRight))
                 .max_height(toolkit::px(place.max_height))
                 .overflow_y_scroll()
                 .gap(toolkit::px(7))
                 .padding(toolkit::px(6))
                 .rounded(toolkit::rems(0.5f))
                 .background(toolkit::rgb(0x30383E))
                 .border()
                 .border_color(toolkit::rgb(kPanelRule))
                 .on_click(cx.listener<toolkit::ClickEvent>(board_takes_keys))
                 .child(scene::web::occluder(occluders));
  // In two columns the column break parts the tools from undo; in one a
  // rule does.
  if (place.columns > 1) {
    // The rest stands to the right of the tools, both starting at the top, as the groups can
    // differ in length.
    bar.flex_row().items_start().child(std::move(tools)).child(std::move(rest));
  } else {
    bar.flex_col().items_center().child(std::move(tools)).child(tools_rule()).child(std::move(rest));
  }
  return bar;
}

// Needs both the open pen menu and the pen as the board's tool. If the tool changes by some other
// way, such as a key, the panel goes at the next drawing even while `menu` still names it.
std::optional<toolkit::Div> ClassroomView::pen_options(const scene::web::Occluders& occluders, Context& cx) {
  const Board& shown = board.read(cx.app());
  if (menu != kPenMenu || shown.model.tool() != scene::Tool::Pen) return std::nullopt;
  const float height = shown.bounds.size.height;
  const std::uint32_t color = shown.model.pen_color();
  const float width = shown.model.pen_width();
  // Any non-zero opacity byte counts: 0x00D36D61 is the plain pen, 0x80D36D61 the highlighter in
  // the same red.
  const bool highlighter = (color & kPenOpacityByte) != 0;
  const board_layout::ToolsPlace place = tools_place(cx);
  // The options follow the bar: their top is reckoned from the bar's top and the board's height,
  // their right edge from the same place.
  const float top = board_layout::pen_options_top(height, place.top);
  auto panel = menu_panel("pen-options", Anchor{top, board_layout::panel_right(place), Side::Right}, std::nullopt, occluders, cx,
                          MenuPanelOptions{false, kPenMenu, true})
                   .rounded(toolkit::rems(0.375f))
                   .padding(toolkit::rems(0.5f))
                   .gap(toolkit::rems(0.5f));
  hold_by_keys(panel);

  // Makes one of the two mode buttons. `on` is what a click sets, `selected` only how the button
  // looks now. The click handler copies `on`, because it runs after this drawing has returned.
  auto mode = [&](const char* id, const char* label, bool on, bool selected) {
    return ui::dark_button(toolkit::ElementId(id), toolkit::SharedString(std::string(label)), selected, cx,
                           [on](ClassroomView& view, toolkit::Window&, Context& inner) { view.set_highlighter(on, inner); })
        .flex_1()
        .height(toolkit::px(24))
        .justify_center();
  };
  // Both buttons read the one `highlighter` flag, so exactly one of them is selected.
  panel.child(toolkit::div()
                  .flex_row()
                  .gap(toolkit::rems(0.25f))
                  .child(mode("pen-mode", "画笔", false, !highlighter))
                  .child(mode("highlighter-mode", "荧光笔", true, highlighter)));

  auto swatches = toolkit::div().flex_row().items_center().gap(toolkit::rems(0.5f));
  for (std::size_t n = 0; n < kPenColors.size(); ++n) {
    const std::uint32_t rgb = kPenColors[n];
    // Compared without the opacity byte, so a highlighter of 0x80D36D61 still marks the swatch
    // 0xD36D61. A colour outside the list marks no swatch.
    const bool chosen = rgb == (color & 0xFFFFFFu);
    // The button is never passed as selected: the choice in use shows as a white border on the
    // dot. The others get a transparent border of the same width, so no dot changes size when it
    // is chosen.
    auto swatch = ui::dark_button(toolkit::ElementId(toolkit::SharedString(std::string("color")), n), toolkit::SharedString(),
                                   false, cx,
                                   [rgb](ClassroomView& view, toolkit::Window&, Context& inner) {
                                     // The opacity byte stays: a highlighter keeps highlighting.
                                     set_pen(view.board, inner.app(), [rgb](scene::model::BoardModel& model) {
                                       // With the pen at 0x80D36D61 and the swatch 0x78A9CF, the
                                       // mask keeps 0x80000000 and the result is 0x8078A9CF. The
                                       // byte is read at the click, not at the drawing, so a mode
                                       // changed in between is respected.
                                       model.set_pen_color((model.pen_color() & kPenOpacityByte) | rgb);
                                     });
                                   })
                       .padding(toolkit::px(0))
                       .child(toolkit::div()
                                  .size(toolkit::px(21))
                                  .rounded(toolkit::px(999))
                                  .background(toolkit::rgb(rgb))
                                  .border(toolkit::px(2))
                                  .border_color(chosen ? toolkit::rgb(0xFFFFFF) : toolkit::rgba(0)));
    // Held by the keys, the menu opens on the colour in use.
    if (chosen) swatch.default_control();
    swatches.child(std::move(swatch));
  }
  panel.child(std::move(swatches));
  panel.child(toolkit::div().height(toolkit::px(1)).width_full().background(toolkit::rgb(kPanelRule)));

  // Shows the width in use itself, which need not be one of the buttons below.
  panel.child(toolkit::div()
                  .flex_row()
                  .justify_between()
                  .child(ui::text("粗细", kOptionText, 11))
                  .child(ui::text(toolkit::SharedString(board_layout::width_text(width)), kOptionText, 11).id("pen-width-text")));
  auto widths = toolkit::div().flex_row().items_center().gap(toolkit::rems(0.25f));
  // A width that is none of the entries leaves all the buttons unselected. No default_control is
  // set here, since the focus starts on the colours.
  for (std::size_t n = 0; n < kPenWidths.size(); ++n) {
    const float entry = kPenWidths[n];
    widths.child(ui::dark_button(toolkit::ElementId(toolkit::SharedString(std::string("pen-width")), n), toolkit::SharedString(),
                                 width == entry, cx,
                                 [entry](ClassroomView& view, toolkit::Window&, Context& inner) {
                                   // Goes through set_pen like the colours, so a stroke under way
                                   // is ended before the width changes.
                                   set_pen(view.board, inner.app(),
                                           [entry](scene::model::BoardModel& model) { model.set_pen_width(entry); });
                                 })
                     .size(toolkit::px(26))
                     .padding(toolkit::px(0))
                     .flex()
                     .items_center()
                     .justify_center()
                     .child(toolkit::div()
                                .width(toolkit::px(16))
                                .height(toolkit::px(entry))
                                .rounded(toolkit::px(999))
                                .background(toolkit::rgb(kOptionMark))));
  }
  panel.child(std::move(widths));
  return panel;
}

// The eraser's counterpart of pen_options, with the same double condition: its menu open and the
// eraser as the board's tool.
std::optional<toolkit::Div> ClassroomView::eraser_options(const scene::web::Occluders& occluders, Context& cx) {
  const Board& shown = board.read(cx.app());
  if (menu != kSizeMenu || shown.model.tool() != scene::Tool::Eraser) return std::nullopt;
  const float height = shown.bounds.size.height;
  const float radius = shown.model.eraser_radius();
  const board_layout::ToolsPlace place = tools_place(cx);
  const float top = board_layout::eraser_options_top(height, place.top);
  auto panel = menu_panel("eraser-options", Anchor{top, board_layout::panel_right(place), Side::Right}, std::nullopt, occluders, cx,
                          MenuPanelOptions{false, kSizeMenu, true})
                   .rounded(toolkit::rems(0.375f))
                   .padding(toolkit::rems(0.5f))
                   .gap(toolkit::rems(0.5f))
                   .child(ui::text("橡皮大小", kOptionText, 11));
  hold_by_keys(panel);
  auto sizes = toolkit::div().flex_row().items_center().gap(toolkit::rems(0.25f));
  for (std::size_t n = 0; n < kEraserSizes.size(); ++n) {
    const float size = kEraserSizes[n].size;
    // The handler stores the same float that is compared here, so after a click the equality test
    // finds this button as the one in use.
    auto button = ui::dark_button(toolkit::ElementId(toolkit::SharedString(std::string("eraser-size")), n), toolkit::SharedString(),
                                radius == size, cx,
                                [size](ClassroomView& view, toolkit::Window&, Context& inner) {
                                  // Erasing under way goes on, with the new size.
                                  view.board.update(inner.app(), [size](Board& b, toolkit::Context<Board>& in_board) {
                                    b.model.set_eraser_radius(size);
                                    // As in set_pen, the change is made on the model alone and has
                                    // to be announced; unlike there, nothing is finished first.
                                    in_board.notify();
                                  });
                                })
                    .height(toolkit::px(30))
                    .padding_x(toolkit::rems(0.5f))
                    .flex_row()
                    .items_center()
                    .gap(toolkit::rems(0.25f))
                    .child(toolkit::div()
                               .size(toolkit::px(size + 4))
                               .rounded(toolkit::px(999))
                               .border()
                               .border_color(toolkit::rgb(kOptionMark)))
                    .child(ui::text(toolkit::SharedString(std::string(kEraserSizes[n].label)), kOptionMark, 12));
    // Held by the keys, the menu opens on the size in use.
    if (radius == size) button.default_control();
    sizes.child(std::move(button));
  }
  panel.child(std::move(sizes));
  return panel;
}

}  // namespace workspace::classroom
