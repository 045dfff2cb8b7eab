// The light panels beside the tools bar that bring outside material into
// the class: the file panel ("add-material") and the web address entry.
// The cloud scene uploads, shares and places what is chosen.
#include <algorithm>

#include "scene/board/board.h"
#include "toolkit/div.h"
#include "toolkit/window.h"
#include "widgets/buttons.h"
#include "widgets/helpers.h"
#include "widgets/palette.h"
#include "workspace/classroom/board_layout.h"
#include "workspace/classroom/classroom_view.h"
#include "workspace/classroom/menu_panel.h"

namespace workspace::classroom {
namespace {

constexpr std::uint32_t kImportHint = 0x718195;
constexpr std::uint32_t kImportRule = 0xDDE5EE;
constexpr std::uint32_t kWebTitle = 0x26374B;
constexpr std::uint32_t kWebError = 0xB13D37;

struct FileChoice {
  const char* id;
  const char* label;
  const char* prompt;
  bool folders;
  bool while_loading;  // offered while the board loads a PDF or picture
  bool as_button;
};
constexpr FileChoice kFileChoices[] = {
    {"pdf", "PDF 文档", "发送 PDF", false, false, false},
    {"pptx", "PPT 课件（.pptx）", "发送 PPT（.pptx）", false, false, false},
    {"image", "图片 PNG / JPEG", "发送图片", false, false, false},
    {"video-file", "视频 MP4", "发送视频", false, true, true},
    {"courseware-folder", "网页课件（文件夹）", "发送课件文件夹", true, false, false},
};

// A choice row: the panel's full width, its text at the left.
toolkit::Div full_row(toolkit::Div control) {
  return std::move(control).width_full().self_stretch().justify_start();
}

}  // namespace

void ClassroomView::open_web_entry(toolkit::Window& window, Context& cx) {
  menu = kWebAddressMenu;
  web_error.clear();
  window.focus(web_input.read(cx.app()).focus_handle);
  cx.notify();
}

std::optional<toolkit::Div> ClassroomView::import_panel(const scene::web::Occluders& occluders, Context& cx) {
  if (menu != kImportMenu) return std::nullopt;
  const Board& shown = board.read(cx.app());
  const float height = shown.bounds.size.height;
  const bool with_others = chrome && chrome->shared;
  const float top = board_layout::file_panel_top(height, panels_tools_top(height, cx));
  auto panel = menu_panel("import-panel", Anchor{top, board_layout::panel_right(tools_place(cx)), Side::Right}, 200.0f, occluders, cx,
                          MenuPanelOptions{true, kImportMenu, false})
                   // It holds the keyboard: the focus comes in on its first
                   // choice, Down and Up walk it, Escape (the view's) closes
                   // it and the focus goes back to "+", as it does after the
                   // web address form this panel opens.
                   .modal()
                   .walk_by_arrows()
                   // Beside a bar low in a short area its last rows would fall
                   // under the bottom bar: they scroll instead.
                   .max_height(toolkit::px(std::max(height - top - 8, 48.0f)))
                   .overflow_y_scroll()
                   .padding(toolkit::rems(0.5f))
                   .gap(toolkit::rems(0.25f))
                   .child(toolkit::div()
                              .flex_row()
                              .items_center()
                              .justify_between()
                              .child(ui::text("发送本机文件", kImportHint, 12))
                              .child(ui::icon_button("close-imports", ui::Icon::Close, toolkit::SharedString(std::string("关闭")),
                                                     false, false, cx, [](ClassroomView& view, toolkit::Window&, Context&) {
                                                       view.menu.reset();
                                                     })));
  bool first = true;
  for (const FileChoice& choice : kFileChoices) {
    if (shown.loading && !choice.while_loading) continue;
    auto act = [prompt = choice.prompt, folders = choice.folders](ClassroomView& view, toolkit::Window& window, Context& inner) {
      view.pick(prompt, folders, window, inner);
    };
    const toolkit::SharedString label{std::string(choice.label)};
    auto row = full_row(choice.as_button ? ui::button(toolkit::ElementId(std::string(choice.id)), label, false, cx, act)
                                         : ui::control(toolkit::ElementId(std::string(choice.id)), label, false, ui::palette::kAccent, cx, act));
    if (first) row.default_control();
    first = false;
    panel.child(std::move(row));
  }
  panel.child(ui::text(toolkit::SharedString(std::string(with_others ? "上传后学生会自动接收，最大 64 MB" : "最大 64 MB")), kImportHint, 10).padding_x(toolkit::rems(0.5f)))
      .child(toolkit::div().height(toolkit::px(1)).width_full().margin_y(toolkit::rems(0.25f)).background(toolkit::rgb(kImportRule)))
      .child(full_row(ui::button("web-link", toolkit::SharedString(std::string("网页链接")), false, cx,
                                 [](ClassroomView& view, toolkit::Window& window, Context& inner) {
                                   view.open_web_entry(window, inner);
                                 })));
  return panel;
}

std::optional<toolkit::Div> ClassroomView::web_address_panel(const scene::web::Occluders& occluders, Context& cx) {
  if (menu != kWebAddressMenu) return std::nullopt;
  const float height = board.read(cx.app()).bounds.size.height;
  const bool with_others = chrome && chrome->shared;
  const float top = board_layout::web_entry_top(height, panels_tools_top(height, cx));
  auto panel = menu_panel("web-address", Anchor{top, board_layout::panel_right(tools_place(cx)), Side::Right}, 340.0f, occluders, cx,
                          MenuPanelOptions{true, kWebAddressMenu, false})
                   // A small dialog: Tab stays in it, and the focus goes back
                   // to "+" when it closes.
                   .modal()
                   .max_height(toolkit::px(std::max(height - top - 8, 48.0f)))
                   .overflow_y_scroll()
                   .padding(toolkit::rems(0.75f))
                   .gap(toolkit::rems(0.5f))
                   // The classroom's light text of its dark surfaces would
                   // leave the typed address pale on this light panel.
                   .text_color(toolkit::rgb(kWebTitle))
                   .on_key_down(cx.template listener<toolkit::KeyDownEvent>(
                       [](ClassroomView& view, const toolkit::KeyDownEvent& event, toolkit::Window& window, Context& inner) {
                         if (event.keystroke.key != "enter") return;
                         view.open_web(window, inner);
                         inner.app().stop_propagation();
                       }))
                   .child(ui::text("打开网页", kWebTitle, 13).font_weight(toolkit::FontWeight::semibold()))
                   .child(toolkit::AnyElement(web_input))
                   .child(ui::text(toolkit::SharedString(std::string(with_others ? "网页会出现在白板上，每个人在自己的电脑上浏览，滚动和点击不同步。"
                                                                                  : "网页会出现在白板上。")),
                                   kImportHint, 11));
  if (!web_error.empty()) panel.child(ui::text(toolkit::SharedString(web_error), kWebError, 11).id("web-error"));
  panel.child(toolkit::div()
                  .flex_row()
                  .justify_end()
                  .gap(toolkit::rems(0.5f))
                  .child(ui::control("web-cancel", toolkit::SharedString(std::string("取消")), false, ui::palette::kAccent, cx,
                                     [](ClassroomView& view, toolkit::Window&, Context&) { view.menu.reset(); }))
                  .child(ui::control("web-open", toolkit::SharedString(std::string("打开")), true, 0x4D7396, cx,
                                     [](ClassroomView& view, toolkit::Window& window, Context& inner) {
                                       view.open_web(window, inner);
                                     })));
  return panel;
}

}  // namespace workspace::classroom
