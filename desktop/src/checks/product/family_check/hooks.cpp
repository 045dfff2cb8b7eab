// What the family check changes on the root directly rather than by a
// press: the in-memory thinning of the loaded profile for the empty pages,
// a narrow row's page, and the site page's state as its header shows it.
#include <fmt/format.h>

#include "checks/product/family_check/family_check.h"

namespace workspace::product::family_check {

void thin_file(ProductRoot& s) {
  s.students.profile.smoke_edit([](quro_core::control::study::Profile& profile) {
    profile.file.reset();
    if (profile.literacy) profile.literacy->tests.clear();
  });
}

void thin_lists(ProductRoot& s) {
  s.students.profile.smoke_edit([](quro_core::control::study::Profile& profile) {
    profile.literacy.reset();
    profile.homework.clear();
    profile.lessons.clear();
  });
}

void show_narrow(ProductRoot& s, Page::Kind page, family::RecordTab tab) {
  s.page = Page(page);
  s.family.record_tab = tab;
  s.family.handed_in = false;
  s.family.homework.reset();
}

Result<SiteStatus> site_status(const ProductRoot& s, toolkit::App& app, std::string_view name) {
  const auto& site = s.page.site_page();
  if (s.page.kind() != Page::Site || !site) {
    return quro_core::fail(fmt::format("family UI: {} opened no site page: {}", name, s.status));
  }
  const site::SitePage& shown = site->read(app);
  if (!shown.error.empty()) return SiteStatus(std::pair(shown.error, true));
  if (!shown.state.error.empty()) return SiteStatus(std::pair(shown.state.error, true));
  if (shown.state.ready) return SiteStatus();
  return SiteStatus(std::pair(std::string(kOpening), false));
}

}  // namespace workspace::product::family_check
