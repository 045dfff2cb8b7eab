// Account sync: the sidebar and the own study profile follow the account
// the window shows.
#include "control/menu/kept.h"
#include "workspace/product/product_root.h"

namespace workspace::product {

std::optional<std::string> ProductRoot::account_key() const {
  if (!client || !catalog) return std::nullopt;
  return client->base_text() + "|" + catalog->account.user.id + "|" + catalog->tenant.value_or("") + "|" + role();
}

void ProductRoot::sync_account(Context& cx) {
  if (client && catalog) {
    const std::string key = *account_key();
    if (key != sidebar.key) {
      // The kept menu can be large: it is read away from the UI thread, and
      // the menu fetch follows once it is shown.
      if (sidebar.reading != key) read_kept_menu(key, cx);
    } else if (catalog->tenant) {
      sync_menu(client->clone(), catalog->account.user.id, *catalog->tenant, role(), key, cx);
    }
  }
  if (catalog && profile(catalog->account.user.id) != nullptr) return;
  load_own(cx);
}

void ProductRoot::read_kept_menu(std::string key, Context& cx) {
  sidebar.reading = key;
  // A fetch still running for the account shown before is dropped; and
  // while the read runs, `landed` holds the page shown when it began, so
  // that a page opened meanwhile is not landed away from.
  ++sidebar.generation;
  sidebar.landed = page;
  auto work = [path = quro_core::control::menu::file(sidebar::menu_folder(), client->base_text(), "desktop"),
               user = catalog->account.user.id, tenant = catalog->tenant, current_role = role()]() {
    auto kept = quro_core::control::menu::kept(path);
    if (tenant && kept && kept->user == user && kept->tenant == *tenant) {
      return sidebar::usable(sidebar::read_items(std::move(kept->menu)), current_role);
    }
    return sidebar::default_for(current_role);
  };
  cx.spawn([work = std::move(work), key = std::move(key)](toolkit::WeakEntity<ProductRoot> self,
                                                          toolkit::App& app) mutable -> toolkit::Task<void> {
    auto items = co_await app.background_spawn(std::move(work));
    (void)self.update(app, [&](ProductRoot& root, Context& inner) { root.kept_menu_read(key, std::move(items), inner); });
  }).detach();
}

void ProductRoot::kept_menu_read(const std::string& key, std::vector<sidebar::Item> items, Context& cx) {
  // A read for an account the window no longer shows is dropped; the
  // newer read, if any, shows its own.
  if (sidebar.reading != key) return;
  sidebar.reading.reset();
  if (account_key() != key) return;
  const bool stayed = sidebar.landed && *sidebar.landed == page;
  const std::uint64_t fetches = sidebar.generation;
  sidebar = sidebar::Sidebar{.items = std::move(items), .key = key, .landed = std::nullopt, .site_item = std::nullopt,
                             .generation = fetches, .reading = std::nullopt};
  if (stayed) land(cx);
  if (catalog->tenant) sync_menu(client->clone(), catalog->account.user.id, *catalog->tenant, role(), key, cx);
  cx.notify();
}

}  // namespace workspace::product
