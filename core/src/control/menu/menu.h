// The sidebar menu of one role: its records, how a menu is read from a menu
// document, the built-in default of each role for a client kind, narrowing a
// menu to the pages a client knows, completing a web entry's address, and
// the request for a tenant's menu document.
//
// Reading never reports: an item that breaks a rule is dropped from its
// menu, and a document that is no menu gives none. Texts compare byte for
// byte.
//
//   Client::menu_answer(tenant, client_kind)
//       GET "v1/tenants/{t}/menu?client={kind}" through the request pipeline,
//       the answer as any JSON value with its keys in the order sent;
//       "菜单的客户端无效" for a kind other than "desktop", "ios" and
//       "android" and "机构编号无效" for a tenant that is no hyphenated UUID,
//       both before any request.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quro_core::control::menu {

// The client kinds the service knows; this program is "desktop".
inline constexpr std::string_view kClientKinds[] = {"desktop", "ios", "android"};

// "zh" (required, not empty) and "en" (a text, or absent or null for none).
struct Title {
  std::string zh;
  std::optional<std::string> en;

  friend bool operator==(const Title&, const Title&) = default;
};

// Where an entry leads, tagged by "kind": "native" with a "page" of the
// client (not empty), or "web" with a "url" that is "/", a path starting
// with one "/", or an "https://" address; a url may hold the placeholders
// "{studentId}" and "{tenantId}".
struct Target {
  struct Native {
    std::string page;
    friend bool operator==(const Native&, const Native&) = default;
  };
  struct Web {
    std::string url;
    friend bool operator==(const Web&, const Web&) = default;
  };
  std::variant<Native, Web> value;

  friend bool operator==(const Target&, const Target&) = default;
};

// One entry: "id" (not empty), "title", "icon" (absent: empty; null drops
// the item), "section" ("main" or "more"), "target". Other keys, such as
// "clients", are passed over. An item may also come as an array of these
// values in this order (a title as [zh] or [zh, en], a target as ["native",
// page] or ["web", url]); more values than keys drop it.
struct Item {
  std::string id;
  Title title;
  std::string icon;
  std::string section;
  Target target;

  // The item, or none when it breaks a rule.
  static std::optional<Item> read(const nlohmann::ordered_json& value);

  // For a web item, its url with every "{studentId}" replaced by `student`,
  // then every "{tenantId}" by `tenant`, nothing escaped; none for a native
  // item.
  std::optional<std::string> address(std::string_view student, std::string_view tenant) const;

  friend bool operator==(const Item&, const Item&) = default;
};

struct Menu {
  std::string role;          // the document's "role"; empty when it names none
  std::vector<Item> items;   // in display order
  std::uint32_t version = 1; // the document's "version", 1 when it gives none

  // A menu document: an object whose "items" is an array (else none); the
  // low 32 bits of a non-negative integer "version", else 1; a string
  // "role", else empty. Items that break a rule are dropped.
  static std::optional<Menu> read(const nlohmann::ordered_json& document);

  // The built-in menu of `role` for `client_kind`: its items offered to that
  // kind (an item without a "clients" array is offered to all), role as
  // given, version 1. An unknown role gives no items. Never fails.
  static Menu default_for(std::string_view role, std::string_view client_kind);

  // The web items and the native items whose page is one of `pages`, in
  // their order; role and version unchanged.
  static Menu knowing(Menu menu, std::span<const std::string_view> pages);

  friend bool operator==(const Menu&, const Menu&) = default;
};

// The pages the product window has, for `Menu::knowing`.
inline constexpr std::string_view kKnownPages[] = {
    "lessons", "homework",  "record",    "personal", "schedule", "home",        "courses",
    "preparations", "materials", "account", "freeboard", "students", "quick-class",
};

}  // namespace quro_core::control::menu
