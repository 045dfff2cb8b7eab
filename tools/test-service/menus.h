// The menu area: the sidebar menu document a tenant configured for a kind of
// client. API route (bearer token; see server.h), for members of the tenant
// only (403 otherwise).
//
//   GET  v1/tenants/{t}/menu?client={kind}  kind "desktop", "ios" or
//        "android" (400 otherwise); the first document the test set for the
//        tenant, looked up as: the member's role and the kind, the member's
//        role, the kind, the tenant alone; served as given. Without any, the
//        service's own: {"role": the member's role, "version": 1, "items":
//        [one native "home" item]}
//
// Test control (open, never logged or faulted):
//   PUT  /_test/menus/{t}  {"client": kind (optional: every kind),
//        "role": text (optional: every role), "afterReads": n (optional,
//        0 to 1000, default 0), "document": any JSON}; 204. With
//        "afterReads" the next n reads the new document would answer still
//        get what they got before; later reads get the new document. A newer
//        PUT for the same tenant, kind and role replaces one still waiting.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace quro_test_service {

class Routes;

// A document set with "afterReads", waiting for its reads to pass.
struct PendingMenu {
  std::string document;  // compact JSON
  std::uint64_t reads_left = 0;
};

struct MenusState {
  // By "tenant", "tenant/kind", "tenant@role" or "tenant/kind@role":
  // compact JSON.
  std::map<std::string, std::string> documents;
  std::map<std::string, PendingMenu> pending;  // by the same keys
};

void add_menu_routes(Routes& routes);

// Gives a studio made through the service its members' usual pages by role
// (owner and teacher, student), as a studio set up for them would have.
void set_studio_menus(MenusState& menus, const std::string& tenant);

// A sidebar item that opens one of the program's own pages: {"id", "title":
// {"zh"}, "icon", "section", "target": {"kind": "native", "page"}}.
nlohmann::ordered_json native_item(const char* id, const char* title, const char* icon, const char* section,
                                   const char* page);

// A student's usual pages, in sidebar order: the lessons, the homework, the
// learning record and the free board.
nlohmann::ordered_json student_items();

}  // namespace quro_test_service
