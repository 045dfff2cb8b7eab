// Bringing files into the library: the system's path prompt for files or a
// courseware folder, and the upload every entry ends in (the prompts, files
// dropped on the material pane), run through the view's runner.
#include <filesystem>
#include <mutex>

#include "toolkit/path_prompt.h"
#include "toolkit/window.h"
#include "workspace/library/library_view.h"
#include "workspace/library/uploads.h"

namespace workspace::library {

namespace {

// Waits for the prompt's answer; only chosen paths reach the view, and only
// while it exists. A cancelled or failed prompt does nothing.
void answer_into_upload(toolkit::Task<toolkit::PathAnswer> answer, LibraryView::Context& cx) {
  cx.spawn([answer = std::move(answer)](toolkit::WeakEntity<LibraryView> self, toolkit::App& app) mutable -> toolkit::Task<void> {
      auto chosen = co_await std::move(answer);
      if (!chosen || !*chosen || (*chosen)->empty()) co_return;
      (void)self.update(app, [&](LibraryView& view, LibraryView::Context& inner) { view.upload(std::move(**chosen), inner); });
    }).detach();
}

}  // namespace

void LibraryView::pick(toolkit::Window& window, Context& cx) {
  if (busy) return;
  toolkit::PathPrompt prompt;
  prompt.title = "上传 PNG / JPEG / PDF / MP4 / PPTX 到课程素材库";
  prompt.files = true;
  prompt.folders = false;
  prompt.several = true;
  answer_into_upload(window.prompt_for_paths(std::move(prompt)), cx);
}

void LibraryView::pick_courseware(toolkit::Window& window, Context& cx) {
  if (busy) return;
  toolkit::PathPrompt prompt;
  prompt.title = "选择课件文件夹（根目录有 index.html）";
  prompt.files = false;
  prompt.folders = true;
  prompt.several = false;
  answer_into_upload(window.prompt_for_paths(std::move(prompt)), cx);
}

void LibraryView::upload(std::vector<std::filesystem::path> paths, Context& cx) {
  if (paths.empty()) return;
  effect("准备上传素材…",
         [client = client_.clone(), tenant = tenant_, course = course_id_, cancel = cancel, lock = progress_lock,
          progress = progress, paths = std::move(paths)]() mutable -> StepResult {
           const auto say = [&](std::string text) {
             std::lock_guard guard(*lock);
             *progress = std::move(text);
           };
           auto report = upload_paths(client, tenant, course, paths, *cancel, say);
           if (!report) return {std::unexpected(std::move(report.error())), std::nullopt};
           return {Outcome{Outcome::Uploaded{std::move(report->library), std::move(report->failures)}}, std::nullopt};
         },
         cx);
}

}  // namespace workspace::library
