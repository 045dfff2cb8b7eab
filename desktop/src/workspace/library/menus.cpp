// The add menu under "add-material", an asset card's menu and the dialog
// layer with its three dialogs: rename, delete and web link.
#include <fmt/format.h>
#include <functional>

#include "toolkit/div.h"
#include "widgets/buttons.h"
#include "widgets/control.h"
#include "widgets/helpers.h"
#include "widgets/icons.h"
#include "widgets/section.h"
#include "workspace/library/library_view.h"

namespace workspace::library {

namespace {

using toolkit::px;
using toolkit::rems;

constexpr std::uint32_t kMenuInk = 0x26374B;
constexpr std::uint32_t kMenuSecondary = 0x718195;
constexpr std::uint32_t kMenuBorder = 0xDDE5EE;
constexpr std::uint32_t kMenuHover = 0xEAF2F9;
constexpr std::uint32_t kMenuAccent = 0x4D7396;
constexpr std::uint32_t kDeleteRed = 0xB74444;
constexpr std::uint32_t kDeleteRedHover = 0x9C3535;

// A popup's box; where it sits is the caller's.
toolkit::Div popup(const char* id, float width) {
  return toolkit::div()
      .id(toolkit::ElementId(std::string(id)))
      .absolute()
      .flex_col()
      .width(px(width))
      .padding(rems(0.25f))
      .background(toolkit::white())
      .border(px(1))
      .border_color(toolkit::rgb(kMenuBorder))
      .rounded(rems(0.5f))
      .shadow(toolkit::shadow_large());
}

// A popup's box that holds the keyboard as a menu does: the focus comes in
// on its first entry, Down and Up walk its entries, Escape (the view's)
// closes it and the focus goes back to the control that opened it.
toolkit::Div popup_menu(const char* id, float width) { return popup(id, width).modal().walk_by_arrows(); }

// A menu entry: pointing hand, the soft ground under the pointer, a Tab
// stop with the accent ring; a click, Enter or Space runs `run`.
toolkit::Div menu_entry(const char* id, LibraryView::Context& cx, ui::Handler<LibraryView> run) {
  auto entry = toolkit::div()
                   .id(toolkit::ElementId(std::string(id)))
                   .padding_y(rems(0.5f))
                   .padding_x(rems(0.75f))
                   .rounded(rems(0.375f))
                   .border(px(1))
                   .border_color(toolkit::transparent_black())
                   .cursor_pointer()
                   .focusable()
                   .tab_stop(toolkit::TabStop::Yes)
                   .focus_visible([](toolkit::StyleOverlay& style) { ui::focus_ring(style, kMenuAccent); })
                   .hover([](toolkit::StyleOverlay& style) { style.background(toolkit::rgb(kMenuHover)); });
  return ui::attach_activation<LibraryView>(std::move(entry), cx, std::move(run));
}

}  // namespace

toolkit::Div LibraryView::add_menu_popup(Context& cx) const {
  // A press outside closes the menu; the anchor that holds the menu and the
  // "add-material" button listens for it (screen.cpp), so that a press on
  // the button itself only toggles.
  auto menu = popup_menu("add-menu", 260).top(px(36)).right(px(0));
  using Run = std::function<void(LibraryView&, toolkit::Window&, Context&)>;
  const auto entry = [&](const char* id, ui::Icon icon, const char* title, const char* subtitle, Run run) {
    return menu_entry(id, cx,
                      [run = std::move(run)](LibraryView& view, toolkit::Window& window, Context& inner) {
                        view.add_menu = false;
                        run(view, window, inner);
                      })
        .flex_row()
        .items_center()
        .gap(rems(0.75f))
        .child(ui::icon(icon).size(px(18)).text_color(toolkit::rgb(kMenuAccent)))
        .child(toolkit::div()
                   .flex_col()
                   .gap(rems(0.25f))
                   .child(ui::text(toolkit::SharedString(title), kMenuInk, 13))
                   .child(ui::text(toolkit::SharedString(subtitle), kMenuSecondary, 11)));
  };
  menu.child(entry("add-files", ui::Icon::File, "上传文件", "图片、PDF、MP4 视频或 PPTX，可多选",
                   [](LibraryView& view, toolkit::Window& window, Context& inner) { view.pick(window, inner); }));
  menu.child(entry("add-courseware", ui::Icon::Folder, "课件文件夹", "根目录有 index.html 的网页课件",
                   [](LibraryView& view, toolkit::Window& window, Context& inner) { view.pick_courseware(window, inner); }));
  // Also while busy: saving waits for the runner.
  menu.child(entry("add-web", ui::Icon::Globe, "网页链接", "保存一个网址，上课时各自浏览",
                   [](LibraryView& view, toolkit::Window&, Context&) { view.dialog = Dialog{Dialog::Kind::Web, std::nullopt, std::nullopt}; }));
  return menu;
}

toolkit::Div LibraryView::card_menu(const materials::Asset& asset, Context& cx) const {
  // Placed by the card under its "more" button, whose anchor closes it on a
  // press outside both (controls.cpp).
  auto menu = popup_menu("card-menu", 132);
  menu.child(menu_entry("card-rename", cx,
                        [asset](LibraryView& view, toolkit::Window& window, Context& inner) {
                          view.menu_asset.reset();
                          if (!view.busy) {
                            view.rename_input.update(inner.app(), [&](input::TextInput& text, input::TextInput::Context& field) {
                              text.set(toolkit::SharedString(asset.name), field);
                            });
                            window.focus(view.rename_input.read(inner.app()).focus_handle);
                            view.dialog = Dialog{Dialog::Kind::Rename, asset, std::nullopt};
                          }
                        })
                 .child(ui::text("重命名", kMenuInk, 13)));
  menu.child(menu_entry("card-delete", cx,
                        [asset](LibraryView& view, toolkit::Window& window, Context& inner) {
                          view.menu_asset.reset();
                          if (!view.busy) {
                            view.ask_delete(asset, inner);
                            window.focus(view.focus);
                          }
                        })
                 .child(ui::text("删除", kDeleteRed, 13)));
  return menu;
}

toolkit::Div LibraryView::dialog_layer(Context& cx) const {
  auto box = toolkit::div()
                 .flex_col()
                 .width(px(420))
                 .padding(rems(1.25f))
                 .gap(rems(0.75f))
                 .background(toolkit::white())
                 .rounded(rems(0.5f))
                 .shadow(toolkit::shadow_large());
  auto heading = [](toolkit::SharedString text) {
    return ui::text(std::move(text), kMenuInk, 15).font_weight(toolkit::FontWeight::semibold());
  };
  auto buttons = toolkit::div().flex_row().items_center().gap(rems(0.5f)).child(toolkit::div().flex_1());
  buttons.child(action("dialog-cancel", "取消", false, cx,
                       [](LibraryView& view, toolkit::Window&, Context&) { view.dialog.reset(); }));
  const std::optional<materials::Asset> asset = dialog->asset;
  switch (dialog->kind) {
    case Dialog::Kind::Rename:
      box.child(heading("重命名素材"))
          .child(toolkit::AnyElement(rename_input))
          .child(ui::text("已经放进备课的条目保留原来的名称。", kMenuSecondary, 11));
      buttons.child(action("save-rename", "保存", true, cx, [asset](LibraryView& view, toolkit::Window&, Context& inner) {
                      if (asset) view.rename_asset(*asset, inner);
                    }).default_control());
      break;
    case Dialog::Kind::Delete: {
      box.child(heading(fmt::format("删除「{}」？", asset ? asset->name : std::string())))
          .child(ui::text("删除后素材库里不再显示，也不能再放进备课。放进过备课（包括已发布）的素材不能删除。", kMenuSecondary, 12));
      // The kit's control in the delete red; not dimmed while busy, but a
      // press then does nothing.
      auto confirm = ui::control("confirm-delete", "删除", true, kDeleteRed, cx,
                                 [asset](LibraryView& view, toolkit::Window&, Context& inner) {
                                   if (!view.busy && asset) view.delete_asset(*asset, inner);
                                 });
      confirm.hover([](toolkit::StyleOverlay& style) { style.background(toolkit::rgb(kDeleteRedHover)); });
      buttons.child(std::move(confirm));
      break;
    }
    case Dialog::Kind::Leave: {
      box.child(heading("修改未能保存"))
          .child(ui::text("可以留下检查后再保存，或放弃这些修改返回课程。", kMenuSecondary, 12));
      auto leave = ui::control("discard-and-close", "放弃修改并返回", true, kDeleteRed, cx,
                               [](LibraryView& view, toolkit::Window&, Context& inner) {
                                 if (view.busy) return;
                                 view.dialog.reset();
                                 inner.emit(Closed{});
                               });
      leave.hover([](toolkit::StyleOverlay& style) { style.background(toolkit::rgb(kDeleteRedHover)); });
      buttons.child(std::move(leave));
      break;
    }
    case Dialog::Kind::Web:
      box.child(heading("添加网页链接"))
          .child(toolkit::AnyElement(web_name_input))
          .child(toolkit::AnyElement(web_url_input))
          .child(ui::text("只保存网址；上课时每个人在自己的电脑上浏览，操作不同步。", kMenuSecondary, 11));
      buttons.child(action("save-web", "保存", true, cx,
                           [](LibraryView& view, toolkit::Window&, Context& inner) { view.add_web(inner); })
                        .default_control());
      break;
  }
  if (dialog->error) box.child(ui::text(*dialog->error, kDeleteRed, 12).id("dialog-error"));
  box.child(std::move(buttons));
  return toolkit::div()
      .id("library-dialog")
      .modal()
      .absolute()
      .inset(px(0))
      .flex_col()
      .items_center()
      .justify_center()
      .background(toolkit::rgba(0x16202B99))
      .child(std::move(box));
}

}  // namespace workspace::library
