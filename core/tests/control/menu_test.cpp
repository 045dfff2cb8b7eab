// Role menus: reading items and menu documents, the built-in defaults of
// each role and client kind, narrowing to known pages, web addresses, the
// kept menu file and the menu the client settles on against the local
// service.
#include "control/menu/menu.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "control/client.h"
#include "control/menu/kept.h"
#include "kit/json.h"
#include "testkit/catalog_control.h"
#include "testkit/classroom_control.h"
#include "testkit/environment.h"
#include "testkit/results.h"
#include "testkit/service_fixture.h"

namespace menu_test {

using namespace std::chrono_literals;
using nlohmann::ordered_json;
using quro_core::control::Client;
using namespace quro_core::control::menu;
using quro_test::message_of;

// Keeps the keys in the order of the text, which the kept-file test compares byte for byte. If the
// text does not parse, the test is marked as failed and a null value comes back, so the caller
// runs on without reading an empty result.
ordered_json parsed(std::string_view text) {
  auto value = quro_core::kit::parse_strict_ordered(text);
  EXPECT_TRUE(value) << text;
  return value ? *value : ordered_json();
}

// Keeps order and repeats, so comparing the result also checks that nothing was sorted or merged.
std::vector<std::string> ids_of(const Menu& menu) {
  std::vector<std::string> ids;
  for (const Item& item : menu.items) ids.push_back(item.id);
  return ids;
}

// A complete item with both labels, an icon and a page equal to its id. It is kept as text so that
// it can be spliced into larger documents.
constexpr const char* kHomeItem =
    R"({"id":"home","title":{"zh":"首页","en":"Home"},"icon":"home","section":"main","target":{"kind":"native","page":"home"}})";

TEST(MenuItems, ReadOrDropByTheRules) {
  struct ItemRow {
    const char* name;
    const char* json;
    bool kept;
  };
  const ItemRow rows[] = {
      {"native item", kHomeItem, true},
      {"clients key skipped", R"({"id":"a","title":{"zh":"甲"},"section":"more","target":{"kind":"native","page":"p"},"clients":["ios"]})", true},
      {"without icon", R"({"id":"a","title":{"zh":"甲"},"section":"main","target":{"kind":"native","page":"p"}})", true},
      {"icon null", R"({"id":"a","title":{"zh":"甲"},"icon":null,"section":"main","target":{"kind":"native","page":"p"}})", false},
      {"section Main", R"({"id":"a","title":{"zh":"甲"},"section":"Main","target":{"kind":"native","page":"p"}})", false},
      {"section other", R"({"id":"a","title":{"zh":"甲"},"section":"side","target":{"kind":"native","page":"p"}})", false},
      {"empty id", R"({"id":"","title":{"zh":"甲"},"section":"main","target":{"kind":"native","page":"p"}})", false},
      {"blank id", R"({"id":" ","title":{"zh":"甲"},"section":"main","target":{"kind":"native","page":"p"}})", true},
      {"empty zh", R"({"id":"a","title":{"zh":""},"section":"main","target":{"kind":"native","page":"p"}})", false},
      {"en null", R"({"id":"a","title":{"zh":"甲","en":null},"section":"main","target":{"kind":"native","page":"p"}})", true},
      {"en number", R"({"id":"a","title":{"zh":"甲","en":1},"section":"main","target":{"kind":"native","page":"p"}})", false},
      {"kind Native", R"({"id":"a","title":{"zh":"甲"},"section":"main","target":{"kind":"Native","page":"p"}})", false},
      {"no kind", R"({"id":"a","title":{"zh":"甲"},"section":"main","target":{"page":"p"}})", false},
      {"native without page", R"({"id":"a","title":{"zh":"甲"},"section":"main","target":{"kind":"native"}})", false},
      {"native empty page", R"({"id":"a","title":{"zh":"甲"},"section":"main","target":{"kind":"native","page":""}})", false},
      {"web /", R"({"id":"w","title":{"zh":"网"},"section":"more","target":{"kind":"web","url":"/"}})", true},
      {"web path", R"({"id":"w","title":{"zh":"网"},"section":"more","target":{"kind":"web","url":"/plan/week"}})", true},
      {"web https alone", R"({"id":"w","title":{"zh":"网"},"section":"more","target":{"kind":"web","url":"https://"}})", true},
      {"web empty", R"({"id":"w","title":{"zh":"网"},"section":"more","target":{"kind":"web","url":""}})", false},
      {"web //host", R"({"id":"w","title":{"zh":"网"},"section":"more","target":{"kind":"web","url":"//evil.example/x"}})", false},
      {"web http", R"({"id":"w","title":{"zh":"网"},"section":"more","target":{"kind":"web","url":"http://site.example"}})", false},
      {"web HTTPS", R"({"id":"w","title":{"zh":"网"},"section":"more","target":{"kind":"web","url":"HTTPS://site.example"}})", false},
      {"array form", R"(["a",["甲","A"],"i","main",["native","p"]])", true},
      {"title [zh]", R"(["a",["甲"],"i","main",["web","/x"]])", true},
      {"array too long", R"(["a",["甲"],"i","main",["native","p"],"x"])", false},
      {"array too short", R"(["a",["甲"]])", false},
      {"target array too long", R"(["a",["甲"],"i","main",["native","p","q"]])", false},
      {"not an object", R"("home")", false},
  };
  for (const ItemRow& row : rows) EXPECT_EQ(Item::read(parsed(row.json)).has_value(), row.kept) << row.name;

  // The array form goes by position: id, title, icon, section, target. A title with one entry has
  // no English label, and the icon may be an empty string.
  const Item web = Item::read(parsed(R"(["w",["网"],"","more",["web","/s/{studentId}/{studentId}?t={tenantId}"]])")).value();
  EXPECT_EQ(web.title.en, std::nullopt);
  // Every occurrence is replaced, the student first and the tenant afterwards over the result. The
  // user id "u{tenantId}" therefore goes in as it is and then turns into "uT". Swapping the two
  // steps would give another address.
  EXPECT_EQ(web.address("u{tenantId}", "T"), "/s/uT/uT?t=T");
  // A native target has no web address, so the caller gets nothing instead of an empty string.
  EXPECT_EQ(Item::read(parsed(kHomeItem))->address("u", "t"), std::nullopt);
}

TEST(MenuItems, EqualityComparesEveryField) {
  const Item home = Item::read(parsed(kHomeItem)).value();
  // Each change starts from a fresh copy of home, so a difference can come only from the one field
  // just changed.
  Item other = home;
  EXPECT_EQ(home, other);
  other.title.en.reset();
  EXPECT_NE(home, other);
  other = home;
  // The text is the same "home" as the native page, so only the kind of target tells the two
  // apart.
  other.target.value = Target::Web{"home"};
  EXPECT_NE(home, other);
  other = home;
  // An empty icon is a value of its own and not equal to the one in home.
  other.icon = "";
  EXPECT_NE(home, other);
}

TEST(MenuDocuments, VersionRoleAndItems) {
  struct DocumentRow {
    const char* json;
    // When false, no menu is expected at all and the three values after it are not looked at.
    bool menu;
    std::uint32_t version;
    const char* role;
    std::size_t items;
  };
  // The row below holds only a pointer into this string, so it has to live until the loop is done.
  const std::string with_duplicate_ids = std::string(R"({"items":[)") + kHomeItem + "," + kHomeItem + "]}";
  // A version that is negative, fractional or text falls back to 1. A large whole number keeps its
  // low 32 bits: 4294967298 is 4294967296 + 2 and reads as 2. A role that is no string reads as
  // empty. Unreadable items are dropped one by one, and repeated ids stay. Only a missing items
  // array, or a document that is no object, means there is no menu.
  const DocumentRow rows[] = {
      {R"({"items":[]})", true, 1, "", 0},
      {R"({"items":[],"version":2,"role":"student"})", true, 2, "student", 0},
      {R"({"items":[],"version":-3})", true, 1, "", 0},
      {R"({"items":[],"version":2.5})", true, 1, "", 0},
      {R"({"items":[],"version":"2"})", true, 1, "", 0},
      {R"({"items":[],"version":4294967298})", true, 2, "", 0},
      {R"({"items":[],"role":7})", true, 1, "", 0},
      {R"({"items":[{"id":"x"},"y",3]})", true, 1, "", 0},
      {with_duplicate_ids.c_str(), true, 1, "", 2},
      {R"({"version":1})", false, 0, "", 0},
      {R"({"items":{}})", false, 0, "", 0},
      {R"([])", false, 0, "", 0},
      {R"("items")", false, 0, "", 0},
  };
  for (const DocumentRow& row : rows) {
    SCOPED_TRACE(row.json);
    const std::optional<Menu> menu = Menu::read(parsed(row.json));
    ASSERT_EQ(menu.has_value(), row.menu);
    // Without this the lines below would read from an empty optional.
    if (!menu) continue;
    EXPECT_EQ(menu->version, row.version);
    EXPECT_EQ(menu->role, row.role);
    EXPECT_EQ(menu->items.size(), row.items);
  }
}

TEST(MenuDefaults, EachRoleForEachClientKind) {
  // Teacher, admin and owner share this list on the desktop, and its order is part of what is
  // checked.
  const std::vector<std::string> staff_desktop = {"home", "courses", "students", "schedule", "preparations",
                                                  "materials", "quick-class", "freeboard", "account"};
  struct DefaultRow {
    const char* role;
    const char* kind;
    std::vector<std::string> ids;
  };
  // Role and kind fail differently. A staff role with a kind that has no list of its own, such as
  // "Desktop" with a capital, still gets home. An unknown role, or one in other case, gets no
  // items whatever the kind.
  const DefaultRow rows[] = {
      {"student", "desktop", {"lessons", "homework", "record", "freeboard"}},
      {"student", "ios", {"lessons", "homework", "record"}},
      {"teacher", "desktop", staff_desktop},
      {"admin", "desktop", staff_desktop},
      {"owner", "desktop", staff_desktop},
      {"teacher", "ios", {"home", "students", "quick-class"}},
      {"owner", "android", {"home"}},
      {"teacher", "Desktop", {"home"}},
      {"parent", "desktop", {}},
      {"Teacher", "desktop", {}},
      {"staff", "desktop", {}},
  };
  for (const DefaultRow& row : rows) {
    SCOPED_TRACE(std::string(row.role) + " " + row.kind);
    const Menu menu = Menu::default_for(row.role, row.kind);
    EXPECT_EQ(ids_of(menu), row.ids);
    // The role is repeated as it was passed in, even when it is unknown and the menu is empty.
    EXPECT_EQ(menu.role, row.role);
    EXPECT_EQ(menu.version, 1u);
  }
  // Every built-in item leads to the page of its own id, with both labels.
  for (const Item& item : Menu::default_for("teacher", "desktop").items) {
    // std::get throws if the target is a web one, so this line also requires every staff item to
    // be native.
    EXPECT_EQ(std::get<Target::Native>(item.target.value).page, item.id);
    EXPECT_TRUE(item.title.en);
  }
  // The item is copied here, before the temporary menu that front() refers into is gone.
  const Item first = Menu::default_for("student", "desktop").items.front();
  EXPECT_EQ(first.title.zh, "课程");
  EXPECT_EQ(first.icon, "calendar");
}

TEST(MenuDefaults, KnowingKeepsWebItemsAndKnownPages) {
  // The last item has a harmless id but the page "Home" with a capital, so it shows whether pages
  // are matched in exact case.
  Menu menu = Menu::read(parsed(std::string(R"({"version":3,"role":"r","items":[)") + kHomeItem +
                                R"(,{"id":"w","title":{"zh":"网"},"section":"more","target":{"kind":"web","url":"/x"}},)"
                                R"({"id":"lab","title":{"zh":"实验"},"section":"more","target":{"kind":"native","page":"lab"}},)"
                                R"({"id":"pay","title":{"zh":"付费"},"section":"more","target":{"kind":"native","page":"Home"}}]})"))
                  .value();
  // The filter looks at the target page and not at the id: home stays, while lab and "Home" are
  // not among the known pages. Web items need no page and pass. Version and role are carried over.
  const Menu known = Menu::knowing(menu, kKnownPages);
  EXPECT_EQ(ids_of(known), (std::vector<std::string>{"home", "w"}));
  EXPECT_EQ(known.version, 3u);
  EXPECT_EQ(known.role, "r");
  // With no known pages every native item goes, and the web item alone is left.
  EXPECT_EQ(ids_of(Menu::knowing(menu, {})), std::vector<std::string>{"w"});
  // The thirteen known pages keep every built-in item.
  for (const char* role : {"student", "teacher"}) {
    const Menu built_in = Menu::default_for(role, "desktop");
    // Whole menus are compared, so an item that was dropped, moved or altered would show. A new
    // built-in page has to be added to the known pages as well.
    EXPECT_EQ(Menu::knowing(built_in, kKnownPages), built_in) << role;
  }
}

TEST(MenuDefaults, AServiceMenuOfFifteenItemsWithRepeatsAndUnknownPages) {
  // Builds a valid native item whose id and page can differ, which the repeats and unknown pages
  // below need.
  auto native = [](const std::string& id, const std::string& page, const std::string& section = "main") {
    return nlohmann::ordered_json{{"id", id},
                                  {"title", {{"zh", "页 " + id}, {"en", id}}},
                                  {"icon", "i"},
                                  {"section", section},
                                  {"target", {{"kind", "native"}, {"page", page}}}};
  };
  ordered_json items = ordered_json::array();
  for (const char* page : {"home", "courses", "students", "schedule", "preparations", "materials", "quick-class",
                           "freeboard", "account"}) {
    // These nine take the places 0 to 8, and the indexes compared further down count on that.
    items.push_back(native(page, page, "main"));
  }
  items.push_back(native("home", "home"));          // the same item again
  items.push_back(native("home", "schedule"));      // the same id, another page
  items.push_back(native("lab", "lab", "more"));    // a page this client lacks
  items.push_back(native("wallet", "wallet"));      // another one
  // The one web item, without an icon or an English label. Neither is required for it to be read.
  items.push_back(ordered_json{{"id", "plan"}, {"title", {{"zh", "计划"}}}, {"section", "more"},
                               {"target", {{"kind", "web"}, {"url", "/plan/{tenantId}"}}}});
  items.push_back(native("side", "home", "side"));  // dropped on reading
  ASSERT_EQ(items.size(), 15u);

  const Menu menu = Menu::read(ordered_json{{"role", "teacher"}, {"version", 7}, {"items", items}}).value();
  // Fifteen went in and one is gone: "side" is no section, so that item is dropped on reading,
  // although its page is known.
  ASSERT_EQ(menu.items.size(), 14u);
  // Repeats are kept as the service sent them; equal items compare equal.
  EXPECT_EQ(menu.items[0], menu.items[9]);
  // Place 10 has the id of place 0 but leads to schedule. Equal ids alone do not make items equal.
  EXPECT_NE(menu.items[0], menu.items[10]);
  const Menu known = Menu::knowing(menu, kKnownPages);
  // Fourteen less lab and wallet leaves twelve. Both later home items stay, since schedule is a
  // known page too, so an id can occur several times and cannot serve as a unique key.
  EXPECT_EQ(ids_of(known), (std::vector<std::string>{"home", "courses", "students", "schedule", "preparations",
                                                     "materials", "quick-class", "freeboard", "account", "home",
                                                     "home", "plan"}));
  // The web item went through reading and filtering with its placeholder intact; it is filled in
  // only when the address is asked for.
  EXPECT_EQ(known.items.back().address("u", "t"), "/plan/t");
}

TEST(KeptMenus, FileNameIsTheAddressAndKindDigest) {
  // Only paths are worked out here, so the folder does not have to exist.
  const std::filesystem::path folder = "/menus";
  // The names are fixed in the test because they have to stay the same between runs: under another
  // digest, menus kept earlier would no longer be found. The same address with another kind gives
  // another file.
  EXPECT_EQ(file(folder, "https://classroom.example/", "desktop"), folder / "794c2cd98d3cd093900e3542.json");
  EXPECT_EQ(file(folder, "https://classroom.example/", "ios"), folder / "03828dad6307919ed13fc04b.json");
  EXPECT_EQ(file(folder, "http://127.0.0.1:8080/", "desktop"), folder / "8bf146a6526481a8b8af1b80.json");
}

TEST(KeptMenus, KeepAndReadBack) {
  quro_test::TempDir temp;
  // Neither deep nor menus exists yet, so keeping has to create the folders on the way.
  const std::filesystem::path path = file(temp / "deep" / "menus", "https://classroom.example/", "desktop");
  // The keys are in no sorted order, and the second item has a section that reading refuses. Both
  // would be lost if the parsed menu were stored instead of the answer.
  const ordered_json answer = parsed(std::string(R"({"z":1,"items":[)") + kHomeItem +
                                     R"(,{"id":"x","title":{"zh":"叉"},"section":"side","target":{"kind":"native","page":"x"}}],"version":4})");
  keep(path, "u1", "t1", answer);
  const auto text = quro_test::read_file(path);
  ASSERT_TRUE(text);
  // The answer as received: its keys in order, the item reading drops kept.
  EXPECT_EQ(*text, R"({"user":"u1","tenant":"t1","menu":)" + answer.dump() + "}");
  // Only the owner may read or write the file, and only the owner may enter its folder.
  EXPECT_EQ(quro_test::mode_of(path), 0600u);
  EXPECT_EQ(quro_test::mode_of(path.parent_path()), 0700u);
  // Exactly one entry, so writing leaves no helper file beside the kept one.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()), {}), 1);

  const std::optional<Kept> stored = kept(path);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->user, "u1");
  EXPECT_EQ(stored->tenant, "t1");
  // The rules for items apply when the file is read back: the stored text still has both items,
  // but the menu has only home.
  EXPECT_EQ(stored->menu.version, 4u);
  EXPECT_EQ(ids_of(stored->menu), std::vector<std::string>{"home"});

  struct Broken {
    const char* name;
    std::string text;
  };
  // Each text spoils one thing. User, tenant and menu must all be there with the right type, the
  // menu must itself read as a document, and nothing may follow the closing brace.
  const Broken broken[] = {
      {"not JSON", "{"},
      {"without menu", R"({"user":"u1","tenant":"t1"})"},
      {"tenant number", R"({"user":"u1","tenant":1,"menu":{"items":[]}})"},
      {"trailing text", R"({"user":"u1","tenant":"t1","menu":{"items":[]}}x)"},
      {"menu no document", R"({"user":"u1","tenant":"t1","menu":{"list":[]}})"},
  };
  for (const Broken& row : broken) {
    std::filesystem::remove(path);
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before the next line reads it.
    std::ofstream(path) << row.text;
    EXPECT_FALSE(kept(path)) << row.name;
  }
  std::filesystem::remove(path);
  // A missing file gives the same result as a broken one: no kept menu, and no error to handle.
  EXPECT_FALSE(kept(path));

  // A file cut anywhere is no kept menu.
  for (std::size_t cut = 0; cut < text->size(); ++cut) {
    std::ofstream(path, std::ios::trunc) << text->substr(0, cut);
    EXPECT_FALSE(kept(path)) << cut;
  }
}

TEST(KeptMenus, SettleChoosesFreshThenKeptThenBuiltIn) {
  quro_test::TempDir temp;
  const std::filesystem::path path = temp / "menus" / "kept.json";
  // Version 9 and this role occur in no built-in menu, so the result shows which source it came
  // from.
  const ordered_json stored_doc = parsed(std::string(R"({"version":9,"role":"kept-role","items":[)") + kHomeItem + "]}");
  const quro_core::Result<ordered_json> failed = quro_core::fail("网络请求未完成，请刷新后核对结果");

  // Fresh answers are stored and shown, whatever the versions.
  keep(path, "u", "t", stored_doc);
  // The fresh menu has version 1 and no items, yet it wins over the kept version 9. An empty menu
  // is a valid answer, and versions are not compared.
  const Menu fresh = settle(parsed(R"({"version":1,"items":[]})"), path, "u", "t", "teacher", "desktop");
  EXPECT_TRUE(fresh.items.empty());
  // The fresh answer has also replaced the file, so a later failure would fall back to this one.
  EXPECT_EQ(kept(path)->menu.version, 1u);

  struct SettleRow {
    const char* name;
    quro_core::Result<ordered_json> answer;
    const char* user;
    const char* tenant;
    std::vector<std::string> ids;
    std::uint32_t version;
  };
  // The student's list has no home item, so it cannot be mistaken for the kept menu, which has
  // nothing else.
  const std::vector<std::string> built_in = ids_of(Menu::default_for("student", "desktop"));
  // An answer that arrives but is no menu document counts like a failed request. The kept menu is
  // used only if both user and tenant match; if either differs, the built-in one is shown, at
  // version 1.
  const SettleRow rows[] = {
      {"failure, same user and tenant", failed, "u", "t", {"home"}, 9},
      {"answer without items", parsed(R"({"menu":[]})"), "u", "t", {"home"}, 9},
      {"failure, other tenant", failed, "u", "t2", built_in, 1},
      {"failure, other user", failed, "u2", "t", built_in, 1},
  };
  for (const SettleRow& row : rows) {
    SCOPED_TRACE(row.name);
    // Written anew for each row, so no case depends on what the one before left behind.
    keep(path, "u", "t", stored_doc);
    const auto before = quro_test::read_file(path);
    const Menu menu = settle(row.answer, path, row.user, row.tenant, "student", "desktop");
    EXPECT_EQ(ids_of(menu), row.ids);
    EXPECT_EQ(menu.version, row.version);
    // Neither a failure nor an unusable answer may overwrite the last good menu, not even when it
    // belongs to someone else.
    EXPECT_EQ(quro_test::read_file(path), before) << "the kept file does not change";
  }
  keep(path, "u", "t", stored_doc);
  // The role comes from the kept document and not from the "student" passed in, which only chooses
  // the built-in menu.
  EXPECT_EQ(settle(failed, path, "u", "t", "student", "desktop").role, "kept-role");
}

class ServiceMenus : public quro_test::ServiceFixture {
 protected:
  quro_test::CatalogControl catalog_{service().url()};
};

TEST_F(ServiceMenus, FetchesStoresAndFallsBack) {
  const std::string tenant = quro_test::new_tenant();
  const quro_test::MintedSession minted = control().mint_session();
  // The role belongs to the minted subject within this tenant, so joining has to use the subject
  // of the session installed below.
  catalog_.join(minted.subject, tenant, "admin");
  Client teacher = client();
  // The expiry is taken from the client's own clock, an hour ahead of it.
  ASSERT_TRUE(teacher.install(quro_test::session_from(minted, teacher.clock().wall() + 1h)));
  quro_test::TempDir temp;
  const std::filesystem::path folder = temp / "menus";

  catalog_.set_menu(tenant, "desktop", nlohmann::json::parse(std::string(R"({"role":"admin","version":5,"items":[)") + kHomeItem + "]}"));
  const Menu fetched = teacher.menu(folder, tenant, minted.subject, "admin", "desktop");
  EXPECT_EQ(fetched.version, 5u);
  EXPECT_EQ(ids_of(fetched), std::vector<std::string>{"home"});
  const auto requests = control().requests("/v1/");
  ASSERT_EQ(requests.size(), 1u);
  // The client kind travels in the query, and the user and role do not appear in the address.
  EXPECT_EQ(requests[0].target, "/v1/tenants/" + tenant + "/menu?client=desktop");
  // The name must be built from the client's own base address text, or it would point to a file
  // the client never wrote.
  const std::filesystem::path kept_file = file(folder, teacher.base_text(), "desktop");
  ASSERT_TRUE(kept(kept_file));

  // The service cannot answer: the kept menu of this user and tenant.
  control().add_fault(quro_test::Fault("/v1/tenants/").status(503));
  // Equal to the fetched menu in full, so it came back from the file; the built-in admin menu has
  // more than home.
  EXPECT_EQ(teacher.menu(folder, tenant, minted.subject, "admin", "desktop"), fetched);
  // The file exists but was kept for another user, so it is passed over.
  EXPECT_EQ(teacher.menu(folder, tenant, "someone else", "admin", "desktop"), Menu::default_for("admin", "desktop"));
  // Otherwise the fault would still answer the last request of this test.
  control().clear_faults();

  // A client kind outside the three, or one in other case, asks nothing.
  control().clear_requests();
  for (const char* kind : {"Desktop", "web", ""}) {
    // Asking directly gives the error, while menu() turns the same refusal into the built-in menu
    // for that kind. For an admin that is home alone.
    EXPECT_EQ(message_of(teacher.menu_answer(tenant, kind)), "菜单的客户端无效") << kind;
    EXPECT_EQ(teacher.menu(folder, tenant, minted.subject, "admin", kind), Menu::default_for("admin", kind)) << kind;
  }
  EXPECT_EQ(message_of(teacher.menu_answer("no-tenant", "ios")), "机构编号无效");
  // Covers the three bad kinds and the bad tenant together: all of them were refused before
  // anything was sent.
  EXPECT_TRUE(control().requests("/v1/").empty());
  // Comes after the check for no requests, because a valid kind does send one.
  EXPECT_TRUE(teacher.menu_answer(tenant, "android"));
}


// A switch for one role waits for that role's reads: the reads before it
// keep their answer, the others' reads neither count nor change.
TEST_F(ServiceMenus, ARoleSwitchComesAfterItsReads) {
  const std::string tenant = quro_test::new_tenant();
  const quro_test::MintedSession taught = control().mint_session();
  const quro_test::MintedSession teaching = control().mint_session();
  catalog_.join(taught.subject, tenant, "student");
  catalog_.join(teaching.subject, tenant, "teacher");
  // Each client has its own session, so the service can tell the two roles apart by who is asking.
  Client student = client();
  ASSERT_TRUE(student.install(quro_test::session_from(taught, student.clock().wall() + 1h)));
  Client teacher = client();
  ASSERT_TRUE(teacher.install(quro_test::session_from(teaching, teacher.clock().wall() + 1h)));
  // Asks the service directly, without a kept or built-in menu that could hide the answer. A
  // failed read or an answer that is no object gives -1, and an object without a version gives 0,
  // so neither passes for a real version.
  auto version = [&](Client& reader) {
    const auto answer = reader.menu_answer(tenant, "desktop");
    EXPECT_TRUE(answer.has_value()) << message_of(answer);
    return answer && answer->is_object() ? answer->value("version", 0) : -1;
  };
  auto document = [](int number) { return nlohmann::json{{"version", number}, {"items", nlohmann::json::array()}}; };

  // Set without a client kind, this document is what the desktop reads below receive.
  catalog_.set_menu(tenant, std::nullopt, document(2));
  // A count of 2 means two more student reads of the old document. The student sees 2, 2 and then
  // 3; the teacher's read in between does not use one up.
  catalog_.switch_menu(tenant, "student", 2, document(3));
  EXPECT_EQ(version(teacher), 2);
  EXPECT_EQ(version(student), 2);
  EXPECT_EQ(version(teacher), 2) << "another role's read does not count";
  EXPECT_EQ(version(student), 2);
  EXPECT_EQ(version(student), 3);
  // The switch stays in force and does not fall back after one read.
  EXPECT_EQ(version(student), 3);
  EXPECT_EQ(version(teacher), 2);

  // At once without a count; a null document is served as null.
  catalog_.switch_menu(tenant, "teacher", 0, nlohmann::json());
  // Read without the helper above, which would turn null into -1 and hide that the request
  // succeeded.
  const auto nothing = teacher.menu_answer(tenant, "desktop");
  ASSERT_TRUE(nothing.has_value()) << message_of(nothing);
  EXPECT_TRUE(nothing->is_null());

  // A newer switch replaces one still waiting.
  catalog_.switch_menu(tenant, "student", 1, document(4));
  // Takes the place of the switch to 4 and brings its own count. The student reads 3 once more and
  // then 5; version 4 is never served, and the two counts do not add up.
  catalog_.switch_menu(tenant, "student", 1, document(5));
  EXPECT_EQ(version(student), 3);
  EXPECT_EQ(version(student), 5);

  // Sends raw bodies, so values of the wrong type reach the service just as they are written here.
  auto agent = quro_core::control::HttpAgent::create();
  // The role may not be empty or a number. The count may not be negative, text, a fraction or as
  // large as 1001. Each body has one such value beside a valid document.
  for (const char* body : {R"({"role":"","document":{}})", R"({"role":7,"document":{}})",
                           R"({"afterReads":-1,"document":{}})", R"({"afterReads":"1","document":{}})",
                           R"({"afterReads":1.5,"document":{}})", R"({"afterReads":1001,"document":{}})"}) {
    SCOPED_TRACE(body);
    const auto answer = agent->send(quro_core::control::HttpRequest{.method = "PUT",
                                                                    .url = service().url() + "_test/menus/" + tenant,
                                                                    .headers = {{"Content-Type", "application/json"}},
                                                                    .body = std::string(body),
                                                                    .caps = {}});
    // At this level a 400 is still an answer; only a request that got none is an error.
    ASSERT_TRUE(answer.has_value()) << message_of(answer);
    EXPECT_EQ(answer->status, 400);
  }
  EXPECT_EQ(version(student), 5) << "a refused script changes nothing";
}

}  // namespace menu_test
