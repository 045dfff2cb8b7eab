// The menu area: the sidebar menu document a tenant configured for a kind of
// client. API route (bearer token; see server.h), for members of the tenant
// only (403 otherwise).
//
//   GET  v1/tenants/{t}/menu?client={kind}  kind "desktop", "ios" or
//        "android" (400 otherwise); the document the test set for the tenant
//        and kind, else the one set for the tenant, served as given; without
//        either, the service's own: {"role": the member's role, "version": 1,
//        "items": [one native "home" item]}
//
// Test control (open, never logged or faulted):
//   PUT  /_test/menus/{t}  {"client": kind (optional: every kind),
//        "document": any JSON}; 204
#pragma once

#include <map>
#include <string>

namespace quro_test_service {

class Routes;

struct MenusState {
  std::map<std::string, std::string> documents;  // by "tenant" or "tenant/kind": compact JSON
};

void add_menu_routes(Routes& routes);

}  // namespace quro_test_service
