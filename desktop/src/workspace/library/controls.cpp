// The space's text buttons with their busy guard, the kind filter chips,
// the preparation tabs and the asset card with its drag source.
#include <fmt/format.h>

#include "toolkit/deferred.h"
#include "toolkit/div.h"
#include "toolkit/image_element.h"
#include "widgets/buttons.h"
#include "widgets/control.h"
#include "widgets/helpers.h"
#include "widgets/section.h"
#include "workspace/library/asset_list.h"
#include "workspace/library/library_view.h"

namespace workspace::library {

namespace {

using toolkit::px;
using toolkit::rems;

constexpr std::uint32_t kAccent = 0x4D7396;
constexpr std::uint32_t kSecondary = 0x718195;
constexpr std::uint32_t kFocusedChip = 0xEAF2F9;

}  // namespace

// Builds a button whose press is ignored while the view is busy. The guard reads `view.busy` at
// the moment of the press, not when the button was drawn, so an element drawn before the work
// began is blocked too. The half opacity below only shows that state.
toolkit::Div LibraryView::action(toolkit::ElementId id, toolkit::SharedString label, bool primary, Context& cx,
                                 ui::Handler<LibraryView> handler) const {
  auto element = ui::button_look(
      ui::control(std::move(id), std::move(label), primary, kAccent, cx,
                  [handler = std::move(handler)](LibraryView& view, toolkit::Window& window, Context& inner) {
                    if (!view.busy) handler(view, window, inner);
                  }),
      primary);
  if (busy) element.opacity(0.5f);
  return element;
}

// `index` addresses both `kFilterChips` and the index's `chip_counts`, which run in the same
// order; it must lie from 0 to 5, as neither access is checked.
toolkit::Div LibraryView::filter_chip(int index, Context& cx) const {
  const auto& row = kFilterChips[static_cast<std::size_t>(index)];
  // Before a library has loaded the count is 0, so the chip shows its bare word and no index is
  // asked for.
  const std::size_t count = library ? asset_index().chip_counts[static_cast<std::size_t>(index)] : 0;
  // The chip without a kind stands for "all" and is the chosen one exactly when no filter is set.
  const bool chosen = row.kind ? (kind_filter && *kind_filter == *row.kind) : !kind_filter;
  auto label = chip_label(row, count);
  // Owned text in the same type as the view's `kind_filter`, so the handler can assign it as it
  // is; an empty value clears the filter.
  std::optional<std::string> kind = row.kind ? std::optional<std::string>(*row.kind) : std::nullopt;
  auto chip = action(toolkit::ElementId(toolkit::SharedString("filter"), static_cast<std::uint64_t>(index)), std::move(label), false, cx,
                     [kind](LibraryView& view, toolkit::Window&, Context&) { view.kind_filter = kind; })
                  .rounded(px(0))
                  .border(px(0))
                  .border_bottom(px(2))
                  .border_color(toolkit::rgb(chosen ? kAccent : 0xFFFFFF))
                  .text_color(toolkit::rgb(chosen ? kAccent : kSecondary));
  // The underline says which kind is chosen; the keyboard's place is a
  // tinted box around the chip, so a focused chip never looks chosen too.
  chip.focus_visible([chosen](toolkit::StyleOverlay& style) {
    // A chosen chip keeps its accent underline under focus, while for another the underline takes
    // the box's tint and vanishes into it.
    style.border_color(toolkit::rgb(chosen ? kAccent : kFocusedChip))
        .background(toolkit::rgb(kFocusedChip))
        .rounded_top_left(rems(0.25f))
        .rounded_top_right(rems(0.25f));
  });
  // An empty chip is dimmed but can still be pressed. The chosen one stays at full strength, so
  // the active filter remains readable even when it finds nothing.
  if (count == 0 && !chosen) chip.opacity(0.5f);
  return chip;
}

// A tab goes through `action`, so another preparation cannot be opened from here while the view is
// busy. The handler captures the id by value, because the summary is only a reference that need
// not live until the press.
toolkit::Div LibraryView::tab(const materials::Summary& summary, Context& cx) const {
  const bool open_now = preparation && preparation->id == summary.id;
  return action(toolkit::ElementId(toolkit::SharedString("prep-" + summary.id)), summary.title, false, cx,
                [id = summary.id](LibraryView& view, toolkit::Window&, Context& inner) { view.open(id, inner); })
      .background(toolkit::rgb(open_now ? 0xEAF2F9 : 0xF4F7FB))
      .text_color(toolkit::rgb(open_now ? kAccent : kSecondary));
}

// Draws one asset as a card: a picture or kind icon, its name and its status. The "more" button
// and menu come on top when needed, followed by the mouse, keyboard and drag handlers. Handlers
// capture the asset or its id by value, since they run after this call has returned and the
// library may have been read again by then.
toolkit::Div LibraryView::card(const materials::Asset& asset, bool wide, Context& cx) const {
  const bool chosen = selected && *selected == asset.id;
  std::optional<Picture> picture;
  if (asset.current_version_id) {
    // Thumbnails are keyed by version id, so a new version does not show the old one's picture. An
    // entry may exist without holding a picture yet; such a card falls back to the kind icon, as
    // does one with no entry.
    if (auto found = thumbnails.find(*asset.current_version_id); found != thumbnails.end() && found->second) {
      picture = *found->second;
    }
  }
  auto slot = toolkit::div()
                  .width_full()
                  .height(px(112))
                  .rounded(rems(0.375f))
                  .overflow_hidden()
                  .flex_row()
                  .items_center()
                  .justify_center();
  if (picture) {
    // The picture is fitted whole into the 112 px slot, so this background shows beside pictures
    // of another shape.
    slot.background(toolkit::rgb(0xF0F3F6))
        .child(toolkit::img(*picture)
                   .size_full()
                   .object_fit(toolkit::ObjectFit::Contain)
                   // Resampled once to the card's size, not at every frame;
                   // a new picture is a new raster, which the copy follows.
                   .keep_scaled(toolkit::ElementId(toolkit::SharedString("asset-picture-" + asset.id)), 0));
  } else {
    const auto look = kind_icon(asset.kind);
    slot.background(toolkit::rgb(look.tint)).child(ui::icon(look.icon).size(px(32)).text_color(toolkit::rgb(0x839489)));
  }
  auto element = toolkit::div()
                     .id(toolkit::ElementId(toolkit::SharedString("asset-" + asset.id)))
                     .relative_position()
                     .width(px(wide ? kCardWidthWide : kCardWidth))
                     .padding(rems(0.5f))
                     .rounded(rems(0.375f))
                     .border(px(1))
                     .border_color(toolkit::rgb(chosen ? kAccent : 0xFFFFFF))
                     .background(toolkit::rgb(chosen ? 0xEAF2F9 : 0xFFFFFF))
                     .cursor_pointer()
                     .flex_col()
                     .gap(rems(0.25f))
                     .child(std::move(slot))
                     .child(ui::text(asset.name, 0x26374B, 12)
                                .margin_top(rems(0.25f))
                                .whitespace_nowrap()
                                .text_ellipsis()
                                .overflow_hidden())
                     .child(ui::text(asset_status(asset, zone), kSecondary, 10)
                                .whitespace_nowrap()
                                .text_ellipsis()
                                .overflow_hidden());
  const bool menu_open = menu_asset && *menu_asset == asset.id;
  // The open menu counts as well as the selection, because the two can differ: selecting another
  // card by a click handler does not itself clear `menu_asset`.
  if (chosen || menu_open) {
    auto more = ui::tinted_button(toolkit::ElementId(toolkit::SharedString("asset-more-" + asset.id)), ui::Icon::More, "重命名或删除",
                                  menu_open, false, std::nullopt, cx,
                                  [id = asset.id](LibraryView& view, toolkit::Window&, Context&) {
                                    // Compares with the view's state at the time of the press, not
                                    // with the `menu_open` of this draw. There is one `menu_asset`
                                    // for the whole view, so opening this card's menu replaces
                                    // another card's.
                                    if (view.menu_asset && *view.menu_asset == id) {
                                      view.menu_asset.reset();
                                    } else {
                                      view.menu_asset = id;
                                    }
                                  })
                    .size(px(26));
    if (!menu_open) more.background(toolkit::rgba(0xFFFFFFE6));
    // The button and its menu share one anchor: a press outside both closes
    // the menu, while a press on the button only toggles it.
    auto anchor = toolkit::div().absolute().top(px(12)).right(px(12)).child(std::move(more));
    if (menu_open) {
      // The listener exists only on a card drawn with its menu open, so other cards do not react
      // to presses elsewhere.
      anchor.on_mouse_down_out(cx.listener<toolkit::MouseDownEvent>(
          [](LibraryView& view, const toolkit::MouseDownEvent&, toolkit::Window&, Context& inner) {
            view.menu_asset.reset();
            inner.notify();
          }));
      // 42 px below the card's top, 12 px from its right edge.
      anchor.child(toolkit::deferred(toolkit::AnyElement(card_menu(asset, cx).absolute().top(px(30)).right(px(0)))).priority(1));
    }
    element.child(std::move(anchor));
  }
  element.on_mouse_down(toolkit::MouseButton::Right,
                        cx.listener<toolkit::MouseDownEvent>(
                            [id = asset.id](LibraryView& view, const toolkit::MouseDownEvent&, toolkit::Window& window, Context& inner) {
                              // A right press also selects the card, so the card with the menu is
                              // the one marked as chosen. It sets the menu rather than toggling
                              // it, unlike the "more" button.
                              view.selected = id;
                              view.menu_asset = id;
                              window.focus(view.focus);
                              inner.notify();
                            }));
  // The hover border is left off a chosen card, where it would replace the accent border that
  // marks the selection.
  if (!chosen) element.hover([](toolkit::StyleOverlay& style) { style.border_color(toolkit::rgb(0xDDE5EE)); });
  // A card is a stop of its own: Enter or Space opens it in the viewer, as
  // a double click does (the viewer's "加入" puts it into the plan).
  element.focusable().tab_stop(toolkit::TabStop::Yes).focus_visible([](toolkit::StyleOverlay& style) {
    style.border_color(toolkit::rgb(kAccent));
    // The focus ring is a shadow rather than a wider border, so the card's size and its contents
    // stay put when focus arrives.
    style.style().box_shadow.push_back(toolkit::BoxShadow{toolkit::rgb(kAccent), {}, 0, ui::kFocusRingWidth});
  });
  element.on_key_down(cx.listener<toolkit::KeyDownEvent>(
      [asset](LibraryView& view, const toolkit::KeyDownEvent& event, toolkit::Window& window, Context& inner) {
        // Keys that do not activate return here before propagation is stopped, so Tab and
        // shortcuts still reach the handlers further out.
        if (!ui::activates(event)) return;
        view.selected = asset.id;
        view.add_menu = false;
        // The viewer is shown first and focused after, so that the next keys go to the viewer
        // instead of the card.
        view.show(asset, inner);
        window.focus(view.viewer_focus);
        inner.notify();
        // The key has been used up; without this, an outer handler could act on the same Enter or
        // Space again.
        inner.app().stop_propagation();
      }));
  element.on_click(cx.listener<toolkit::ClickEvent>(
      [asset](LibraryView& view, const toolkit::ClickEvent& event, toolkit::Window& window, Context& inner) {
        view.selected = asset.id;
        view.add_menu = false;
        // Focus goes to the view on each click. On a double click the call further down moves it
        // on to the viewer, so the order of the two matters.
        window.focus(view.focus);
        // The first click of a double click has already run this handler with a count of 1 and
        // selected the card. The second adds the viewer, and a third click would show it again.
        if (event.up.click_count >= 2) {
          view.show(asset, inner);
          window.focus(view.viewer_focus);
        }
        inner.notify();
      }));
  // The drag carries its own copy of the asset, so a drop does not depend on this card still being
  // drawn. The callback makes a second copy as an entity, whose `render` below draws what follows
  // the pointer.
  element.on_drag(AssetDrag{asset}, [](const AssetDrag& drag, toolkit::Point, toolkit::Window&, toolkit::App& app) {
    return app.make_entity<AssetDrag>(drag);
  });
  return element;
}

// Shows only the asset's name, so dragging needs neither the thumbnail nor the view.
toolkit::AnyElement AssetDrag::render(toolkit::Window&, toolkit::Context<AssetDrag>&) {
  return ui::badge(asset.name).padding(rems(0.5f)).shadow(toolkit::shadow_medium());
}

}  // namespace workspace::library
