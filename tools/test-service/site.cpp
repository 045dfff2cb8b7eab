#include "site.h"

#include <string_view>

#include "reply.h"
#include "server.h"

namespace quro_test_service {
namespace {

constexpr RouteRules kSite{.faults = FaultPolicy::Exempt, .access = Access::Open};

// The page sets its title once the verdict is known, so a waiting probe or
// check reads the title only. Its ground is a colour of its own
// (0xE3F1E6), so a probe can tell the page itself from the window around it.
constexpr std::string_view kPage = R"HTML(<!doctype html>
<html lang="zh"><head><meta charset="utf-8"><title>库罗中文</title></head>
<body style="margin:0;background:#E3F1E6"><p id="verdict">…</p>
<script>
(function () {
  var path = location.pathname + location.search;
  function done(verdict) {
    document.title = path + ' · ' + verdict;
    document.getElementById('verdict').textContent = verdict;
  }
  var app = window.quroApp;
  if (!app) { done('NO_BRIDGE'); return; }
  app.token().then(function (token) {
    var base = app.apiBase.replace(/\/?$/, '/');
    return fetch(base + 'v1/account', { headers: { Authorization: 'Bearer ' + token } })
      .then(function (answer) { done(answer.ok ? 'TOKEN_OK' : 'TOKEN_REFUSED'); });
  }, function () { done('TOKEN_FAILED'); }).catch(function () { done('TOKEN_REFUSED'); });
})();
</script></body></html>
)HTML";

}  // namespace

void add_site_routes(Routes& routes) {
  routes.add(Method::Get, "/site/.*", [](Service&, const httplib::Request&) {
    Reply reply;
    reply.content_type = "text/html; charset=utf-8";
    reply.body = std::string(kPage);
    return reply;
  }, kSite);
}

}  // namespace quro_test_service
