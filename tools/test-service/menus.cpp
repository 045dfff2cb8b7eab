#include "menus.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <array>
#include <optional>

#include "server.h"

namespace quro_test_service {
namespace {

using nlohmann::ordered_json;

// A waiting menu takes its place after its reads.
constexpr RouteRules kMenuApi{.faults = FaultPolicy::Apply, .access = Access::Api, .changes = Kept::Menus};
constexpr RouteRules kMenuControl{.faults = FaultPolicy::Exempt, .access = Access::Open};
// Enough for any scripted switch; a larger count is a mistake in a test.
constexpr std::uint64_t kMostAfterReads = 1000;

bool known_client_kind(const std::string& kind) { return kind == "desktop" || kind == "ios" || kind == "android"; }

// The keys a member's read looks at, the most particular first.
std::array<std::string, 4> read_keys(const std::string& tenant, const std::string& kind, const std::string& role) {
  return {tenant + "/" + kind + "@" + role, tenant + "@" + role, tenant + "/" + kind, tenant};
}

// A waiting document takes its key once its reads have passed. A read
// counts for every key it looks at, so a switch waits for the member's
// reads whichever key answers them now.
void count_read(MenusState& menus, const std::array<std::string, 4>& keys) {
  for (const std::string& key : keys) {
    auto waiting = menus.pending.find(key);
    if (waiting == menus.pending.end()) continue;
    if (waiting->second.reads_left > 0) {
      --waiting->second.reads_left;
      continue;
    }
    menus.documents[key] = std::move(waiting->second.document);
    menus.pending.erase(waiting);
  }
}

Reply read_menu(State& state, const httplib::Request& request) {
  const std::string tenant = request.matches[1];
  const std::string subject = request_subject(state, request);
  const std::optional<std::string> role = member_role(state.catalog, subject, tenant);
  if (!role) return *refuse_outsider(state.catalog, subject, tenant);
  const std::string kind = request.get_param_value("client");
  if (!known_client_kind(kind)) return message_reply(400, "客户端类型无效");
  const auto keys = read_keys(tenant, kind, *role);
  count_read(state.menus, keys);
  for (const std::string& key : keys) {
    if (auto found = state.menus.documents.find(key); found != state.menus.documents.end()) {
      return Reply{.status = 200, .content_type = "application/json; charset=utf-8", .body = found->second,
                   .headers = {}};
    }
  }
  const ordered_json home{{"id", "home"},
                          {"title", {{"zh", "首页"}, {"en", "Home"}}},
                          {"icon", "home"},
                          {"section", "main"},
                          {"target", {{"kind", "native"}, {"page", "home"}}}};
  return json_reply(200, ordered_json{{"role", *role}, {"version", 1}, {"items", ordered_json::array({home})}});
}

Reply script_menu(State& state, const httplib::Request& request) {
  constexpr std::string_view kShape = "a menu script is {\"client\", \"role\", \"afterReads\", \"document\"}";
  ordered_json body = ordered_json::parse(request.body, nullptr, false);
  if (body.is_discarded() || !body.is_object() || !body.contains("document")) return message_reply(400, kShape);
  std::string key = request.matches[1];
  if (auto kind = body.find("client"); kind != body.end()) {
    if (!kind->is_string() || !known_client_kind(kind->get<std::string>())) {
      return message_reply(400, "\"client\" is desktop, ios or android");
    }
    key += "/" + kind->get<std::string>();
  }
  if (auto role = body.find("role"); role != body.end()) {
    if (!role->is_string() || role->get<std::string>().empty()) return message_reply(400, "\"role\" is a role's name");
    key += "@" + role->get<std::string>();
  }
  std::uint64_t after = 0;
  if (auto reads = body.find("afterReads"); reads != body.end()) {
    if (!reads->is_number_unsigned() || reads->get<std::uint64_t>() > kMostAfterReads) {
      return message_reply(400, "\"afterReads\" is a whole number from 0 to 1000");
    }
    after = reads->get<std::uint64_t>();
  }
  state.menus.pending.erase(key);
  if (after == 0) {
    state.menus.documents[key] = body["document"].dump();
  } else {
    state.menus.pending[key] = PendingMenu{body["document"].dump(), after};
  }
  return empty_reply(204);
}

}  // namespace

nlohmann::ordered_json native_item(const char* id, const char* title, const char* icon, const char* section,
                                   const char* page) {
  return ordered_json{{"id", id},
                      {"title", {{"zh", title}}},
                      {"icon", icon},
                      {"section", section},
                      {"target", {{"kind", "native"}, {"page", page}}}};
}

void set_studio_menus(MenusState& menus, const std::string& tenant) {
  const auto teaching = [](const char* role) {
    return ordered_json{{"role", role},
                        {"version", 1},
                        {"items", ordered_json::array({native_item("home", "首页", "home", "main", "home"),
                                                       native_item("courses", "我的课程", "people", "main", "courses"),
                                                       native_item("students", "我的学生", "student", "main", "students"),
                                                       native_item("schedule", "课程表", "calendar", "main", "schedule"),
                                                       native_item("preparations", "备课空间", "book", "main", "preparations"),
                                                       native_item("materials", "素材库", "folder", "main", "materials"),
                                                       native_item("quick-class", "快速上课", "camera", "more", "quick-class"),
                                                       native_item("freeboard", "自由白板", "screen", "more", "freeboard"),
                                                       native_item("account", "账号设置", "settings", "more", "account")})}}
        .dump();
  };
  menus.documents[tenant + "@owner"] = teaching("owner");
  menus.documents[tenant + "@teacher"] = teaching("teacher");
  menus.documents[tenant + "@student"] =
      ordered_json{{"role", "student"}, {"version", 1}, {"items", student_items()}}.dump();
}

nlohmann::ordered_json student_items() {
  return ordered_json::array({native_item("lessons", "课程", "calendar", "main", "lessons"),
                              native_item("homework", "作业", "homework", "main", "homework"),
                              native_item("record", "学习档案", "chart", "main", "record"),
                              native_item("freeboard", "自由白板", "screen", "more", "freeboard")});
}

void add_menu_routes(Routes& routes) {
  auto locked = [](Reply (*handler)(State&, const httplib::Request&)) {
    return [handler](Service& service, const httplib::Request& request) {
      return service.locked([&](State& state) { return handler(state, request); });
    };
  };
  routes.add(Method::Get, "/v1/tenants/([^/]+)/menu", locked(read_menu), kMenuApi);
  routes.add(Method::Put, "/_test/menus/([^/]+)", locked(script_menu), kMenuControl);
}

}  // namespace quro_test_service
