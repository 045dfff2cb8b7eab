// The learning record's plan tab: the current focus with the parents' needs
// beside the contact log, as the teacher wrote them into the file.
#include <fmt/format.h>

#include "widgets/helpers.h"
#include "workspace/product/family/layout.h"
#include "workspace/product/family/particulars.h"
#include "workspace/product/family_study/record.h"
#include "workspace/product/product_root.h"

namespace workspace::product {

using toolkit::px;

// Draws the plan part of the file as the focus card and its timeline as the contact log. Either
// half may be missing without affecting the other, and both cards fall back on the caller's text.
toolkit::Div ProductRoot::record_plan(const quro_core::control::study::StudentFile* file, std::string empty,
                                      family::Wide wide) {
  // Null stands for no file as well as for a file without a plan, so the checks below need to test
  // one pointer.
  const auto* plan = file != nullptr && file->plan ? &*file->plan : nullptr;
  std::optional<std::string> confirmed;
  if (plan != nullptr && plan->confirmed_on) {
    // A date that is not written as expected or is not in the calendar, such as "2025-02-30",
    // leaves the heading without its confirmation note.
    if (auto date = family::file_date(*plan->confirmed_on)) confirmed = fmt::format("{}确认", family::month_day(*date));
  }
  auto focus = ui::card(toolkit::div().id("record-plan").flex_col().padding(px(20)).gap(px(12)))
                   .child(family::head("当前重点", std::move(confirmed)));
  // A goal made of white space counts as not written. The needs are judged by the length of their
  // list alone, so a blank entry would still get a number.
  const bool goal = plan != nullptr && family::written(plan->goal);
  const bool needs = plan != nullptr && !plan->needs.empty();
  if (!goal && !needs) {
    // The text is copied here and not moved, because the log card below may need it as well.
    focus.child(ui::text(empty, family::kFamilyMuted, 13).id("record-plan-empty"));
  }
  if (goal) {
    focus.child(toolkit::div()
                    .flex_col()
                    .gap(px(4))
                    .child(ui::text("阶段目标", family::kFamilyMuted, 12))
                    .child(ui::text(*plan->goal, family::kFamilyInk, 14).line_height(px(23)).id("record-goal")));
  }
  if (needs) {
    auto list = toolkit::div().id("record-needs").flex_col().gap(px(4)).child(ui::text("家长需求", family::kFamilyMuted, 12));
    // Numbers start at 1 and sit in a fixed 20 px column, so the texts share a left edge and
    // wrapped lines stay clear of the numbers.
    for (std::size_t index = 0; index < plan->needs.size(); ++index) {
      list.child(toolkit::div()
                     .flex_row()
                     .items_start()
                     .gap(px(4))
                     .child(ui::text(fmt::format("{}.", index + 1), family::kFamilyInk, 14).line_height(px(23)).width(px(20)).flex_shrink_0())
                     .child(ui::text(plan->needs[index], family::kFamilyInk, 14).line_height(px(23)).flex_1().min_width(px(0))));
    }
    focus.child(std::move(list));
  }

  // Also guards the entry count in the log's heading: without entries no count is shown, so "0 条"
  // does not appear.
  const bool entries = file != nullptr && !file->timeline.empty();
  auto log = ui::card(toolkit::div().id("record-timeline").flex_col().padding_top(px(20)).padding_x(px(20)).padding_bottom(px(8)))
                 .child(family::head("沟通记录", entries ? std::optional(fmt::format("{} 条", file->timeline.size())) : std::nullopt));
  if (!entries) {
    // The last use of the text in this method, so it can be moved.
    log.child(ui::text(std::move(empty), family::kFamilyMuted, 13).margin_top(px(12)).margin_bottom(px(12)));
  } else {
    // Entries are drawn in the order the file holds them; no sorting by date takes place here.
    for (std::size_t index = 0; index < file->timeline.size(); ++index) {
      const auto& entry = file->timeline[index];
      auto row = toolkit::div()
                     .id("record-entry-" + std::to_string(index))
                     .flex_col()
                     .gap(px(2))
                     .padding_y(px(12))
                     .child(ui::text(family::dotted({entry.when, family_study::kind_label(entry.kind)}), family::kFamilyMuted, 12))
                     .child(ui::text(entry.title, family::kFamilyInk, 14).font_weight(toolkit::FontWeight::semibold()));
      // A detail of white space alone is skipped, which also makes the dereference below valid.
      if (family::written(entry.detail)) {
        row.child(ui::text(*entry.detail, family::kFamilyMuted, 12).line_height(px(20)).id("record-entry-detail-" + std::to_string(index)));
      }
      if (index > 0) row.border_top(px(1)).border_color(toolkit::rgb(family::kFamilyRule));
      log.child(std::move(row));
    }
  }
  std::vector<toolkit::AnyElement> side;
  side.emplace_back(std::move(log));
  return family::columns(wide, std::move(focus), std::move(side), std::nullopt).id("record-plan-tab");
}

}  // namespace workspace::product
