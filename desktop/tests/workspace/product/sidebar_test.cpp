/*
 * Checks how menu entries become sidebar items, which items a role sees, which list or first item
 * is picked for it, and where icons and the menu folder lead. The helpers build JSON entries, and
 * items_of passes them through the core's Menu::read and then read_items, so the tests that use it
 * cover both steps at once. Another test fills a Menu by hand to reach read_items alone. The role
 * tests then feed the resulting items to shown, usable and first.
 */
#include "workspace/product/sidebar.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <string>
#include <vector>

#include "app.h"
#include "testkit/environment.h"

namespace {

using nlohmann::ordered_json;
using quro_core::control::menu::Menu;
using workspace::product::sidebar::default_for;
using workspace::product::sidebar::first;
using workspace::product::sidebar::icon;
using workspace::product::sidebar::Item;
using workspace::product::sidebar::Kind;
using workspace::product::sidebar::read_items;
using workspace::product::sidebar::shown;
using workspace::product::sidebar::usable;

ordered_json native(std::string id, std::string page, std::string section = "main", std::string title = "标题") {
  return ordered_json{{"id", std::move(id)},
                      {"title", {{"zh", std::move(title)}}},
                      {"icon", "home"},
                      {"section", std::move(section)},
                      {"target", {{"kind", "native"}, {"page", std::move(page)}}}};
}

ordered_json web(std::string id, std::string url, std::string section = "more") {
  return ordered_json{{"id", std::move(id)},
                      {"title", {{"zh", "网页"}}},
                      {"icon", "link"},
                      {"section", std::move(section)},
                      {"target", {{"kind", "web"}, {"url", std::move(url)}}}};
}

// A menu that fails to read is reported here and then counts as an empty one, so the calling test
// goes on with an empty list instead of touching a missing value.
std::vector<Item> items_of(ordered_json entries) {
  auto menu = Menu::read(ordered_json{{"items", std::move(entries)}});
  EXPECT_TRUE(menu.has_value());
  return read_items(menu.value_or(Menu{}));
}

// Keeps the order of the items, so comparing the result checks the order as well as the contents.
std::vector<std::string> ids(const std::vector<Item>& items) {
  std::vector<std::string> result;
  for (const auto& item : items) result.push_back(item.id);
  return result;
}

// The order matters to the tests below: students is the twelfth page and the last to fit the limit
// of twelve, and quick-class is the thirteenth and falls out.
const char* const kPages[] = {"lessons", "homework", "record", "personal", "schedule", "home", "courses",
                              "preparations", "materials", "account", "freeboard", "students", "quick-class"};

TEST(Sidebar, AMenuOfFifteenKeepsItsFirstTwelveAndDuplicatesTakeNoPlace) {
  ordered_json fifteen = ordered_json::array();
  // With thirteen pages, i13 and i14 use lessons and homework again. Their ids are still new, so
  // it is the limit that drops them and not the rule about duplicates.
  for (int index = 0; index < 15; ++index) fifteen.push_back(native(fmt::format("i{}", index), kPages[index % 13]));
  auto items = items_of(fifteen);
  ASSERT_EQ(items.size(), 12u);
  EXPECT_EQ(items.front().id, "i0");
  EXPECT_EQ(items.back().id, "i11");

  // The repeat of the first entry (with another title) is dropped before it
  // counts: the result is the first twelve distinct entries.
  ordered_json repeated = ordered_json::array({native("a", "home", "main", "第一"), native("a", "courses", "main", "第二")});
  // Fourteen entries, thirteen of them distinct: a and d0 to d10 fill the twelve places and d11 is
  // cut. If the repeat took a place, the list would end at d9 with eleven items.
  for (int index = 0; index < 12; ++index) repeated.push_back(native(fmt::format("d{}", index), kPages[index]));
  items = items_of(repeated);
  ASSERT_EQ(items.size(), 12u);
  EXPECT_EQ(items[0].title, "第一");
  EXPECT_EQ(items[0].kind, Kind::Home);
  EXPECT_EQ(items[1].id, "d0");
  EXPECT_EQ(items[11].id, "d10");
}

// Items made directly: the core's reader already refuses some of these
// (an unknown section, a web address of another kind), the sidebar must
// still hold its own rules.
quro_core::control::menu::Item raw_item(std::string id, std::string section, quro_core::control::menu::Target target,
                                        std::string title = "标题") {
  return quro_core::control::menu::Item{std::move(id), {std::move(title), std::nullopt}, "home", std::move(section),
                                        std::move(target)};
}

TEST(Sidebar, KindsSectionsAndTitlesAsRead) {
  using quro_core::control::menu::Target;
  Menu menu;
  menu.items = {
      raw_item("cap", "main", Target{Target::Native{"Lessons"}}),  // a known id with a capital: dropped
      raw_item("odd", "main", Target{Target::Native{"garden"}}),   // unknown page: dropped
      raw_item("m", "more", Target{Target::Native{"materials"}}, " \n课程\t "),
      raw_item("M", "More", Target{Target::Native{"account"}}),
      raw_item("main", "main", Target{Target::Native{"home"}}),
      raw_item("w", "more", Target{Target::Web{"ftp://anything"}}),  // any web address makes a web item
  };
  auto items = read_items(menu);
  // Both m and M stay, so ids that differ only in case are not duplicates. The order of the menu
  // is kept.
  ASSERT_EQ(ids(items), (std::vector<std::string>{"m", "M", "main", "w"}));
  EXPECT_TRUE(items[0].more);
  EXPECT_EQ(items[0].title, "课程");
  // Section names are matched exactly: "More" with a capital does not put the item under more.
  EXPECT_FALSE(items[1].more);
  EXPECT_FALSE(items[2].more);
  EXPECT_EQ(items[3].kind, Kind::Web);
}

TEST(Sidebar, RolesSeeTheirKinds) {
  ordered_json all = ordered_json::array();
  // Each id equals its page, so the hidden lists below can name pages and be compared with item
  // ids.
  for (const char* page : kPages) all.push_back(native(page, page));
  all.push_back(web("w", "/x"));
  const auto items = items_of(all);
  ASSERT_EQ(items.size(), 12u);  // the web item and quick-class fall past the limit
  struct Case {
    const char* role;
    std::vector<std::string> hidden;
  };
  const Case cases[] = {
      {"student", {"students"}},
      {"admin", {"lessons", "homework", "record", "personal"}},
      {"owner", {"lessons", "homework", "record", "personal"}},
      {"", {"lessons", "homework", "record", "personal", "students"}},
      {"guest", {"lessons", "homework", "record", "personal", "students"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.role);
    const auto seen = ids(shown(items, c.role));
    // Walks all items and not just the hidden ones, so an item that is wrongly missing fails as
    // well as one that is wrongly shown.
    for (const auto& item : items) {
      const bool hidden = std::find(c.hidden.begin(), c.hidden.end(), item.id) != c.hidden.end();
      EXPECT_EQ(std::find(seen.begin(), seen.end(), item.id) == seen.end(), hidden) << item.id;
    }
  }
}

TEST(Sidebar, DefaultsUsableAndFirst) {
  EXPECT_EQ(default_for(""), default_for("teacher"));
  EXPECT_EQ(default_for("visitor"), default_for("teacher"));
  EXPECT_NE(default_for("student"), default_for("teacher"));

  // For a student this menu gives way to the whole default list; for an owner it comes back
  // unchanged.
  const auto staff_only = items_of(ordered_json::array({native("s", "students"), native("q", "quick-class")}));
  EXPECT_EQ(usable(staff_only, "student"), default_for("student"));
  EXPECT_EQ(usable(staff_only, "owner"), staff_only);

  const auto mixed = items_of(ordered_json::array(
      {native("s", "students"), native("more-home", "home", "more"), native("l", "lessons"), native("c", "courses")}));
  // A teacher gets the very first entry. A student may not see students, and home sits under more,
  // so lessons is next. Without a role lessons is hidden too, which leaves courses.
  EXPECT_EQ(first(mixed, "teacher")->id, "s");
  EXPECT_EQ(first(mixed, "student")->id, "l");
  EXPECT_EQ(first(mixed, "")->id, "c");
  const auto only_more = items_of(ordered_json::array({native("h", "home", "more"), native("s", "students")}));
  // Home is visible to a student but lies under more, and students is hidden, so there is no first
  // item and a caller has to expect an empty result.
  EXPECT_FALSE(first(only_more, "student").has_value());
}

TEST(Sidebar, Icons) {
  using workspace::ui::icon_file;
  const std::pair<const char*, const char*> cases[] = {
      {"home", "home.svg"}, {"settings", "settings.svg"}, {"link", "globe.svg"}, {"person", "student.svg"},
      {"homework", "pen.svg"}, {"Home", "file.svg"},       {"", "file.svg"},      {"rocket", "file.svg"},
  };
  // Unknown names, the empty name and a known name with a capital all end at the plain file icon.
  for (const auto& [name, drawn] : cases) EXPECT_EQ(icon_file(icon(name)), drawn) << name;
}

TEST(Sidebar, MenuFolderFollowsTheDataFolder) {
  quro_test::ScopedEnvironment environment;
  environment.set("HOME", "/home/ann");
  environment.unset("XDG_DATA_HOME");
  EXPECT_EQ(workspace::product::sidebar::menu_folder(), "/home/ann/.local/share/quroclass/menus");
  environment.unset("HOME");
  environment.set("TMPDIR", "/var/tmp");
  // Without HOME the expected path is not spelled out: the sidebar has to agree with the core's
  // own function.
  EXPECT_EQ(workspace::product::sidebar::menu_folder(), quro_core::app::menus());
}

}  // namespace
