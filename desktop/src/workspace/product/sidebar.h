// The workbench sidebar's model: the items a role menu turns into, which of
// them a role sees, the role's default list, the item to land on, the icon
// each draws and the folder of the kept menu files. Pure functions of their
// arguments (`menu_folder` reads the environment).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control/menu/menu.h"
#include "workspace/product/page.h"
#include "widgets/icons.h"

namespace workspace::product::sidebar {

// What an item opens: the thirteen known pages in the order of
// `kKnownPages`, then a web address.
enum class Kind : std::uint8_t {
  Lessons = 0,
  Homework = 1,
  Record = 2,
  Personal = 3,
  Schedule = 4,
  Home = 5,
  Courses = 6,
  Preparations = 7,
  Materials = 8,
  Account = 9,
  Freeboard = 10,
  Students = 11,
  QuickClass = 12,
  Web = 255,
};

// The most items a sidebar holds.
inline constexpr std::size_t kMaxItems = 12;

struct Item {
  quro_core::control::menu::Item entry;  // as the menu gave it
  std::string id;
  std::string title;  // the Chinese title, trimmed
  std::string icon;   // the menu's icon name, unmapped
  bool more = false;  // section exactly "more"
  Kind kind = Kind::Home;

  friend bool operator==(const Item&, const Item&) = default;
};

struct Sidebar {
  std::vector<Item> items;
  std::string key;  // "{address}|{user}|{tenant}|{role}" the items were chosen for
  std::optional<Page> landed;
  std::optional<std::string> site_item;
  std::uint64_t generation = 0;
  // The account key whose kept menu is being read off the UI thread.
  std::optional<std::string> reading;
};

// The kind of a native page id; none for an unknown id (case matters).
std::optional<Kind> kind_of(std::string_view page);
// The page a kind opens (kinds 0 to 9 and 11); none for the actions and web.
std::optional<Page> page_of(Kind kind);
// Whether `role` sees an item of `kind`.
bool shown_for(Kind kind, std::string_view role);

std::vector<Item> read_items(quro_core::control::menu::Menu menu);
std::vector<Item> default_for(std::string_view role);
std::vector<Item> usable(std::vector<Item> items, std::string_view role);
std::optional<Item> first(const std::vector<Item>& items, std::string_view role);
std::vector<Item> shown(const std::vector<Item>& items, std::string_view role);
// The icon drawn for a menu icon name.
ui::Icon icon(std::string_view name);
// The folder of the kept menu files: the data folder's "menus"; the core's
// fallback folder without one.
std::filesystem::path menu_folder();

}  // namespace workspace::product::sidebar
