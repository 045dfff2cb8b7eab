// A tiny stand-in for the product's web site: a small page for each kind of
// path below "/site/" the program links to ("report/{student}": the
// student's own report when the id is a user who studies in a studio, the
// class's otherwise; "study/homework/?id=…", "study/student/?student=…",
// "study/bank/?…", "study/learn/?…"; any other path gets a plain one). Open
// routes, never logged or faulted.
//
//   GET  /site/{path}  the page: its heading and a few lines. It asks the
//        app's bridge for the access token (`window.quroApp.token()`) and
//        reads "v1/account" of the bridge's apiBase with it; once that is
//        known its title is the heading alone, or for a refused or missing
//        token the heading, what went wrong and the verdict in brackets
//        ("TOKEN_REFUSED", "TOKEN_FAILED" or "NO_BRIDGE"). Before, the
//        title is "库罗中文".
//   GET  /site/media/example.mp4  the demo's video (the homework's example)
//   GET  /demo/recordings/{id}.mp4  the same video for each demo recording
#pragma once

namespace quro_test_service {

class Routes;

void add_site_routes(Routes& routes);

}  // namespace quro_test_service
