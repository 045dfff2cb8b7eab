// The teacher's page of one student: the way back to the roster, the
// profile's loading and failed states, the student's header, the six tabs
// and the open tab's body. Built afresh at every draw from the profile and
// roster cells, the catalog, the clock and the busy flag.
#include <fmt/format.h>

#include "control/study/links.h"
#include "toolkit/div.h"
#include "widgets/helpers.h"
#include "widgets/palette.h"
#include "widgets/section.h"
#include "workspace/product/family/layout.h"
#include "workspace/product/product_root.h"
#include "workspace/product/student/student.h"
#include "workspace/product/students/cells.h"
#include "workspace/product/students/time.h"

namespace workspace::product {
namespace {

using quro_core::control::study::Profile;
using quro_core::control::study::StudyPage;
using toolkit::px;
using toolkit::rems;
using ui::palette::kBorder;
using ui::palette::kSecondaryText;
using ui::palette::kText;

// Ties a tab's value to the label painted for it.
struct ProfileTab {
  students::Tab tab;
  std::string_view label;
};
// The array's order is the order on screen. The labels also go into the element ids built by
// `profile_tabs`, so changing a label changes those ids. A new tab needs an entry here and a case
// in `student_page`.
constexpr ProfileTab kProfileTabs[] = {{students::Tab::Overview, "学习概览"}, {students::Tab::Plan, "学习计划"},
                              {students::Tab::Books, "教材进度"},    {students::Tab::Characters, "识字记录"},
                              {students::Tab::Lessons, "课程"},      {students::Tab::Homework, "作业"}};

// The text a record tab shows for a field the teacher has not filled in.
constexpr std::string_view kUnfilled = "还没有填写。";

toolkit::Div header_pill(students::Tone tone, std::string text) {
  return students::pill(tone).child(toolkit::AnyElement(toolkit::SharedString(std::move(text))));
}

}  // namespace

// The back button goes in before the profile is looked at, so the loading and failed states, which
// return early, still offer a way out. Past those two returns the profile is known to be loaded,
// and the header, the tabs and one body follow.
toolkit::AnyElement ProductRoot::student_page(const std::string& student, bool wide, Context& cx) {
  // Closes the roster's menu along with the page change, so the roster does not come back with a
  // menu open, and loads the roster again before asking for a redraw.
  auto back = button("student-back", "‹ 我的学生", false, cx, [](ProductRoot& root, Context& inner) {
    root.page = Page(Page::Students);
    root.students.menu = students::Menu::None;
    root.load_roster(inner);
    inner.notify();
  });
  back.text_color(toolkit::rgb(kAccentColor)).padding_x(rems(0.25f)).self_start();
  auto column = toolkit::div().id("student-page").flex_col().gap(rems(1)).child(std::move(back));

  // Three outcomes: null while there is no result yet, a result holding an error, and a result
  // holding the profile.
  const auto* held = profile(student);
  if (held == nullptr) {
    column.child(ui::text("正在读取学生档案…", kSecondaryText, 13).id("student-loading"));
    return column;
  }
  if (!held->has_value()) {
    // The handler copies the student's id, as it runs after this call and its reference parameter
    // have ended.
    auto retry = button("students-retry", "重试", false, cx,
                        [student](ProductRoot& root, Context& inner) { root.load_profile(student, inner); });
    column.child(students::failure_box(held->error(), std::move(retry)).id("student-failed"));
    return column;
  }
  // The first star follows the pointer and the second opens the result; both are valid only after
  // the two checks above.
  const Profile& loaded = **held;
  column.child(profile_header(loaded, std::chrono::floor<std::chrono::seconds>(now()), cx));
  column.child(profile_tabs(loaded, cx));

  const auto flag = wide ? family::Wide::Yes : family::Wide::No;
  // Null stands for a student without a record file. The overview, plan and books bodies receive
  // it together with the placeholder text.
  const auto* file = loaded.file ? &*loaded.file : nullptr;
  const std::string empty(kUnfilled);
  switch (students.tab) {
    case students::Tab::Overview: {
      auto body = toolkit::div().flex_col().gap(rems(1.25f));
      // The waiting card comes above the record, and is left out when nothing has been handed in.
      if (auto queue = waiting_review(loaded, cx)) body.child(std::move(*queue));
      body.child(record_overview(&loaded, file, empty, flag));
      column.child(std::move(body));
      break;
    }
    case students::Tab::Plan: column.child(record_plan(file, empty, flag)); break;
    case students::Tab::Books: column.child(record_books(file, empty, flag)); break;
    case students::Tab::Characters:
      if (loaded.literacy) {
        // With a literacy detail the record has something to show in each
        // of its parts, so it is given no placeholder.
        column.child(record_chars(busy, &loaded, "", flag, cx));
      } else {
        // Without a literacy detail there is nothing to chart, so the tab offers the import
        // instead.
        column.child(no_bank(busy, loaded, cx));
      }
      break;
    case students::Tab::Lessons: column.child(profile_lessons(loaded, cx)); break;
    case students::Tab::Homework: column.child(profile_homework(loaded, cx)); break;
  }
  return column;
}

// Puts together the avatar, name, course line, pills and the assign button. The parameter `now`
// hides the `now()` that `student_page` calls, so the header works from the time it was handed and
// does not read the clock again.
toolkit::Div ProductRoot::profile_header(const Profile& profile, std::chrono::sys_seconds now, Context& cx) {
  const auto zone = local_zone();
  std::optional<std::string> next;
  // With no known start, `next` stays empty and `info_line` leaves the next-class part out.
  if (const auto start = next_start(profile)) next = students::when(*start, now, zone);

  auto pills = toolkit::div()
                   .flex_row()
                   .flex_wrap()
                   .items_center()
                   .gap(px(6))
                   .margin_top(px(2))
                   .child(header_pill(students::Tone::Quiet, student::attendance(profile)).id("student-attended"))
                   .child(students::pill(students::Tone::Quiet)
                              .id("student-stars")
                              .child(ui::icon(ui::Icon::Star).size(px(12)).text_color(toolkit::rgb(0xD9A21B)))
                              .child(toolkit::AnyElement(toolkit::SharedString(std::to_string(profile.stars)))));
  // Without a literacy detail the pill is absent rather than showing 0, which would read as a test
  // result.
  if (profile.literacy) {
    pills.child(header_pill(students::Tone::Good, fmt::format("认稳 {} 字", profile.literacy->summary.counts.stable))
                    .id("student-stable"));
  }
  auto assign = button("student-assign", "布置作业", true, cx, [id = profile.student.user_id](ProductRoot& root, Context& inner) {
    root.open_study(StudyPage{StudyPage::Kind::Student, id}, inner);
  });
  assign.height(px(32)).flex_shrink_0();
  // The row may wrap, so in a narrow window the assign button drops below the text column, which
  // keeps at least 240 px.
  return toolkit::div()
      .id("student-header")
      .flex_row()
      .flex_wrap()
      .items_center()
      .gap(rems(1))
      .child(students::avatar(profile.student.user_id, profile.student.display_name, 60).id("student-avatar"))
      .child(toolkit::div()
                 .flex_col()
                 .flex_1()
                 .min_width(px(240))
                 .gap(rems(0.25f))
                 .child(ui::text(profile.student.display_name, kText, 24).font_weight(toolkit::FontWeight::semibold()))
                 .child(ui::text(student::info_line(profile, next), kSecondaryText, 13).id("student-info"))
                 .child(std::move(pills)))
      .child(std::move(assign));
}

// The order of `upcoming()` decides: the first lesson belonging to any of the student's courses
// wins. With lessons of courses A, B and C in that order and a student in C and B, the lesson of B
// is returned. The pointer is borrowed from that list, and null means no match.
const quro_core::control::Lesson* ProductRoot::next_of(const Profile& profile) const {
  for (const auto* lesson : upcoming()) {
    for (const auto& course : profile.courses) {
      if (lesson->course_id == course.id) return lesson;
    }
  }
  return nullptr;
}

// Asks two sources in turn. The roster's own entry for the student comes first; the catalog's
// lessons are used when the roster is not loaded or failed, lacks the student, or names no next
// lesson.
std::optional<std::int64_t> ProductRoot::next_start(const Profile& profile) const {
  if (const auto* held = roster(); held != nullptr && held->has_value()) {
    for (const auto& entry : (*held)->students) {
      // The roster already gives the start as a number, whereas the catalog's start is text and
      // has to be parsed below.
      if (entry.user_id == profile.student.user_id && entry.next_lesson) return entry.next_lesson->starts_at;
    }
  }
  const auto* lesson = next_of(profile);
  if (lesson == nullptr) return std::nullopt;
  // A start that does not parse gives none, so the header simply omits the next class.
  return student::lesson_ms(lesson->starts_at);
}

toolkit::Div ProductRoot::profile_tabs(const Profile& profile, Context& cx) {
  auto row = toolkit::div()
                 .id("student-tabs")
                 .flex_row()
                 .items_center()
                 .gap(rems(0.25f))
                 .border_bottom(px(1))
                 .border_color(toolkit::rgb(kBorder));
  for (const auto& entry : kProfileTabs) {
    const bool open = students.tab == entry.tab;
    auto control = surface(fmt::format("student-tab-{}", entry.label), cx, [which = entry.tab](ProductRoot& root, Context& inner) {
      // Switching also folds away the recording parts opened in the lessons tab; otherwise that
      // row would still be unfolded on return.
      root.students.tab = which;
      root.students.replay.reset();
      inner.notify();
    });
    auto tab = family::underlined_tab(std::move(control), entry.label, open);
    tab.gap(rems(0.25f));
    // Presence, not size, decides whether a number is painted: an empty lessons or homework tab
    // shows 0, while the other four tabs show no number.
    std::optional<std::size_t> count;
    if (entry.tab == students::Tab::Lessons) count = profile.lessons.size();
    if (entry.tab == students::Tab::Homework) count = profile.homework.size();
    if (count) tab.child(ui::text(std::to_string(*count), kSecondaryText, 11).id(fmt::format("student-tab-count-{}", entry.label)));
    row.child(std::move(tab));
  }
  return row;
}

// Stands in for the character record while the profile has no literacy detail, and its button
// opens the bank page for this student.
toolkit::Div ProductRoot::no_bank(bool busy_now, const Profile& profile, Context& cx) {
  auto open = button("student-bank", "导入字库", false, cx, [id = profile.student.user_id](ProductRoot& root, Context& inner) {
    root.open_study(StudyPage{StudyPage::Kind::Bank, id}, inner);
  });
  open.border_color(toolkit::rgb(kBorder)).self_start();
  if (busy_now) open.opacity(0.45f).cursor_default();
  return ui::card(toolkit::div()
                      .id("student-no-bank")
                      .flex_col()
                      .padding_x(rems(1.25f))
                      .padding_y(rems(1))
                      .gap(rems(0.75f))
                      .child(ui::text("识字记录", kText, 16).font_weight(toolkit::FontWeight::semibold()))
                      .child(ui::text("还没有字库，也还没有识字测试。导入字库、做过识字测试后，会显示在这里。", kSecondaryText, 12))
                      .child(std::move(open)));
}

}  // namespace workspace::product
