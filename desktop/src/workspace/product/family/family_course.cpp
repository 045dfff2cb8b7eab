// A student's page of one course: its picture, title and teachers, its next
// lesson with the enter button, and the classes held in it, in runs of one
// month each, with their recordings. Drawn from the catalog, the own
// profile and the clock at every render.
#include <algorithm>

#include <fmt/format.h>

#include "toolkit/div.h"
#include "toolkit/long_list.h"
#include "widgets/helpers.h"
#include "widgets/section.h"
#include "workspace/product/family/layout.h"
#include "workspace/product/family/pages.h"
#include "workspace/product/product_root.h"

namespace workspace::product {
namespace {

using quro_core::control::Lesson;
using quro_core::control::study::HeldClass;
using toolkit::px;
using toolkit::rems;

// The little label over a part of the course page.
toolkit::Div course_label(std::string text) {
  return ui::text(std::move(text), family::kFamilyMuted, 12).margin_top(rems(0.75f));
}

}  // namespace

// Without a catalog the login form takes the page's place, since nearly everything below
// dereferences the catalog. The own profile is weaker: it may be null here, and the page is still
// drawn with whatever the catalog and the upcoming lessons give. There are two ends: an early
// return with a short panel when no class of this course was held, and the long list otherwise.
toolkit::AnyElement ProductRoot::family_course(const std::string& id, Context& cx) {
  if (!catalog) return login_form(cx);
  const auto zone = local_zone();
  const auto* own = own_profile();
  const std::string title = family::course_title(*catalog, own, id);
  const std::string teachers = family::course_teachers(own, id);

  // child() changes the column in place, so calls whose result is dropped still add to it. The
  // order of these calls is the order on the screen.
  auto page_column = toolkit::div().id("family-course").flex_col().max_width(px(760)).gap(rems(0.75f));
  page_column.child(back_to_lessons(cx));
  // The column takes the width left beside the picture. The minimum width of zero lets it shrink
  // below the natural width of its text; a flex child would otherwise hold that width and push
  // past the page's edge on a long title.
  auto names = toolkit::div()
                   .flex_col()
                   .flex_1()
                   .min_width(px(0))
                   .gap(rems(0.25f))
                   .child(ui::text(title, family::kFamilyInk, 24).font_weight(toolkit::FontWeight::semibold()).id("family-course-title"));
  if (!teachers.empty()) names.child(ui::text(teachers, family::kFamilyMuted, 13).id("family-course-teachers"));
  page_column.child(toolkit::div()
                        .flex_row()
                        .items_center()
                        .gap(rems(1))
                        .child(family::picture(family::illustration(*catalog, id)).size(px(60)).flex_shrink_0().id("family-course-art"))
                        .child(std::move(names)));
  // The box appears just when a load of the own profile ended in an error. The page goes on below
  // it, because the next lesson comes from upcoming() and not from the profile.
  if (auto failed = own_failed(cx)) page_column.child(std::move(*failed));

  // The next lesson: only the course's first lesson to come is looked at.
  page_column.child(course_label("下一节课"));
  const auto coming = upcoming();
  // The search stops at the first match, so this is the next lesson of the course only as long as
  // upcoming() gives the soonest lesson first. The elements are pointers, which the projection
  // follows by itself; next is therefore a lesson pointer or null, not an iterator into the local
  // list.
  const auto first = std::ranges::find(coming, id, &Lesson::course_id);
  const Lesson* next = first == coming.end() ? nullptr : *first;
  // Either time can stay empty when it can't be turned into a local one. Both are needed for the
  // time span, so a lesson with one of them missing falls to the same panel as no lesson at all.
  std::optional<std::chrono::local_seconds> start;
  std::optional<std::chrono::local_seconds> end;
  if (next != nullptr) {
    start = home::local(next->starts_at, zone);
    end = home::local(next->ends_at, zone);
  }
  if (next != nullptr && start && end) {
    // Today is taken in the same zone as the lesson's start, so that day_name compares two dates
    // of one calendar. In a zone eight hours ahead of UTC, 17:00 UTC already belongs to the next
    // local day, and a UTC date would name the wrong one.
    const auto today = zone.local_date(std::chrono::floor<std::chrono::seconds>(now()));
    const auto date = family::date_of(*start);
    const auto heading = family::lesson_heading(*catalog, *next);
    // Dates for which day_name has no word get their weekday instead.
    const std::string day = family::day_name(date, today).value_or(family::weekday(date));
    page_column.child(family::panel()
                          .id("family-course-next")
                          .padding_y(rems(0.75f))
                          .flex_row()
                          .items_center()
                          .gap(rems(0.75f))
                          .child(family::day_mark(static_cast<unsigned>(date.day()),
                                                  fmt::format("{}月", static_cast<unsigned>(date.month())), family::Lit::Yes))
                          .child(toolkit::div()
                                     .flex_col()
                                     .flex_1()
                                     .min_width(px(0))
                                     .gap(px(2))
                                     .child(ui::text(heading.title, family::kFamilyInk, 14).truncate())
                                     .child(ui::text(fmt::format("{} {}", day, family::span(*start, *end)), family::kFamilyMuted, 12)
                                                .id("family-course-next-time")))
                          .child(enter_button(busy, "family-course-enter", *next, cx)));
  } else {
    // The panel carries the same id as the lesson's card above; one render draws one of the two,
    // so the id stays unique.
    page_column.child(family::panel()
                          .id("family-course-next")
                          .padding_y(rems(1))
                          .child(ui::text("这门课暂时没有排课。", family::kFamilyMuted, 13)));
  }

  // The classes held, in runs of one month.
  std::vector<const HeldClass*> held;
  // The list keeps pointers into the profile, in the profile's order, and copies nothing. They
  // hold for this render; whatever must live longer, such as a click handler, needs its own copy.
  // A null profile leaves the list empty and leads to the panel below.
  if (own != nullptr) {
    for (const HeldClass& lesson : own->lessons) {
      if (lesson.course_id == id) held.push_back(&lesson);
    }
  }
  // own is null in two cases, when there is no profile entry and when the entry holds an error, so
  // the loading text is chosen by asking profile() for the entry itself.
  if (held.empty()) {
    page_column.child(course_label("已上的课"))
        .child(family::panel()
                   .id("family-course-held-empty")
                   .padding_y(rems(1))
                   .child(ui::text(std::string(profile(catalog->account.user.id) == nullptr ? "正在加载…" : "这门课还没有上过。"),
                                   family::kFamilyMuted, 13)));
    return page_column;
  }
  // A student may have taken hundreds of classes: the month titles and the
  // classes form one long list of which only the lines near the view are
  // built. Each class is a slice of its month's card (the card's border
  // and corners drawn on the slices at its ends), so that a month of many
  // classes is built in part as well.
  const auto runs = family::months(held, zone);
  // One line of the flattened list: either a month's title or one class. Two runs with two classes
  // and one class give five lines: title 0, classes (0, 0) and (0, 1), title 1, class (1, 0).
  struct Line {
    std::size_t run = 0;
    // The class, or none for the month's title.
    const HeldClass* lesson = nullptr;
    // The class's place within its own run, not in the whole list. It decides which borders and
    // corners the slice draws; a title leaves it at 0.
    std::size_t index = 0;
  };
  // lines and ids grow in step and must stay the same length and order: the builder below is given
  // a position among the ids and uses it to index lines.
  std::vector<Line> lines;
  std::vector<std::uint64_t> ids;
  lines.reserve(held.size() + runs.size());
  ids.reserve(held.size() + runs.size());
  for (std::size_t number = 0; number < runs.size(); ++number) {
    const auto& key = runs[number].key;
    lines.push_back({number, nullptr, 0});
    // The id is made from year and month rather than from the run's number, so a title keeps its
    // id when another month joins the list and shifts the numbers.
    ids.push_back(toolkit::row_id(fmt::format("month {}-{}", static_cast<int>(key.year()), static_cast<unsigned>(key.month()))));
    for (std::size_t index = 0; index < runs[number].lessons.size(); ++index) {
      lines.push_back({number, runs[number].lessons[index], index});
      ids.push_back(toolkit::row_id(runs[number].lessons[index]->session_id));
    }
  }
  const toolkit::ListSlice slice = plan_rows(*lists.family_held, ids, "family-course-held", cx);
  auto list = toolkit::div().id("family-course-held").flex_col();
  // The builder holds lines, runs, zone and cx by reference, so it can be used only while this
  // call is running. Handlers made inside it have to capture copies.
  toolkit::fill_long_list(list, lists.family_held, slice, ids, [&](std::size_t at) -> toolkit::Div {
    const Line& entry = lines[at];
    const auto& run = runs[entry.run];
    // For the first run the column's own gap already stands before the list, so 0.75 rem of
    // padding is enough. A later title has nothing before it but the previous month's last slice
    // and brings both parts itself: 0.75 + 0.75 = 1.5 rem.
    if (entry.lesson == nullptr) {
      // The title's 0.75 rem above, the page's 0.75 rem gaps before it (after
      // the month before) and after it.
      return ui::text(fmt::format("{}年{}月", static_cast<int>(run.key.year()), static_cast<unsigned>(run.key.month())),
                      family::kFamilyMuted, 12)
          .id(fmt::format("family-run-{}", entry.run))
          .padding_top(rems(entry.run == 0 ? 0.75f : 1.5f))
          .padding_bottom(rems(0.75f));
    }
    const HeldClass& lesson = *entry.lesson;
    const auto local = family::at(lesson.started_at, zone);
    // These stay at 0 and empty when the start time can't be read; the row is drawn all the same.
    // The date text in untitled stands in for the title of a class that has none.
    unsigned day = 0;
    std::string weekday;
    std::string untitled;
    if (local) {
      const auto date = family::date_of(*local);
      day = static_cast<unsigned>(date.day());
      weekday = family::weekday(date);
      untitled = family::month_day(date);
    }
    auto line = toolkit::div()
                    .flex_row()
                    .items_center()
                    .gap(rems(0.75f))
                    .padding_y(rems(0.75f))
                    .child(family::day_mark(day, weekday, family::Lit::No))
                    .child(toolkit::div()
                               .flex_col()
                               .flex_1()
                               .min_width(px(0))
                               .gap(px(2))
                               .child(ui::text(lesson.title.empty() ? untitled : lesson.title, family::kFamilyInk, 14).truncate())
                               .child(ui::text(family::held_line(lesson, zone), family::kFamilyMuted, 12)
                                          .truncate()
                                          .id("family-held-line-" + lesson.session_id)));
    if (std::ranges::any_of(lesson.recordings, family::playable)) {
      line.child(replay_button(lesson, cx));
    } else {
      line.child(ui::text("无录像", family::kFamilyMuted, 12));
    }
    // replay_parts gives an empty box unless this class is the opened one, so it can be added to
    // the row without a test. The parts then unfold inside the same slice, below the line.
    auto row = toolkit::div().id("family-held-" + lesson.session_id).flex_col().child(std::move(line)).child(replay_parts(lesson, cx));
    if (entry.index > 0) row.border_top(px(1)).border_color(toolkit::rgb(family::kFamilyRule));
    // The card starts with its top and bottom borders and its corners switched off, leaving the
    // sides, so that stacked slices look like one card. The two tests below put the ends back.
    // They are independent: in a month with a single class, index 0 is both first and last, and
    // the slice becomes a whole card.
    auto slice_of_card = ui::card(toolkit::div()).flex_col().border_top(px(0)).border_bottom(px(0)).rounded(px(0)).padding_x(rems(1.25f));
    if (entry.index == 0) slice_of_card.border_top(px(1)).rounded_top_left(rems(0.5f)).rounded_top_right(rems(0.5f)).padding_top(rems(0.25f));
    if (entry.index + 1 == run.lessons.size()) {
      slice_of_card.border_bottom(px(1)).rounded_bottom_left(rems(0.5f)).rounded_bottom_right(rems(0.5f)).padding_bottom(rems(0.25f));
    }
    slice_of_card.child(std::move(row));
    return slice_of_card;
  });
  page_column.child(std::move(list));
  return page_column;
}

toolkit::Div ProductRoot::replay_button(const HeldClass& held, Context& cx) {
  // The handler runs after this render, when the class referred to here may be gone, so it carries
  // a clone. The label is empty because the icon and word are added as children below.
  auto made = button("student-replay-" + held.session_id, "", false, cx,
                     [copy = held.clone()](ProductRoot& root, Context& inner) { root.replay(copy, inner); });
  // Drawn in every row of a list of held classes: the icon and the word
  // lie in the button itself, without boxes of their own.
  made.height(px(28))
      .flex_row()
      .items_center()
      .gap(rems(0.25f))
      .flex_shrink_0()
      .background(toolkit::rgb(0xFFFFFF))
      .border_color(toolkit::rgb(0xDDE5EE))
      .text_color(toolkit::rgb(family::kFamilyInk))
      .text_size(px(13))
      .child(ui::icon(ui::Icon::Play).size(px(12)))
      .child(toolkit::AnyElement(toolkit::SharedString("回放")));
  return made;
}

// One playable recording starts at once. With several, the call toggles the list of parts: a
// second press on the same class closes it, and a press on another class replaces the stored
// session id, so at most one class is open at a time.
void ProductRoot::replay(const HeldClass& held, Context& cx) {
  std::vector<const quro_core::control::study::Recording*> playable;
  for (const auto& recording : held.recordings) {
    if (family::playable(recording)) playable.push_back(&recording);
  }
  if (playable.size() == 1) {
    watch(playable.front()->recording_id, playable.front()->url, cx);
  } else if (students.replay == held.session_id) {
    students.replay.reset();
  } else {
    students.replay = held.session_id;
  }
  // Both outcomes end here, because replay_parts reads the stored session id at render and an
  // opened or closed list shows only after a redraw.
  cx.notify();
}

// An unset replay differs from any session id, so with nothing opened this returns the empty box
// too.
toolkit::AnyElement ProductRoot::replay_parts(const HeldClass& held, Context& cx) {
  if (students.replay != held.session_id) return toolkit::div();
  const auto zone = local_zone();
  auto parts = toolkit::div().flex_row().flex_wrap().items_center().gap(rems(0.5f)).padding_bottom(rems(0.75f));
  std::size_t number = 0;
  for (const auto& recording : held.recordings) {
    if (!family::playable(recording)) continue;
    // Counted after the skip, so the parts are numbered without holes: of three recordings with
    // the middle one not playable, the first and third are shown as 1 and 2.
    ++number;
    const auto from = family::at(recording.started_at, zone);
    const auto to = family::at(recording.ended_at, zone);
    // A time that can't be read leaves its side of the dash empty and the part can still be
    // pressed. The handler takes id and address by value, as it outlives the loop's reference.
    auto part = button("student-part-" + recording.recording_id,
                       fmt::format("第 {} 段 · {}–{}", number, from ? family::clock_text(*from) : std::string(),
                                   to ? family::clock_text(*to) : std::string()),
                       false, cx, [id = recording.recording_id, url = recording.url](ProductRoot& root, Context& inner) {
                         root.watch(id, url, inner);
                       });
    part.border_color(toolkit::rgb(0xDDE5EE));
    parts.child(std::move(part));
  }
  return parts;
}

}  // namespace workspace::product
