// The family check's window helpers: the wait on the root, the numbered
// screenshots, the site page's report and the sidebar read. Each wait step
// is a 50 ms timer and a drawn frame, so what a step changed is painted
// before it is judged or photographed.
#include <fmt/format.h>

#include "checks/harness/shot.h"
#include "checks/harness/stop.h"
#include "checks/harness/wait.h"
#include "checks/product/family_check/family_check.h"

namespace workspace::product::family_check {

toolkit::Task<Result<void>> until(Check& check, std::string label, Test test) {
  for (int poll = 0; poll < kUntilPolls; ++poll) {
    co_await product_check::frames(check.walk, 1);
    CHECK_TRY(const bool ready, product_check::on_root(check.walk, [&](ProductRoot& s, ProductRoot::Context&) {
                return poll_ready(s, label, test);
              }));
    if (ready) co_return quro_core::ok();
  }
  co_return quro_core::fail(fmt::format("family UI: {} timeout", label));
}

toolkit::Task<void> shot(Check& check, std::string name) {
  co_await product_check::frames(check.walk, 8);
  const std::optional<std::string> folder = checks::shot_folder();
  if (!folder) co_return;
  (void)checks::shot(check.walk.app, check.walk.window, fmt::format("{}/desktop-{}.png", *folder, name));
}

toolkit::Task<Result<void>> site_shot(Check& check, std::string name) {
  SiteStatus last;
  for (int poll = 0; poll < kSitePolls; ++poll) {
    co_await product_check::frames(check.walk, 1);
    CHECK_TRY(last, product_check::on_root(check.walk, [&](ProductRoot& s, ProductRoot::Context& cx) {
                return site_status(s, cx.app(), name);
              }));
    if (!last) break;
  }
  using Shown = std::pair<std::string, std::string>;
  CHECK_TRY(const Shown shown, product_check::on_root(check.walk, [&](ProductRoot& s, ProductRoot::Context& cx) -> Result<Shown> {
              const auto& site = s.page.site_page();
              if (!site) return quro_core::fail(fmt::format("family UI: {} opened no site page: {}", name, s.status));
              const site::SitePage& open = site->read(cx.app());
              return Shown(open.header_title(), open.address);
            }));
  checks::say(fmt::format("FAMILY_SITE {} title={} status={} {}", name, quoted_text(shown.first), status_text(last),
                          shown.second));
  co_await product_check::frames(check.walk, 40);
  co_await shot(check, std::move(name));
  co_return quro_core::ok();
}

Result<Snapshot> sidebar(Check& check) {
  return product_check::on_root(check.walk, [](ProductRoot& s, ProductRoot::Context&) { return sidebar_of(s); });
}

}  // namespace workspace::product::family_check
