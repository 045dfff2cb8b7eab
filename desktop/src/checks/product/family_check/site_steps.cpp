// The personal page, then, when the product's site is named, a homework to
// do and the character practice opened as site pages inside the window,
// each left by the site page's way back.
#include "checks/harness/wait.h"
#include "checks/product/family_check/family_check.h"
#include "control/study/links.h"

namespace workspace::product::family_check {
namespace {

using quro_core::control::study::HomeworkStatus;

// Walks from the personal page into site pages and back, with each change to the root made in a
// step of its own and judged in the next. The helpers first put the window on the page a person
// would come from, then open the link, so that site_back has a page to return to. The homework is
// chosen from the profile copy made at sign-in, the practice bank from the live profile. The
// sidebar is read while the site page is still open, since leaving it changes what is lit.
void leave_site(ProductRoot& s, ProductRoot::Context& cx) { s.site_back(cx); }

// The page is set before the site is opened because the way back is expected to land on it;
// personal_and_site tests for 作业 after leaving.
Result<void> open_homework_site(ProductRoot& s, const std::string& id, ProductRoot::Context& cx) {
  s.page = Page::Homework;
  s.open_site(quro_core::control::study::study_link(quro_core::control::study::website(),
                                                    {quro_core::control::study::StudyPage::Kind::Homework, id}),
              std::nullopt, cx);
  return quro_core::ok();
}

// The link carries the account's id as well as the bank, so it cannot be built without the
// catalog; that is tested before the id is read.
Result<void> open_learn_site(ProductRoot& s, const std::string& bank, ProductRoot::Context& cx) {
  s.page = Page::Record;
  if (!s.catalog) return quro_core::fail(std::string("the catalog is missing"));
  s.open_site(quro_core::control::study::learn_link(quro_core::control::study::website(), s.catalog->account.user.id,
                                                    std::string_view(bank)),
              std::nullopt, cx);
  return quro_core::ok();
}

}  // namespace

// Runs after student_sign_in, which fills the profile copy used to pick the homework.
toolkit::Task<Result<void>> personal_and_site(Check& check) {
  CHECK_TRY_VOID(act(check, [](ProductRoot& s, ProductRoot::Context& cx) {
    s.page = Page::Personal;
    s.students.replay.reset();
    s.load_own(cx);
  }));
  CHECK_AWAIT(until(check, "个人资料", own_loaded));
  CHECK_TRY(const Snapshot personal, sidebar(check));
  CHECK_TRY_VOID(judge_personal(personal));
  co_await shot(check, "10-personal");

  // Without a named website the check still succeeds; it ends after the personal page.
  if (!environment_text("KELU_WEBSITE_URL")) co_return quro_core::ok();

  const auto& all = check.profile.homework;
  // Takes the first homework that is open or was returned to the student. When there is none the
  // homework part is skipped without failing.
  const auto todo = std::ranges::find_if(all, [](const quro_core::control::study::Homework& homework) {
    return homework.status == HomeworkStatus::Open || homework.status == HomeworkStatus::Returned;
  });
  if (todo != all.end()) {
    const std::string id = todo->id;
    CHECK_TRY_VOID(act(check, [&](ProductRoot& s, ProductRoot::Context& cx) { return open_homework_site(s, id, cx); }));
    CHECK_AWAIT(site_shot(check, "11-site-homework"));
    // Read before leave_site: the rule is that 作业 stays lit while its homework is shown as a site
    // page.
    CHECK_TRY(const Snapshot shown, sidebar(check));
    CHECK_TRY_VOID(judge_homework_site(shown, check.configured));
    CHECK_TRY_VOID(act(check, leave_site));
    CHECK_TRY(const bool back, act(check, [](ProductRoot& s, ProductRoot::Context&) {
                return s.page == Page(Page::Homework);
              }));
    if (!back) co_return quro_core::fail(std::string("‹ 返回 comes back to 作业"));
  }

  // The copy in `check.profile` does not hold literacy, so the bank is read from the root. The id
  // is copied out as a string, and a student without literacy gives an empty answer, which skips
  // the practice page.
  CHECK_TRY(const std::optional<std::string> bank, act(check, [](ProductRoot& s, ProductRoot::Context&) {
              const quro_core::control::study::Profile* own = s.own_profile();
              if (own == nullptr || !own->literacy) return std::optional<std::string>();
              return std::optional<std::string>(own->literacy->summary.bank_id);
            }));
  if (bank) {
    CHECK_TRY_VOID(act(check, [&](ProductRoot& s, ProductRoot::Context& cx) { return open_learn_site(s, *bank, cx); }));
    CHECK_AWAIT(site_shot(check, "12-site-learn"));
    CHECK_TRY_VOID(act(check, leave_site));
  }
  // Reached with or without a site page opened, so the next part starts from a loaded profile
  // either way.
  CHECK_AWAIT(until(check, "coming back from the website", own_loaded));
  co_return quro_core::ok();
}

}  // namespace workspace::product::family_check
