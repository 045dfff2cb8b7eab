// The teacher's part: the same window signed in again as the development
// teacher, its landing judged against the built-in teacher menu, then six
// teacher pages opened through their sidebar entries.
#include <fmt/format.h>

#include <array>

#include "checks/harness/stop.h"
#include "checks/harness/wait.h"
#include "checks/product/family_check/family_check.h"

namespace workspace::product::family_check {
namespace {

}  // namespace

// Signs the running window in as another account and opens a table of entries one by one. Each row
// ties a sidebar title to the page it must open and to the name its picture gets. The row's item
// is looked up in the live menu and opened as an item, so the entry itself is tested and not just
// the page. The student's name from the earlier sign-in is what tells the new account from the
// old.
struct TeacherRow {
  std::string_view label;
  Page::Kind page;
  std::string_view name;
};
// The labels serve twice, to find the entry and to compare the lit title, so they must match the
// sidebar's text exactly. They are six of the nine built-in titles; 首页 is already covered by the
// landing.
constexpr std::array<TeacherRow, 6> kTeacherRows{{
    {"我的课程", Page::Courses, "courses"},
    {"我的学生", Page::Students, "students"},
    {"课程表", Page::Schedule, "schedule"},
    {"备课空间", Page::Preparations, "preparations"},
    {"素材库", Page::Materials, "materials"},
    {"账号设置", Page::Account, "account"},
}};

namespace {

// Goes from entry to page to lit title, and takes the picture only once all three agree.
toolkit::Task<Result<void>> teacher_row(Check& check, const TeacherRow& row) {
  CHECK_TRY(const std::optional<sidebar::Item> item, act(check, [&](ProductRoot& s, ProductRoot::Context&) {
              return s.smoke_item(row.label);
            }));
  // A menu without this entry is not a failure; the row is passed over.
  if (!item) co_return quro_core::ok();
  CHECK_TRY_VOID(act(check, [&](ProductRoot& s, ProductRoot::Context& cx) { s.open_item(*item, cx); }));
  CHECK_AWAIT(until(check, std::string(row.label), teacher_page_ready));
  // The wait before this is satisfied at once by any page other than the students', so the page
  // has to be compared separately.
  CHECK_TRY(const bool opened, act(check, [&](ProductRoot& s, ProductRoot::Context&) {
              return s.page == Page(row.page);
            }));
  if (!opened) co_return quro_core::fail(fmt::format("{} opens its page", row.label));
  CHECK_TRY(const Snapshot shown, sidebar(check));
  CHECK_TRY_VOID(judge_teacher_lit(shown, row.label));
  co_await shot(check, fmt::format("21-teacher-{}", row.name));
  co_return quro_core::ok();
}

}  // namespace

// Needs the student's part to have run, as the wait below compares account names.
toolkit::Task<Result<void>> teacher_pages(Check& check) {
  CHECK_TRY_VOID(act(check, [](ProductRoot& s, ProductRoot::Context& cx) { s.login(std::string("teacher"), cx); }));
  // Copied, and captured by value below, so the test handed to the wait carries its own text.
  const std::string student = check.profile.name;
  CHECK_AWAIT(until(check, "the teacher signing in",
                    [student](const ProductRoot& s) { return teacher_signed_in(s, student); }));
  co_await product_check::frames(check.walk, kSignInFrames);

  CHECK_TRY(const Snapshot shown, sidebar(check));
  // The role is kept as the account reports it, because the default menu the landing is held
  // against is built for that role.
  CHECK_TRY(const auto landing, act(check, [](ProductRoot& s, ProductRoot::Context&) {
              return std::pair(s.role(), s.page);
            }));
  checks::say(fmt::format("FAMILY_MENU {} {}", landing.first, list_text(shown)));
  CHECK_TRY_VOID(judge_teacher_landing(shown, landing.first, landing.second, check.configured));
  co_await shot(check, "20-teacher-home");
  // One row after another: each must be through its wait and its picture before the next entry is
  // opened.
  for (const TeacherRow& row : kTeacherRows) CHECK_AWAIT(teacher_row(check, row));
  co_return quro_core::ok();
}

}  // namespace workspace::product::family_check
