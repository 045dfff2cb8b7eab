// A student's homework page: the to-do and handed-in lists, one shown at a
// time, beside the detail of the selected homework. It reads only the own
// profile and writes nothing; the work itself is done on the web site's
// homework page, opened inside the window.
#include <fmt/format.h>

#include "toolkit/long_list.h"
#include "widgets/helpers.h"
#include "workspace/product/family/layout.h"
#include "workspace/product/family_study/about.h"
#include "workspace/product/family_study/lists.h"
#include "workspace/product/family_study/pieces.h"
#include "workspace/product/family_study/review.h"
#include "workspace/product/product_root.h"
#include "workspace/product/students/cells.h"

namespace workspace::product {
namespace {

using toolkit::px;
using toolkit::rems;

constexpr std::uint32_t kListSelected = 0xEAF2F9;
constexpr std::uint32_t kListHover = 0xF4F7FB;

// The callers below pass the same id for their different messages. That works because each of them
// returns right after adding its card, so one render holds at most one.
toolkit::Div message_card(std::string text, std::string id) {
  return ui::card(toolkit::div().id(std::move(id)).flex_col().padding(px(20)))
      .child(ui::text(std::move(text), family::kFamilyMuted, 13));
}

}  // namespace

// The cases are taken in order: no catalog, profile not there yet, profile failed, nothing to show
// in the open list, and finally the list with its detail. The header is added before the later
// tests, so a student facing an empty list can still switch to the other one.
toolkit::AnyElement ProductRoot::family_homework(Context& cx) {
  if (!catalog) return login_form(cx);
  const auto* held = profile(catalog->account.user.id);
  const auto* own = own_profile();
  const std::size_t count = family_study::to_do_count(own);

  // The list switch: two pills, the open one filled.
  auto pill = [&](const char* id, const char* label, bool value, std::size_t badge) {
    // false stands for the to-do list and true for the handed-in one, the same meaning as in
    // family.handed_in.
    const bool open = family.handed_in == value;
    auto made = ui::control(toolkit::ElementId(std::string(id)), toolkit::SharedString(), false, kAccentColor, cx,
                            [value](ProductRoot& root, toolkit::Window&, Context&) {
                              // busy is tested again at the click, since it may have changed after
                              // the pill was drawn. The dimming further down only alters the look
                              // and stops nothing.
                              if (root.busy) return;
                              root.family.handed_in = value;
                              // The selected homework belonged to the list being left, so the
                              // choice is dropped and pick() is asked afresh for the new one.
                              root.family.homework.reset();
                            });
    made.flex_row()
        .items_center()
        .gap(px(6))
        .height(px(28))
        .padding_x(px(14))
        .rounded(px(6))
        .child(ui::text(std::string(label), open ? 0xFFFFFF : family::kFamilyMuted, 12));
    if (open) {
      made.background(toolkit::rgb(kAccentColor));
    } else {
      made.hover([](toolkit::StyleOverlay& style) { style.background(toolkit::rgb(kListHover)); });
    }
    // A count of zero draws no badge. The pill for handed-in work passes 0 and so has none at all.
    if (badge != 0) {
      made.child(ui::text(std::to_string(badge), open ? 0xFFFFFF : 0x3E5E81, 11)
                     .id(std::string(id) + "-badge")
                     .padding_x(px(6))
                     .rounded(px(9999))
                     .background(open ? toolkit::rgba(0xFFFFFF38) : toolkit::rgb(kListSelected)));
    }
    if (busy) made.opacity(0.45f).cursor_default();
    return made;
  };
  auto header = toolkit::div()
                    .flex_row()
                    .items_center()
                    .margin_bottom(rems(1))
                    .child(ui::text("作业", family::kFamilyInk, 24).font_weight(toolkit::FontWeight::semibold()))
                    .child(toolkit::div().flex_1())
                    .child(ui::card(toolkit::div().flex_row().gap(px(2)).padding(px(3)))
                               .child(pill("family-homework-todo", "待完成", false, count))
                               .child(pill("family-homework-done", "已完成", true, 0)));

  auto page_column = toolkit::div().id("family-homework").flex_col().child(std::move(header));
  if (auto failed = own_failed(cx)) page_column.child(std::move(*failed));

  // This test must stand before the one for own, which is null in both cases: a missing entry
  // means still loading, while an entry without a value means the load failed.
  if (held == nullptr) {
    page_column.child(message_card("正在加载…", "family-homework-empty"));
    return page_column;
  }
  if (own == nullptr) {
    page_column.child(message_card("作业没有读出来，点右上角的刷新再试一次。", "family-homework-empty"));
    return page_column;
  }
  const auto list = family_study::shown(*own, family.handed_in);
  const auto* selected = family_study::pick(list, family.homework);
  // From here on selected is dereferenced for the detail, so a null has to end the page here.
  if (selected == nullptr) {
    page_column.child(message_card(family.handed_in ? "交了的作业会显示在这里。" : "现在没有要做的作业。",
                                   "family-homework-empty"));
    return page_column;
  }

  const auto zone = local_zone();
  auto card = ui::card(toolkit::div().id("family-homework-list").flex_col().width(px(300)).flex_shrink_0().padding(px(8)));
  // Only the rows near the view are built: a student may have been given
  // hundreds of homework.
  std::vector<std::uint64_t> ids;
  ids.reserve(list.size());
  // The ids follow the list's order one to one; the builder below uses a position among them
  // directly as an index into the list.
  for (const auto* homework : list) ids.push_back(toolkit::row_id(homework->id));
  const toolkit::ListSlice slice = plan_rows(*lists.family_homework, ids, "family-homework-rows", cx);
  auto rows = toolkit::div().id("family-homework-rows").flex_col().gap(px(4));
  toolkit::fill_long_list(rows, lists.family_homework, slice, ids, [&](std::size_t index) {
    const auto* homework = list[index];
    // The handler copies the homework's id, because the list and its pointers end with this render
    // while the click comes later.
    auto row = ui::control(toolkit::ElementId("family-homework-" + homework->id), toolkit::SharedString(), false, kAccentColor,
                           cx, [id = homework->id](ProductRoot& root, toolkit::Window&, Context&) {
                             if (root.busy) return;
                             root.family.homework = id;
                           });
    row.flex_row().items_center().gap(px(8)).width_full().padding_y(px(10)).padding_x(px(12)).rounded(px(6));
    // Compared by address, not by id, which relies on pick() handing back one of this list's own
    // pointers. The selected row keeps its fill and gets no hover colour.
    if (homework == selected) {
      row.background(toolkit::rgb(kListSelected));
    } else {
      row.hover([](toolkit::StyleOverlay& style) { style.background(toolkit::rgb(kListHover)); });
    }
    row.child(toolkit::div()
                  .flex_col()
                  .flex_1()
                  .min_width(px(0))
                  .gap(px(2))
                  .child(ui::text(homework->title, family::kFamilyInk, 14).font_weight(toolkit::FontWeight::semibold()).truncate())
                  .child(ui::text(family_study::row_line(*own, *homework, zone), family::kFamilyMuted, 12).truncate()));
    // A row ends in one of two marks: the stars once a review exists, the word for the homework's
    // state until then.
    if (auto review = family_study::review(*homework)) {
      row.child(family_study::stars(review->stars, 14));
    } else {
      row.child(students::pill(students::Tone::Info)
                    .text_size(px(12))
                    .child(toolkit::AnyElement(toolkit::SharedString(std::string(family_study::state_word(*homework))))));
    }
    if (busy) row.opacity(0.45f).cursor_default();
    return row;
  });
  card.child(std::move(rows));
  // items_start lets the list and the detail keep their own heights; by default the shorter of the
  // two would be stretched to match the taller.
  page_column.child(toolkit::div()
                        .id("family-homework-body")
                        .flex_row()
                        .items_start()
                        .gap(px(20))
                        .child(std::move(card))
                        .child(homework_detail(*own, *selected, cx)));
  return page_column;
}

}  // namespace workspace::product
