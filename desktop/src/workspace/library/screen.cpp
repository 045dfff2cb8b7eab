// The screen: header, status line, the material pane and the preparation
// pane, rebuilt from the view's state at every repaint, and the screen's key
// handler.
#include <fmt/format.h>

#include "toolkit/canvas.h"
#include "toolkit/deferred.h"
#include "toolkit/div.h"
#include "toolkit/external_paths.h"
#include "toolkit/long_list.h"
#include "widgets/buttons.h"
#include "widgets/control.h"
#include "widgets/helpers.h"
#include "widgets/section.h"
#include "workspace/bind_keys.h"
#include "workspace/library/asset_list.h"
#include "workspace/library/item_order.h"
#include "workspace/library/library_view.h"

namespace workspace::library {

namespace {

using toolkit::px;
using toolkit::rems;

constexpr std::uint32_t kGround = 0xF4F7FB;
constexpr std::uint32_t kText = 0x26374B;
constexpr std::uint32_t kScreenSecondary = 0x718195;
constexpr std::uint32_t kBorder = 0xDDE5EE;
constexpr std::uint32_t kScreenAccent = 0x4D7396;
constexpr std::uint32_t kFailure = 0xB74444;
constexpr float kWideAbove = 1150;

toolkit::Div spacer() { return toolkit::div().flex_1(); }

toolkit::Div line(toolkit::SharedString content, std::uint32_t color, float size) {
  return ui::text(std::move(content), color, size).whitespace_nowrap().text_ellipsis().overflow_hidden();
}

// The cards a row of the material scroll `width` px wide holds.
std::size_t columns_in(float width, float card_width) {
  return std::max<std::size_t>(1, static_cast<std::size_t>((width - 2 * kCardsPadding + kCardGap) / (card_width + kCardGap)));
}

// The cards to a row of the material scroll as the last frame laid it out.
std::size_t card_columns(const toolkit::Window& window, bool wide) {
  const float card_width = wide ? kCardWidthWide : kCardWidth;
  if (const auto drawn = window.find("library-assets-scroll")) return columns_in(drawn->bounds.size.width, card_width);
  // Before the first frame: the window less the screen's padding and gap,
  // the preparation pane and the material pane's borders.
  return columns_in(window.viewport_size().width - 4.5f * 16 - (wide ? 340 : 305) - 2, card_width);
}

}  // namespace

toolkit::AnyElement LibraryView::render(toolkit::Window& window, Context& cx) {
  const bool wide = window.viewport_size().width > kWideAbove;
  const auto shown = shown_assets(cx.app());
  auto root = toolkit::div()
                  .id("library")
                  .flex_col()
                  .size_full()
                  .relative_position()
                  .track_focus(focus)
                  .font_family(".AppleSystemUIFont")
                  .background(toolkit::rgb(kGround))
                  .text_color(toolkit::rgb(kText))
                  .on_key_down(cx.listener<toolkit::KeyDownEvent>(
                      [](LibraryView& view, const toolkit::KeyDownEvent& event, toolkit::Window& shown_in, Context& inner) {
                        view.key_down(event, shown_in, inner);
                      }));
  walk_by_tab(root);
  root.child(header(cx));
  if (!status.empty() && (busy || failed)) {
    root.child(ui::text(status, failed ? kFailure : kScreenAccent, 12).padding_y(rems(0.5f)).padding_x(rems(1.5f)));
  }
  root.child(toolkit::div()
                 .flex_row()
                 .items_start()
                 .flex_1()
                 .min_height(px(0))
                 .padding(rems(1.5f))
                 .gap(rems(1.5f))
                 .child(material_pane(window, wide, shown, cx))
                 .child(preparation_pane(window, wide, cx)));
  if (dialog) root.child(dialog_layer(cx));
  // Above the dialog layer when both are open.
  if (viewer) root.child(viewer_layer(cx));
  return root;
}

toolkit::Div LibraryView::close_button(Context& cx) const {
  auto button = action("close-library", "‹ 返回课程", false, cx,
                       [](LibraryView& view, toolkit::Window&, Context& inner) { view.close(inner); });
  // Centred in the header like its other items.
  button.style().align_self.reset();
  return button;
}

toolkit::Div LibraryView::header(Context& cx) const {
  return toolkit::div()
      .flex_row()
      .items_center()
      .height(px(60))
      .flex_shrink_0()
      .padding_x(rems(1.5f))
      .gap(rems(0.75f))
      .background(toolkit::white())
      .border_bottom(px(1))
      .border_color(toolkit::rgb(kBorder))
      .child(close_button(cx))
      .child(ui::text(fmt::format("备课空间  /  {}", course_title_), kText, 13))
      .child(spacer())
      .child(ui::icon_button("refresh-library", ui::Icon::Refresh, "刷新素材库", false, false, cx,
                             [](LibraryView& view, toolkit::Window&, Context& inner) { view.refresh(inner); }));
}

toolkit::Div LibraryView::material_pane(toolkit::Window& window, bool wide, const std::vector<const materials::Asset*>& shown,
                                        Context& cx) const {
  const std::size_t count = library ? library->assets.size() : 0;
  const bool empty = library && library->assets.empty();

  auto pane_header = toolkit::div()
                         .flex_row()
                         .items_center()
                         .padding_y(rems(0.75f))
                         .padding_x(rems(1))
                         .gap(rems(0.75f))
                         .border_bottom(px(1))
                         .border_color(toolkit::rgb(kBorder))
                         .child(ui::text("素材库", kText, 14).font_weight(toolkit::FontWeight::semibold()));
  if (count > 0) pane_header.child(ui::text(fmt::format("{} 份", count), kScreenSecondary, 11));
  auto add_wrapper = toolkit::div().relative_position().child(
      action("add-material", "＋ 添加", true, cx,
             [](LibraryView& view, toolkit::Window&, Context&) { view.add_menu = !view.add_menu; }));
  if (add_menu) {
    // The anchor holds the button too: a press on the button toggles the
    // menu closed instead of closing it as outside and opening it again.
    add_wrapper.on_mouse_down_out(cx.listener<toolkit::MouseDownEvent>(
        [](LibraryView& view, const toolkit::MouseDownEvent&, toolkit::Window&, Context& inner) {
          view.add_menu = false;
          inner.notify();
        }));
    add_wrapper.child(toolkit::deferred(toolkit::AnyElement(add_menu_popup(cx))).priority(1));
  }
  pane_header.child(spacer())
      .child(toolkit::div().width(px(wide ? 200 : 150)).child(toolkit::AnyElement(search_input)))
      .child(std::move(add_wrapper));

  auto filters = toolkit::div().flex_row().items_center().padding_top(rems(0.5f)).padding_x(rems(1)).gap(rems(0.25f));
  for (std::size_t index = 0; index < kFilterChips.size(); ++index) filters.child(filter_chip(static_cast<int>(index), cx));

  // The cards in rows of as many as the pane's width holds, of which only
  // the rows near the view are built: a library may hold thousands.
  const float card_width = wide ? kCardWidthWide : kCardWidth;
  const std::size_t columns = card_columns(window, wide);
  std::vector<std::uint64_t> row_ids;
  row_ids.reserve(shown.size() / columns + 1);
  for (std::size_t at = 0; at < shown.size(); at += columns) row_ids.push_back(toolkit::row_id(shown[at]->id));
  const toolkit::ListSlice slice = toolkit::plan_long_list(window, *card_rows, row_ids, "library-cards", "library-assets-scroll");
  auto cards = toolkit::div().id("library-cards").flex_col().gap(px(kCardGap));
  toolkit::fill_long_list(cards, card_rows, slice, row_ids, [&](std::size_t index) {
    auto row = toolkit::div().flex_row().items_start().gap(px(kCardGap));
    const std::size_t end = std::min(shown.size(), (index + 1) * columns);
    for (std::size_t at = index * columns; at < end; ++at) row.child(card(*shown[at], wide, cx));
    return row;
  });
  // A width that holds another number of cards than planned (the first
  // frame's guess, a resize) plans again.
  cards.relative_position().child(toolkit::canvas(
                                      [columns, card_width](toolkit::Bounds bounds, toolkit::Window& drawn_in, toolkit::App&) {
                                        if (columns_in(bounds.size.width + 2 * kCardsPadding, card_width) != columns) drawn_in.refresh();
                                        return true;
                                      },
                                      [](toolkit::Bounds, bool&, toolkit::Window&, toolkit::App&) {})
                                      .absolute()
                                      .inset(px(0)));
  auto scroll = toolkit::div()
                    .id("library-assets-scroll")
                    .flex_col()
                    .flex_1()
                    .min_height(px(0))
                    .overflow_y_scroll()
                    .padding(px(kCardsPadding))
                    .child(std::move(cards));
  if (empty) {
    scroll.child(toolkit::div()
                     .flex_col()
                     .items_center()
                     .gap(rems(0.5f))
                     .padding_y(rems(2.5f))
                     .child(ui::icon(ui::Icon::Cloud).size(px(36)).text_color(toolkit::rgb(0xA9B8C6)))
                     .child(ui::text("把文件拖到这里，或点「＋ 添加」", kText, 14))
                     .child(ui::text("PDF、PPT、图片、视频、课件文件夹或网页链接", kScreenSecondary, 12)));
  } else if (library && shown.empty()) {
    scroll.child(ui::text("没有符合条件的素材", kScreenSecondary, 13).padding_y(rems(1.5f)));
  }

  const materials::Asset* chosen = nullptr;
  if (library && selected) {
    if (auto found = std::ranges::find(library->assets, *selected, &materials::Asset::id); found != library->assets.end()) {
      chosen = &*found;
    }
  }
  auto bar = toolkit::div()
                 .flex_row()
                 .items_center()
                 .padding_y(rems(0.75f))
                 .padding_x(rems(1))
                 .gap(rems(0.5f))
                 .border_top(px(1))
                 .border_color(toolkit::rgb(kBorder))
                 .child(line(chosen ? toolkit::SharedString(chosen->name) : toolkit::SharedString("双击素材预览，或拖到右侧备课区"),
                             kScreenSecondary, 11)
                            .flex_1()
                            .min_width(px(0)));
  if (chosen && chosen->current_version_id) {
    bar.child(action("preview-selected", "预览", false, cx,
                     [asset = *chosen](LibraryView& view, toolkit::Window& window, Context& inner) {
                       view.show(asset, inner);
                       window.focus(view.viewer_focus);
                     }))
        .child(action("add-selected", fmt::format("加入{}", materials::lesson_stage_label(current_stage)), true, cx,
                      [asset = *chosen](LibraryView& view, toolkit::Window&, Context& inner) {
                        view.append(asset, view.current_stage, inner);
                      }));
  }

  auto pane = toolkit::div()
      .id("library-assets")
      .flex_col()
      .flex_1()
      .min_width(px(0))
      .height_full()
      .background(toolkit::white())
      .border(px(1))
      .border_color(toolkit::rgb(kBorder))
      .rounded(rems(0.5f))
      .child(std::move(pane_header))
      .child(std::move(filters))
      .child(std::move(scroll))
      .child(std::move(bar));
  // Files from the system: dropped while busy they are ignored, silently.
  pane.drag_over<toolkit::ExternalPaths>([](toolkit::StyleOverlay& style) {
    style.border_color(toolkit::rgb(kScreenAccent));
    style.background(toolkit::rgb(0xF7FAFD));
  });
  pane.on_drop<toolkit::ExternalPaths>(cx.listener<toolkit::ExternalPaths>(
      [](LibraryView& view, const toolkit::ExternalPaths& dropped, toolkit::Window&, Context& inner) {
        if (!view.busy) view.upload(dropped.paths, inner);
      }));
  return pane;
}

toolkit::Div LibraryView::preparation_pane(toolkit::Window& window, bool wide, Context& cx) const {
  auto pane = toolkit::div()
                  .flex_col()
                  .width(px(wide ? 340 : 305))
                  .height_full()
                  .flex_shrink_0()
                  .gap(rems(0.75f))
                  .child(toolkit::div()
                             .flex_row()
                             .items_center()
                             .child(ui::text("本课备课", kText, 14).font_weight(toolkit::FontWeight::semibold()))
                             .child(spacer())
                             .child(action("new-preparation", "＋ 新建", false, cx,
                                           [](LibraryView& view, toolkit::Window&, Context& inner) {
                                             view.open(std::nullopt, inner);
                                           })));
  if (library) {
    // Room around the tabs for a focused tab's ring, which the scroll
    // clips at its edges.
    auto tabs = toolkit::div()
                    .id("preparation-tabs")
                    .flex_row()
                    .items_center()
                    .overflow_x_scroll()
                    .gap(rems(0.25f))
                    .padding(px(ui::kFocusRingWidth + 1));
    for (const auto& summary : library->preparations) tabs.child(tab(summary, cx));
    pane.child(std::move(tabs));
  }
  if (!preparation) {
    return std::move(pane).child(toolkit::div()
                          .flex_col()
                          .flex_1()
                          .padding(rems(1.25f))
                          .gap(rems(0.75f))
                          .border(px(1))
                          .border_color(toolkit::rgb(kBorder))
                          .rounded(rems(0.5f))
                          .child(ui::icon(ui::Icon::Folder).size(px(30)).text_color(toolkit::rgb(kText)))
                          .child(ui::text("准备一堂课", kText, 17))
                          .child(ui::text("新建或打开一份备课，按暖场、温故、新知、收尾四步放入左侧素材。", kScreenSecondary, 12)));
  }
  std::uint64_t minutes = 0;
  for (const auto& stage : preparation->stages) minutes += stage.minutes;
  const bool unsaved = dirty(cx.app());
  pane.child(toolkit::AnyElement(title_input))
      .child(toolkit::div()
                 .flex_row()
                 .items_center()
                 .gap(rems(0.25f))
                 .child(ui::text(fmt::format("{} 份素材 · 共 {} 分钟 · {}", preparation->items.size(), minutes,
                                             unsaved ? "待保存" : "已保存"),
                                 kScreenSecondary, 11))
                 .child(spacer())
                 .child(action("save-preparation", "保存", true, cx,
                               [](LibraryView& view, toolkit::Window&, Context& inner) { view.save(inner); }))
                 .child(action("publish-preparation", "发布", false, cx,
                               [](LibraryView& view, toolkit::Window&, Context& inner) { view.publish(inner); })));
  auto area = toolkit::div()
                  .id("preparation-scroll")
                  .flex_col()
                  .overflow_y_scroll()
                  .flex_1()
                  .min_height(px(0))
                  .padding(rems(0.5f))
                  .gap(rems(0.5f))
                  .background(toolkit::rgb(0xF0F4F0))
                  .border(px(1))
                  .border_color(toolkit::rgb(0xD4DED6))
                  .rounded(rems(0.5f));
  for (const auto stage : kStageOrder) area.child(stage_block(window, stage, cx));
  pane.child(std::move(area));
  if (note_item) pane.child(note_editor(cx));
  pane.child(ui::text("上课时打开「本课备课」，点击或拖入白板。", kScreenSecondary, 11));
  return pane;
}

void LibraryView::key_down(const toolkit::KeyDownEvent& event, toolkit::Window& window, Context& cx) {
  const auto& key = event.keystroke.key;
  if (key == "escape") {
    if (dialog || menu_asset || add_menu) {
      dialog.reset();
      menu_asset.reset();
      add_menu = false;
      cx.app().stop_propagation();
      cx.notify();
    }
    return;
  }
  if (key != "left" && key != "right" && key != "space" && key != "enter") return;
  if (!window.is_focused(focus)) return;
  if (key == "left" || key == "right") {
    if (auto next = neighbour(selected, key == "left" ? -1 : 1, cx.app())) {
      selected = next->id;
      // The newly selected card's row is built and scrolled into view, so
      // the selection never walks off the screen.
      const auto shown = shown_assets(cx.app());
      if (const auto at = std::ranges::find(shown, next->id, [](const materials::Asset* asset) -> const std::string& { return asset->id; }); at != shown.end()) {
        const bool wide = window.viewport_size().width > kWideAbove;
        card_rows->reveal(static_cast<std::size_t>(at - shown.begin()) / card_columns(window, wide));
      }
    }
  } else if (library && selected) {
    if (auto found = std::ranges::find(library->assets, *selected, &materials::Asset::id); found != library->assets.end()) {
      show(*found, cx);
      window.focus(viewer_focus);
    }
  }
  cx.app().stop_propagation();
  cx.notify();
}

}  // namespace workspace::library
