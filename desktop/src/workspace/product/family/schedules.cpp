// The two bodies of the schedule page: a student's month timetable (a
// calendar beside the month's lessons, stepped a month at a time without a
// service call, a lesson whose class runs with its way in) and, for
// everyone else, every lesson of the catalog in start order. Both are drawn
// from the catalog and the clock at each render.
#include <algorithm>

#include <fmt/format.h>

#include "control/catalog_pages.h"
#include "kit/rfc3339.h"
#include "toolkit/div.h"
#include "widgets/helpers.h"
#include "widgets/hint.h"
#include "workspace/product/family/layout.h"
#include "workspace/product/family/pages.h"
#include "workspace/product/product_root.h"
#include "workspace/product/students/cells.h"

namespace workspace::product {
namespace {

using quro_core::control::Lesson;
using toolkit::px;
using toolkit::rems;

// Monday comes first. The day cells are placed under these heads purely by position, so the list
// from family::month_cells has to begin its weeks on the same day.
constexpr std::string_view kTimetableWeekdays[] = {"一", "二", "三", "四", "五", "六", "日"};

// An instant sorts after every unreadable start.
std::optional<std::chrono::sys_time<std::chrono::nanoseconds>> timetable_instant(std::string_view text) {
  // Sorting by instant rather than by text matters when offsets differ: "09:00+08:00" is 01:00 UTC
  // and comes before "02:00Z" on the same date, though its text sorts later. A text that does not
  // parse gives no value, which std::optional orders before any instant.
  auto parsed = quro_core::kit::parse_rfc3339(text);
  if (!parsed) return std::nullopt;
  return parsed->instant;
}

// Seven equal cells in a row.
toolkit::Div week_row() { return toolkit::div().flex_row().width_full(); }

// Draws one day as a number in a 34 px circle. The caller has already settled which single mark
// applies, so the switch chooses colours and nothing else. The date goes into the id without zero
// padding, as in "family-day-2025-3-9", which keeps days of neighbouring months distinct within
// one grid.
toolkit::Div day_cell(const family::MonthCell& cell, family::CellMark mark) {
  auto circle = toolkit::div()
                    .size(px(34))
                    .rounded(px(9999))
                    .flex()
                    .items_center()
                    .justify_center()
                    .text_size(px(13));
  const auto day = std::to_string(static_cast<unsigned>(cell.date.day()));
  switch (mark) {
    case family::CellMark::NextLesson:
      circle.background(toolkit::rgb(family::kFamilyAccent))
          .child(ui::text(day, 0xFFFFFF, 13).font_weight(toolkit::FontWeight::semibold()));
      break;
    case family::CellMark::LessonDay:
      circle.background(toolkit::rgb(0xEAF2F9)).child(ui::text(day, 0x3E5E81, 13).font_weight(toolkit::FontWeight::semibold()));
      break;
    case family::CellMark::Today:
      circle.border(px(1)).border_color(toolkit::rgb(0xC9D6E4)).child(ui::text(day, family::kFamilyInk, 13));
      break;
    case family::CellMark::InMonth: circle.child(ui::text(day, family::kFamilyInk, 13)); break;
    case family::CellMark::Outside: circle.child(ui::text(day, 0xB4C0CC, 13)); break;
  }
  const auto& date = cell.date;
  return toolkit::div()
      .id(fmt::format("family-day-{}-{}-{}", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                      static_cast<unsigned>(date.day())))
      .flex_1()
      .min_width(px(0))
      .height(px(40))
      .flex()
      .items_center()
      .justify_center()
      .child(std::move(circle));
}

}  // namespace

// Opening the page goes back to the current local month, whatever month was stepped to before. It
// also drops the replay state, switches the page and calls load_own.
void ProductRoot::open_schedule(Context& cx) {
  family.month = family::first_of_month(local_zone().local_date(std::chrono::floor<std::chrono::seconds>(now())));
  students.replay.reset();
  page = Page(Page::Schedule);
  load_own(cx);
}

// The plain list of lessons for the whole catalog, with no month to step through. Without a
// catalog the login form takes its place.
toolkit::AnyElement ProductRoot::schedule_page(Context& cx) {
  if (!catalog) return login_form(cx);
  auto column = toolkit::div().id("schedule-page").flex_col().gap(rems(1));
  column.child(ui::text("课程表", family::kFamilyInk, 24).font_weight(toolkit::FontWeight::semibold()));
  if (catalog->lessons.empty()) column.child(ui::text("暂时没有课次。", family::kFamilyMuted, 14).id("schedule-empty"));
  std::vector<const Lesson*> lessons;
  // Pointers are collected, so ordering the list leaves the catalog's own order alone and copies
  // no lessons. They hold as long as catalog->lessons is not changed during the call.
  for (const Lesson& lesson : catalog->lessons) lessons.push_back(&lesson);
  for (const Lesson* lesson : home::by_start(std::move(lessons))) column.child(lesson_row(*lesson, cx));
  return column;
}

// Builds the timetable from family.month, the catalog and the clock. The month's lessons are
// collected and sorted first, since both the calendar marks and the list are drawn from them; the
// next lesson is found separately and highlighted in both.
toolkit::AnyElement ProductRoot::family_schedule(float width, Context& cx) {
  if (!catalog) return login_form(cx);
  const auto zone = local_zone();
  // The clock is read once for today's date and cut to whole seconds, the precision local_date is
  // given here.
  const auto moment = std::chrono::floor<std::chrono::seconds>(now());
  const auto today = zone.local_date(moment);

  // The month's lessons by start instant; equal starts keep catalog order.
  auto month_lessons = quro_core::control::pages::month_lessons(catalog->lessons, family.month, zone);
  // The empty braces stand for the default less-than comparison, applied to the instant that the
  // projection returns for each entry.
  std::ranges::stable_sort(month_lessons, {}, [](const quro_core::control::pages::MonthLesson& entry) {
    return timetable_instant(entry.lesson->starts_at);
  });
  // One date per lesson, in sorted order. Two lessons on the same day put that date in twice.
  std::vector<std::chrono::year_month_day> lesson_days;
  for (const auto& entry : month_lessons) lesson_days.push_back(family::date_of(entry.start));

  // The next lesson is the first entry of upcoming() and does not depend on the month on view.
  // With nothing upcoming it is null, and no row is lit.
  const auto coming = upcoming();
  const Lesson* next = coming.empty() ? nullptr : coming.front();
  std::optional<std::chrono::year_month_day> next_day;
  // If the start cannot be turned into a local time, next_day stays unset while next is kept, so
  // the lesson's row can still be lit in the list.
  if (next != nullptr) {
    if (auto start = home::local(next->starts_at, zone)) next_day = family::date_of(*start);
  }

  // Makes one of the two arrows. Its click handler changes family.month and nothing else, and the
  // next render reads the new month. The handler copies months because it outlives this call,
  // while the outer lambda can capture by reference as it is used here and now.
  auto step = [&](const char* id, const char* label, const char* tip, int months) {
    auto made = button(id, "", false, cx, [months](ProductRoot& root, Context&) {
      root.family.month = family::step_month(root.family.month, months);
    });
    made.tooltip(ui::hint(std::string(tip))).child(ui::text(std::string(label), kAccentColor, 18)).padding_x(rems(0.5f));
    return made;
  };

  // The calendar keeps its 364 px beside the list, so in a narrow row it is the list that gives
  // way.
  auto calendar = ui::card(toolkit::div().id("family-calendar").flex_col().width(px(364)).flex_shrink_0().padding(rems(1.25f)));
  calendar.child(toolkit::div()
                     .flex_row()
                     .items_center()
                     .child(step("family-month-back", "‹", "上个月", -1))
                     .child(toolkit::div().flex_1())
                     .child(ui::text(fmt::format("{}年{}月", static_cast<int>(family.month.year()),
                                                 static_cast<unsigned>(family.month.month())),
                                     family::kFamilyInk, 15)
                                .font_weight(toolkit::FontWeight::semibold())
                                .id("family-month-title"))
                     .child(toolkit::div().flex_1())
                     .child(step("family-month-on", "›", "下个月", 1)));
  auto heads = week_row().margin_top(rems(0.5f));
  for (std::string_view name : kTimetableWeekdays) {
    heads.child(toolkit::div()
                    .flex_1()
                    .min_width(px(0))
                    .height(px(28))
                    .flex()
                    .items_center()
                    .justify_center()
                    .child(ui::text(std::string(name), family::kFamilyMuted, 11)));
  }
  calendar.child(std::move(heads));
  auto grid = toolkit::div().flex_col().gap_y(px(2));
  const auto cells = family::month_cells(family.month);
  // Cuts the flat list of cells into weeks: 35 cells give rows starting at 0, 7, 14, 21 and 28.
  // The second bound on the inner loop keeps it inside the list should the count not divide by
  // seven.
  for (std::size_t first = 0; first < cells.size(); first += 7) {
    auto row = week_row();
    for (std::size_t index = first; index < first + 7 && index < cells.size(); ++index) {
      row.child(day_cell(cells[index], family::cell_mark(cells[index], next_day, lesson_days, today)));
    }
    grid.child(std::move(row));
  }
  calendar.child(std::move(grid));

  auto list = ui::card(toolkit::div().id("family-month-lessons").flex_col().padding_x(rems(1.25f)).padding_y(rems(0.5f)));
  // The card is drawn for a month without lessons too, holding this text in place of rows.
  if (month_lessons.empty()) {
    list.child(ui::text("这个月没有课。", family::kFamilyMuted, 13).padding_y(rems(0.75f)).id("family-month-empty"));
  }
  for (std::size_t index = 0; index < month_lessons.size(); ++index) {
    const auto& [lesson, start] = month_lessons[index];
    // Compared by id, so the match does not rely on both lists pointing at the same Lesson object.
    const bool lit = next != nullptr && lesson->id == next->id;
    // The title and the course line come from the catalog, while day, weekday and clock time below
    // all come from the entry's start, so they agree with the day marked in the calendar.
    const auto heading = family::lesson_heading(*catalog, *lesson);
    const auto date = family::date_of(start);
    auto row = toolkit::div()
                   .id("family-lesson-" + lesson->id)
                   .flex_row()
                   .items_center()
                   .gap(rems(0.75f))
                   .padding_y(rems(0.75f))
                   .child(family::day_mark(static_cast<unsigned>(date.day()), family::weekday(date),
                                           lit ? family::Lit::Yes : family::Lit::No))
                   .child(toolkit::div()
                              .flex_col()
                              .flex_1()
                              .min_width(px(0))
                              .gap(px(2))
                              .child(ui::text(heading.title, family::kFamilyInk, 14).truncate())
                              .child(ui::text(family::dotted({family::clock_text(start), heading.course_line}),
                                              family::kFamilyMuted, 12)
                                         .truncate()));
    if (index > 0) row.border_top(px(1)).border_color(toolkit::rgb(family::kFamilyRule));
    // The pill goes on the same row whose day mark is lit, so the next lesson is named in words as
    // well as by colour.
    if (lit) {
      row.child(students::pill(students::Tone::Info)
                    .id("family-next-mark")
                    .child(toolkit::AnyElement(toolkit::SharedString("下一节"))));
    }
    // A class still running, past its end too, is entered from its own row:
    // a student who left it finds the way back where the lesson is listed.
    if (class_running(lesson->id)) row.child(enter_button(busy, "family-lesson-enter-" + lesson->id, *lesson, cx));
    list.child(std::move(row));
  }

  // At exactly kWideWindow the page still stacks the calendar above the list; side by side needs a
  // greater width.
  auto body = width > kWideWindow ? toolkit::div().flex_row().items_start().gap(rems(1.25f))
                                  : toolkit::div().flex_col().gap(rems(1.25f));
  body.id("family-timetable-body").child(std::move(calendar));
  // Must use the same test as the body above. In a row the list grows into the width left by the
  // calendar; in a stacked column the same setting would act on its height.
  if (width > kWideWindow) {
    list.flex_1().min_width(px(0));
  }
  body.child(std::move(list));
  return toolkit::div()
      .id("family-schedule")
      .flex_col()
      .gap(rems(1))
      .child(back_to_lessons(cx))
      .child(ui::text("课表", family::kFamilyInk, 24).font_weight(toolkit::FontWeight::semibold()))
      .child(std::move(body));
}

}  // namespace workspace::product
