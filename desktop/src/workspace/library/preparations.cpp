// Moving the working copy to and from the service: open (or create), save,
// close and publish, each one runner operation.
#include "workspace/library/library_view.h"

namespace workspace::library {

namespace {

StepResult failure(std::string message, std::optional<materials::Preparation> stored = std::nullopt) {
  return {std::unexpected(std::move(message)), std::move(stored)};
}

// A refused save: when the stored version is no longer the one the copy was
// based on, it travels along so the view can show it with the copy's edits.
StepResult refused_save(quro_core::control::Client& client, const std::string& tenant,
                        const materials::Preparation& copy, std::string message) {
  StepResult result = failure(std::move(message));
  if (auto stored = client.preparation(tenant, copy.id); stored && stored->revision != copy.revision) {
    result.newer = std::move(*stored);
  }
  return result;
}

}  // namespace

void LibraryView::open(std::optional<std::string> id, Context& cx) {
  std::optional<materials::Preparation> unsaved;
  if (dirty(cx.app())) unsaved = draft(cx.app());
  effect("正在打开备课…",
         [client = client_.clone(), tenant = tenant_, course = course_id_, id = std::move(id),
          unsaved = std::move(unsaved)]() mutable -> StepResult {
           std::optional<materials::Preparation> stored;
           if (unsaved) {
             auto saved = client.save_preparation(tenant, *unsaved);
             if (!saved) return refused_save(client, tenant, *unsaved, std::move(saved.error()));
             stored = std::move(*saved);
           }
           auto read = id ? client.preparation(tenant, *id) : client.create_preparation(tenant, course, "新备课");
           if (!read) return failure(std::move(read.error()), std::move(stored));
           auto loaded = client.material_library(tenant, course);
           if (!loaded) return failure(std::move(loaded.error()), std::move(stored));
           return {Outcome{Outcome::Opened{std::move(*read), std::move(*loaded)}}, std::nullopt};
         },
         cx);
}

void LibraryView::save(Context& cx) {
  auto copy = draft(cx.app());
  if (!copy) return;
  effect("正在保存备课…",
         [client = client_.clone(), tenant = tenant_, course = course_id_, copy = std::move(*copy)]() mutable -> StepResult {
           auto saved = client.save_preparation(tenant, copy);
           if (!saved) return refused_save(client, tenant, copy, std::move(saved.error()));
           auto loaded = client.material_library(tenant, course);
           if (!loaded) return failure(std::move(loaded.error()), std::move(*saved));
           return {Outcome{Outcome::Saved{std::move(*saved), std::move(*loaded)}}, std::nullopt};
         },
         cx);
}

void LibraryView::close(Context& cx) {
  if (busy) return;
  if (!dirty(cx.app())) {
    cx.emit(Closed{});
    return;
  }
  auto copy = draft(cx.app());
  closing = true;
  effect("保存后返回课程…",
         [client = client_.clone(), tenant = tenant_, copy = std::move(*copy)]() mutable -> StepResult {
           auto saved = client.save_preparation(tenant, copy);
           if (!saved) return refused_save(client, tenant, copy, std::move(saved.error()));
           return {Outcome{Outcome::Closed{}}, std::nullopt};
         },
         cx);
}

void LibraryView::publish(Context& cx) {
  if (dirty(cx.app())) {
    status = "请先保存当前修改，再发布课堂快照";
    failed = true;
    cx.notify();
    return;
  }
  auto copy = draft(cx.app());
  if (!copy) return;
  effect("正在发布备课快照…",
         [client = client_.clone(), tenant = tenant_, copy = std::move(*copy)]() mutable -> StepResult {
           auto published = client.publish_preparation(tenant, copy);
           if (!published) return failure(std::move(published.error()));
           return {Outcome{Outcome::Published{std::move(*published)}}, std::nullopt};
         },
         cx);
}

}  // namespace workspace::library
