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
    const std::string current_role = role();
    const std::string key = *account_key();
    if (key != sidebar.key) {
      std::vector<sidebar::Item> items;
      auto kept = quro_core::control::menu::kept(
          quro_core::control::menu::file(sidebar::menu_folder(), client->base_text(), "desktop"));
      if (catalog->tenant && kept && kept->user == catalog->account.user.id && kept->tenant == *catalog->tenant) {
        items = sidebar::usable(sidebar::read_items(std::move(kept->menu)), current_role);
      } else {
        items = sidebar::default_for(current_role);
      }
      const std::uint64_t fetches = sidebar.generation;
      sidebar = sidebar::Sidebar{.items = std::move(items), .key = key, .landed = std::nullopt, .site_item = std::nullopt,
                                 .generation = fetches};
      land(cx);
    }
    if (catalog->tenant) {
      sync_menu(client->clone(), catalog->account.user.id, *catalog->tenant, current_role, key, cx);
    }
  }
  if (catalog && profile(catalog->account.user.id) != nullptr) return;
  load_own(cx);
}

}  // namespace workspace::product
