// The homework of a student's page: the homework tab's list with each
// entry's summary, state and button, and the overview's card of the
// homework handed in and waiting for the teacher. Every button opens the
// homework's page of the product's web site inside the window.
#include <fmt/format.h>

#include "control/study/links.h"
#include "toolkit/div.h"
#include "toolkit/long_list.h"
#include "widgets/helpers.h"
#include "widgets/palette.h"
#include "widgets/section.h"
#include "workspace/product/product_root.h"
#include "workspace/product/student/student.h"
#include "workspace/product/students/cells.h"

namespace workspace::product {
namespace {

using quro_core::control::study::Homework;
using quro_core::control::study::HomeworkStatus;
using quro_core::control::study::Profile;
using quro_core::control::study::StudyPage;
using toolkit::px;
using toolkit::rems;
using ui::palette::kBorder;
using ui::palette::kSecondaryText;
using ui::palette::kText;

// The rule between entries, shared by the homework tab and the waiting card so that both lists
// look alike.
constexpr std::uint32_t kEntryLine = 0xEEF2F6;
constexpr std::uint32_t kTileGround = 0xEAF2F9;

// The title over the summary line, both on one line each.
toolkit::Div homework_lines(const Homework& homework, const quro_core::kit::LocalZone& zone) {
  // The zero minimum width lets this column shrink below its text's natural width, without which
  // the two truncations would have nothing to cut. The homework tab overrides it with a wider
  // minimum.
  return toolkit::div()
      .flex_col()
      .flex_1()
      .min_width(px(0))
      .child(ui::text(homework.title, kText, 13).font_weight(toolkit::FontWeight::semibold()).truncate())
      .child(ui::text(student::homework_meta(homework, zone), kSecondaryText, 12).truncate().id("student-meta-" + homework.id));
}

}  // namespace

// Draws the homework tab in two stages: the rows are planned from ids alone, then the builder
// below makes the entries that the plan asks for. The summary, pill and button of an entry all
// come from the same record.
toolkit::Div ProductRoot::profile_homework(const Profile& profile, Context& cx) {
  const auto zone = local_zone();
  // The clock is read once, so all entries of one draw are judged overdue against the same
  // instant.
  const std::int64_t now_ms = std::chrono::floor<std::chrono::milliseconds>(now()).time_since_epoch().count();
  auto list = toolkit::div().id("student-homework").flex_col().padding_x(rems(1.25f)).padding_y(rems(0.25f));
  if (profile.homework.empty()) list.child(ui::text("还没有作业。", kSecondaryText, 13).padding_y(rems(1)).id("student-homework-empty"));
  // Only the entries near the view are built: a student may have been
  // given hundreds.
  std::vector<std::uint64_t> ids;
  ids.reserve(profile.homework.size());
  // `ids` runs parallel to `profile.homework`. The builder uses its index on the record list, so
  // filtering or sorting one without the other would show the wrong homework in a row.
  for (const Homework& homework : profile.homework) ids.push_back(toolkit::row_id(homework.id));
  // The same `ids` and list state go to the planning and the filling; the slice is only meaningful
  // for the ids it was planned from.
  const toolkit::ListSlice slice = plan_rows(*lists.homework, ids, "student-homework-rows", cx);
  auto rows = toolkit::div().id("student-homework-rows").flex_col();
  // The builder captures this function's locals by reference, so it must not be kept beyond this
  // call.
  toolkit::fill_long_list(rows, lists.homework, slice, ids, [&](std::size_t index) {
    const Homework& homework = profile.homework[index];
    const auto shown = student::state(homework, now_ms);
    const bool waiting = homework.status == HomeworkStatus::Submitted;
    // The click handler owns a copy of the id, because it runs after this draw, when the profile
    // passed in here may be gone.
    auto open = button("student-homework-" + homework.id, std::string(student::action_label(homework)), waiting, cx,
                       [id = homework.id](ProductRoot& root, Context& inner) {
                         root.open_study(StudyPage{StudyPage::Kind::Homework, id}, inner);
                       });
    // Homework waiting for the teacher keeps the button's emphasized look; the others get a white
    // ground and a plain border, so work to be done stands out.
    if (!waiting) open.background(toolkit::rgb(0xFFFFFF)).border_color(toolkit::rgb(kBorder));
    // The row may wrap: when the 220 px kept for the text leaves too little room, the pill and
    // button move to a further line instead of squeezing the title away.
    auto entry = toolkit::div()
                     .flex_row()
                     .flex_wrap()
                     .items_center()
                     .gap(rems(0.75f))
                     .padding_y(rems(0.75f))
                     .child(homework_lines(homework, zone).min_width(px(220)))
                     .child(students::pill(shown.tone)
                                .id("student-state-" + homework.id)
                                .child(toolkit::AnyElement(toolkit::SharedString(std::string(shown.word)))))
                     .child(std::move(open));
    // The line is drawn above each entry but the first, so three entries have two lines and none
    // touches the card's edge.
    if (index > 0) entry.border_top(px(1)).border_color(toolkit::rgb(kEntryLine));
    return entry;
  });
  list.child(std::move(rows));
  return ui::card(std::move(list));
}

// Collects the submitted homework first, because the badge above the rows needs the total and an
// empty queue must yield no card at all. The caller tests the result and then leaves no gap for
// it.
std::optional<toolkit::Div> ProductRoot::waiting_review(const Profile& profile, Context& cx) {
  const auto zone = local_zone();
  // The pointers refer into `profile.homework`, which must stay unchanged until the rows are made.
  // The queue keeps the profile's order.
  std::vector<const Homework*> queue;
  for (const Homework& homework : profile.homework) {
    if (homework.status == HomeworkStatus::Submitted) queue.push_back(&homework);
  }
  if (queue.empty()) return std::nullopt;
  auto card = toolkit::div()
                  .id("student-review")
                  .flex_col()
                  .padding_x(rems(1.25f))
                  .padding_y(rems(0.25f))
                  .child(toolkit::div()
                             .flex_row()
                             .items_center()
                             .gap(rems(0.5f))
                             .padding_top(rems(0.75f))
                             .padding_bottom(rems(0.5f))
                             .child(ui::text("等你批改", kText, 16).font_weight(toolkit::FontWeight::semibold()))
                             .child(ui::badge(std::to_string(queue.size()))));
  // Every queued entry gets a row here, with no windowing as in the homework tab, so the cost
  // grows with the length of the queue.
  for (const Homework* homework : queue) {
    // The emphasis is fixed because the queue holds submitted homework only; for the same reason
    // the label is "点评" or "批改", never "查看".
    auto review = button("student-review-" + homework->id, std::string(student::action_label(*homework)), true, cx,
                         [id = homework->id](ProductRoot& root, Context& inner) {
                           root.open_study(StudyPage{StudyPage::Kind::Homework, id}, inner);
                         });
    // Each row, the first included, has a line on top, since the card's heading stands above it.
    card.child(toolkit::div()
                   .flex_row()
                   .items_center()
                   .gap(rems(0.75f))
                   .padding_y(rems(0.75f))
                   .border_top(px(1))
                   .border_color(toolkit::rgb(kEntryLine))
                   .child(toolkit::div()
                              .size(px(36))
                              .flex_shrink_0()
                              .rounded(px(8))
                              .background(toolkit::rgb(kTileGround))
                              .flex()
                              .items_center()
                              .justify_center()
                              .child(ui::icon(ui::Icon::Camera).size(px(18)).text_color(toolkit::rgb(kAccentColor))))
                   .child(homework_lines(*homework, zone))
                   .child(std::move(review)));
  }
  return ui::card(std::move(card));
}

}  // namespace workspace::product
