// The menu watch: on request, the student's sidebar is read once a second
// while the service's menu is fetched again; each change is printed and
// photographed, and each web entry of the changed menu opened once.
#include <fmt/format.h>

#include "checks/harness/stop.h"
#include "checks/harness/wait.h"
#include "checks/product/family_check/family_check.h"

namespace workspace::product::family_check {
namespace {

constexpr int kCycleFrames = 20;

// One web entry of a changed menu, opened as a press on it would.
toolkit::Task<Result<void>> open_web_item(Check& check, const sidebar::Item& item, std::uint64_t change) {
  CHECK_TRY_VOID(act(check, [&](ProductRoot& s, ProductRoot::Context& cx) { s.open_item(item, cx); }));
  CHECK_TRY(const bool inside, act(check, [](ProductRoot& s, ProductRoot::Context&) {
              return s.page.kind() == Page::Site;
            }));
  if (!inside) {
    checks::say(fmt::format("FAMILY_MENU_WEB {} outside the App", item.id));
    co_return quro_core::ok();
  }
  // The id comes from the service: in the file name it may not name
  // another folder; the marker line keeps it as it is.
  CHECK_AWAIT(site_shot(check, fmt::format("19-menu-change-{}-{}", change, file_part(item.id))));
  CHECK_TRY(const Snapshot shown, sidebar(check));
  checks::say(fmt::format("FAMILY_MENU_WEB {} in the App, sidebar {}", item.id, list_text(shown)));
  CHECK_TRY_VOID(act(check, [](ProductRoot& s, ProductRoot::Context& cx) { s.site_back(cx); }));
  co_return quro_core::ok();
}

}  // namespace

toolkit::Task<Result<void>> menu_watch(Check& check) {
  const std::optional<std::string> text = environment_text("KELU_MENU_WATCH");
  const std::optional<std::uint64_t> cycles = watch_cycles(text ? std::optional<std::string_view>(*text) : std::nullopt);
  if (!cycles) co_return quro_core::ok();
  CHECK_TRY_VOID(act(check, [](ProductRoot& s, ProductRoot::Context& cx) {
    s.students.replay.reset();
    s.page = Page::Lessons;
    s.load_own(cx);
  }));
  CHECK_TRY(Snapshot before, sidebar(check));
  std::uint64_t changes = 0;
  checks::say(fmt::format("FAMILY_MENU_WATCH {}s from {}", *cycles, list_text(before)));
  for (std::uint64_t cycle = 0; cycle < *cycles; ++cycle) {
    CHECK_TRY_VOID(act(check, [](ProductRoot& s, ProductRoot::Context& cx) { s.sync_account(cx); }));
    co_await product_check::frames(check.walk, kCycleFrames);
    CHECK_TRY(Snapshot now, sidebar(check));
    if (now == before) continue;
    ++changes;
    checks::say(fmt::format("FAMILY_MENU_CHANGED {} {}", changes, list_text(now)));
    co_await shot(check, fmt::format("19-menu-change-{}", changes));
    CHECK_TRY(const std::vector<sidebar::Item> web, act(check, [](ProductRoot& s, ProductRoot::Context&) {
                return s.smoke_web_items();
              }));
    for (const sidebar::Item& item : web) CHECK_AWAIT(open_web_item(check, item, changes));
    before = std::move(now);
  }
  co_return quro_core::ok();
}

}  // namespace workspace::product::family_check
