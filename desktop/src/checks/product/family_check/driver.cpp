// The family check's one task: the student's start, pages, narrow window,
// empty states and menu watch, then the teacher's pages, in this order and
// each once; the result line only after the last of them.
#include <cstdlib>

#include "checks/harness/run.h"
#include "checks/harness/stop.h"
#include "checks/harness/wait.h"
#include "checks/product/family_check/family_check.h"

namespace workspace::product::family_check {

toolkit::Task<Result<void>> family_walk(toolkit::AnyWindowHandle window, toolkit::Entity<ProductRoot> root,
                                        toolkit::App& app) {
  Check check{Walk{window, std::move(root), app}, std::getenv("KELU_MENU_CONFIGURED") != nullptr, {}};
  CHECK_AWAIT(student_sign_in(check));
  CHECK_AWAIT(lessons_and_course(check));
  CHECK_AWAIT(timetable_homework_record(check));
  CHECK_AWAIT(personal_and_site(check));
  CHECK_AWAIT(narrow_and_empty(check));
  CHECK_AWAIT(menu_watch(check));
  CHECK_AWAIT(teacher_pages(check));
  co_return quro_core::ok();
}

namespace {

toolkit::Task<Result<void>> checked_walk(toolkit::AnyWindowHandle window, toolkit::Entity<ProductRoot> root,
                                         toolkit::App& app) {
  CHECK_AWAIT(family_walk(window, std::move(root), app));
  checks::say(kResultLine);
  co_return quro_core::ok();
}

}  // namespace

toolkit::Task<void> family_smoke(toolkit::AnyWindowHandle window, toolkit::Entity<ProductRoot> root, toolkit::App& app,
                                 checks::Runs runs) {
  auto check = checks::run(app, checked_walk(window, std::move(root), app), std::move(runs));
  co_await std::move(check);
}

}  // namespace workspace::product::family_check
