// The student's pages from the profile line's copy: lessons and their
// recording parts, one course's page, the timetable and the month before,
// every homework of both lists opened in turn, the four record tabs.
#include <fmt/format.h>

#include <array>

#include "checks/harness/wait.h"
#include "checks/product/family_check/family_check.h"

namespace workspace::product::family_check {
namespace {

using quro_core::control::study::HeldClass;

// A student page shown afresh: no lesson's parts open, the own profile
// read again.
void show_student_page(ProductRoot& s, const Page& page, ProductRoot::Context& cx) {
  // Clearing the replay keeps parts opened in one shot from showing up on the next page.
  s.students.replay.reset();
  s.page = page;
  s.load_own(cx);
}

// The recording parts of `held` opened, photographed and closed again.
toolkit::Task<Result<void>> replay_parts_shot(Check& check, const HeldClass& held, std::string name) {
  // `held` is a reference kept across waits; the callers await this task at once, so their lesson
  // outlives it.
  CHECK_TRY_VOID(act(check, [&](ProductRoot& s, ProductRoot::Context& cx) { s.replay(held, cx); }));
  co_await shot(check, std::move(name));
  // The same call a second time closes what the first opened. Without it the parts would still be
  // open in the shots that follow.
  CHECK_TRY_VOID(act(check, [&](ProductRoot& s, ProductRoot::Context& cx) { s.replay(held, cx); }));
  co_return quro_core::ok();
}

}  // namespace

// Needs the profile copy from the sign-in. A student with no held lesson, or whose chosen lesson
// names no course, ends here successfully after the lessons page.
toolkit::Task<Result<void>> lessons_and_course(Check& check) {
  CHECK_TRY_VOID(act(check, [](ProductRoot& s, ProductRoot::Context& cx) { show_student_page(s, Page::Lessons, cx); }));
  CHECK_AWAIT(until(check, "课程", own_loaded));
  co_await shot(check, "01-lessons");

  const std::optional<HeldClass> several = several_recordings(check.profile.held);
  const auto& held = check.profile.held;
  // The parts are opened on this page only when that lesson is the first one held. If the first
  // has one playable recording and the second has two, shot 02 is left out and the parts are shown
  // on the course page.
  if (several && !held.empty() && several->session_id == held.front().session_id) {
    CHECK_AWAIT(replay_parts_shot(check, *several, "02-lessons-replay-parts"));
  }
  if (held.empty()) co_return quro_core::ok();
  // Prefers the lesson with several recordings, so that the course opened next is one where the
  // parts can be shown; otherwise the first lesson decides.
  const HeldClass& chosen = several ? *several : held.front();
  if (chosen.course_id.empty()) co_return quro_core::ok();
  const std::string course = chosen.course_id;
  CHECK_TRY_VOID(act(check, [&](ProductRoot& s, ProductRoot::Context& cx) { show_student_page(s, Page::course(course), cx); }));
  CHECK_AWAIT(until(check, "one course", own_loaded));
  CHECK_TRY(const Snapshot shown, sidebar(check));
  CHECK_TRY_VOID(judge_course_lit(shown, check.configured));
  co_await shot(check, "03-course");
  // Without such a lesson there are no parts to open and the course page has its one picture.
  if (several && several->course_id == course) CHECK_AWAIT(replay_parts_shot(check, *several, "04-course-replay-parts"));
  co_return quro_core::ok();
}

// The lists come from the profile copy while the window shows its own, so the ids in the copy must
// still exist in the window's profile.
toolkit::Task<Result<void>> timetable_homework_record(Check& check) {
  CHECK_TRY_VOID(act(check, [](ProductRoot& s, ProductRoot::Context& cx) { s.open_schedule(cx); }));
  co_await shot(check, "05-schedule");
  CHECK_TRY_VOID(act(check, [](ProductRoot& s, ProductRoot::Context&) {
    // Steps back from whatever month the timetable opened on, so the shot does not depend on the
    // date of the run.
    s.family.month = family::step_month(s.family.month, -1);
  }));
  co_await shot(check, "06-schedule-month-before");

  CHECK_TRY_VOID(act(check, [](ProductRoot& s, ProductRoot::Context& cx) { show_student_page(s, Page::Homework, cx); }));
  CHECK_AWAIT(until(check, "作业", own_loaded));
  for (const bool handed_in : {false, true}) {
    const std::string_view tab = handed_in ? "done" : "todo";
    const std::vector<quro_core::control::study::Homework> list = homework_list(check.profile.homework, handed_in);
    CHECK_TRY_VOID(act(check, [&](ProductRoot& s, ProductRoot::Context&) {
      // Changing the list also drops the opened homework; otherwise one from the first list would
      // stay selected under the second.
      s.family.handed_in = handed_in;
      s.family.homework.reset();
    }));
    if (list.empty()) {
      // An empty list still gets one picture. The prefix is 07 for both lists here, so an empty
      // second list is `07-homework-done-none`.
      co_await shot(check, fmt::format("07-homework-{}-none", tab));
      continue;
    }
    for (std::size_t number = 1; number <= list.size(); ++number) {
      const std::string id = list[number - 1].id;
      // Selects by id, replacing the one before, so each homework is opened straight from the last
      // without going back to the list.
      CHECK_TRY_VOID(act(check, [&](ProductRoot& s, ProductRoot::Context&) { s.family.homework = id; }));
      co_await shot(check, fmt::format("{}-homework-{}-{}", handed_in ? "08" : "07", tab, number));
    }
  }

  CHECK_TRY_VOID(act(check, [](ProductRoot& s, ProductRoot::Context& cx) { show_student_page(s, Page::Record, cx); }));
  CHECK_AWAIT(until(check, "学习档案", own_loaded));
  // Runs over the same table as the empty record pages, so every `09-record-` picture has its
  // `14-empty-record-` counterpart.
  for (const RecordTabName& tab : kRecordTabs) {
    CHECK_TRY_VOID(act(check, [&](ProductRoot& s, ProductRoot::Context&) { s.family.record_tab = tab.tab; }));
    co_await shot(check, fmt::format("09-record-{}", tab.name));
  }
  co_return quro_core::ok();
}

}  // namespace workspace::product::family_check
