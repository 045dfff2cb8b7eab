// The system's prompt for paths: one open at a time per window, answered
// once through the window's task, whether by the person (the platform's
// panel), a test or check (`answer_path_prompt`, a queued answer), a newer
// prompt or the window closing.
#include "kit/text.h"
#include "toolkit/platform/platform.h"
#include "toolkit/window.h"

namespace toolkit {

Task<PathAnswer> Window::prompt_for_paths(PathPrompt prompt) {
  auto [completer, task] = make_completion<PathAnswer>(app_->scheduler());
  task.state()->registry = &app_->task_registry();
  if (path_answer_) {
    auto previous = std::move(*path_answer_);
    path_answer_.reset();
    if (platform_) platform_->close_path_prompt();
    previous.complete(PathAnswer(std::nullopt));
  }
  if (!queued_path_answers_.empty()) {
    PathAnswer answer = std::move(queued_path_answers_.front());
    queued_path_answers_.pop_front();
    completer.complete(std::move(answer));
    return std::move(task);
  }
  if (!platform_ || removed_) {
    completer.complete(PathAnswer(std::nullopt));
    return std::move(task);
  }
  prompt.title = quro_core::kit::replace_invalid_utf8(prompt.title);
  const std::uint64_t generation = ++path_prompt_generation_;
  path_answer_ = std::move(completer);
  // The platform answers later, from its own loop: the window may be gone
  // by then, or showing a newer prompt.
  platform_->show_path_prompt(prompt, [app = app_, window_id = id_, generation](PathAnswer answer) {
    if (Window* window = app->window(window_id); window != nullptr) window->finish_path_prompt(generation, std::move(answer));
  });
  return std::move(task);
}

std::optional<PathPrompt> Window::path_prompt() const {
  if (!path_answer_ || !platform_) return std::nullopt;
  return platform_->path_prompt();
}

bool Window::answer_path_prompt(PathAnswer answer) {
  if (!path_answer_) return false;
  if (platform_) platform_->close_path_prompt();
  finish_path_prompt(path_prompt_generation_, std::move(answer));
  return true;
}

void Window::queue_path_answer(PathAnswer answer) { queued_path_answers_.push_back(std::move(answer)); }

void Window::finish_path_prompt(std::uint64_t generation, PathAnswer answer) {
  if (generation != path_prompt_generation_ || !path_answer_) return;
  auto completer = std::move(*path_answer_);
  path_answer_.reset();
  completer.complete(std::move(answer));
}

}  // namespace toolkit
