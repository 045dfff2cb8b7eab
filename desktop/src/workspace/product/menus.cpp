// Menu sync and navigation: the background menu fetch and its guarded
// application, the sidebar buttons, which one is lit, page titles from the
// menu, opening an item and landing on the first one.
#include <algorithm>

#include "control/menu/kept.h"
#include "control/study/links.h"
#include "kit/url.h"
#include "toolkit/div.h"
#include "widgets/control.h"
#include "widgets/section.h"
#include "workspace/product/product_root.h"

namespace workspace::product {
namespace {

using sidebar::Kind;

constexpr std::uint32_t kLitGround = 0xEAF2F9;

// Gives the id alone, so apply_menu sees a changed landing item only when another item comes
// first, not when the same one gets a new title.
std::optional<std::string> first_id(const std::vector<sidebar::Item>& items, std::string_view role) {
  auto found = sidebar::first(items, role);
  if (!found) return std::nullopt;
  return found->id;
}

// A web item's address, checked: an "https://" address that parses goes to
// the browser (`browser` true); a path on the site's own origin opens in the
// window; anything else is refused.
struct WebTarget {
  // Absolute in both cases: a path has already been resolved against the site when it is stored
  // here.
  quro_core::kit::Url address;
  bool browser = false;
};

quro_core::Result<WebTarget> web_target(std::string_view filled) {
  if (filled.starts_with("https://")) {
    auto parsed = quro_core::kit::parse(filled);
    if (!parsed) return quro_core::fail(std::string(kBadWebAddress));
    return WebTarget{*parsed, true};
  }
  // Two leading slashes would name another host under the same scheme, so "//host/a" is refused
  // while "/a" goes on. An empty address is refused as well.
  if (filled.empty() || !filled.starts_with("/") || filled.starts_with("//")) {
    return quro_core::fail(std::string(kBadWebAddress));
  }
  // The page gets the access token: its site must be https, or http on
  // loopback, so the token never crosses a network in the clear.
  const std::string site = quro_core::control::study::website();
  if (!openable_address(site)) return quro_core::fail(std::string(kBadWebAddress));
  auto base = quro_core::kit::parse(site);
  if (!base) return quro_core::fail(std::string(kBadWebAddress));
  auto resolved = quro_core::kit::parse(filled, *base);
  // The origin is compared after resolving, so the parsed result decides and not how the text
  // looked.
  if (!resolved || !quro_core::kit::same_origin(*resolved, *base)) return quro_core::fail(std::string(kBadWebAddress));
  return WebTarget{*resolved, false};
}

}  // namespace

// Fetches the menu in the background and hands the result to apply_menu on the root. The work
// holds copies and the coroutine a weak handle, so neither keeps the root alive; if it is gone,
// the update does nothing.
void ProductRoot::sync_menu(quro_core::control::Client fetch_client, std::string user, std::string tenant,
                            std::string fetch_role, std::string key, Context& cx) {
  // Each call takes a new number, which outdates fetches still under way: once fetch 5 has
  // started, the answer of fetch 4 is dropped in apply_menu.
  const std::uint64_t fetch = ++sidebar.generation;
  auto work = [fetch_client, user, tenant, fetch_role]() mutable {
    // A role outside these four is requested as "teacher", but the items that come back are still
    // filtered by the real role.
    const bool known = fetch_role == "admin" || fetch_role == "owner" || fetch_role == "student" || fetch_role == "teacher";
    auto menu = fetch_client.menu(sidebar::menu_folder(), tenant, user, known ? fetch_role : "teacher", "desktop");
    return sidebar::usable(sidebar::read_items(std::move(menu)), fetch_role);
  };
  cx.spawn([work = std::move(work), fetch, key = std::move(key), fetch_role](toolkit::WeakEntity<ProductRoot> self,
                                                                             toolkit::App& app) mutable -> toolkit::Task<void> {
    auto task = app.background_spawn(std::move(work));
    auto items = co_await std::move(task);
    (void)self.update(app, [&](ProductRoot& root, Context& inner) { root.apply_menu(fetch, key, fetch_role, std::move(items), inner); });
  }).detach();
}

// Takes an answer only if no newer fetch began and the sidebar still has the key it was made for.
// Equal items end here, so a routine sync causes no redraw.
void ProductRoot::apply_menu(std::uint64_t fetch, const std::string& key, const std::string& fetch_role,
                             std::vector<sidebar::Item> items, Context& cx) {
  if (sidebar.generation != fetch || sidebar.key != key) return;
  if (items == sidebar.items) return;
  const auto next_first = first_id(items, fetch_role);
  // Read before the items are replaced below; afterwards the old first item could not be known.
  const auto current_first = first_id(sidebar.items, fetch_role);
  sidebar.items = std::move(items);
  // Moves the user only if the first item changed and they are still on the page they landed on;
  // someone who has gone elsewhere stays there. land reads sidebar.items, so the new items must
  // already be in place.
  if (next_first != current_first && sidebar.landed && *sidebar.landed == page) land(cx);
  cx.notify();
}

// Draws one of the two groups, those with or without the more mark, in the order of the menu and
// without the kinds hidden from the role.
std::vector<toolkit::AnyElement> ProductRoot::menu_items(bool more, Context& cx) {
  std::vector<toolkit::AnyElement> buttons;
  const std::string current_role = role();
  for (const auto& item : sidebar.items) {
    if (item.more != more || !sidebar::shown_for(item.kind, current_role)) continue;
    buttons.emplace_back(nav_button("nav-" + item.id, sidebar::icon(item.icon), item.title, lit(item), item, cx));
  }
  return buttons;
}

// The item is taken by value because the press handler keeps it, while apply_menu may replace
// sidebar.items in the meantime. The control gets an empty label, as icon and title are added as
// children.
toolkit::Div ProductRoot::nav_button(std::string id, ui::Icon icon_name, std::string title, bool is_lit,
                                     sidebar::Item item, Context& cx) {
  auto button = ui::control(toolkit::ElementId(std::move(id)), toolkit::SharedString(), false, kAccentColor, cx,
                            [item = std::move(item)](ProductRoot& root, toolkit::Window&, Context& inner) {
                              if (root.busy) return;
                              root.open_item(item, inner);
                            });
  button.width_full()
      .flex_row()
      .items_center()
      .gap(toolkit::rems(0.5f))
      .padding_x(toolkit::rems(0.75f))
      .padding_y(toolkit::rems(0.5f))
      .background(toolkit::rgb(is_lit ? kLitGround : 0xFFFFFF))
      .hover([](toolkit::StyleOverlay& style) { style.background(toolkit::rgb(kLitGround)); })
      .text_color(toolkit::rgb(is_lit ? kAccentColor : 0x718195))
      .text_size(toolkit::px(14))
      .child(ui::icon(icon_name))
      .child(toolkit::div().flex_1().min_width(toolkit::px(0)).truncate().child(toolkit::AnyElement(std::move(title))));
  if (busy) button.opacity(0.45f).cursor_default();
  return button;
}

// Decides by the page on show, with one exception: a site page opened from the menu lights just
// the item that opened it.
bool ProductRoot::lit(const sidebar::Item& item) const {
  if (page.kind() == Page::Site && sidebar.site_item) return item.id == *sidebar.site_item;
  if (item.kind == Kind::Web) return false;
  // A site page without a menu item of its own is judged by the page behind it, so the entry the
  // user came from stays lit.
  const Page& shown_page = page.kind() == Page::Site && page.back() ? *page.back() : page;
  const auto kind = shown_page.kind();
  const std::string current_role = role();
  // For students a course page belongs to Lessons when that item is offered, and to Courses
  // otherwise. For other roles it belongs to Courses.
  if (current_role == "student") {
    const bool lessons_offered = std::ranges::any_of(sidebar.items, [&](const sidebar::Item& candidate) {
      return candidate.kind == Kind::Lessons && sidebar::shown_for(candidate.kind, current_role);
    });
    if (item.kind == Kind::Lessons) {
      if (kind == Page::Lessons) return true;
      if (!lessons_offered) return false;
      if (kind == Page::Course) return true;
      const bool schedule_offered = std::ranges::any_of(sidebar.items, [&](const sidebar::Item& candidate) {
        return candidate.kind == Kind::Schedule && sidebar::shown_for(candidate.kind, current_role);
      });
      // The schedule page lights Lessons only when the menu has no Schedule item to light instead.
      return kind == Page::Schedule && !schedule_offered;
    }
    if (item.kind == Kind::Courses) return kind == Page::Courses || (kind == Page::Course && !lessons_offered);
  } else {
    if (item.kind == Kind::Lessons) return kind == Page::Lessons;
    if (item.kind == Kind::Courses) return kind == Page::Courses || kind == Page::Course;
  }
  if (item.kind == Kind::Students) return kind == Page::Students || kind == Page::Student;
  // These two start something through open_board or open_quick and have no page to match here.
  if (item.kind == Kind::Freeboard || item.kind == Kind::QuickClass) return false;
  auto own = sidebar::page_of(item.kind);
  return own && *own == shown_page;
}

// The first shown item of the kind gives the title. Web items are left out, since several may
// share that kind, and they get the fallback.
std::string ProductRoot::menu_title(Kind kind, std::string_view fallback) const {
  const std::string current_role = role();
  for (const auto& item : sidebar.items) {
    if (item.kind == kind && kind != Kind::Web && sidebar::shown_for(kind, current_role)) return item.title;
  }
  return std::string(fallback);
}

// Cases that break have set the page themselves or through open_site and share the notify at the
// end; those that return leave the rest to the called method or the browser.
void ProductRoot::open_item(const sidebar::Item& item, Context& cx) {
  switch (item.kind) {
    case Kind::Lessons:
    case Kind::Homework:
    case Kind::Record:
    case Kind::Personal:
      students.replay.reset();
      // Dereferenced without a check, so page_of must give a page for the kinds listed here and
      // for those that reach the default case.
      page = *sidebar::page_of(item.kind);
      load_own(cx);
      sidebar.site_item.reset();
      break;
    case Kind::Freeboard:
      open_board(cx);
      return;
    case Kind::QuickClass:
      open_quick(cx);
      return;
    case Kind::Students:
      page = Page(Page::Students);
      load_roster(cx);
      sidebar.site_item.reset();
      break;
    case Kind::Web: {
      // The address is filled from the user and the tenant, so without both the press does
      // nothing.
      if (!catalog || !catalog->tenant) return;
      auto filled = item.entry.address(catalog->account.user.id, *catalog->tenant);
      auto target = filled ? web_target(*filled) : quro_core::Result<WebTarget>(quro_core::fail(std::string(kBadWebAddress)));
      if (target && target->browser) {
        cx.app().open_url(target->address.serialize());
        return;
      }
      if (!target) {
        // The failure is passed on so that open_site shows it in the status line; it returns
        // before storing the item, and the page stays.
        open_site(quro_core::fail(target.error()), std::nullopt, cx);
      } else {
        open_site(target->address, item.id, cx);
      }
      break;
    }
    default:
      page = *sidebar::page_of(item.kind);
      sidebar.site_item.reset();
      break;
  }
  cx.notify();
}

void ProductRoot::open_site(quro_core::Result<quro_core::kit::Url> address, std::optional<std::string> item, Context& cx) {
  if (!client || !catalog || !catalog->tenant) return;
  if (!address) {
    status = address.error();
    status_error = true;
    cx.notify();
    return;
  }
  auto site_page = cx.new_entity<site::SitePage>([&](toolkit::Context<site::SitePage>& inner) {
    return site::SitePage::create(*address, client->clone(), *catalog->tenant, *web_native, inner);
  });
  // The present page is handed over as the one to go back to, which site_back and lit later read
  // through back().
  page = Page::site(page, std::move(site_page));
  sidebar.site_item = std::move(item);
  cx.notify();
}

void ProductRoot::site_back(Context& cx) {
  if (!busy && page.kind() == Page::Site && page.back() != nullptr) {
    if (const auto& left = page.site_page()) {
      left->update(cx.app(), [](site::SitePage& site, site::SitePage::Context&) { site.close(); });
    }
    // Copied out first, because the back page belongs to the page about to be overwritten.
    Page back = *page.back();
    page = std::move(back);
    sidebar.site_item.reset();
    reload_students(cx);
  }
  cx.notify();
}

// Opens the first item of the role's menu. Freeboard and QuickClass would start a class or board
// without a press, so Home is shown instead, as it is for an empty menu.
void ProductRoot::land(Context& cx) {
  auto first_item = sidebar::first(sidebar.items, role());
  if (first_item && first_item->kind != Kind::Freeboard && first_item->kind != Kind::QuickClass) {
    open_item(*first_item, cx);
  } else {
    page = Page(Page::Home);
  }
  // Recorded after opening, so that apply_menu can tell by comparison whether the user has moved
  // on.
  sidebar.landed = page;
}

std::optional<sidebar::Item> ProductRoot::smoke_item(std::string_view title) const {
  const std::string current_role = role();
  for (const auto& item : sidebar.items) {
    if (sidebar::shown_for(item.kind, current_role) && item.title == title) return item;
  }
  return std::nullopt;
}

std::vector<std::pair<std::string, bool>> ProductRoot::smoke_menu() const {
  std::vector<std::pair<std::string, bool>> result;
  for (const auto& item : sidebar::shown(sidebar.items, role())) result.emplace_back(item.title, lit(item));
  return result;
}

// Unlike smoke_item and smoke_menu, this does not filter by role.
std::vector<sidebar::Item> ProductRoot::smoke_web_items() const {
  std::vector<sidebar::Item> result;
  for (const auto& item : sidebar.items) {
    if (item.kind == Kind::Web) result.push_back(item);
  }
  return result;
}

}  // namespace workspace::product
