// A tiny stand-in for the product's web site: one page for any path below
// "/site/" ("study/homework/?id=…", "study/learn/?student=…&bank=…", …).
// Open route, never logged or faulted.
//
//   GET  /site/{path}  a small HTML page that asks the app's bridge for the
//        access token (`window.quroApp.token()`), reads "v1/account" of the
//        bridge's apiBase with it, and writes its own path and query and
//        the verdict into its title: "… · TOKEN_OK", "… · TOKEN_REFUSED",
//        "… · TOKEN_FAILED" (no token) or "… · NO_BRIDGE".
#pragma once

namespace quro_test_service {

class Routes;

void add_site_routes(Routes& routes);

}  // namespace quro_test_service
