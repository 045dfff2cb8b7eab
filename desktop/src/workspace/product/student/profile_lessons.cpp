// The lessons tab of a student's page: one row per class the student took
// part in, with date, title, length, attendance, the class's homework and
// its recording, under the column titles. The table keeps its width and
// the card scrolls sideways in a narrow window.
#include <algorithm>

#include "toolkit/div.h"
#include "toolkit/long_list.h"
#include "widgets/helpers.h"
#include "widgets/palette.h"
#include "workspace/product/family/family.h"
#include "workspace/product/product_root.h"
#include "workspace/product/student/student.h"
#include "workspace/product/students/cells.h"
#include "workspace/product/students/time.h"

namespace workspace::product {
namespace {

using quro_core::control::study::HeldClass;
using quro_core::control::study::Profile;
using toolkit::px;
using toolkit::rems;
using ui::palette::kBorder;
using ui::palette::kSecondaryText;
using ui::palette::kText;

constexpr std::uint32_t kClassLine = 0xEEF2F6;
constexpr std::uint32_t kClassHomework = 0x4F6276;

constexpr students::Column kClassColumns[] = {{"日期", 0.9f}, {"课次", 1.3f}, {"时长", 0.8f}, {"出勤", 0.8f}, {"这节课的作业", 2.2f}, {"录像", 0.9f}};

toolkit::Div class_row() { return toolkit::div().flex_row().items_center().gap(rems(0.75f)); }

}  // namespace

toolkit::Div ProductRoot::profile_lessons(const Profile& profile, Context& cx) {
  const auto zone = local_zone();
  const std::int64_t now_ms =
      std::chrono::floor<std::chrono::milliseconds>(now()).time_since_epoch().count();
  auto header = class_row().padding_y(rems(0.75f)).padding_x(rems(1.25f)).border_bottom(px(1)).border_color(toolkit::rgb(kBorder));
  students::header_cells(header, kClassColumns);
  auto table = toolkit::div().flex_col().min_width(px(680)).child(std::move(header));
  if (profile.lessons.empty()) {
    table.child(ui::text("还没有上过课。", kSecondaryText, 13).id("student-lessons-empty").self_center().padding_y(px(28)));
  }
  // A student may have taken hundreds of classes: only the rows near the
  // view are built.
  std::vector<std::uint64_t> ids;
  ids.reserve(profile.lessons.size());
  for (const HeldClass& held : profile.lessons) ids.push_back(toolkit::row_id(held.session_id));
  const toolkit::ListSlice slice = plan_rows(*lists.held, ids, "student-held-rows", cx);
  auto rows = toolkit::div().id("student-held-rows").flex_col();
  toolkit::fill_long_list(rows, lists.held, slice, ids, [&](std::size_t index) {
    const HeldClass& held = profile.lessons[index];
    // A row is drawn whenever the tab is, and a tab switch builds a view of
    // them at once: each cell holds its text itself rather than a box
    // around it, and the row is its line of cells unless its parts are
    // unfolded below it.
    auto text_cell = [](const students::Column& column, std::uint32_t color, float size) {
      return students::cell(column.weight).text_color(toolkit::rgb(color)).text_size(px(size));
    };
    const bool unfolded = students.replay == held.session_id;
    auto line = class_row().padding_y(px(11));
    line.child(text_cell(kClassColumns[0], kText, 13).child(toolkit::SharedString(students::date(held.started_at, zone))));
    line.child(text_cell(kClassColumns[1], kText, 13)
                   .font_weight(toolkit::FontWeight::semibold())
                   .truncate()
                   .child(toolkit::SharedString(held.title)));
    line.child(text_cell(kClassColumns[2], kSecondaryText, 13).child(toolkit::SharedString(student::length_text(held))));
    const auto tone = held.attended ? students::Tone::Good : students::Tone::Alert;
    line.child(students::cell(kClassColumns[3].weight)
                   .flex_row()
                   .items_center()
                   .child(students::pill(tone).child(toolkit::AnyElement(toolkit::SharedString(held.attended ? "到课" : "缺课")))));
    line.child(text_cell(kClassColumns[4], kClassHomework, 12)
                   .child(toolkit::SharedString(student::lesson_homework(profile.homework, held.lesson_id, now_ms))));
    auto recording = students::cell(kClassColumns[5].weight).flex_row().items_center();
    if (std::ranges::any_of(held.recordings, family::playable)) {
      recording.child(replay_button(held, cx));
    } else {
      recording.child(ui::text("没录", kSecondaryText, 12).id("student-no-replay-" + held.session_id));
    }
    line.child(std::move(recording));
    auto row = unfolded ? toolkit::div().flex_col().child(std::move(line)).child(replay_parts(held, cx)) : std::move(line);
    row.id("student-held-" + held.session_id).padding_x(rems(1.25f)).border_bottom(px(1)).border_color(toolkit::rgb(kClassLine));
    return row;
  });
  table.child(std::move(rows));
  return ui::card(toolkit::div().id("student-lessons").flex_col().overflow_x_scroll().child(std::move(table)));
}

}  // namespace workspace::product
