// The teacher's students page: loading, the failure box with retry, or the
// roster page with its review box, week figures, filters, choosers, table,
// legend and the side column of students needing attention and of today's
// lessons. Built afresh at every draw from the roster cell, the catalog,
// the page's selections and the busy flag; it keeps nothing itself but the
// table rows' heights: a studio may hold thousands of students, so the
// table builds only the rows near the view.
#include <fmt/format.h>

#include "control/study/links.h"
#include "kit/rfc3339.h"
#include "toolkit/deferred.h"
#include "toolkit/div.h"
#include "toolkit/long_list.h"
#include "toolkit/window.h"
#include "toolkit/svg_element.h"
#include "widgets/helpers.h"
#include "widgets/palette.h"
#include "widgets/section.h"
#include "workspace/product/page_parts.h"
#include "workspace/product/product_root.h"
#include "workspace/product/students/cells.h"
#include "workspace/product/students/lists.h"
#include "workspace/product/students/roster_index.h"
#include "workspace/product/students/time.h"

namespace workspace::product {
namespace {

using quro_core::control::study::Roster;
using quro_core::control::study::RosterStudent;
using toolkit::px;
using toolkit::rems;
using ui::palette::kBorder;
using ui::palette::kSecondaryText;
using ui::palette::kText;

constexpr std::uint32_t kRowLine = 0xEEF2F6;
constexpr std::uint32_t kRowHover = 0xF6F9FC;
constexpr std::uint32_t kSoftGround = 0xEAF2F9;

struct FilterEntry {
  students::Filter filter;
  std::string_view word;
};
// The word does double duty: it is the text of the pill and, in filters_and_sort, the tail of the
// pill's element id ("students-filter-全部"). Two entries with the same word would therefore share
// an id. The pills appear in the order of this table.
constexpr FilterEntry kFilters[] = {{students::Filter::All, "全部"},
                                    {students::Filter::ToReview, "待批改"},
                                    {students::Filter::NotHandedIn, "作业没交"},
                                    {students::Filter::ThisWeek, "本周有课"}};

// Used both for the chooser's button and for the entries of its list, so the two cannot drift
// apart. Any sort other than Name gets the next-lesson wording, so a third sort needs its own case
// here and a place in the option list of filters_and_sort.
std::string_view sort_label(students::Sort sort) { return sort == students::Sort::Name ? "按名字排" : "按下次上课排"; }

// The second number of a column must equal the number student_row passes to students::cell for the
// same column (2.6, 1.1, 1.0, 1.2, 1.5, 0.6, in this order). Header and rows are built separately,
// so changing one alone puts the titles out of line with what stands under them.
constexpr students::Column kColumns[] = {{"学生", 2.6f}, {"下次上课", 1.1f}, {"上次上课", 1.0f},
                                         {"作业", 1.2f}, {"认字\u3000稳 / 测过", 1.5f}, {"星星", 0.6f}};

struct LegendEntry {
  std::uint32_t color;
  std::string_view word;
};
// The colours are the named constants of the students namespace rather than numbers written here,
// so a change of colour there reaches the legend too.
constexpr LegendEntry kLegend[] = {{students::kStableColor, "稳"},
                                   {students::kNewColor, "刚会"},
                                   {students::kDueColor, "该复习"},
                                   {students::kNotLearnedColor, "没学会"},
                                   {students::kBarGround, "还没测"}};

// The words must agree with where the button leads, which is decided by the second switch on the
// same kinds in students_aside. Overdue and Missed share a word although they open different tabs.
// The switch has no default, so that a compiler with that warning on can point out a new kind; the
// return after it covers a value outside the enumerators.
std::string_view act_label(const students::Act& act) {
  switch (act.kind) {
    case students::Act::Review: return "批改";
    case students::Act::Overdue:
    case students::Act::Missed: return "查看";
    case students::Act::Characters: return "布置复习";
    case students::Act::Schedule: return "排课";
  }
  return "查看";
}

toolkit::Div muted(std::string text, float size) { return ui::text(std::move(text), kSecondaryText, size); }

// One figure card of the week row.
toolkit::Div figure(ui::Icon icon, std::string_view label, toolkit::Div number_row, std::string detail) {
  // The number comes in as a finished row instead of a string, because the homework card puts
  // three texts there ("3", "/ 5", "交了") where the other cards need just a number and a unit.
  return ui::card(lines_column())
      .padding(rems(1.25f))
      .child(toolkit::div()
                 .flex_row()
                 .items_center()
                 .gap(px(6))
                 .child(ui::icon(icon).size(px(16)).text_color(toolkit::rgb(kSecondaryText)))
                 .child(muted(std::string(label), 12)))
      .child(std::move(number_row.margin_top(rems(0.75f))))
      .child(muted(std::move(detail), 11).margin_top(rems(0.5f)));
}

toolkit::Div number_row(std::string number, std::string unit) {
  return toolkit::div()
      .flex_row()
      .items_end()
      .gap(rems(0.25f))
      .child(ui::text(std::move(number), kText, 28).font_weight(toolkit::FontWeight::semibold()))
      .child(ui::text(std::move(unit), kText, 13));
}

}  // namespace

toolkit::AnyElement ProductRoot::students_page(bool wide, Context& cx) {
  const auto* held = roster();
  // Three outcomes are told apart here: a null pointer means there is no result yet, a result
  // without a value carries the error for the failure box, and a result with a value is the
  // roster. The null test has to come first, since the next one looks through the pointer.
  if (held == nullptr) return ui::page_title("我的学生", "正在读取学生…").id("students-loading");
  if (!held->has_value()) {
    // The handler is given the root anew when it runs, so it captures nothing from this draw.
    // Loading again goes through load_roster.
    auto retry = button("students-retry", "重试", false, cx, [](ProductRoot& root, Context& inner) { root.load_roster(inner); });
    return toolkit::div()
        .flex_col()
        .gap(rems(1))
        .child(ui::title("我的学生"))
        .child(students::failure_box(held->error(), std::move(retry)).id("students-failed"));
  }
  // Two dereferences: the first reaches the result, the second the roster inside it. Both are
  // covered by the returns above.
  return roster_page(**held, wide, cx);
}

namespace {

using Context = ProductRoot::Context;

// What one draw of the roster page reads once and its parts share.
struct RosterDraw {
  // A reference, and `kept` below points into this roster's students, so a RosterDraw is good for
  // the one draw that made it. Press handlers run later and must copy what they need, as
  // student_row does with the user id, instead of capturing the draw.
  const Roster& roster;
  quro_core::kit::LocalZone zone;
  // Read once per draw, so that the rows agree on what "today" is even when midnight passes while
  // they are being built.
  std::chrono::sys_seconds moment;
  std::string user;
  bool teacher = false;
  // Shared ownership matters: students_aside asks for the index again during the same draw, and
  // should that replace the one held in `students.index`, the parts reading this draw still have
  // theirs.
  std::shared_ptr<const students::RosterIndex> index;
  students::WeekBounds week;
  // The table's students, as the search, course, filter and sort pick them.
  std::vector<const RosterStudent*> kept;
};

// The title, with how many students the teacher's courses or the
// studio hold.
toolkit::Div roster_title(const RosterDraw& draw, const quro_core::control::Catalog& catalog) {
  std::string subtitle;
  if (draw.teacher) {
    std::size_t taught = 0;
    for (const auto& course : catalog.courses) {
      // Counts the courses that are active and list this user among their teachers; an archived or
      // otherwise inactive course is left out. The number of students beside it is simply the size
      // of the roster.
      if (course.status == "active" && std::ranges::find(course.teacher_ids, draw.user) != course.teacher_ids.end()) ++taught;
    }
    subtitle = fmt::format("我教的 {} 门课里有 {} 名学生", taught, draw.roster.students.size());
  } else {
    subtitle = fmt::format("工作室里有 {} 名学生", draw.roster.students.size());
  }
  return ui::page_title("我的学生", subtitle).id("students-title");
}

// The review box: the homework waiting for the teacher, and the way to it.
toolkit::Div review_box(ProductRoot& root, const RosterDraw& draw, Context& cx) {
  const auto& figures = draw.index->figures;
  // The box stays on the page when nothing waits; its texts change and the button is left out.
  // With 3 to review it reads "3 份作业等你批改" over the line from review_line, with 0 it shows the two
  // fixed texts.
  auto review = ui::lead(toolkit::div().id("students-review"))
                    .flex_row()
                    .items_center()
                    .margin_top(rems(1.25f))
                    .child(ui::icon(ui::Icon::Pen).size(px(28)).text_color(toolkit::rgb(kAccentColor)));
  review.child(lines_column()
                   .gap(rems(0.25f))
                   .child(ui::text("待批改", kAccentColor, 11))
                   .child(ui::text(figures.to_review > 0 ? fmt::format("{} 份作业等你批改", figures.to_review) : "没有等你批改的作业",
                                   kText, 18))
                   .child(muted(figures.to_review > 0 ? students::review_line(figures) : "学生交了作业，会显示在这里", 11)
                              .truncate()
                              .id("students-review-names")));
  if (figures.to_review > 0) {
    // The press changes the filter and nothing else. A chosen course and a typed search stay in
    // force, so the table may then list fewer students than have work waiting.
    review.child(root.button("students-review-all", "去批改", true, cx,
                             [](ProductRoot& inner_root, Context&) { inner_root.students.filter = students::Filter::ToReview; }));
  }
  return review;
}

// The week's heading with its dates.
toolkit::Div week_heading(const RosterDraw& draw) {
  auto heading = ui::section("本周");
  // Without a readable start the heading stands alone, with no dates. The last day is found by
  // going through sys_days, which carries over the end of a month: a week starting on 28 June
  // gives 28 + 6 days, that is 4 July. Adding 6 to the day field would give no such date.
  if (auto start = students::day_of(draw.roster.since, draw.zone)) {
    const auto last = std::chrono::year_month_day(std::chrono::sys_days(*start) + std::chrono::days(6));
    heading.child(muted(fmt::format("{} — {}", students::month_day(*start), students::month_day(last)), 11).id("students-week"));
  }
  return heading;
}

// The week's figures: classes, homework and characters.
toolkit::Div week_figures(const RosterDraw& draw) {
  const auto& figures = draw.index->figures;
  const auto& week = draw.roster.week;
  std::string homework_detail = figures.given > 0 ? fmt::format("没交 {} 份", students::not_handed_in(figures)) : "这周还没有布置作业";
  // Added whether or not homework was given this week, since the overdue count is tested apart
  // from `given`. With 5 given, 2 not handed in and 1 overdue the line reads "没交 2 份 · 逾期 1 份".
  if (figures.overdue > 0) homework_detail += fmt::format(" · 逾期 {} 份", figures.overdue);
  // With 5 given and 3 handed in the row reads "3 / 5 交了". With none given it falls back to a
  // plain "0 份", so that "0 / 0" is never shown.
  auto homework_number = figures.given > 0 ? toolkit::div()
                                                 .flex_row()
                                                 .items_end()
                                                 .gap(rems(0.25f))
                                                 .child(ui::text(std::to_string(figures.handed_in), kText, 28)
                                                            .font_weight(toolkit::FontWeight::semibold()))
                                                 .child(muted(fmt::format("/ {}", figures.given), 15))
                                                 .child(ui::text("交了", kText, 13))
                                           : number_row("0", "份");
  return toolkit::div()
      .id("students-figures")
      .flex_row()
      .gap(rems(1))
      .child(figure(ui::Icon::Calendar, "上课", number_row(std::to_string(week.classes), "节"),
                    fmt::format("到课 {} 人次 · 缺课 {} 人次", week.attended, week.missed)))
      .child(figure(ui::Icon::File, "作业", std::move(homework_number), homework_detail).id("students-homework-figure"))
      .child(figure(ui::Icon::Book, "认字", number_row(std::to_string(figures.stable_gained), "个字新认稳"),
                    figures.tests > 0 ? fmt::format("测了 {} 次，{} 名学生", figures.tests, figures.tested_students)
                                      : "这周还没有识字测试"));
}

// The open drop-down list of a chooser: closes on a press outside it,
// which goes no further, busy or not.
toolkit::Div drop_down(float width, Context& cx) {
  // The caller adds the entries and places the list beside its button in a relatively positioned
  // box. Both choosers use the same element id, which works because `students.menu` holds a single
  // value and so at most one list is open.
  return menu_box(toolkit::div().id("students-menu"))
      .top(px(36))
      .right(px(0))
      .width(px(width))
      .on_mouse_down_out(cx.listener<toolkit::MouseDownEvent>(
          [](ProductRoot& root, const toolkit::MouseDownEvent&, toolkit::Window&, Context& inner) {
            // The press is stopped here because it may land on the chooser's own button: the list
            // would close, and the button's toggle, finding the menu at None, could open it again.
            // This listener is not made through `surface`, so it asks for the redraw itself.
            root.students.menu = students::Menu::None;
            inner.app().stop_propagation();
            inner.notify();
          }));
}

// One entry of a drop-down list; choosing it closes the list.
toolkit::Div menu_row(ProductRoot& root, Context& cx, std::size_t index, std::string label, bool selected,
                      std::function<void(students::Students&)> choose) {
  // The id is built from the entry's place in its list, so places must not repeat within one list;
  // the two choosers may both start at 0, as their lists are not open together. `choose` is moved
  // into the handler, which outlives this call.
  auto item = root.surface(fmt::format("students-menu-{}", index), cx, [choose = std::move(choose)](ProductRoot& inner_root, Context&) {
    choose(inner_root.students);
    inner_root.students.menu = students::Menu::None;
  });
  return menu_entry(std::move(item), ui::text(std::move(label), selected ? kAccentColor : kText, 13).truncate());
}

// All students: the search and the course chooser.
toolkit::Div search_and_course(ProductRoot& root, const RosterDraw& draw, Context& cx) {
  const auto& state = root.students;
  const auto& course_list = draw.index->courses;
  std::string course_label = "全部课程";
  // The list holds pairs of id and title. The state keeps the id, and the title is looked up at
  // each draw, so a renamed course shows its new name once the index is rebuilt.
  for (const auto& [id, title] : course_list) {
    if (state.course && *state.course == id) course_label = title;
  }
  auto course_button = root.surface("students-course", cx, [](ProductRoot& inner_root, Context&) {
    // One field serves both choosers: opening this list sets the field to Courses and thereby
    // closes the sort list. Pressing the button of an open list sets it back to None.
    auto& menu = inner_root.students.menu;
    menu = menu == students::Menu::Courses ? students::Menu::None : students::Menu::Courses;
  });
  course_button = ui::card(std::move(course_button));
  course_button.flex_row()
      .items_center()
      .height(px(38))
      .padding_x(rems(0.75f))
      .padding_y(px(0))
      .child(toolkit::div()
                 .flex_row()
                 .items_center()
                 .gap(rems(0.25f))
                 .max_width(px(220))
                 .child(ui::text(course_label, kText, 13).truncate())
                 .child(muted("▾", 11)));
  auto course_anchor = toolkit::div().relative_position().child(std::move(course_button));
  if (state.menu == students::Menu::Courses) {
    auto list = drop_down(220, cx);
    // "All courses" is not part of the index's list, so it takes place 0 and the courses follow
    // from place 1. Choosing it empties the optional, which is how the rest of the page reads "no
    // course chosen".
    list.child(menu_row(root, cx, 0, "全部课程", !state.course, [](students::Students& chosen) { chosen.course.reset(); }));
    for (std::size_t index = 0; index < course_list.size(); ++index) {
      const auto& [id, title] = course_list[index];
      // Comparing an optional with an id is false when the optional is empty, so no course is
      // marked while all are shown. The capture `id = id` makes a real copy: `id` is a name bound
      // into the index's list, and the handler may run after that index has been replaced.
      list.child(menu_row(root, cx, index + 1, title, state.course == id, [id = id](students::Students& chosen) { chosen.course = id; }));
    }
    // The list covers filters and table rows that come later in the column, so it is deferred
    // instead of being drawn in its turn, where they could end up on top of it.
    course_anchor.child(toolkit::deferred(toolkit::AnyElement(std::move(list))).priority(1));
  }
  return ui::section("全部学生")
      .child(toolkit::div().width(px(200)).child(toolkit::AnyElement(state.search)))
      .child(std::move(course_anchor));
}

// The filter pills, each with how many students it keeps, and the sort
// chooser.
toolkit::Div filters_and_sort(ProductRoot& root, const RosterDraw& draw, Context& cx) {
  const auto& state = root.students;
  auto filters = toolkit::div().flex_row().flex_wrap().items_center().gap(rems(0.5f)).margin_bottom(rems(1));
  for (const auto& entry : kFilters) {
    // The count takes in the chosen course but not the typed search, so a pill may say 12 while
    // the table, narrowed by a name, shows 2. The roster is walked once for each pill at each
    // draw; `draw.week` is the same week the table's rows were picked with.
    std::size_t count = 0;
    for (const auto& student : draw.roster.students) {
      if (students::in_course(student, state.course) && students::matches(entry.filter, student, draw.week)) ++count;
    }
    const bool active = state.filter == entry.filter;
    auto pill = root.surface(fmt::format("students-filter-{}", entry.word), cx,
                             [filter = entry.filter](ProductRoot& inner_root, Context&) { inner_root.students.filter = filter; });
    pill.flex_row()
        .items_center()
        .height(px(30))
        .padding_x(rems(0.75f))
        .padding_y(px(0))
        .gap(rems(0.25f))
        .rounded(px(9999))
        .border(px(1))
        .border_color(toolkit::rgb(active ? kAccentColor : kBorder))
        .background(toolkit::rgb(active ? kAccentColor : 0xFFFFFF))
        .child(ui::text(std::string(entry.word), active ? 0xFFFFFF : kText, 12))
        .child(ui::text(std::to_string(count), active ? 0xDCE7F1 : kSecondaryText, 12));
    // The active pill has white text, so its ground must stay the accent colour under the pointer;
    // a light hover ground would make the word unreadable.
    if (active) pill.hover([](toolkit::StyleOverlay& style) { style.background(toolkit::rgb(kAccentColor)); });
    filters.child(std::move(pill));
  }
  // An empty stretching box that takes up the free width and so pushes the sort chooser to the
  // right edge.
  filters.child(toolkit::div().flex_1());
  auto sort_button = root.surface("students-sort", cx, [](ProductRoot& inner_root, Context&) {
    auto& menu = inner_root.students.menu;
    menu = menu == students::Menu::Sorts ? students::Menu::None : students::Menu::Sorts;
  });
  sort_button.flex_row()
      .items_center()
      .height(px(30))
      .padding_x(rems(0.5f))
      .padding_y(px(0))
      .child(toolkit::div()
                 .flex_row()
                 .gap(rems(0.25f))
                 .child(muted(std::string(sort_label(state.sort)), 12))
                 .child(muted("▾", 11)));
  auto sort_anchor = toolkit::div().relative_position().child(std::move(sort_button));
  if (state.menu == students::Menu::Sorts) {
    auto list = drop_down(150, cx);
    std::size_t index = 0;
    for (auto option : {students::Sort::NextLesson, students::Sort::Name}) {
      list.child(menu_row(root, cx, index++, std::string(sort_label(option)), state.sort == option,
                          [option](students::Students& chosen) { chosen.sort = option; }));
    }
    sort_anchor.child(toolkit::deferred(toolkit::AnyElement(std::move(list))).priority(1));
  }
  filters.child(std::move(sort_anchor));
  return filters;
}

// One student's row of the table: name and courses, next and last class,
// homework, characters and stars; a press opens the student's page.
toolkit::Div student_row(ProductRoot& root, const RosterDraw& draw, const RosterStudent& student, std::chrono::year_month_day today,
                         Context& cx) {
  const auto& zone = draw.zone;
  // The element id comes from the user id, not from the row's place, so it stays with the student
  // when the sort or a filter moves the row. The handler copies the id because `student` points
  // into the roster, which may have been loaded anew by the time of the press.
  auto row = root.surface("student-" + student.user_id, cx, [id = student.user_id](ProductRoot& inner_root, Context& inner) {
    inner_root.open_student(id, students::Tab::Overview, inner);
  });
  row.flex_row()
      .items_center()
      .width_full()
      .gap(rems(0.75f))
      .padding_y(rems(1))
      .padding_x(rems(1.25f))
      .rounded(px(0))
      .border_bottom(px(1))
      .border_color(toolkit::rgb(kRowLine))
      .hover([](toolkit::StyleOverlay& style) { style.background(toolkit::rgb(kRowHover)); });
  std::string titles;
  // The separator is put before a title unless the string is still empty: "钢琴" and "乐理" become
  // "钢琴、乐理". A student without courses leaves it empty, and the cell below shows a fixed text
  // instead.
  for (const auto& course : student.courses) titles += (titles.empty() ? "" : "、") + course.title;
  row.child(students::cell(2.6f)
                .flex_row()
                .items_center()
                .gap(rems(0.75f))
                .child(students::avatar(student.user_id, student.display_name, 36))
                .child(toolkit::div()
                           .flex_col()
                           .gap(px(2))
                           .min_width(px(0))
                           .child(ui::text(student.display_name, kText, 14).font_weight(toolkit::FontWeight::semibold()).truncate())
                           .child(muted(student.courses.empty() ? "还没加入课程" : titles, 11).truncate())));
  if (!student.next_lesson) {
    row.child(students::cell(1.1f).child(muted("还没排课", 13)));
  } else {
    // Both sides are days in the draw's zone, so a lesson late in the evening counts as today by
    // the local calendar even where the UTC date differs. A start that gives no day compares
    // unequal to today and is shown in the plain colour.
    const bool is_today = students::day_of(student.next_lesson->starts_at, zone) == today;
    auto text = ui::text(students::when(student.next_lesson->starts_at, draw.moment, zone), is_today ? kAccentColor : kText, 13);
    if (is_today) text.font_weight(toolkit::FontWeight::semibold());
    row.child(students::cell(1.1f).child(std::move(text)));
  }
  if (!student.last_class) {
    row.child(students::cell(1.0f).child(muted("还没上过课", 12)));
  } else {
    auto last = students::cell(1.0f).flex_row().flex_wrap().gap(px(6)).child(ui::text(students::date(student.last_class->started_at, zone), kText, 13));
    if (!student.last_class->attended) last.child(students::pill(students::Tone::Alert).child(toolkit::SharedString("缺课")));
    row.child(std::move(last));
  }
  auto chips = students::cell(1.2f).flex_row().flex_wrap().gap(rems(0.25f));
  for (auto& [text, tone] : students::homework_chips(student)) chips.child(students::pill(tone).child(toolkit::SharedString(text)));
  row.child(std::move(chips));
  // Having no character set and having one that is still untested are different states and get
  // different texts. The second test also keeps a bar with nothing tested from being drawn.
  // Otherwise 12 stable out of 40 tested reads "12 / 40".
  if (!student.literacy) {
    row.child(students::cell(1.5f).child(muted("没有字库", 12)));
  } else if (student.literacy->tested == 0) {
    row.child(students::cell(1.5f).child(muted("还没测", 12)));
  } else {
    row.child(students::cell(1.5f)
                  .flex_row()
                  .items_center()
                  .gap(rems(0.5f))
                  .child(students::literacy_bar(student.literacy->counts, 8).width(px(56)).flex_shrink_0())
                  .child(ui::text(fmt::format("{} / {}", student.literacy->counts.stable, student.literacy->tested), kText, 12)));
  }
  row.child(students::cell(0.6f)
                .flex_row()
                .items_center()
                .gap(rems(0.25f))
                .child(ui::icon(ui::Icon::Star).size(px(13)).text_color(toolkit::rgb(0xD9A21B)))
                .child(ui::text(std::to_string(student.stars), kText, 13)));
  row.child(ui::icon(ui::Icon::Chevron).size(px(16)).text_color(toolkit::rgb(0x8A97A8)));
  return row;
}

// The table: its header and the rows near the view, or a line saying
// why it is empty.
toolkit::Div roster_table(ProductRoot& root, const RosterDraw& draw, Context& cx) {
  auto header = toolkit::div()
                    .flex_row()
                    .items_center()
                    .gap(rems(0.75f))
                    .padding_y(rems(0.75f))
                    .padding_x(rems(1.25f))
                    .border_bottom(px(1))
                    .border_color(toolkit::rgb(kBorder));
  students::header_cells(header, kColumns);
  // An empty box as wide as the chevron that ends each row in student_row. Together with the same
  // gap and side padding as the rows, it leaves the header's columns the same width to share;
  // changing the icon's size means changing this too.
  header.child(toolkit::div().width(px(16)).flex_shrink_0());
  // The minimum width works together with the sideways scrolling of the card at the end: on a
  // narrow page the table is scrolled instead of its columns being squeezed together.
  auto table_body = toolkit::div().flex_col().min_width(px(660)).child(std::move(header));
  const auto today = draw.zone.local_date(draw.moment);
  const auto& kept = draw.kept;
  std::vector<std::uint64_t> row_ids;
  row_ids.reserve(kept.size());
  for (const RosterStudent* student : kept) {
    // The index keeps row ids by roster position, while `kept` is filtered and sorted. Subtracting
    // the start of the roster's array from the pointer gives that position: a pointer to the fifth
    // student gives 4. This holds only while the pointers in `kept` point into this very vector,
    // never into a copy.
    row_ids.push_back(draw.index->row_ids[static_cast<std::size_t>(student - draw.roster.students.data())]);
  }
  auto& rows_kept = root.students.rows;
  toolkit::Window* shown = root.main_window ? cx.app().window(root.main_window->id()) : nullptr;
  // Planning needs a window to look at. When there is no main window, or it cannot be found, the
  // slice comes straight from the kept heights. The name "students-rows" is also the id of the box
  // created below, so the two have to be changed together.
  const toolkit::ListSlice slice = shown ? toolkit::plan_long_list(*shown, *rows_kept, row_ids, "students-rows", "workbench-scroll")
                                         : rows_kept->place(row_ids, {});
  auto rows = toolkit::div().id("students-rows").flex_col();
  // `kept` and `row_ids` run in step, so the index handed to the callback serves for both. Rows
  // are built just for the indexes that are asked for, which keeps a draw cheap on a long roster.
  toolkit::fill_long_list(rows, rows_kept, slice, row_ids,
                          [&](std::size_t index) { return student_row(root, draw, *kept[index], today, cx); });
  table_body.child(std::move(rows));
  // Two reasons for an empty table are told apart. If the roster has students, the search, course
  // or filter has ruled them out; if it has none, the text depends on whether a teacher or someone
  // else is looking.
  if (kept.empty()) {
    std::string empty = "没有符合条件的学生。";
    if (draw.roster.students.empty()) empty = draw.teacher ? "你教的课里还没有学生。在「我的课程」里打开一门课，邀请学生加入。" : "工作室里还没有学生。";
    table_body.child(muted(std::move(empty), 13).id("students-empty").text_center().padding_y(px(28)).padding_x(rems(1.25f)));
  }
  return ui::card(toolkit::div().id("students-table")).flex_col().overflow_x_scroll().child(std::move(table_body));
}

// The legend of the characters' colours.
toolkit::Div legend() {
  auto legend = toolkit::div().flex_row().flex_wrap().items_center().gap(rems(1)).margin_top(rems(1));
  for (const auto& entry : kLegend) {
    legend.child(toolkit::div().flex_row().items_center().gap(px(6)).child(students::swatch(entry.color)).child(muted(std::string(entry.word), 11)));
  }
  return legend;
}

}  // namespace

toolkit::AnyElement ProductRoot::roster_page(const Roster& roster, bool wide, Context& cx) {
  // Must stay ahead of the lines below, which read the user and the courses through the catalog.
  // Until there is one the page is an empty box.
  if (!catalog) return toolkit::div();
  const auto zone = local_zone();
  const std::string& user = catalog->account.user.id;
  // `students::` names the namespace while `students.` is the root's own member: before `::` the
  // language looks for namespaces and types and passes over the member. The index is stored in
  // that member, so typing in the search reuses it as long as the revision, user and zone still
  // fit.
  const auto index = students::roster_index(students.index, roster.students, students.roster.revision, user, zone);
  const auto week = students::week_bounds(roster.since, zone);
  // The index holds names already folded for the search, so the typed text has to go through
  // search_needle before it is compared with them.
  const std::string needle = students::search_needle(text_of(students.search, cx.app()));
  auto kept = students::rows(roster.students, *index, students.course, students.filter, week, needle, students.sort);
  // The values fill RosterDraw by position, so their order must follow its fields. `kept` is moved
  // in, and the parts below read it through the draw.
  const RosterDraw draw{roster, zone, std::chrono::floor<std::chrono::seconds>(now()), user, role() == "teacher", index, week, std::move(kept)};

  auto main = toolkit::div()
                  .flex_col()
                  .flex_1()
                  .min_width(px(0))
                  .child(roster_title(draw, *catalog))
                  .child(review_box(*this, draw, cx))
                  .child(week_heading(draw))
                  .child(week_figures(draw))
                  .child(search_and_course(*this, draw, cx))
                  .child(filters_and_sort(*this, draw, cx))
                  .child(roster_table(*this, draw, cx))
                  .child(legend());

  // The side column beside or below.
  auto aside = students_aside(roster, cx);
  // The same two parts either way. In a wide window the side column stands beside the main one,
  // aligned at the top; in a narrow one it follows below, set off by a line and some space.
  if (wide) {
    return toolkit::div()
        .id("students-page")
        .flex_row()
        .items_start()
        .gap(rems(1.75f))
        .child(std::move(main))
        .child(ui::beside(std::move(aside)));
  }
  return toolkit::div()
      .id("students-page")
      .flex_col()
      .child(std::move(main))
      .child(std::move(aside.margin_top(rems(2)).padding_top(rems(1.5f)).border_top(px(1)).border_color(toolkit::rgb(kBorder))));
}

toolkit::Div ProductRoot::students_aside(const Roster& roster, Context& cx) {
  const auto zone = local_zone();
  const std::string user = catalog ? catalog->account.user.id : "";
  // Asks with the same held index, students and revision as roster_page, so within one draw this
  // normally returns the index made there. Calling it here as well lets the column be built
  // without a RosterDraw.
  const auto index = students::roster_index(students.index, roster.students, students.roster.revision, user, zone);
  const auto& entries = index->attention;
  auto aside = toolkit::div().id("students-aside").flex_col();

  auto heading = toolkit::div()
                     .flex_row()
                     .items_center()
                     .gap(rems(0.5f))
                     .margin_bottom(rems(1.25f))
                     .child(ui::text("需要留意", kText, 16).font_weight(toolkit::FontWeight::semibold()));
  if (!entries.empty()) heading.child(ui::badge(std::to_string(entries.size())));
  aside.child(std::move(heading));
  if (entries.empty()) aside.child(muted("眼下没有要留意的。", 12).margin_top(rems(0.5f)));
  // Most of a large studio's students may need a look: only the entries
  // near the view are built.
  std::vector<std::uint64_t> ids;
  ids.reserve(entries.size());
  // Row ids are made from the student, not from the place in the list, so what is remembered about
  // a row follows the student when entries above come or go.
  for (const auto& entry : entries) ids.push_back(toolkit::row_id(entry.student));
  const toolkit::ListSlice slice = plan_rows(*lists.attention, ids, "students-attention", cx);
  auto attention = toolkit::div().id("students-attention").flex_col();
  toolkit::fill_long_list(attention, lists.attention, slice, ids, [&](std::size_t index) {
    const auto& entry = entries[index];
    auto lines = lines_column().gap(rems(0.25f)).child(ui::text(entry.name, kText, 14).truncate());
    for (const auto& reason : entry.reasons) lines.child(muted(reason, 12));
    // `entry` is captured by value: the reference leads into the index, which may be replaced
    // before the button is pressed. The element id joins a fixed name with the entry's place, so
    // it is unique within the column.
    auto act = surface(toolkit::ElementId(toolkit::SharedString("students-alert"), index), cx, [entry](ProductRoot& root, Context& inner) {
      // Review, Overdue and Missed open the same student's page on different tabs, Characters
      // opens the study page, and Schedule goes to a course, using the course id carried by the
      // act instead of the student. A new kind needs a case here and a word in act_label.
      switch (entry.act.kind) {
        case students::Act::Review: root.open_student(entry.student, students::Tab::Overview, inner); break;
        case students::Act::Overdue: root.open_student(entry.student, students::Tab::Homework, inner); break;
        case students::Act::Missed: root.open_student(entry.student, students::Tab::Lessons, inner); break;
        case students::Act::Characters:
          root.open_study({quro_core::control::study::StudyPage::Kind::Student, entry.student}, inner);
          break;
        case students::Act::Schedule: root.open_course(entry.act.course, inner); break;
      }
    });
    act.flex_row()
        .items_center()
        .height(px(28))
        .padding_x(px(10))
        .padding_y(px(0))
        .background(toolkit::rgb(kSoftGround))
        .hover([](toolkit::StyleOverlay& style) { style.background(toolkit::rgb(0xDBE8F4)); })
        .child(ui::text(std::string(act_label(entry.act)), 0x3E5E81, 12).whitespace_nowrap());
    lines.child(toolkit::div().flex_row().items_center().margin_top(rems(0.25f)).child(std::move(act)));
    return toolkit::div()
        .id(fmt::format("students-attention-{}", index))
        .flex_row()
        .items_start()
        .gap(px(10))
        .padding_bottom(rems(1.25f))
        .child(students::avatar(entry.student, entry.name, 28))
        .child(std::move(lines));
  });
  aside.child(std::move(attention));

  // Today's lessons.
  const auto moment = std::chrono::floor<std::chrono::seconds>(now());
  const auto today = zone.local_date(moment);
  auto block = toolkit::div()
                   .flex_col()
                   .padding_top(rems(1.25f))
                   .border_top(px(1))
                   .border_color(toolkit::rgb(kBorder))
                   .child(toolkit::div()
                              .flex_row()
                              .items_center()
                              .child(ui::text("今天的课", kText, 16).font_weight(toolkit::FontWeight::semibold()))
                              .child(toolkit::div().flex_1())
                              .child(surface("students-schedule", cx, [](ProductRoot& root, Context&) {
                                       root.page = Page(Page::Schedule);
                                       root.sidebar.site_item.reset();
                                     })
                                         .padding_y(rems(0.25f))
                                         .child(ui::text("课程表 ›", kAccentColor, 12))))
                   .child(muted(students::month_day(today), 11).margin_top(rems(0.5f)).margin_bottom(rems(1.25f)));
  std::size_t shown = 0;
  // The lessons come in start order (the unreadable starts first): past
  // the first one after today none is left for today, however many a
  // studio has still to come.
  const auto picked = coming();
  for (const auto* lesson : picked->lessons) {
    const auto start = home::local(lesson->starts_at, zone);
    // This test precedes the comparison of days because an unreadable start has no day; it is
    // skipped without ending the loop. With today the 10th, lessons of the 9th are passed over,
    // those of the 10th shown, and the first of the 11th stops the loop.
    if (!start) continue;
    const std::chrono::year_month_day day(std::chrono::floor<std::chrono::days>(*start));
    if (day > today) break;
    if (day != today) continue;
    ++shown;
    const quro_core::control::Course* course = nullptr;
    for (const auto& candidate : catalog->courses) {
      // The first course with the lesson's id is taken. None may be found: then the lesson counts
      // as not the user's own and its detail line has no course title.
      if (course == nullptr && candidate.id == lesson->course_id) course = &candidate;
    }
    const bool own = course != nullptr && std::ranges::find(course->teacher_ids, user) != course->teacher_ids.end();
    std::string detail = students::lesson_students(roster.students, lesson->course_id);
    // The dot is put in only when there are students before it, so a lesson without any shows the
    // bare course title.
    if (course != nullptr && !course->title.empty()) detail += (detail.empty() ? "" : " · ") + course->title;
    // The time since local midnight, split into hours and minutes. Both are padded to two digits,
    // so five past nine reads "09:05".
    const auto clock = std::chrono::hh_mm_ss(*start - std::chrono::floor<std::chrono::days>(*start));
    // The handler keeps its own copy of the lesson, since the pointer belongs to the list picked
    // for this draw. `own` is true when the user is among the course's teachers, and it is passed
    // for both flags of `enter`.
    auto enter_button = button("students-enter-" + lesson->id, "进入教室", true, cx,
                               [copy = *lesson, own](ProductRoot& root, Context& inner) { root.enter(copy, own, own, inner); });
    block.child(toolkit::div()
                    .flex_col()
                    .gap(rems(0.5f))
                    .padding_bottom(rems(1.5f))
                    .child(ui::text(fmt::format("今天 {:02}:{:02}", clock.hours().count(), clock.minutes().count()), kAccentColor, 12))
                    .child(ui::text(lesson->title, kText, 14).truncate())
                    .child(muted(detail, 11).truncate().id("students-lesson-detail-" + lesson->id))
                    .child(toolkit::div().flex_row().margin_top(rems(0.25f)).child(std::move(enter_button))));
  }
  // Tests the lessons actually shown, not the size of the list, which may well hold lessons of
  // other days or with unreadable starts.
  if (shown == 0) block.child(muted("今天没有课。", 12));
  aside.child(std::move(block));
  return aside;
}

}  // namespace workspace::product
