// The tests the family check makes on the product window's root: what its
// waits wait for, and what the sidebar and the page must be after each
// move. Each answers the sentence that ends the check; equalities show both
// values the way the other checks' equality stops do.
#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "checks/harness/stop.h"
#include "checks/product/family_check/family_check.h"
#include "workspace/product/sidebar.h"

namespace workspace::product::family_check {
namespace {

// Holds the verdicts of the check apart from the steps that ask for them. The tests on the root
// only read it, and poll_ready wraps one of them so that a wait can tell not yet, done and failed
// apart. The judgements work on a Snapshot, the sidebar as titles with a lit flag each, and so
// need no window. Where the default menu is what is judged, `configured` lets any menu pass,
// because the expected entries are known only for the built-in one.
constexpr std::array<std::string_view, 9> kTeacherTitles{"首页",   "我的课程", "我的学生", "课程表",  "备课空间",
                                                        "素材库", "快速上课", "自由白板", "账号设置"};

// Does no comparing itself: it only words the failure, so callers reach it after their own test
// has found a difference, and `return unequal(...)` ends the judgement.
Result<void> unequal(std::string_view sentence, std::string seen, std::string wanted) {
  return quro_core::fail(checks::comparison_failure("==", sentence, seen, wanted));
}

// The separator goes before every title but the first, so an empty list reads `[]` and no comma
// trails.
std::string titles_text(const std::vector<std::string_view>& titles) {
  std::string out = "[";
  for (std::size_t index = 0; index < titles.size(); ++index) {
    if (index > 0) out += ", ";
    out += quoted_text(titles[index]);
  }
  return out + "]";
}

// Copies no text: the views are good only while the text behind the snapshot's titles lives.
std::vector<std::string_view> titles_of(const Snapshot& sidebar) {
  std::vector<std::string_view> titles;
  for (const auto& [title, lit] : sidebar) titles.push_back(title);
  return titles;
}

// Keeps sidebar order and may answer none, one or several titles, which lets the judgements tell
// an unlit menu from one with two lit entries.
std::vector<std::string_view> lit_titles(const Snapshot& sidebar) {
  std::vector<std::string_view> titles;
  for (const auto& [title, lit] : sidebar) {
    if (lit) titles.push_back(title);
  }
  return titles;
}

}  // namespace

// The expected sidebar is built by the sidebar's own rules: the role's default menu, filtered for
// that same role. An entry is lit on an exact title match, so a `lit` title the menu lacks gives a
// snapshot with nothing lit, not an error.
Snapshot default_sidebar(std::string_view role, std::string_view lit) {
  Snapshot snapshot;
  for (const sidebar::Item& item : sidebar::shown(sidebar::default_for(role), role)) {
    snapshot.emplace_back(item.title, item.title == lit);
  }
  return snapshot;
}

Snapshot sidebar_of(const ProductRoot& s) { return s.smoke_menu(); }

// sign_in_student needs the configuration, so the sign-in waits for both parts and not for the
// client alone.
bool connected(const ProductRoot& s) { return s.client.has_value() && s.config.has_value(); }

// Asks for the catalog as well as the profile, since profile_snapshot takes the course count from
// the catalog.
bool own_loaded(const ProductRoot& s) { return s.catalog.has_value() && s.own_profile() != nullptr; }

// The root may still hold the student's catalog after the new login is asked for, so a loaded
// catalog proves nothing by itself. The account's name must have changed and the role must no
// longer be the student's.
bool teacher_signed_in(const ProductRoot& s, std::string_view student) {
  if (!s.catalog || s.catalog->account.user.display_name == student) return false;
  return s.role() != "student";
}

// Only the students page waits for data, its roster; on every other page this is true at once, so
// it does not tell whether the right page opened.
bool teacher_page_ready(const ProductRoot& s) { return s.page.kind() != Page::Students || s.roster() != nullptr; }

// The order counts: while the root is busy its status is not judged, an error at rest ends the
// wait with that status in the message, and only then is the test asked. False means ask again.
Result<bool> poll_ready(const ProductRoot& s, std::string_view label, const Test& test) {
  if (s.busy) return false;
  if (s.status_error) return quro_core::fail(fmt::format("family UI: {}: {}", label, s.status));
  return test(s);
}

bool studio_student(const ProductRoot& s) { return s.role() == "student"; }

// Compares titles, their order and the lit flags in one go, then the page.
Result<void> judge_student_landing(const Snapshot& sidebar, const Page& page, bool configured) {
  if (configured) return quro_core::ok();
  const Snapshot wanted = default_sidebar("student", "课程");
  if (sidebar != wanted) return unequal("a student's default sidebar, 课程 lit", list_text(sidebar), list_text(wanted));
  if (page != Page(Page::Lessons)) return quro_core::fail(std::string("a student's account opens on 课程"));
  return quro_core::ok();
}

// Expects one lit entry, or none when a configured menu has no 课程 to light. A configured menu of
// 作业 alone wants 0, while the default menu wants 1 even if 课程 were absent, so its loss is
// reported.
Result<void> judge_course_lit(const Snapshot& sidebar, bool configured) {
  const std::size_t lit = lit_titles(sidebar).size();
  const bool has_lessons = std::ranges::any_of(sidebar, [](const auto& entry) { return entry.first == "课程"; });
  // The conditional binds last: this reads as (not configured, or 课程 present) ? 1 : 0.
  const std::size_t wanted = !configured || has_lessons ? 1 : 0;
  if (lit != wanted) return unequal("one course lights 课程", std::to_string(lit), std::to_string(wanted));
  return quro_core::ok();
}

// Holds for a configured menu too, since the page is reached through the name and no entry stands
// for it.
Result<void> judge_personal(const Snapshot& sidebar) {
  if (!lit_titles(sidebar).empty()) return quro_core::fail(std::string("个人资料 is behind the name, not an entry"));
  return quro_core::ok();
}

Result<void> judge_homework_site(const Snapshot& sidebar, bool configured) {
  if (configured) return quro_core::ok();
  // Each flag must equal "is this 作业", which checks both sides at once: 作业 unlit fails, and so
  // does any other entry lit beside it.
  const bool only_homework =
      std::ranges::all_of(sidebar, [](const auto& entry) { return entry.second == (entry.first == "作业"); });
  if (!only_homework) return quro_core::fail(std::string("a homework's page keeps 作业 lit"));
  return quro_core::ok();
}

// Two comparisons with different sources. The first takes its expectation from the sidebar's own
// rules, so a changed default menu would alter both sides alike; the second holds the titles
// against the fixed list above and catches that.
Result<void> judge_teacher_landing(const Snapshot& sidebar, std::string_view role, const Page& page, bool configured) {
  if (configured) return quro_core::ok();
  const Snapshot wanted = default_sidebar(role, "首页");
  if (sidebar != wanted) return unequal("a teacher's default sidebar, 首页 lit", list_text(sidebar), list_text(wanted));
  const std::vector<std::string_view> built_in(kTeacherTitles.begin(), kTeacherTitles.end());
  if (titles_of(sidebar) != built_in) {
    return unequal("the sidebar the App had built in", titles_text(titles_of(sidebar)), titles_text(built_in));
  }
  if (page != Page(Page::Home)) return quro_core::fail(std::string("a teacher's account opens on 首页"));
  return quro_core::ok();
}

// Compares the whole list of lit titles, so nothing lit, another entry lit and a second entry lit
// beside `label` all fail.
Result<void> judge_teacher_lit(const Snapshot& sidebar, std::string_view label) {
  if (lit_titles(sidebar) != std::vector<std::string_view>{label}) {
    return quro_core::fail(fmt::format("{} is lit on its page", label));
  }
  return quro_core::ok();
}

// Counts only playable recordings and answers a copy of the first lesson with at least two. With
// playable counts 1, 0, 3, 2 it is the third lesson; with none above 1 it is empty.
std::optional<quro_core::control::study::HeldClass> several_recordings(
    const std::vector<quro_core::control::study::HeldClass>& held) {
  for (const auto& lesson : held) {
    const auto playable =
        std::ranges::count_if(lesson.recordings, family::playable);
    if (playable > 1) return lesson;
  }
  return std::nullopt;
}

// Submitted and reviewed work counts as handed in, every other status as still to do. The two
// calls, with false and true, therefore share out the whole list without overlap, each keeping the
// given order.
std::vector<quro_core::control::study::Homework> homework_list(
    const std::vector<quro_core::control::study::Homework>& all, bool handed_in) {
  using quro_core::control::study::HomeworkStatus;
  std::vector<quro_core::control::study::Homework> list;
  for (const auto& homework : all) {
    const bool done = homework.status == HomeworkStatus::Submitted || homework.status == HomeworkStatus::Reviewed;
    if (done == handed_in) list.push_back(homework);
  }
  return list;
}

}  // namespace workspace::product::family_check
