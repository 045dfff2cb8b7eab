// The teacher home page: the greeting, the next or running lesson, up to
// three course cards, the recently added materials and, in a wide window,
// the current week beside them. Built from `home()` and `recent` at every
// render; it keeps no state.
#include <array>

#include <fmt/format.h>

#include "toolkit/div.h"
#include "toolkit/svg_element.h"
#include "widgets/helpers.h"
#include "widgets/palette.h"
#include "widgets/section.h"
#include "workspace/product/page_parts.h"
#include "workspace/product/product_root.h"

namespace workspace::product {
namespace {

using toolkit::px;
using toolkit::rems;

constexpr std::uint32_t kWeekCellGround = 0xF4F7FB;

constexpr std::string_view kIllustrations[] = {"reading.svg", "garden.svg", "space.svg"};
// Indexed by days since Monday, so the order must match the week strip's offsets.
constexpr std::string_view kWeekdays[] = {"一", "二", "三", "四", "五", "六", "日"};

// The icon and badge of a material kind.
struct KindLook {
  ui::Icon icon;
  std::string_view badge;
};

// Kinds compare byte for byte, and one not named here gets the image look. Web packages and
// presentations share a badge and differ only by icon.
KindLook kind_look(std::string_view kind) {
  if (kind == "pdf") return {ui::Icon::File, "PDF"};
  if (kind == "video") return {ui::Icon::Play, "视频"};
  if (kind == "web_link") return {ui::Icon::Globe, "网页"};
  if (kind == "web_package") return {ui::Icon::Folder, "课件"};
  if (kind == "presentation") return {ui::Icon::Slides, "课件"};
  return {ui::Icon::Image, "图片"};
}

// The casts print month and day as plain numbers without leading zeros, as in "3 月 9 日".
std::string month_day(std::chrono::year_month_day date) {
  return fmt::format("{} 月 {} 日", static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
}

// Returns null when no course has the id. The pointer leads into the catalog's own list, so it
// serves within one render or one click and must not be kept across a catalog change.
const quro_core::control::Course* find_course(const quro_core::control::Catalog& catalog, std::string_view id) {
  for (const auto& course : catalog.courses) {
    if (course.id == id) return &course;
  }
  return nullptr;
}

toolkit::Div column() { return toolkit::div().flex_col(); }

}  // namespace

// Builds the main column from top to bottom, then returns it alone in a narrow window or goes on
// to put the week column beside it.
toolkit::AnyElement ProductRoot::home_page(float width, Context& cx) {
  auto record = home();
  // The code below reads `catalog` without a check of its own, so it relies on `home()` giving no
  // record whenever no catalog is held.
  if (!record) return login_form(cx);
  // One reading of the clock serves the greeting, today's cell and the times in the week list, so
  // those cannot fall on different sides of midnight within a render.
  const auto moment = std::chrono::floor<std::chrono::seconds>(now());
  const auto local_now = local_zone().local(moment);
  const bool staff = manager();

  // The zero minimum width lets the column shrink below its content's natural width, so that long
  // titles are truncated instead of pushing the week column aside.
  auto main = column().id("home").flex_1().min_width(px(0));
  main.child(ui::page_title(std::string(home::greeting(local_now)) + "，" + catalog->account.user.display_name,
                            std::string(staff ? "准备好，和学生一起探索新的世界。" : "准备好，和老师一起探索新的世界。")));

  // The next or running lesson.
  auto texts = lines_column().gap(rems(0.25f));
  auto lead = ui::lead(toolkit::div().id("home-lead").flex_row().items_center());
  lead.margin_top(rems(1.25f))
      .child(ui::icon(ui::Icon::Calendar).size(px(28)).text_color(toolkit::rgb(kAccentColor)));
  if (!record->next) {
    texts.child(ui::text("下一堂课", kAccentColor, 11))
        .child(ui::text("暂无安排", ui::palette::kText, 18))
        .child(ui::text("排好课后会显示在这里", ui::palette::kSecondaryText, 11));
    lead.child(std::move(texts));
    lead.child(button("home-schedule", "查看课程表", false, cx,
                      [](ProductRoot& root, Context&) { root.page = Page(Page::Schedule); }));
  } else {
    const home::Next& next = *record->next;
    const std::string detail =
        next.minutes > 0 ? fmt::format("{}\u3000{} 分钟", next.lesson.title, next.minutes) : next.lesson.title;
    texts.child(ui::text(next.heading, kAccentColor, 11).id("home-next-heading"))
        .child(ui::text(next.course_title, ui::palette::kText, 18).truncate().id("home-next-title"))
        .child(ui::text(detail, ui::palette::kSecondaryText, 11).truncate().id("home-next-detail"));
    lead.child(std::move(texts));
    if (next.teaching) {
      // The handler runs after this render, when `record` and the `next` reference into it are
      // gone, so it captures its own copy of the course id.
      lead.child(button("home-prepare", "备课", false, cx, [course = next.lesson.course_id](ProductRoot& root, Context& inner) {
        root.open_course(course, inner);
      }));
    }
    // The whole lesson is copied into the handler for the same reason; the click acts on the
    // lesson this render showed, even if another has become the next one since.
    lead.child(button("home-enter", "进入教室", true, cx,
                      [lesson = next.lesson, teaching = next.teaching](ProductRoot& root, Context& inner) {
                        root.enter(lesson, teaching, teaching, inner);
                      }));
  }
  main.child(std::move(lead));

  // A section heading with its link to a page.
  auto section = [&](std::string title, std::string link, Page target) {
    return ui::section(std::move(title))
        .child(button("home-" + link, link, false, cx, [target](ProductRoot& root, Context&) { root.page = target; })
                   .padding_y(rems(0.25f)));
  };

  main.child(section("我的课程", "全部课程", Page(Page::Courses)));
  // The missing tenant is tested first because the card list may be empty then too, and the
  // invitation note should win. Only one branch runs, so the id `home-note` is used once.
  if (!catalog->tenant) {
    main.child(ui::text("尚未加入课程。请老师用你登录的这个邮箱发送邀请，再在这里点击同意。", ui::palette::kSecondaryText, 14).id("home-note"));
  } else if (record->cards.empty()) {
    main.child(ui::text(std::string(staff ? "还没有课程。到「我的课程」创建你的第一门课。" : "老师为你安排课程后，会显示在这里。"), ui::palette::kSecondaryText, 14)
                   .id("home-note"));
  }
  auto cards = toolkit::div().flex_row().items_start().gap(rems(1));
  for (std::size_t index = 0; index < record->cards.size(); ++index) {
    const auto& card = record->cards[index];
    // The label is empty because the tile's content is added as children below. The id carries the
    // course id, which keeps the tiles apart, and the handler holds a copy of that id.
    auto tile = button("home-course-" + card.course.id, "", false, cx,
                          [course = card.course.id](ProductRoot& root, Context& inner) { root.open_course(course, inner); });
    tile.flex_col().flex_1().min_width(px(0)).padding(rems(0.5f));
    // The picture follows the tile's place in the row and not the course, so a course that moves
    // to another place changes its picture. The remainder keeps the index within the three
    // illustrations.
    auto picture = toolkit::div()
                       .height(px(140))
                       .width_full()
                       .flex_shrink_0()
                       .rounded(rems(0.375f))
                       .overflow_hidden()
                       .child(toolkit::svg()
                                  .path(toolkit::SharedString(std::string(kIllustrations[index % 3])))
                                  .object_fit(toolkit::ObjectFit::Cover)
                                  .size_full());
    // The empty growing element between the two texts takes up the spare width and pushes the
    // start time to the right edge.
    auto lessons = toolkit::div()
                       .flex_row()
                       .items_center()
                       .margin_top(rems(1))
                       .child(ui::text(fmt::format("{} 节课", card.scheduled), ui::palette::kSecondaryText, 11))
                       .child(toolkit::div().flex_1())
                       .child(ui::text(card.start.value_or("暂无排课"), ui::palette::kSecondaryText, 11));
    tile.child(std::move(picture))
        .child(column()
                   .padding(rems(0.75f))
                   .gap(rems(0.5f))
                   .child(ui::text(card.course.title, ui::palette::kText, 16).truncate())
                   .child(ui::text(std::string("一对一 · ") + (card.teaching ? "我是老师" : "我是学生"), ui::palette::kSecondaryText, 11))
                   .child(std::move(lessons)));
    cards.child(ui::card(std::move(tile)));
  }
  main.child(std::move(cards));

  // With no recent materials the whole section is left out, its heading and link included.
  if (!recent.empty()) {
    main.child(section("最近添加的素材", "打开素材库", Page(Page::Materials)));
    for (const auto& [course_id, asset] : recent) {
      const KindLook look = kind_look(asset.kind);
      const auto* course = find_course(*catalog, course_id);
      // Only the parts that are known go in: an absent or untitled course and an unreadable
      // creation time are each left out without hiding the row.
      std::vector<std::string> parts;
      if (course != nullptr && !course->title.empty()) parts.push_back(course->title);
      if (auto created = home::local(asset.created_at, local_zone())) {
        const std::chrono::year_month_day date(std::chrono::floor<std::chrono::days>(*created));
        parts.push_back(month_day(date) + "添加");
      }
      std::string detail;
      // The separator is added only once something stands before it. "Algebra" and "3 月 9 日添加"
      // give "Algebra · 3 月 9 日添加", a single part stands alone, and no parts leave the line empty.
      for (const auto& part : parts) detail += (detail.empty() ? "" : " · ") + part;
      auto row = button("home-material-" + asset.id, "", false, cx,
                        [course_id = course_id](ProductRoot& root, Context& inner) {
                          // The catalog may have been dropped or replaced between render and
                          // click, so the course is looked up again by id instead of reusing the
                          // `course` pointer from above. If either is gone, the click does
                          // nothing.
                          if (!root.catalog) return;
                          if (const auto* found = find_course(*root.catalog, course_id)) root.open_library(*found, inner);
                        });
      row.flex_row().items_center().gap(rems(0.75f)).width_full().padding_x(rems(0.5f));
      row.child(toolkit::div()
                    .size(px(42))
                    .flex_shrink_0()
                    .rounded(rems(0.375f))
                    .background(toolkit::rgb(ui::palette::kSoftBackground))
                    .flex()
                    .items_center()
                    .justify_center()
                    .child(ui::icon(look.icon).text_color(toolkit::rgb(kAccentColor))))
          .child(lines_column()
                     .gap(rems(0.25f))
                     .child(ui::text(asset.name, ui::palette::kText, 13).truncate())
                     .child(ui::text(detail, ui::palette::kSecondaryText, 11).truncate()))
          .child(ui::badge(std::string(look.badge)));
      main.child(toolkit::div()
                     .padding_y(rems(0.25f))
                     .border_bottom(px(1))
                     .border_color(toolkit::rgb(ui::palette::kBorder))
                     .child(std::move(row)));
    }
  }

  // A width of exactly `kWideWindow` still gets the single column, and none of the week's work
  // below is done for it.
  if (width <= kWideWindow) return main;

  // The week column.
  const auto picked = coming();
  // As a day count the date allows plain arithmetic: the cells and the lessons' days are both
  // measured from this Monday.
  const std::chrono::local_days monday(record->monday);
  // The zone is looked up once, and each lesson's start read once, for
  // the whole week: a studio may have thousands of lessons to come. They
  // come in start order (the unreadable starts first), so past the week's
  // end none is left to mark.
  const auto zone = local_zone();
  const std::chrono::year_month_day today = zone.local_date(moment);
  std::array<bool, 7> lesson_on{};
  for (const auto* lesson : picked->lessons) {
    const auto start = home::local(lesson->starts_at, zone);
    if (!start) continue;
    // Whole local days since Monday: a lesson on Wednesday at 10:00 gives 2, and one late on
    // Sunday gives 6.
    const auto day = (std::chrono::floor<std::chrono::days>(*start) - monday).count();
    if (day >= 7) break;
    // The value is negative for a class that began before this Monday and is still among the
    // lessons to come. It is passed over without ending the loop, because later lessons may fall
    // in the week.
    if (day >= 0) lesson_on[static_cast<std::size_t>(day)] = true;
  }
  auto strip = toolkit::div().flex_row().justify_between().margin_top(rems(1.25f)).margin_bottom(rems(1.5f));
  for (int offset = 0; offset < 7; ++offset) {
    // Going through the day count carries over month ends: if Monday is the 29th of a 30-day
    // month, offset 2 shows 1.
    const std::chrono::year_month_day date(monday + std::chrono::days(offset));
    const bool is_today = date == today;
    const bool marked = lesson_on[static_cast<std::size_t>(offset)];
    const std::uint32_t ground = is_today ? kAccentColor : kWeekCellGround;
    // A day without lessons gets a dot in its cell's own ground colour. It cannot be seen but
    // still takes up its space, so all seven cells keep the same height. On today's accent ground
    // the mark is white, since an accent dot would vanish.
    const std::uint32_t dot = !marked ? ground : (is_today ? 0xFFFFFF : kAccentColor);
    strip.child(column()
                    .id("home-day-" + std::to_string(offset))
                    .width(px(28))
                    .padding_y(rems(0.5f))
                    .rounded(rems(0.375f))
                    .gap(rems(0.25f))
                    .items_center()
                    .background(toolkit::rgb(ground))
                    .child(ui::text(std::string(kWeekdays[offset]), is_today ? 0xFFFFFF : ui::palette::kSecondaryText, 10))
                    .child(ui::text(std::to_string(static_cast<unsigned>(date.day())), is_today ? 0xFFFFFF : ui::palette::kText, 13))
                    .child(toolkit::div().size(px(4)).rounded(px(2)).background(toolkit::rgb(dot))));
  }
  auto week = ui::beside(column().id("home-week"));
  week.child(ui::text("本周安排", ui::palette::kText, 16).font_weight(toolkit::FontWeight::semibold()))
      .child(ui::text(month_day(record->monday) + " — " + month_day(std::chrono::year_month_day(monday + std::chrono::days(6))),
                      ui::palette::kSecondaryText, 11)
                 .margin_top(rems(0.5f)))
      .child(std::move(strip));
  // The list comes from the lessons to come, so the line also shows late in a week whose lessons
  // are all over.
  if (record->week.empty()) week.child(ui::text("本周没有其他课了。", ui::palette::kSecondaryText, 12).padding_bottom(rems(1.5f)));
  // This list stops at `kWeekLessons` while the dots above cover every readable lesson to come in
  // the week. With one lesson a day from Monday to Sunday there are seven dots and five rows.
  for (const auto& lesson : record->week) {
    // A lesson whose course is not in the catalog keeps its row, with an empty course title.
    const auto* course = find_course(*catalog, lesson.course_id);
    week.child(column()
                   .gap(rems(0.5f))
                   .padding_bottom(rems(1.5f))
                   .child(ui::text(quro_core::control::pages::when(lesson.starts_at, moment, local_zone()), kAccentColor, 12))
                   .child(ui::text(course != nullptr ? course->title : "", ui::palette::kText, 14).truncate())
                   .child(ui::text(lesson.title, ui::palette::kSecondaryText, 11).truncate())
                   .child(toolkit::div().flex_row().margin_top(rems(0.25f)).child(
                       button("home-week-" + lesson.id, "查看课程", false, cx,
                              [course_id = lesson.course_id](ProductRoot& root, Context& inner) {
                                root.open_course(course_id, inner);
                              }))));
  }
  week.child(ui::text("课前花一点时间，让课堂更从容。", ui::palette::kSecondaryText, 12)
                 .padding_top(rems(1))
                 .border_top(px(1))
                 .border_color(toolkit::rgb(ui::palette::kBorder)));
  // Children are laid out in the order they are added, so the main column must come before the
  // week column.
  return toolkit::div().flex_row().items_start().gap(rems(1.75f)).child(std::move(main)).child(std::move(week));
}

}  // namespace workspace::product
