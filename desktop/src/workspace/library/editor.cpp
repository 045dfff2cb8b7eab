// Editing the open preparation: moving items between and within stages,
// minutes, goals, notes, removing items, and adding a library asset as a new
// item (the one edit that asks the service, for the asset's manifest). Every
// edit first commits the draft, so typing that was not yet applied is never
// lost by a move.
#include <algorithm>

#include "workspace/library/item_order.h"
#include "workspace/library/library_view.h"

namespace workspace::library {

void LibraryView::commit_draft(toolkit::App& app) {
  if (auto copy = draft(app)) preparation = std::move(*copy);
}

void LibraryView::place(const std::string& id, materials::LessonStage stage, const std::optional<std::string>& before,
                        Context& cx) {
  if (busy) return;
  commit_draft(cx.app());
  if (preparation) (void)place_item(preparation->items, id, stage, before);
  current_stage = stage;
  cx.notify();
}

void LibraryView::shift(const std::string& id, bool up, Context& cx) {
  if (!preparation) return;
  if (auto move = step_move(preparation->items, id, up)) place(id, move->stage, move->before, cx);
}

void LibraryView::append(const materials::Asset& asset, materials::LessonStage stage, Context& cx) {
  auto copy = draft(cx.app());
  const auto refuse = [&](const char* message) {
    failed = true;
    status = message;
    cx.notify();
  };
  if (!copy) return refuse("先新建或打开一份备课");
  if (copy->items.size() >= kMaxItems) return refuse("每份备课最多 200 项");
  current_stage = stage;
  cx.notify();
  if (busy) return;
  effect("正在加入备课…",
         [client = client_.clone(), tenant = tenant_, asset, stage, copy = std::move(*copy)]() mutable -> StepResult {
           auto item = client.material_item(tenant, asset);
           if (!item) return {std::unexpected(std::move(item.error())), std::nullopt};
           item->stage = stage;
           copy.items.push_back(std::move(*item));
           sort_by_stage(copy.items);
           return {Outcome{Outcome::Appended{std::move(copy)}}, std::nullopt};
         },
         cx);
}

void LibraryView::edit_goal(materials::LessonStage stage, Context& cx) {
  if (busy) return;
  commit_draft(cx.app());
  std::string goal;
  if (preparation) {
    if (auto record = std::ranges::find(preparation->stages, stage, &materials::Stage::kind);
        record != preparation->stages.end() && record->goal) {
      goal = *record->goal;
    }
  }
  goal_stage = stage;
  current_stage = stage;
  goal_input.update(cx.app(), [&](input::TextInput& text, input::TextInput::Context& inner) {
    text.set(toolkit::SharedString(std::move(goal)), inner);
  });
  cx.notify();
}

void LibraryView::step_minutes(materials::LessonStage stage, bool more, Context& cx) {
  if (busy) return;
  commit_draft(cx.app());
  if (preparation) {
    if (auto record = std::ranges::find(preparation->stages, stage, &materials::Stage::kind); record != preparation->stages.end()) {
      record->minutes = stepped_minutes(record->minutes, more);
    }
  }
  current_stage = stage;
  cx.notify();
}

void LibraryView::finish_goal(Context& cx) {
  if (busy) return;
  commit_draft(cx.app());
  goal_stage.reset();
  cx.notify();
}

void LibraryView::open_note(const std::string& id, Context& cx) {
  if (busy) return;
  // The commit stores a note being typed for this or another item first, so
  // the input shows what was typed last.
  commit_draft(cx.app());
  std::string note;
  if (preparation) {
    if (auto item = std::ranges::find(preparation->items, id, &materials::Item::id);
        item != preparation->items.end() && item->teacher_note) {
      note = *item->teacher_note;
    }
  }
  note_item = id;
  note_input.update(cx.app(), [&](input::TextInput& text, input::TextInput::Context& inner) {
    text.set(toolkit::SharedString(std::move(note)), inner);
  });
  cx.notify();
}

void LibraryView::apply_note(Context& cx) {
  if (busy) return;
  commit_draft(cx.app());
  note_item.reset();
  cx.notify();
}

void LibraryView::remove_item(const std::string& id, Context& cx) {
  if (busy) return;
  commit_draft(cx.app());
  if (preparation) std::erase_if(preparation->items, [&](const materials::Item& item) { return item.id == id; });
  note_item.reset();
  cx.notify();
}

}  // namespace workspace::library
