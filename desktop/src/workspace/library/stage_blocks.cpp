// The preparation editor's look: one block per lesson stage with its
// minutes, goal and item rows, the rows' controls, the note editor, and the
// drops the blocks and rows take.
#include <fmt/format.h>

#include "toolkit/div.h"
#include "toolkit/long_list.h"
#include "widgets/buttons.h"
#include "widgets/helpers.h"
#include "workspace/library/item_order.h"
#include "workspace/library/library_view.h"

namespace workspace::library {

namespace {

using toolkit::px;
using toolkit::rems;

constexpr std::uint32_t kEditorInk = 0x26374B;
constexpr std::uint32_t kEditorSecondary = 0x718195;
constexpr std::uint32_t kEditorAccent = 0x4D7396;
constexpr std::uint32_t kDropGround = 0xEAF2F9;

// Pairs the control's name with the stage's position, so the same button in two blocks keeps two
// ids: "less" is ("less", 0) in the first stage and ("less", 1) in the second.
toolkit::ElementId indexed(const char* name, materials::LessonStage stage) {
  return toolkit::ElementId(toolkit::SharedString(name), stage_position(stage));
}

// Joins prefix and item id into one string, so the controls of one row stay apart as do equal
// controls of different rows: item "a1" gets "up-a1", "down-a1" and "prep-item-a1".
toolkit::ElementId named(const char* prefix, const std::string& id) { return toolkit::ElementId(std::string(prefix) + id); }

// The editor's small text controls.
toolkit::Div small(toolkit::Div control, float height = 23) {
  // The height is in pixels; the default 23 matches the square remove button, so a row's controls
  // line up.
  return std::move(control).height(px(height)).padding_x(rems(0.5f));
}

// Given as the drag-over style for both kinds of drag a block accepts, so they look the same.
void drop_look(toolkit::StyleOverlay& style) {
  style.border_color(toolkit::rgb(kEditorAccent));
  style.background(toolkit::rgb(kDropGround));
}

}  // namespace

// What is drawn while a row is being dragged. The entity comes from the row's on_drag, and the
// label is the same for every item.
toolkit::AnyElement PrepDrag::render(toolkit::Window&, toolkit::Context<PrepDrag>&) {
  return ui::badge("调整教学顺序").padding(rems(0.5f)).shadow(toolkit::shadow_medium());
}

// Builds one row. `position` is the number shown, counted from 1 within the stage. `preparation`
// is read unchecked, so it must be set. The handlers copy the item's id instead of keeping the
// reference, since they run after this call has returned.
toolkit::Div LibraryView::item_row(const materials::Item& item, std::size_t position, Context& cx) const {
  const auto& items = preparation->items;
  // Asks for the move against the whole item list, not just this stage's rows, because a step may
  // leave the stage. An empty answer means there is nowhere to go in that direction.
  const bool stays_up = !step_move(items, item.id, true);
  const bool stays_down = !step_move(items, item.id, false);
  auto up = small(action(named("up-", item.id), "↑", false, cx,
                         [id = item.id](LibraryView& view, toolkit::Window&, Context& inner) { view.shift(id, true, inner); }));
  auto down = small(action(named("down-", item.id), "↓", false, cx,
                           [id = item.id](LibraryView& view, toolkit::Window&, Context& inner) { view.shift(id, false, inner); }));
  // The two moves that do nothing look it, busy or not, and are no stops
  // of the Tab order.
  if (stays_up) up.opacity(0.3f).tab_stop(toolkit::TabStop::No);
  if (stays_down) down.opacity(0.3f).tab_stop(toolkit::TabStop::No);
  // A step may cross into another stage: the block under the row must not
  // take the click back to its own stage.
  for (auto* control : {&up, &down}) {
    control->on_click([](const toolkit::ClickEvent&, toolkit::Window&, toolkit::App& app) { app.stop_propagation(); });
  }
  auto remove = ui::icon_button(named("remove-", item.id), ui::Icon::Close, "从备课移除", false, false, cx,
                                [id = item.id](LibraryView& view, toolkit::Window&, Context& inner) { view.remove_item(id, inner); })
                    .size(px(23));
  // The label alone may grow, and its zero minimum width lets it shrink below its text; a long
  // label then ends in an ellipsis instead of pushing the buttons out of the row.
  auto first = toolkit::div()
                   .flex_row()
                   .items_center()
                   .gap(rems(0.5f))
                   .child(ui::text(fmt::format("⠿  {}", position), kEditorSecondary, 11))
                   .child(ui::text(item.label, kEditorInk, 12).flex_1().min_width(px(0)).overflow_hidden().text_ellipsis().whitespace_nowrap())
                   .child(std::move(up))
                   .child(std::move(down))
                   .child(small(action(named("note-", item.id), "笔记", false, cx,
                                       [id = item.id](LibraryView& view, toolkit::Window&, Context& inner) { view.open_note(id, inner); })))
                   .child(std::move(remove));
  auto row = toolkit::div()
                 .id(named("prep-item-", item.id))
                 .flex_col()
                 .gap(rems(0.25f))
                 .padding(rems(0.375f))
                 .background(toolkit::white())
                 .border(px(1))
                 .border_color(toolkit::rgb(0xDDE5EE))
                 .rounded(rems(0.375f))
                 .child(std::move(first));
  // The note is a preview: text beyond 36 pixels is cut off, so a long note cannot stretch the
  // row.
  if (item.teacher_note) row.child(ui::text(*item.teacher_note, kEditorSecondary, 11).max_height(px(36)).overflow_hidden());
  row.on_drag(PrepDrag{item.id}, [](const PrepDrag& drag, toolkit::Point, toolkit::Window&, toolkit::App& app) {
    return app.make_entity<PrepDrag>(drag);
  });
  // The row takes the drop, so the block around it does not act on it.
  row.on_drop<PrepDrag>(cx.listener<PrepDrag>(
      [target = item.id, stage = item.stage](LibraryView& view, const PrepDrag& drag, toolkit::Window&, Context& inner) {
        // A row dropped on itself changes nothing. Any other drop names this row as the target,
        // and the stage goes along because the dragged item may come from another block.
        if (drag.id != target) view.place(drag.id, stage, target, inner);
      }));
  return row;
}

// Builds the block of one stage from top to bottom: header, goal or hint, goal editor, rows, then
// the handlers for drops and clicks. `preparation` must be set here too.
toolkit::Div LibraryView::stage_block(toolkit::Window& window, materials::LessonStage stage, Context& cx) const {
  // A preparation need not have a record for every stage. `record` may then be the end iterator,
  // so each use below is guarded by `has_record`.
  const auto record = std::ranges::find(preparation->stages, stage, &materials::Stage::kind);
  const bool has_record = record != preparation->stages.end();
  const bool current = stage == current_stage;
  auto header = toolkit::div()
                    .flex_row()
                    .items_center()
                    .gap(rems(0.25f))
                    .child(ui::text(fmt::format("{} {}", stage_position(stage) + 1, materials::lesson_stage_label(stage)), kEditorInk, 13)
                               .font_weight(toolkit::FontWeight::semibold()))
                    .child(ui::text(has_record ? fmt::format(" · {} 分钟", record->minutes) : std::string(), kEditorInk, 12))
                    .child(toolkit::div().flex_1());
  // Minutes and goal belong to the stage's record, so without one there is nothing for these
  // buttons to change and they are left out.
  if (has_record) {
    header.child(small(action(indexed("less", stage), "−", false, cx,
                              [stage](LibraryView& view, toolkit::Window&, Context& inner) { view.step_minutes(stage, false, inner); })))
        .child(small(action(indexed("more", stage), "＋", false, cx,
                            [stage](LibraryView& view, toolkit::Window&, Context& inner) { view.step_minutes(stage, true, inner); })))
        .child(small(action(indexed("goal", stage), "目标", false, cx,
                            [stage](LibraryView& view, toolkit::Window&, Context& inner) { view.edit_goal(stage, inner); })));
  }
  auto block = toolkit::div()
                   .id(indexed("stage", stage))
                   .flex_col()
                   .flex_shrink_0()
                   .padding(rems(0.5f))
                   .gap(rems(0.5f))
                   .border(px(1))
                   .rounded(rems(0.375f))
                   .border_color(toolkit::rgb(current ? kEditorAccent : 0xD4DED6))
                   .background(toolkit::rgb(current ? 0xFFFFFF : 0xF7FAF7))
                   .child(std::move(header));
  // A stage without a record, or with a record but no goal, shows the general hint in the goal's
  // place.
  if (has_record && record->goal) {
    block.child(ui::text(fmt::format("目标：{}", *record->goal), 0x77775E, 11));
  } else {
    block.child(ui::text(std::string(goal_hint(stage)), kEditorSecondary, 11));
  }
  // The view has a single goal input, so it appears only in the block that `goal_stage` names. The
  // finish button passes no stage on; `finish_goal` has to go by the view's own state.
  if (goal_stage && *goal_stage == stage) {
    block.child(toolkit::AnyElement(goal_input))
        .child(small(action(indexed("goal-done", stage), "完成目标", false, cx,
                            [](LibraryView& view, toolkit::Window&, Context& inner) { view.finish_goal(inner); }),
                     25));
  }
  // A preparation may hold hundreds of items: each stage builds only the
  // rows near the view of the preparation's scroll.
  std::vector<const materials::Item*> rows;
  // Runs parallel to `rows`: the same index must mean the same item in both, because the list is
  // planned from the ids and built from the pointers.
  std::vector<std::uint64_t> row_ids;
  for (const auto& item : preparation->items) {
    if (item.stage != stage) continue;
    rows.push_back(&item);
    // The pointers in `rows` lead into `preparation->items`, so that list must not change while
    // the block is being built.
    row_ids.push_back(toolkit::row_id(item.id));
  }
  if (!rows.empty()) {
    // Each stage has its own list state, kept on the view between renders and found by the stage's
    // position.
    const auto& kept = item_rows[stage_position(stage)];
    // Plans which rows to build, measured against the scroll area called "preparation-scroll". The
    // id passed here is the one the list element gets on the next line; change both together.
    const toolkit::ListSlice slice = toolkit::plan_long_list(window, *kept, row_ids, indexed("stage-items", stage), "preparation-scroll");
    auto list = toolkit::div().id(indexed("stage-items", stage)).flex_col().gap(rems(0.5f));
    // `index` counts within this stage's rows, so numbering starts again at 1 in every block:
    // index 0 is shown as 1, even if the item stands tenth in the preparation.
    toolkit::fill_long_list(list, kept, slice, row_ids, [&](std::size_t index) { return item_row(*rows[index], index + 1, cx); });
    block.child(std::move(list));
  }
  // An empty stage still takes drops, and this line tells the teacher so.
  if (rows.empty()) block.child(ui::text("把素材拖到这里；这一步没有课件也可以", kEditorSecondary, 10).padding_y(rems(0.25f)));
  block.drag_over<PrepDrag>(drop_look).drag_over<AssetDrag>(drop_look);
  // Reached when the drop lands on the block but not on a row. With no target row to name, only
  // the stage is passed.
  block.on_drop<PrepDrag>(cx.listener<PrepDrag>([stage](LibraryView& view, const PrepDrag& drag, toolkit::Window&, Context& inner) {
    view.place(drag.id, stage, std::nullopt, inner);
  }));
  block.on_drop<AssetDrag>(cx.listener<AssetDrag>([stage](LibraryView& view, const AssetDrag& drag, toolkit::Window&, Context& inner) {
    // Material dropped from the library is ignored while the view is busy.
    if (!view.busy) view.append(drag.asset, stage, inner);
  }));
  // Not refused while busy: it only chooses where new material goes.
  block.on_click(cx.listener<toolkit::ClickEvent>([stage](LibraryView& view, const toolkit::ClickEvent&, toolkit::Window&, Context& inner) {
    // The notify redraws the view, which moves the accent border and white ground to the newly
    // chosen block.
    view.current_stage = stage;
    inner.notify();
  }));
  return block;
}

// Wraps the view's single note input. The button hands over no item id, so `apply_note` relies on
// what the view remembers about the note being edited.
toolkit::Div LibraryView::note_editor(Context& cx) const {
  return toolkit::div()
      .flex_col()
      .gap(rems(0.5f))
      .child(ui::text("课前备注 · 学生不可见", kEditorInk, 12))
      .child(toolkit::AnyElement(note_input))
      .child(action("apply-note", "完成备注", false, cx, [](LibraryView& view, toolkit::Window&, Context& inner) { view.apply_note(inner); }));
}

}  // namespace workspace::library
