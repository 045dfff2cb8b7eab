/*
 * Turns JSON menu documents, whether from the service or from the built-in text, into `Menu`
 * records. `Menu::read` and `Menu::default_for` both pass their candidates to `Item::read`, so the
 * built-in items obey the same rules as the service's. `Item::read` looks its values up through
 * `Members`, which hides whether a record came as an object or an array, and leaves title and
 * target to their own readers. A broken value travels up as an empty optional until the item is
 * dropped, without touching its neighbours.
 */
#include "control/menu/menu.h"

#include <algorithm>

#include "control/client.h"
#include "kit/json.h"

namespace quro_core::control {
namespace menu {
namespace {

using nlohmann::ordered_json;

// The built-in menu document: a default menu per list, each item with the
// client kinds it is offered to (all when it has no "clients").
constexpr std::string_view kBuiltInDocument = R"json(
{
  "student": {"items": [
    {"id": "lessons", "title": {"zh": "课程", "en": "Lessons"}, "icon": "calendar", "section": "main", "target": {"kind": "native", "page": "lessons"}},
    {"id": "homework", "title": {"zh": "作业", "en": "Homework"}, "icon": "homework", "section": "main", "target": {"kind": "native", "page": "homework"}},
    {"id": "record", "title": {"zh": "学习档案", "en": "Learning record"}, "icon": "chart", "section": "main", "target": {"kind": "native", "page": "record"}},
    {"id": "freeboard", "title": {"zh": "自由白板", "en": "Whiteboard"}, "icon": "screen", "section": "more", "target": {"kind": "native", "page": "freeboard"}, "clients": ["desktop"]}
  ]},
  "staff": {"items": [
    {"id": "home", "title": {"zh": "首页", "en": "Home"}, "icon": "home", "section": "main", "target": {"kind": "native", "page": "home"}},
    {"id": "courses", "title": {"zh": "我的课程", "en": "My courses"}, "icon": "people", "section": "main", "target": {"kind": "native", "page": "courses"}, "clients": ["desktop"]},
    {"id": "students", "title": {"zh": "我的学生", "en": "My students"}, "icon": "student", "section": "main", "target": {"kind": "native", "page": "students"}, "clients": ["desktop", "ios"]},
    {"id": "schedule", "title": {"zh": "课程表", "en": "Schedule"}, "icon": "calendar", "section": "main", "target": {"kind": "native", "page": "schedule"}, "clients": ["desktop"]},
    {"id": "preparations", "title": {"zh": "备课空间", "en": "Lesson prep"}, "icon": "book", "section": "main", "target": {"kind": "native", "page": "preparations"}, "clients": ["desktop"]},
    {"id": "materials", "title": {"zh": "素材库", "en": "Materials"}, "icon": "folder", "section": "main", "target": {"kind": "native", "page": "materials"}, "clients": ["desktop"]},
    {"id": "quick-class", "title": {"zh": "快速上课", "en": "Quick class"}, "icon": "camera", "section": "more", "target": {"kind": "native", "page": "quick-class"}, "clients": ["desktop", "ios"]},
    {"id": "freeboard", "title": {"zh": "自由白板", "en": "Whiteboard"}, "icon": "screen", "section": "more", "target": {"kind": "native", "page": "freeboard"}, "clients": ["desktop"]},
    {"id": "account", "title": {"zh": "账号设置", "en": "Account"}, "icon": "settings", "section": "more", "target": {"kind": "native", "page": "account"}, "clients": ["desktop"]}
  ]}
})json";

// Which list of the built-in document each role is offered: teachers,
// admins and owners share one. A role not named here has no default items.
struct RoleList {
  std::string_view role;
  std::string_view list;
};
// Each list name must be a key of the built-in document; `default_for` returns a menu without
// items when it is not.
constexpr RoleList kRoleLists[] = {
    {"student", "student"},
    {"teacher", "staff"},
    {"admin", "staff"},
    {"owner", "staff"},
};

// The members of a menu record given as an object (by key) or as an array
// (by position, at most one value per key).
class Members {
 public:
  // A short array is accepted, with its missing tail read as absent; a longer one is refused
  // because its extra values have no key. The result only points at `value` and `keys`, so both
  // must outlive it; the callers here pass static key arrays.
  static std::optional<Members> of(const ordered_json& value, std::span<const std::string_view> keys) {
    if (value.is_array() && value.size() > keys.size()) return std::nullopt;
    if (!value.is_array() && !value.is_object()) return std::nullopt;
    return Members(value, keys);
  }

  // The value of `key`, or null when it is absent.
  const ordered_json* get(std::string_view key) const {
    if (value_->is_object()) {
      auto found = value_->find(key);
      return found == value_->end() ? nullptr : &*found;
    }
    // The position of a key in `keys_` is its index in the array. With the keys of `Item::read`,
    // "section" is index 3, so an array of three values gives null for it. A key not in the list
    // gets index `keys_.size()`, which the size check in `of` puts past the end.
    const auto index = static_cast<std::size_t>(std::ranges::find(keys_, key) - keys_.begin());
    return index < value_->size() ? &(*value_)[index] : nullptr;
  }

  // A string member, or none when it is absent or not a string.
  std::optional<std::string> text(std::string_view key) const {
    // Absent and wrongly typed look the same to the caller, so readers that must tell them apart
    // use `get`.
    const ordered_json* found = get(key);
    if (found == nullptr || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
  }

 private:
  Members(const ordered_json& value, std::span<const std::string_view> keys) : value_(&value), keys_(keys) {}
  const ordered_json* value_;
  std::span<const std::string_view> keys_;
};

std::optional<Title> read_title(const ordered_json& value) {
  static constexpr std::string_view kKeys[] = {"zh", "en"};
  const std::optional<Members> members = Members::of(value, kKeys);
  if (!members) return std::nullopt;
  Title title;
  std::optional<std::string> zh = members->text("zh");
  if (!zh) return std::nullopt;
  title.zh = std::move(*zh);
  // Absent and null both leave `en` unset, but another type, such as a number, refuses the whole
  // title and with it the item.
  if (const ordered_json* en = members->get("en"); en != nullptr && !en->is_null()) {
    if (!en->is_string()) return std::nullopt;
    title.en = en->get<std::string>();
  }
  return title;
}

std::optional<Target> read_target(const ordered_json& value) {
  // The array form is read by hand, since its second value is a page or a url depending on the
  // first. The size must be exactly 2, whereas an object may carry further keys.
  if (value.is_array()) {
    // ["native", page] or ["web", url]: the kind, then its one field.
    if (value.size() != 2 || !value[0].is_string() || !value[1].is_string()) return std::nullopt;
    const std::string& kind = value[0].get_ref<const std::string&>();
    if (kind == "native") return Target{Target::Native{value[1].get<std::string>()}};
    if (kind == "web") return Target{Target::Web{value[1].get<std::string>()}};
    return std::nullopt;
  }
  if (!value.is_object()) return std::nullopt;
  auto kind = value.find("kind");
  if (kind == value.end() || !kind->is_string()) return std::nullopt;
  const char* field = *kind == "native" ? "page" : *kind == "web" ? "url" : nullptr;
  if (field == nullptr) return std::nullopt;
  auto text = value.find(field);
  if (text == value.end() || !text->is_string()) return std::nullopt;
  if (*kind == "native") return Target{Target::Native{text->get<std::string>()}};
  return Target{Target::Web{text->get<std::string>()}};
}

// "/", a path that starts with one "/", or an "https://" address.
bool acceptable_url(std::string_view url) {
  if (url == "/") return true;
  // The second character matters: "//host/x" starts with a slash too, but a browser would read it
  // as another host rather than a path.
  if (url.size() >= 2 && url[0] == '/' && url[1] != '/') return true;
  return url.size() >= 8 && url.starts_with("https://");
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a `to` that contains `from` is not replaced
  // again and the loop ends.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Whether a candidate of the built-in document is offered to `client_kind`.
bool offered_to(const ordered_json& candidate, std::string_view client_kind) {
  // Whatever is not an object passes, leaving the verdict to `Item::read`. An empty "clients"
  // array offers the item to nobody, unlike a missing one.
  if (!candidate.is_object()) return true;
  auto clients = candidate.find("clients");
  if (clients == candidate.end() || !clients->is_array()) return true;
  return std::ranges::any_of(*clients, [&](const ordered_json& kind) {
    return kind.is_string() && kind.get_ref<const std::string&>() == client_kind;
  });
}

}  // namespace

std::optional<Item> Item::read(const ordered_json& value) {
  // In array form the order of these keys is the format: reordering them changes which value is
  // read as what. As "icon" comes before "section" and "target", an array item cannot leave it
  // out, whereas an object can.
  static constexpr std::string_view kKeys[] = {"id", "title", "icon", "section", "target"};
  const std::optional<Members> members = Members::of(value, kKeys);
  if (!members) return std::nullopt;
  Item item;
  std::optional<std::string> id = members->text("id");
  std::optional<std::string> section = members->text("section");
  const ordered_json* title = members->get("title");
  const ordered_json* target = members->get("target");
  if (!id || !section || title == nullptr || target == nullptr) return std::nullopt;
  std::optional<Title> read_title_value = read_title(*title);
  std::optional<Target> read_target_value = read_target(*target);
  if (!read_title_value || !read_target_value) return std::nullopt;
  // `text` would hide a wrongly typed icon, so the value itself is checked: absent leaves the icon
  // empty, while null or a number drops the item.
  if (const ordered_json* icon = members->get("icon"); icon != nullptr) {
    if (!icon->is_string()) return std::nullopt;
    item.icon = icon->get<std::string>();
  }
  item.id = std::move(*id);
  item.title = std::move(*read_title_value);
  item.section = std::move(*section);
  item.target = std::move(*read_target_value);

  if (item.id.empty() || item.title.zh.empty() || (item.section != "main" && item.section != "more")) {
    return std::nullopt;
  }
  // A native page is only required to be non-empty here; whether the client has it is for
  // `Menu::knowing`.
  if (const auto* native = std::get_if<Target::Native>(&item.target.value)) {
    if (native->page.empty()) return std::nullopt;
  } else if (!acceptable_url(std::get<Target::Web>(item.target.value).url)) {
    return std::nullopt;
  }
  return item;
}

std::optional<std::string> Item::address(std::string_view student, std::string_view tenant) const {
  const auto* web = std::get_if<Target::Web>(&target.value);
  if (web == nullptr) return std::nullopt;
  // Works on a copy, so the item keeps its placeholders and can be completed again for another
  // student.
  std::string url = web->url;
  replace_all(url, "{studentId}", student);
  replace_all(url, "{tenantId}", tenant);
  return url;
}

std::optional<Menu> Menu::read(const ordered_json& document) {
  if (!document.is_object()) return std::nullopt;
  auto items = document.find("items");
  if (items == document.end() || !items->is_array()) return std::nullopt;
  Menu menu;
  if (auto version = document.find("version"); version != document.end()) {
    // The parser stores non-negative integers as unsigned; the signed branch serves values built
    // in code. The cast keeps the low 32 bits, so 4294967298 becomes 2, while -1, 2.0 and "2"
    // leave the default 1.
    if (version->is_number_unsigned()) {
      menu.version = static_cast<std::uint32_t>(version->get<std::uint64_t>());
    } else if (version->is_number_integer() && version->get<std::int64_t>() >= 0) {
      menu.version = static_cast<std::uint32_t>(version->get<std::int64_t>());
    }
  }
  if (auto role = document.find("role"); role != document.end() && role->is_string()) {
    menu.role = role->get<std::string>();
  }
  for (const ordered_json& candidate : *items) {
    if (std::optional<Item> item = Item::read(candidate)) menu.items.push_back(std::move(*item));
  }
  return menu;
}

// For "teacher" this yields nine items on "desktop", three on "ios" (home, students, quick-class)
// and only home on "android". Each early return gives a menu that carries the role but no items.
Menu Menu::default_for(std::string_view role, std::string_view client_kind) {
  Menu menu;
  menu.role = std::string(role);
  // Read anew every time: the built-in document is small and nothing of it
  // is worth keeping between calls.
  auto document = kit::parse_strict_ordered(kBuiltInDocument);
  if (!document) return menu;
  const auto role_list = std::ranges::find(kRoleLists, role, &RoleList::role);
  if (role_list == std::end(kRoleLists)) return menu;
  auto entry = document->find(role_list->list);
  if (entry == document->end() || !entry->is_object()) return menu;
  auto items = entry->find("items");
  if (items == entry->end() || !items->is_array()) return menu;
  for (const ordered_json& candidate : *items) {
    if (!offered_to(candidate, client_kind)) continue;
    if (std::optional<Item> item = Item::read(candidate)) menu.items.push_back(std::move(*item));
  }
  return menu;
}

Menu Menu::knowing(Menu menu, std::span<const std::string_view> pages) {
  // Web items have no page to compare, so `native` is null and they stay.
  std::erase_if(menu.items, [&](const Item& item) {
    const auto* native = std::get_if<Target::Native>(&item.target.value);
    return native != nullptr && std::ranges::find(pages, native->page) == pages.end();
  });
  return menu;
}

}  // namespace menu

Result<nlohmann::ordered_json> Client::menu_answer(std::string_view tenant, std::string_view client_kind) {
  // Checking against the fixed list also means the kind can go into the query unescaped.
  if (std::ranges::find(menu::kClientKinds, client_kind) == std::end(menu::kClientKinds)) {
    return fail("菜单的客户端无效");
  }
  QURO_TRY(const std::string path, tenant_path(tenant, "menu?client=" + std::string(client_kind)));
  return request<nlohmann::ordered_json>("GET", path);
}

}  // namespace quro_core::control
