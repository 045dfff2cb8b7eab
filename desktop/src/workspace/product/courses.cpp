// The course list with its filter menu and create form, its course cards,
// the to-do panel beside or above it, and the preparation hub of the
// preparation and material pages. All are rebuilt from the catalog at every
// render.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "toolkit/canvas.h"
#include "toolkit/deferred.h"
#include "toolkit/div.h"
#include "toolkit/long_list.h"
#include "toolkit/window.h"
#include "widgets/helpers.h"
#include "widgets/palette.h"
#include "widgets/section.h"
#include "workspace/product/course_look.h"
#include "workspace/product/page_parts.h"
#include "workspace/product/product_root.h"

namespace workspace::product {
namespace {

using quro_core::control::Course;
using quro_core::control::Lesson;
using toolkit::px;
using toolkit::rems;


// The position in this table is the value of `course_filter`, and `kept` gives each value its
// meaning: 0 all, 1 active, 2 the rest. Table, `kept`, the menu's loop over three entries and the
// empty-list texts must change together.
constexpr std::string_view kFilters[] = {"全部", "进行中", "已归档"};
// A course card's width and the gap between cards (1.25 rem), in px.
constexpr float kCardWidth = 244;
// Used both to lay the cards out and to work out how many fit in a row; a gap set apart from this
// constant would make the two disagree.
constexpr float kCardGap = 20;

// The filters 1 and 2 split the list without a remainder: every status other than "active", known
// or not, counts as archived, as it does on the cards.
bool kept(int filter, const Course& course) {
  if (filter == 1) return course.status == "active";
  if (filter == 2) return course.status != "active";
  return true;
}

bool teaches(const quro_core::control::Catalog& catalog, const Course& course) {
  return std::ranges::find(course.teacher_ids, catalog.account.user.id) != course.teacher_ids.end();
}

// Splits 0xRRGGBB into cairo's channels from 0 to 1: 0xF5A3C0 gives 245, 163 and 192, which
// divided by 255 are about 0.96, 0.64 and 0.75.
void set_source(cairo_pattern_t* pattern, double offset, std::uint32_t color) {
  cairo_pattern_add_color_stop_rgb(pattern, offset, ((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                                   (color & 0xFF) / 255.0);
}

// The cover: a linear gradient at 135° (towards the lower right, as CSS
// measures angles) across the rounded box.
toolkit::AnyElement cover(CourseColors colors) {
  // The first callback has nothing to prepare and returns a placeholder; all the work is in the
  // second, which paints. The colours are captured by value because painting happens after this
  // function has returned.
  return toolkit::AnyElement(
      toolkit::canvas([](toolkit::Bounds, toolkit::Window&, toolkit::App&) { return 0; },
                      [colors](toolkit::Bounds bounds, int&, toolkit::Window& window, toolkit::App&) {
                        auto& painter = window.painter();
                        const double w = bounds.size.width;
                        const double h = bounds.size.height;
                        const double direction = std::sqrt(0.5);
                        // Half the length of the gradient line, chosen so that the upper left and
                        // lower right corners get exactly the end colours. For a box 200 by 140,
                        // half is 340 × 0.7071 / 2, about 120.2, and each end lies 85 px across
                        // and 85 px down or up from the centre.
                        const double half = (w + h) * direction / 2;
                        // The centre includes the box's own position, so the gradient moves with
                        // the card instead of staying fixed to the window.
                        const double cx = bounds.left() + w / 2;
                        const double cy = bounds.top() + h / 2;
                        cairo_pattern_t* pattern = cairo_pattern_create_linear(
                            cx - direction * half, cy - direction * half, cx + direction * half, cy + direction * half);
                        set_source(pattern, 0, colors.cover_start);
                        set_source(pattern, 1, colors.cover_end);
                        cairo_t* cr = painter.native();
                        // Save and restore enclose the change of source, so that whatever is
                        // painted next on the shared context does not inherit the gradient.
                        cairo_save(cr);
                        painter.begin_path();
                        painter.rounded_rectangle(bounds, toolkit::Corners<float>::all(11));
                        cairo_set_source(cr, pattern);
                        cairo_fill(cr);
                        cairo_restore(cr);
                        // cairo holds its own reference while the pattern is the source; this
                        // releases the one from the creation. Without it every repaint would leak
                        // a pattern.
                        cairo_pattern_destroy(pattern);
                      })
          .width_full()
          .height(px(140))
          .flex_shrink_0());
}

}  // namespace

// `next` is the course's next lesson, or null when there is none. Being archived comes first: such
// a card says "已归档" even if a lesson is still to come.
toolkit::AnyElement ProductRoot::course_card(const Course& course, const Lesson* next, Context& cx) {
  const bool archived = course.status != "active";
  const bool teaching = catalog && teaches(*catalog, course);
  const CourseColors colors = course_colors(course);
  std::string line = "暂无排课";
  if (archived) {
    line = "已归档";
  } else if (next != nullptr) {
    line = "下一节 · " + display_time(next->starts_at);
  }

  // The tile straddles the lower edge of the cover: it starts at 116 and is 46 high, so 24 px lie
  // on the 140 px cover and 22 px below it. The texts begin 36 px under the cover, which leaves 14
  // px beneath the tile. Change these numbers together.
  auto tile = toolkit::div()
                  .absolute()
                  .left(px(12))
                  .top(px(116))
                  .size(px(46))
                  .rounded(px(11))
                  .border(px(2))
                  .border_color(toolkit::white())
                  .background(toolkit::rgb(colors.tile))
                  .flex()
                  .items_center()
                  .justify_center()
                  .child(ui::text(course_initial(course.title), 0xFFFFFF, 20).font_weight(toolkit::FontWeight::semibold()));
  // The badge is placed from the tile's corner and juts out 6 px to the right and below; being a
  // child of the tile, it moves along with it.
  if (teaching) {
    tile.child(toolkit::div()
                   .id("course-teacher-" + course.id)
                   .absolute()
                   .right(px(-6))
                   .bottom(px(-6))
                   .size(px(18))
                   .rounded(px(9))
                   .border(px(2))
                   .border_color(toolkit::white())
                   .background(toolkit::rgb(0x2FB36B))
                   .flex()
                   .items_center()
                   .justify_center()
                   .child(ui::icon(ui::Icon::People).size(px(10)).text_color(toolkit::white())));
  }
  // The empty growing child between the subtitle and the last line takes up the spare height, so
  // the role line sits at the bottom of each card however little text there is above it.
  auto texts = toolkit::div()
                   .flex_col()
                   .flex_1()
                   .min_height(px(0))
                   .padding_top(px(36))
                   .padding_x(px(10))
                   .gap(px(6))
                   .child(ui::text(course.title, ui::palette::kText, 15.5f).truncate())
                   .child(ui::text(line, ui::palette::kSecondaryText, 12.5f).truncate())
                   .child(toolkit::div().flex_1())
                   .child(toolkit::div()
                              .flex_row()
                              .items_center()
                              .child(ui::text(std::string(teaching ? "我是老师" : "我是学生"), archived ? ui::palette::kSecondaryText : kAccentColor, 11))
                              .child(toolkit::div().flex_1())
                              .child(ui::icon(ui::Icon::More).size(px(16)).text_color(toolkit::rgb(ui::palette::kSecondaryText))));
  // Only the id is kept for the press; `course` refers into the catalog, which may have been
  // replaced by then.
  auto card = surface("course-" + course.id, cx,
                      [id = course.id](ProductRoot& root, Context& inner) { root.open_course(id, inner); });
  card.flex_col()
      .width(px(kCardWidth))
      .height(px(292))
      .padding(px(8))
      .rounded(px(16))
      .background(toolkit::white())
      .border_color(toolkit::rgb(ui::palette::kBorder))
      .hover([](toolkit::StyleOverlay& style) {
        style.border_color(toolkit::rgb(0xC9D6E4))
            .shadow({toolkit::BoxShadow{toolkit::black().with_alpha(0.1f), {0, 4}, 6, -1},
                     toolkit::BoxShadow{toolkit::black().with_alpha(0.1f), {0, 2}, 4, -2}});
      });
  // This inner box is what the tile's left and top are measured from, inside the card's padding.
  // The cover comes before the tile, so that the tile is drawn over it.
  card.child(toolkit::div()
                 .relative_position()
                 .flex_col()
                 .size_full()
                 .child(cover(colors))
                 .child(std::move(tile))
                 .child(std::move(texts)));
  return card;
}

// Needs a catalog: it is read here without a test. The function picks the courses to show, builds
// the header and the create form, plans the rows of cards for the width at hand, and finally joins
// the list with the to-do panel.
toolkit::AnyElement ProductRoot::course_board(float width, Context& cx) {
  const bool staff = manager();
  const auto picked = coming();
  const auto indexed = lesson_index();
  // Holds pointers to the elements of `catalog->courses`, not copies: the position of a card's
  // course is worked out further down from its address.
  std::vector<const Course*> shown;
  for (const auto& course : catalog->courses) {
    if (kept(course_filter, course)) shown.push_back(&course);
  }

  auto filter = surface("course-filter", cx, [](ProductRoot& root, Context&) { root.course_filter_open = !root.course_filter_open; });
  filter.flex_row()
      .items_center()
      .gap(rems(0.25f))
      .height(px(32))
      .padding_x(rems(0.5f))
      .padding_y(px(0))
      .child(ui::text(std::string(kFilters[course_filter]), ui::palette::kText, 15).font_weight(toolkit::FontWeight::semibold()))
      .child(ui::text("▾", ui::palette::kSecondaryText, 12));
  auto anchor = toolkit::div().relative_position().child(std::move(filter));
  if (course_filter_open) {
    auto menu = menu_box(toolkit::div().id("course-filter-menu"))
                    .top(px(34))
                    .left(px(0))
                    .width(px(132))
                    // It holds the keyboard as a menu does: the focus comes
                    // in on the filter in use, Down and Up walk the three,
                    // Escape closes it, and the focus goes back to the
                    // filter's button (or, opened by a press, to whoever
                    // held it before).
                    .modal()
                    .walk_by_arrows()
                    .on_key_down(cx.listener<toolkit::KeyDownEvent>(
                        [](ProductRoot& root, const toolkit::KeyDownEvent& event, toolkit::Window&, Context& inner) {
                          // Other keys return untouched, so the arrows and the key that chooses an
                          // entry still reach the menu. Escape is stopped here and does not also
                          // act on something behind the menu.
                          if (event.keystroke.key != "escape") return;
                          root.course_filter_open = false;
                          inner.app().stop_propagation();
                          inner.notify();
                        }))
                    // A press anywhere else closes the menu and goes no
                    // further, even while an action runs.
                    .on_mouse_down_out(cx.listener<toolkit::MouseDownEvent>(
                        [](ProductRoot& root, const toolkit::MouseDownEvent&, toolkit::Window&, Context& inner) {
                          root.course_filter_open = false;
                          // Stopping the press also matters on the filter's own button: passed on,
                          // it would toggle the menu that was just closed and open it again.
                          inner.app().stop_propagation();
                          inner.notify();
                        }));
    for (int index = 0; index < 3; ++index) {
      auto item = surface(fmt::format("course-filter-{}", index), cx, [index](ProductRoot& root, Context&) {
        root.course_filter = index;
        root.course_filter_open = false;
      });
      // Marks the filter in use as the entry on which the focus comes in.
      if (index == course_filter) item.default_control();
      menu.child(menu_entry(std::move(item),
                            ui::text(std::string(kFilters[index]), index == course_filter ? kAccentColor : ui::palette::kText, 13)));
    }
    anchor.child(toolkit::deferred(toolkit::AnyElement(std::move(menu))).priority(1));
  }

  // The count beside the filter is that of the courses shown, so it changes with the filter and is
  // not the size of the catalog.
  auto header = toolkit::div()
                    .flex_row()
                    .items_center()
                    .gap(rems(0.75f))
                    .child(std::move(anchor))
                    .child(ui::text(fmt::format("{} 门课程", shown.size()), ui::palette::kSecondaryText, 12).id("course-count"))
                    .child(toolkit::div().flex_1());
  if (staff) {
    auto create = surface("course-create", cx, [](ProductRoot& root, Context& inner) {
      // The same button opens and closes the form. The flag is switched first, so the test that
      // follows sees the new state and leaves the focus alone when the form has just been closed.
      root.creating_course = !root.creating_course;
      if (!root.creating_course || !root.main_window) return;
      // The form opens for its name: what the teacher types goes there at
      // once, and Tab from it reaches the form's 创建课程.
      if (toolkit::Window* shown = inner.app().window(root.main_window->id())) {
        shown->focus(root.new_course_input.read(inner.app()).focus_handle);
      }
    });
    create.flex_row()
        .items_center()
        .justify_center()
        .height(px(36))
        .padding_x(px(18))
        .padding_y(px(0))
        .rounded(px(9999))
        .background(toolkit::rgb(0x1F2329))
        .hover([](toolkit::StyleOverlay& style) { style.background(toolkit::rgb(0x3A3F47)); })
        .child(ui::text(std::string(creating_course ? "收起" : "＋ 创建课程"), 0xFFFFFF, 13));
    header.child(std::move(create));
  }

  auto main = toolkit::div()
                  .id("course-board")
                  .flex_col()
                  .flex_1()
                  .min_width(px(0))
                  .gap(rems(1.25f))
                  .child(ui::title("我的课程"))
                  .child(std::move(header));
  // `creating_course` alone is not enough: if the user's role changes while the form is open, the
  // next render leaves it out.
  if (staff && creating_course) {
    auto submit = button("create-course", "创建课程", true, cx, [](ProductRoot& root, Context& inner) {
      // Without a path or a catalog the press does nothing and the form stays open, because the
      // flag is cleared only after this test.
      auto target = root.path("courses");
      if (!target || !root.catalog) return;
      // The form closes at the press, before the answer is known. The typed name is not cleared
      // here.
      root.creating_course = false;
      // The creator is entered as the sole teacher, which is what lets the new course's page show
      // them the member list and the lesson form.
      nlohmann::ordered_json body{{"title", root.text_of(root.new_course_input, inner.app())},
                                  {"teacherIds", nlohmann::ordered_json::array({root.catalog->account.user.id})}};
      root.mutation(*target, "POST", std::move(body), inner, outcome::Written::NewCourse);
    });
    submit.height(px(40)).default_control();
    main.child(ui::card(toolkit::div().id("create-form"))
                   .form()
                   .flex_row()
                   .items_end()
                   .gap(rems(0.75f))
                   .padding(rems(1))
                   .child(field("新课程名称", new_course_input).flex_1())
                   .child(std::move(submit)));
  }

  // The order of the cases matters: without a studio the advice is to ask for an invitation,
  // without courses it depends on the role, and only then is the filter the cause. Filter 0 keeps
  // every course, so the last case is reached with 1 or 2 only.
  std::optional<std::string> empty;
  if (!catalog->tenant) {
    empty = "尚未加入课程。请老师用你登录的这个邮箱发送邀请，再在这里点击同意。";
  } else if (catalog->courses.empty()) {
    empty = staff ? "还没有课程。点右上角“创建课程”，开始你的第一门课。" : "老师为你安排课程后，会显示在这里。";
  } else if (shown.empty()) {
    empty = course_filter == 2 ? "没有已归档的课程。" : "没有进行中的课程。";
  }
  if (empty) main.child(ui::text(*empty, ui::palette::kSecondaryText, 14).id("course-empty"));

  const bool wide = width > kWideWindow;
  // The cards in rows of as many as the list's width holds, of which only
  // the rows near the view are built: a studio may hold hundreds.
  auto columns_in = [](float across) {
    // n cards need one gap fewer than n, so a gap is added to the width before dividing by card
    // plus gap: 1035 px gives 1055 / 264, cut to 3, and 1036 px gives exactly 4. At least one
    // column remains in a narrower list, which also keeps the divisions below from dividing by
    // zero.
    return std::max<std::size_t>(1, static_cast<std::size_t>((across + kCardGap) / (kCardWidth + kCardGap)));
  };
  // Until a frame laid rows out: the window less the sidebar, the page's
  // padding and, when wide, the to-do panel beside.
  const float across = lists.course_cards->width().value_or(width - 240 - 64 - (wide ? 272 + 28 : 0));
  const std::size_t columns = columns_in(across);
  std::vector<std::uint64_t> row_ids;
  row_ids.reserve(shown.size() / columns + 1);
  // A row is known by its first card: seven cards in three columns give rows named after the cards
  // 0, 3 and 6. Another filter or column count therefore makes other rows, and the plan below must
  // be made from these fresh ids.
  for (std::size_t at = 0; at < shown.size(); at += columns) row_ids.push_back(toolkit::row_id(shown[at]->id));
  const toolkit::ListSlice slice = plan_rows(*lists.course_cards, row_ids, "course-cards", cx);
  auto cards = toolkit::div().id("course-cards").flex_col().gap(px(kCardGap));
  toolkit::fill_long_list(cards, lists.course_cards, slice, row_ids, [&](std::size_t index) {
    auto row = toolkit::div().flex_row().gap(px(kCardGap));
    // The last row may be short: with seven cards in three columns, row 2 would end at 9 and is
    // cut to 7, which leaves it one card.
    const std::size_t end = std::min(shown.size(), (index + 1) * columns);
    for (std::size_t at = index * columns; at < end; ++at) {
      const Course* course = shown[at];
      // The distance from the start of the catalog's vector is the course's index in the whole
      // catalog, not in the filtered list, and that is the index `next_of` is given. It holds only
      // because `shown` points at the elements themselves.
      const auto position = static_cast<std::size_t>(course - catalog->courses.data());
      row.child(course_card(*course, picked->next_of(*indexed, position), cx));
    }
    return row;
  });
  // A width that holds another number of cards than planned (the first
  // frame's guess, a resize) plans again.
  cards.relative_position().child(toolkit::canvas(
                                      [columns, columns_in](toolkit::Bounds bounds, toolkit::Window& drawn_in, toolkit::App&) {
                                        // Compares the number of columns and not the width, so a
                                        // guess that is a few pixels off costs no second frame,
                                        // and the redraw stops once the count agrees. The canvas
                                        // paints nothing; it is stretched over the list only to
                                        // learn its width.
                                        if (columns_in(bounds.size.width) != columns) drawn_in.refresh();
                                        return true;
                                      },
                                      [](toolkit::Bounds, bool&, toolkit::Window&, toolkit::App&) {})
                                      .absolute()
                                      .inset(px(0)));
  main.child(std::move(cards));

  // Beside the list the panel comes second, to its right; in a narrower window it comes first,
  // above the cards, where a long list cannot push it out of sight.
  if (wide) return toolkit::div().flex_row().items_start().gap(rems(1.75f)).child(std::move(main)).child(todo_panel(true, cx));
  return toolkit::div().flex_col().gap(rems(1.5f)).child(todo_panel(false, cx)).child(std::move(main));
}

// `wide` says whether the panel stands beside the list, where it has a fixed width, a minimum
// height and a dividing line, or above it, where it takes the width it is given.
toolkit::Div ProductRoot::todo_panel(bool wide, Context& cx) {
  auto panel = toolkit::div().id("todo").flex_col().gap(rems(1));
  if (wide) {
    panel.width(px(272)).flex_shrink_0().min_height(px(420)).padding_left(rems(1.5f)).border_left(px(1)).border_color(
        toolkit::rgb(ui::palette::kBorder));
  }
  panel.child(toolkit::div()
                  .flex_row()
                  .items_center()
                  .child(ui::text("近期待办", ui::palette::kText, 15).font_weight(toolkit::FontWeight::semibold()))
                  .child(toolkit::div().flex_1())
                  .child(button("todo-more", "课程表 ›", false, cx, [](ProductRoot& root, Context&) { root.page = Page(Page::Schedule); })));
  const auto picked = coming();
  // From here on the name means the lessons and hides the method called above. It refers into what
  // `picked` holds, so `picked` has to stay alive until the cards are built.
  const auto& coming = picked->lessons;
  // The empty panel returns early with a second link to the schedule. Its large top padding is
  // used only beside the list, where there is height to fill.
  if (coming.empty()) {
    panel.child(toolkit::div()
                    .flex_col()
                    .items_center()
                    .gap(rems(0.5f))
                    .padding_top(px(wide ? 120 : 8))
                    .padding_bottom(rems(1))
                    .child(toolkit::div()
                               .size(px(64))
                               .rounded(px(32))
                               .background(toolkit::rgb(ui::palette::kSoftBackground))
                               .flex()
                               .items_center()
                               .justify_center()
                               .child(ui::icon(ui::Icon::Check).size(px(26)).text_color(toolkit::rgb(kAccentColor))))
                    .child(ui::text("暂无待办", ui::palette::kText, 14))
                    .child(ui::text("此处展示即将开始的课次", ui::palette::kSecondaryText, 12))
                    .child(button("todo-schedule", "前往课程表查看全部 ›", false, cx,
                                  [](ProductRoot& root, Context&) { root.page = Page(Page::Schedule); })));
    return panel;
  }
  // At most six lessons are listed; for the others there is the schedule button in the panel's
  // heading.
  for (std::size_t index = 0; index < coming.size() && index < 6; ++index) {
    const Lesson& lesson = *coming[index];
    // The course may be missing from the catalog. The lesson is still listed and can be entered,
    // with an empty course line and the user not counted as its teacher.
    auto found = std::ranges::find(catalog->courses, lesson.course_id, &Course::id);
    const Course* course = found == catalog->courses.end() ? nullptr : &*found;
    const bool teaching = course != nullptr && teaches(*catalog, *course);
    panel.child(row_card(toolkit::div().id("todo-" + lesson.id))
                    .child(lines_column()
                               .gap(rems(0.25f))
                               .child(ui::text(display_time(lesson.starts_at), kAccentColor, 11))
                               .child(ui::text(lesson.title, ui::palette::kText, 13).truncate())
                               .child(ui::text(course != nullptr ? course->title : "", ui::palette::kSecondaryText, 11).truncate()))
                    .child(button("todo-enter-" + lesson.id, "进入教室", true, cx,
                                  [lesson, teaching](ProductRoot& root, Context& inner) {
                                    // The lesson is captured whole, because the list it comes from
                                    // belongs to this render and the press comes later.
                                    root.enter(lesson, teaching, teaching, inner);
                                  })));
  }
  return panel;
}

// One hub serves two pages; the page's kind changes the title and nothing else. It reads `catalog`
// without a test, so the caller must have one.
toolkit::AnyElement ProductRoot::preparation_hub(Context& cx) {
  auto hub = toolkit::div()
                 .id("preparation-hub")
                 .flex_col()
                 .gap(rems(1))
                 .child(ui::title(std::string(page.kind() == Page::Materials ? "素材库" : "备课空间")))
                 .child(ui::text("选择课程，整理素材与本课教学顺序。", ui::palette::kSecondaryText, 12));
  if (catalog->courses.empty()) {
    hub.child(ui::text("创建课程后，即可为它准备教学素材。", ui::palette::kSecondaryText, 13).id("hub-empty"));
    return hub;
  }
  // Staff (teachers, admins, owners) prepare every active course; anyone
  // else the active courses that list them as a teacher.
  const bool staff = manager();
  for (const auto& course : catalog->courses) {
    // Being active is required of everyone, staff included. The teacher list is looked at only for
    // those who are not staff: a user without a managing role who is listed on one of three active
    // courses sees that one.
    if (course.status != "active" || !(staff || teaches(*catalog, course))) continue;
    hub.child(toolkit::div()
                  .flex_row()
                  .items_center()
                  .gap(rems(0.75f))
                  .padding(rems(1))
                  .background(toolkit::white())
                  .border_bottom(px(1))
                  .border_color(toolkit::rgb(ui::palette::kBorder))
                  .child(ui::icon(ui::Icon::Folder))
                  .child(ui::text(course.title, ui::palette::kText, 14).flex_1().min_width(px(0)).truncate())
                  .child(button("prepare-" + course.id, "打开备课", false, cx,
                                [course](ProductRoot& root, Context& inner) { root.open_library(course, inner); })));
  }
  return hub;
}

}  // namespace workspace::product
