// "--family-ui-smoke": the family check, which signs the product window in
// as the development student and later as the development teacher, walks
// the student's pages (also narrow and empty), watches the sidebar menu on
// request and opens the teacher's pages, reporting by marker lines and
// numbered screenshots. Every action and test is one update of the window;
// a test that does not hold is a sentence that ends the check.
//
// Sources: forms.cpp (the printed forms and the switches read from the
// environment), judge.cpp (the sidebar and wait tests), helpers.cpp (the
// window helpers), student.cpp (sign-in, menu, profile), walk.cpp (lessons,
// course, timetable, homework, record), site_steps.cpp (personal and site
// pages), narrow.cpp (narrow window and empty states), watch.cpp (menu
// watch), teacher.cpp (the teacher's pages) and driver.cpp (the order).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "checks/harness/run.h"
#include "checks/product/product_check/walk.h"
#include "control/study/profile.h"
#include "kit/result.h"
#include "toolkit/toolkit.h"
#include "workspace/product/family/family.h"
#include "workspace/product/product_root.h"

namespace workspace::product::family_check {

using quro_core::Result;
using product_check::Walk;

inline constexpr std::string_view kResultLine = "FAMILY_UI_OK student=true pages=true empty=true teacher=true";
inline constexpr int kUntilPolls = 400;
inline constexpr int kSitePolls = 300;
inline constexpr std::string_view kOpening = "正在打开…";
inline constexpr toolkit::Size kNarrowSize{1000, 720};
// Redraws after a sign-in, so the menu the service sends with it is drawn.
inline constexpr int kSignInFrames = 20;

// The learning record's tabs in the order they are photographed.
struct RecordTabName {
  family::RecordTab tab;
  std::string_view name;
};
inline constexpr std::array<RecordTabName, 4> kRecordTabs{{{family::RecordTab::Overview, "overview"},
                                                           {family::RecordTab::Plan, "plan"},
                                                           {family::RecordTab::Books, "books"},
                                                           {family::RecordTab::Chars, "chars"}}};

// The sidebar as the window shows it: (title, lit) in sidebar order.
using Snapshot = std::vector<std::pair<std::string, bool>>;
// The in-app site page's state: none once ready, else (text, is an error).
using SiteStatus = std::optional<std::pair<std::string, bool>>;

// --- Printed forms (forms.cpp) -------------------------------------------------------

// `text` between double quotes: `"` and `\` escaped by a backslash, line
// feed, carriage return and tab as \n, \r, \t, any other control character
// (C0, DEL, C1) as \u{hex}; everything else as it is, so a line stays one.
std::string quoted_text(std::string_view text);
// "[(\"课程\", true), (\"作业\", false)]"; "[]" when empty.
std::string list_text(const Snapshot& snapshot);
// "None" or "Some((\"…\", true))".
std::string status_text(const SiteStatus& status);
// A service's id as part of a file name: every character other than ASCII
// letters, digits, "-" and "_" becomes "_", so no id reaches another folder.
std::string file_part(std::string_view id);
// The cycles of the menu watch from `KELU_MENU_WATCH`'s text: one or more
// decimal digits after an optional "+", fitting 64 bits; none otherwise.
std::optional<std::uint64_t> watch_cycles(std::optional<std::string_view> text);
// The environment variable's text; none when unset or not valid UTF-8.
std::optional<std::string> environment_text(const char* name);

// --- Tests on the root (judge.cpp) -------------------------------------------------

// The snapshot the built-in menu of `role` gives, only `lit` lit.
Snapshot default_sidebar(std::string_view role, std::string_view lit);
// The sidebar of the window now (`ProductRoot::smoke_menu`).
Snapshot sidebar_of(const ProductRoot& s);

// The connection test: a client and a sign-in configuration.
bool connected(const ProductRoot& s);
// The own-profile test: a catalog and the own study profile loaded.
bool own_loaded(const ProductRoot& s);
// The teacher's sign-in has landed: a catalog whose account is not named
// `student` and whose chosen studio's membership (if any) is no student's.
bool teacher_signed_in(const ProductRoot& s, std::string_view student);
// A teacher page's wait: the roster read finished when on `Page::Students`.
bool teacher_page_ready(const ProductRoot& s);
// One poll of `until`: not ready while busy; the status line's error as
// "family UI: {label}: {status}"; then `test`.
using Test = std::function<bool(const ProductRoot&)>;
[[nodiscard]] Result<bool> poll_ready(const ProductRoot& s, std::string_view label, const Test& test);
// Whether the chosen studio's first membership is a student's.
bool studio_student(const ProductRoot& s);

// The student's landing: the default sidebar with 课程 lit and the lessons
// page, unless the service's menu is expected.
[[nodiscard]] Result<void> judge_student_landing(const Snapshot& sidebar, const Page& page, bool configured);
// The lit count of a course page: one, or with the service's menu one only
// when an entry is titled 课程.
[[nodiscard]] Result<void> judge_course_lit(const Snapshot& sidebar, bool configured);
// No entry lit on the personal page.
[[nodiscard]] Result<void> judge_personal(const Snapshot& sidebar);
// On a homework's site page only 作业 is lit (skipped with the service's menu).
[[nodiscard]] Result<void> judge_homework_site(const Snapshot& sidebar, bool configured);
// The teacher's landing on the built-in menu: the default with 首页 lit,
// the nine built-in titles, the home page.
[[nodiscard]] Result<void> judge_teacher_landing(const Snapshot& sidebar, std::string_view role, const Page& page,
                                                 bool configured);
// On a teacher page's own row the lit entries are exactly its label.
[[nodiscard]] Result<void> judge_teacher_lit(const Snapshot& sidebar, std::string_view label);

// --- What the student walk keeps -------------------------------------------------------

struct ProfileSnapshot {
  std::string name;
  std::size_t courses = 0;
  std::vector<quro_core::control::study::HeldClass> held;
  std::vector<quro_core::control::study::Homework> homework;
};

// The first held class with more than one recording that has an address.
std::optional<quro_core::control::study::HeldClass> several_recordings(
    const std::vector<quro_core::control::study::HeldClass>& held);
// The homework of one list of the homework page, in the snapshot's order:
// open and returned for the to-do list, submitted and reviewed else.
std::vector<quro_core::control::study::Homework> homework_list(
    const std::vector<quro_core::control::study::Homework>& all, bool handed_in);

// --- Hooks on the root (hooks.cpp) ---------------------------------------------------------

// The first thinning: no student file, no literacy tests.
void thin_file(ProductRoot& s);
// The second thinning: no literacy, homework or held lessons.
void thin_lists(ProductRoot& s);
// One row of the narrow phase: its page and record tab, the to-do list,
// no homework open.
void show_narrow(ProductRoot& s, Page::Kind page, family::RecordTab tab);
// The site page's status (see `SiteStatus`); the sentence
// "family UI: {name} opened no site page: {status}" on another page.
[[nodiscard]] Result<SiteStatus> site_status(const ProductRoot& s, toolkit::App& app, std::string_view name);

// --- The window helpers (helpers.cpp) -------------------------------------------------

struct Check {
  Walk walk;
  bool configured = false;
  ProfileSnapshot profile;
};

// `act`: `body(ProductRoot&, Context&)` in one update of the window, the
// root notified after it; a body's `Result` is passed on, a gone window is
// its own error.
template <class F>
auto act(Check& check, F&& body) {
  return product_check::on_root(check.walk, [&](ProductRoot& s, ProductRoot::Context& cx) {
    if constexpr (std::is_void_v<std::invoke_result_t<F&, ProductRoot&, ProductRoot::Context&>>) {
      body(s, cx);
      cx.notify();
    } else {
      auto value = body(s, cx);
      cx.notify();
      return value;
    }
  });
}
// `until`: at most 400 polls of one frame each.
toolkit::Task<Result<void>> until(Check& check, std::string label, Test test);
// `frames` 8, then the window into "{KELU_UI_SHOT_DIR}/desktop-{name}.png".
toolkit::Task<void> shot(Check& check, std::string name);
// Waits for the site page, prints its "FAMILY_SITE" line, `frames` 40, `shot`.
toolkit::Task<Result<void>> site_shot(Check& check, std::string name);
[[nodiscard]] Result<Snapshot> sidebar(Check& check);

// --- The phases ----------------------------------------------------------------------------

toolkit::Task<Result<void>> student_sign_in(Check& check);
toolkit::Task<Result<void>> lessons_and_course(Check& check);
toolkit::Task<Result<void>> timetable_homework_record(Check& check);
toolkit::Task<Result<void>> personal_and_site(Check& check);
toolkit::Task<Result<void>> narrow_and_empty(Check& check);
toolkit::Task<Result<void>> menu_watch(Check& check);
toolkit::Task<Result<void>> teacher_pages(Check& check);

// The whole walk, up to the result line (not printed).
toolkit::Task<Result<void>> family_walk(toolkit::AnyWindowHandle window, toolkit::Entity<ProductRoot> root,
                                        toolkit::App& app);

// Spawned once the product window shows its root; prints the result line
// and quits once it is the last of `runs`, or ends with the first sentence.
toolkit::Task<void> family_smoke(toolkit::AnyWindowHandle window, toolkit::Entity<ProductRoot> root, toolkit::App& app,
                                 checks::Runs runs = checks::Runs(1));

}  // namespace workspace::product::family_check
