#include "workspace/product/sidebar.h"

#include <algorithm>
#include <array>

#include "app.h"

namespace workspace::product::sidebar {
namespace {

bool known_role(std::string_view role) {
  return role == "admin" || role == "owner" || role == "student" || role == "teacher";
}

bool staff_role(std::string_view role) { return role == "teacher" || role == "admin" || role == "owner"; }

std::string trimmed_title(std::string_view text) {
  const char* blanks = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(blanks);
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

std::optional<Kind> kind_of(std::string_view page) {
  const auto& pages = quro_core::control::menu::kKnownPages;
  for (std::size_t index = 0; index < std::size(pages); ++index) {
    if (pages[index] == page) return static_cast<Kind>(index);
  }
  return std::nullopt;
}

std::optional<Page> page_of(Kind kind) {
  switch (kind) {
    case Kind::Lessons: return Page(Page::Lessons);
    case Kind::Homework: return Page(Page::Homework);
    case Kind::Record: return Page(Page::Record);
    case Kind::Personal: return Page(Page::Personal);
    case Kind::Schedule: return Page(Page::Schedule);
    case Kind::Home: return Page(Page::Home);
    case Kind::Courses: return Page(Page::Courses);
    case Kind::Preparations: return Page(Page::Preparations);
    case Kind::Materials: return Page(Page::Materials);
    case Kind::Account: return Page(Page::Account);
    case Kind::Students: return Page(Page::Students);
    case Kind::Freeboard:
    case Kind::QuickClass:
    case Kind::Web: return std::nullopt;
  }
  return std::nullopt;
}

bool shown_for(Kind kind, std::string_view role) {
  const auto value = static_cast<int>(kind);
  if (kind != Kind::Web && value <= 3) return role == "student";
  if (kind == Kind::Students || kind == Kind::QuickClass) return staff_role(role);
  return true;
}

std::vector<Item> read_items(quro_core::control::menu::Menu menu) {
  const auto& pages = quro_core::control::menu::kKnownPages;
  auto known = quro_core::control::menu::Menu::knowing(std::move(menu), std::span<const std::string_view>(pages));
  std::vector<Item> result;
  for (auto& entry : known.items) {
    Kind kind = Kind::Web;
    if (const auto* native = std::get_if<quro_core::control::menu::Target::Native>(&entry.target.value)) {
      auto found = kind_of(native->page);
      if (!found) continue;
      kind = *found;
    }
    if (result.size() >= kMaxItems) continue;
    if (std::ranges::any_of(result, [&](const Item& item) { return item.id == entry.id; })) continue;
    Item item;
    item.id = entry.id;
    item.title = trimmed_title(entry.title.zh);
    item.icon = entry.icon;
    item.more = entry.section == "more";
    item.kind = kind;
    item.entry = std::move(entry);
    result.push_back(std::move(item));
  }
  return result;
}

std::vector<Item> default_for(std::string_view role) {
  const std::string_view chosen = known_role(role) ? role : "teacher";
  return read_items(quro_core::control::menu::Menu::default_for(chosen, "desktop"));
}

std::vector<Item> usable(std::vector<Item> items, std::string_view role) {
  if (std::ranges::any_of(items, [&](const Item& item) { return shown_for(item.kind, role); })) return items;
  return default_for(role);
}

std::optional<Item> first(const std::vector<Item>& items, std::string_view role) {
  for (const Item& item : items) {
    if (!item.more && shown_for(item.kind, role)) return item;
  }
  return std::nullopt;
}

std::vector<Item> shown(const std::vector<Item>& items, std::string_view role) {
  std::vector<Item> result;
  for (const Item& item : items) {
    if (shown_for(item.kind, role)) result.push_back(item);
  }
  return result;
}

ui::Icon icon(std::string_view name) {
  using ui::Icon;
  struct Named {
    std::string_view name;
    Icon icon;
  };
  static constexpr std::array<Named, 14> kNamed = {{{"home", Icon::Home},
                                                    {"book", Icon::Book},
                                                    {"star", Icon::Star},
                                                    {"chart", Icon::Chart},
                                                    {"people", Icon::People},
                                                    {"folder", Icon::Folder},
                                                    {"camera", Icon::Camera},
                                                    {"screen", Icon::Screen},
                                                    {"student", Icon::Student},
                                                    {"calendar", Icon::Calendar},
                                                    {"settings", Icon::Settings},
                                                    {"link", Icon::Globe},
                                                    {"person", Icon::Student},
                                                    {"homework", Icon::Pen}}};
  for (const Named& named : kNamed) {
    if (named.name == name) return named.icon;
  }
  return Icon::File;
}

std::filesystem::path menu_folder() {
  if (auto data = quro_core::app::base(quro_core::app::Base::Data)) return *data / "menus";
  return quro_core::app::menus();
}

}  // namespace workspace::product::sidebar
