// A student's home page: the next lesson with its countdown, the courses,
// and the latest lesson with its recording; and the pieces the student's
// other pages share with it (the failure box, the back link). Drawn from the
// catalog, the own profile and the clock at every render.
#include <algorithm>

#include <fmt/format.h>

#include "kit/rfc3339.h"
#include "toolkit/div.h"
#include "widgets/helpers.h"
#include "widgets/section.h"
#include "workspace/product/family/layout.h"
#include "workspace/product/family/pages.h"
#include "workspace/product/product_root.h"
#include "workspace/product/students/cells.h"

namespace workspace::product {
namespace {

using quro_core::control::Lesson;
using quro_core::control::study::HeldClass;
using toolkit::px;
using toolkit::rems;

constexpr std::uint32_t kHomeHover = 0xF4F7FB;
constexpr std::uint32_t kHomeSoft = 0xEAF2F9;

// Text that doesn't parse gives the epoch, which lies before the present and would count as a
// lesson already begun. next_card therefore calls this only after home::local has produced a value
// from the same text.
std::chrono::sys_time<std::chrono::nanoseconds> home_instant(std::string_view text) {
  auto parsed = quro_core::kit::parse_rfc3339(text);
  return parsed ? parsed->instant : std::chrono::sys_time<std::chrono::nanoseconds>{};
}

}  // namespace

// Three states fold into null here: no catalog, no entry for the account yet, and an entry that
// holds an error. A caller that must tell loading from failure asks profile() as well. On success
// the double dereference goes through the entry to its value, and the pointer returned is borrowed
// from the stored profile, not a copy.
const quro_core::control::study::Profile* ProductRoot::own_profile() const {
  if (!catalog) return nullptr;
  const auto* held = profile(catalog->account.user.id);
  return held != nullptr && held->has_value() ? &**held : nullptr;
}

// Gives a box in one case alone: an entry exists and holds an error. A missing entry means there
// is nothing to report yet. The optional lets callers leave the child out entirely instead of
// adding an empty one, which would still take up a gap in a spaced column.
std::optional<toolkit::Div> ProductRoot::own_failed(Context& cx) {
  if (!catalog) return std::nullopt;
  const auto* held = profile(catalog->account.user.id);
  if (held == nullptr || held->has_value()) return std::nullopt;
  auto retry = button("students-retry", "重试", false, cx, [](ProductRoot& root, Context& inner) { root.load_own(inner); });
  retry.text_color(toolkit::rgb(kAccentColor));
  // The error text may be read here because the test above has established that the entry has no
  // value.
  return toolkit::div()
      .id("family-failed")
      .flex_row()
      .items_center()
      .padding(rems(0.75f))
      .gap(rems(0.75f))
      .rounded(rems(0.375f))
      .background(toolkit::rgb(0xFBECEA))
      .margin_bottom(rems(1))
      .child(ui::text("读不到：" + held->error(), 0xB74444, 12).flex_1().min_width(px(0)))
      .child(std::move(retry));
}

toolkit::Div ProductRoot::back_to_lessons(Context& cx) {
  auto back = surface("family-back", cx, [](ProductRoot& root, Context& inner) {
    // The opened class is state shared by the home page and the course page. Left set, a class
    // unfolded on the course page would still be unfolded on the home page if it is also the
    // latest lesson.
    root.students.replay.reset();
    root.page = Page(Page::Lessons);
    root.load_own(inner);
  });
  // A child of a column is stretched to the column's width by default; self_start keeps the
  // pressable area as wide as the text.
  back.padding_x(rems(0.25f))
      .self_start()
      .child(ui::text("‹ " + menu_title(sidebar::Kind::Lessons, "课程"), kAccentColor, 13));
  return back;
}

// Unlike the course page, this takes the first upcoming lesson of whatever course. It dereferences
// the catalog without a test whenever there is a lesson, so the caller must have made sure of it,
// as family_home does at its start.
toolkit::Div ProductRoot::next_card(Context& cx) {
  const auto coming = upcoming();
  // The test for an empty list has to come first, since front() on an empty container is
  // undefined.
  const Lesson* next = coming.empty() ? nullptr : coming.front();
  const auto zone = local_zone();
  std::optional<std::chrono::local_seconds> start;
  std::optional<std::chrono::local_seconds> end;
  if (next != nullptr) {
    start = home::local(next->starts_at, zone);
    end = home::local(next->ends_at, zone);
  }

  // Built before the branch because both outcomes show it: beside the countdown when there is a
  // lesson, at the foot of the card when there is none. It is moved into just one of them.
  auto timetable = surface("family-timetable", cx, [](ProductRoot& root, Context& inner) { root.open_schedule(inner); });
  timetable.flex_row()
      .items_center()
      .gap(rems(0.25f))
      .padding_x(rems(0.5f))
      .padding_y(rems(0.25f))
      .child(ui::icon(ui::Icon::Calendar).size(px(14)).text_color(toolkit::rgb(kAccentColor)))
      .child(ui::text("查看课表", kAccentColor, 12));

  auto texts = toolkit::div()
                   .flex_col()
                   .flex_1()
                   .min_width(px(0))
                   .height_full()
                   .padding_x(rems(1.25f))
                   .padding_y(rems(1));
  if (next != nullptr && start && end) {
    // The clock is read once, and the local time, the pill's colour and the countdown all derive
    // from that reading. Separate readings could fall on two sides of the lesson's start and
    // contradict each other.
    const auto moment = std::chrono::time_point_cast<std::chrono::nanoseconds>(now());
    const auto local_now = zone.local(std::chrono::floor<std::chrono::seconds>(moment));
    // The countdown works on instants and not on local times, because local times mislead when the
    // clocks change in between: from 01:30 to 03:30 on the wall can be a single hour.
    const auto begins = home_instant(next->starts_at);
    const auto heading = family::lesson_heading(*catalog, *next);
    // The start itself counts as begun: at exactly 10:00:00 a lesson of 10:00:00 already has the
    // Good tone, and a second earlier still the Info one.
    auto pill = students::pill(begins <= moment ? students::Tone::Good : students::Tone::Info);
    pill.id("family-countdown").child(toolkit::AnyElement(toolkit::SharedString(family::countdown(begins, moment))));
    // The empty growing boxes are springs. The one in the row pushes the timetable link to the
    // right edge, the one in the column pushes the enter button to the foot of the card.
    texts.child(toolkit::div()
                    .flex_row()
                    .items_center()
                    .child(std::move(pill))
                    .child(toolkit::div().flex_1())
                    .child(std::move(timetable)))
        .child(ui::text(family::lesson_time(*start, *end, local_now), family::kFamilyInk, 17)
                   .font_weight(toolkit::FontWeight::semibold())
                   .margin_top(rems(0.5f))
                   .id("family-next-time"))
        .child(ui::text(heading.title, family::kFamilyInk, 22)
                   .font_weight(toolkit::FontWeight::semibold())
                   .truncate()
                   .margin_top(rems(0.25f))
                   .id("family-next-title"))
        .child(ui::text(family::dotted({heading.course_line, family::course_teachers(own_profile(), next->course_id)}),
                        family::kFamilyMuted, 13)
                   .truncate()
                   .margin_top(rems(0.25f))
                   .id("family-next-detail"))
        .child(toolkit::div().flex_1())
        .child(toolkit::div().flex_row().child(enter_button(busy, "family-enter", *next, cx)));
  } else {
    texts.child(ui::text("暂无安排", family::kFamilyInk, 20).font_weight(toolkit::FontWeight::semibold()).id("family-next-title"))
        .child(ui::text("排好课后会显示在这里", family::kFamilyMuted, 13))
        .child(toolkit::div().flex_1())
        .child(toolkit::div().flex_row().child(std::move(timetable)));
  }
  // The same condition as for the texts, so that a lesson whose times can't be read doesn't show
  // its course's picture beside the words for an empty schedule.
  const std::string_view art =
      next != nullptr && start && end ? family::illustration(*catalog, next->course_id) : "reading.svg";
  // The card's height is fixed, and both columns fill it through height_full. The springs in the
  // text column rely on this: without a given height they would have no spare room to take up.
  return ui::card(toolkit::div().id("family-next").flex_row().height(px(208)).overflow_hidden())
      .child(std::move(texts))
      .child(toolkit::div()
                 .id("family-next-art")
                 .flex_col()
                 .width(px(236))
                 .flex_shrink_0()
                 .height_full()
                 .padding(rems(0.5f))
                 .child(family::picture(art).size_full()));
}

// The three parts, next lesson, courses and latest lesson, are the same in both layouts; width
// decides just their arrangement at the end. A null own profile is allowed: the courses come from
// the catalog, and the latest lesson falls back to a line of text.
toolkit::AnyElement ProductRoot::family_home(float width, Context& cx) {
  if (!catalog) return login_form(cx);
  const auto* own = own_profile();
  const auto coming = upcoming();
  const auto zone = local_zone();

  // The courses card.
  std::vector<const quro_core::control::Course*> active;
  // The pointers refer to courses inside the catalog and serve this render alone; the click
  // handlers below copy the id.
  for (const auto& course : catalog->courses) {
    if (course.status == "active") active.push_back(&course);
  }
  auto courses = ui::card(toolkit::div().id("family-courses").flex_col().padding(rems(1.25f)).gap(rems(1)));
  // With no active course the heading goes without a count, rather than showing a zero above the
  // explaining line.
  courses.child(family::head("我的课程", active.empty() ? std::nullopt : std::optional(fmt::format("{} 门", active.size()))));
  if (active.empty()) {
    courses.child(ui::text("老师为你安排课程后，会显示在这里。", family::kFamilyMuted, 13));
  }
  // Each pass makes one row of three places. With four active courses, first takes the values 0
  // and 3: the second row holds course 3 and, for 4 and 5, empty boxes that grow like cards.
  // Without these fillers the lone card would stretch over the full width instead of keeping a
  // third of it.
  for (std::size_t first = 0; first < active.size(); first += 3) {
    auto row = toolkit::div().flex_row().items_start().gap(rems(1));
    for (std::size_t index = first; index < first + 3; ++index) {
      if (index >= active.size()) {
        row.child(toolkit::div().flex_1().min_width(px(0)));
        continue;
      }
      const auto& course = *active[index];
      const std::string progress = family::course_progress(own, coming, course.id, zone);
      // Opening a course clears the opened class for the same reason as the back link: the latest
      // lesson, if unfolded here, would otherwise arrive unfolded in the course's list. The id is
      // captured by value because the click comes after the loop is gone.
      auto card = surface("family-course-" + course.id, cx, [id = course.id](ProductRoot& root, Context& inner) {
        root.students.replay.reset();
        root.page = Page::course(id);
        root.load_own(inner);
      });
      card.flex_col()
          .flex_1()
          .min_width(px(0))
          .padding(rems(0.5f))
          .gap(rems(0.5f))
          .child(family::picture(family::illustration(*catalog, course.id)).height(px(108)).width_full())
          .child(toolkit::div()
                     .flex_col()
                     .gap(px(2))
                     .padding_x(rems(0.25f))
                     .child(ui::text(course.title, family::kFamilyInk, 15).font_weight(toolkit::FontWeight::semibold()).truncate())
                     .child(ui::text(family::dotted({progress, family::course_teachers(own, course.id)}), family::kFamilyMuted, 12)
                                .truncate()
                                .id("family-course-line-" + course.id)));
      row.child(std::move(card));
    }
    courses.child(std::move(row));
  }

  // The latest lesson.
  auto latest = family::panel().id("family-latest");
  if (own != nullptr && !own->lessons.empty()) {
    // The first entry is taken as the latest, so the profile's lessons must be ordered newest
    // first. The surrounding test keeps front() away from an empty list.
    const HeldClass& last = own->lessons.front();
    std::optional<std::string> day;
    if (auto local = family::at(last.started_at, zone)) day = family::day_text(family::date_of(*local));
    const auto* course = family::study_course(own, last.course_id);
    const std::string course_title = course != nullptr ? course->title : std::string();
    // Decides where the course's title goes, so that it isn't shown twice. A class with its own
    // title has that in the large line and the course below, next to the teachers; a class without
    // one moves the course's title up and passes an empty string below.
    const bool own_title = !last.title.empty();
    latest.child(family::head("最近一节课", day))
        .child(ui::text(own_title ? last.title : course_title, family::kFamilyInk, 15)
                   .font_weight(toolkit::FontWeight::semibold())
                   .margin_top(rems(0.75f))
                   .truncate())
        .child(ui::text(family::dotted({own_title ? course_title : std::string(), family::course_teachers(own, last.course_id)}),
                        family::kFamilyMuted, 12)
                   .margin_top(rems(0.25f))
                   .margin_bottom(rems(0.75f))
                   .truncate());
    auto block = toolkit::div().flex_col().padding_top(rems(0.5f)).border_top(px(1)).border_color(toolkit::rgb(family::kFamilyRule));
    if (std::ranges::any_of(last.recordings, family::playable)) {
      // The whole row is the control, and it goes through the same replay() as the small buttons
      // of the course page: a single playable recording opens directly, several unfold below this
      // block.
      auto row = surface("family-replay", cx, [held = last.clone()](ProductRoot& root, Context& inner) { root.replay(held, inner); });
      row.width_full()
          .flex_row()
          .items_center()
          .gap(rems(0.75f))
          .padding_x(rems(0.5f))
          .padding_y(rems(0.25f))
          .child(toolkit::div()
                     .size(px(36))
                     .flex_shrink_0()
                     .rounded(px(8))
                     .background(toolkit::rgb(kHomeSoft))
                     .flex()
                     .items_center()
                     .justify_center()
                     .child(ui::icon(ui::Icon::Play).size(px(14)).text_color(toolkit::rgb(kAccentColor))))
          .child(toolkit::div()
                     .flex_col()
                     .flex_1()
                     .min_width(px(0))
                     .child(ui::text("完整回放", family::kFamilyInk, 14))
                     .child(ui::text(family::dotted({"整节课录像", family::minutes_text(family::recorded(last))}),
                                     family::kFamilyMuted, 12)
                                .id("family-replay-length")))
          .child(ui::icon(ui::Icon::Chevron).size(px(14)).text_color(toolkit::rgb(family::kFamilyMuted)));
      block.child(std::move(row));
    } else {
      block.child(ui::text("这节课没有录像。", family::kFamilyMuted, 13).padding_y(rems(0.5f)).id("family-no-replay"));
    }
    // The parts come after the block, outside the pressable row, so that pressing a part isn't
    // also a press on the row that would fold the list again.
    latest.child(std::move(block)).child(replay_parts(last, cx));
  } else {
    latest.child(family::head("最近一节课", std::nullopt))
        .child(ui::text(std::string(profile(catalog->account.user.id) == nullptr
                                        ? "正在加载…"
                                        : "上完第一节课后，会显示在这里；有录像的课可以回看。"),
                        family::kFamilyMuted, 13)
                   .margin_top(rems(0.75f))
                   .id("family-latest-empty"));
  }

  // This column has no gap of its own; the title and the failure box keep their distance through
  // their bottom margins.
  auto page_column = toolkit::div().id("family-home").flex_col();
  page_column.child(ui::text("课程", family::kFamilyInk, 24).font_weight(toolkit::FontWeight::semibold()).margin_bottom(rems(1.5f)));
  if (auto failed = own_failed(cx)) page_column.child(std::move(*failed));
  // A window of exactly kWideWindow still gets the narrow layout. The order differs too: wide, the
  // courses follow the next lesson and the latest one stands at the side; narrow, the latest
  // lesson comes before the courses. Each part is moved in one branch only, so neither branch may
  // use it twice.
  if (width > kWideWindow) {
    auto main = toolkit::div().flex_col().gap(rems(1.25f)).child(next_card(cx)).child(std::move(courses));
    std::vector<toolkit::AnyElement> side;
    side.emplace_back(std::move(latest));
    page_column.child(family::columns(family::Wide::Yes, std::move(main), std::move(side), 320.0f).id("family-columns"));
  } else {
    page_column.child(toolkit::div()
                          .id("family-columns")
                          .flex_col()
                          .gap(rems(1.25f))
                          .child(next_card(cx))
                          .child(std::move(latest))
                          .child(std::move(courses)));
  }
  return page_column;
}

}  // namespace workspace::product
