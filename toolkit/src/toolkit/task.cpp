/*
 * Drives coroutine tasks through their steps and tears them down. A wake posts to the scheduler,
 * which calls resume; the last step ends in finish, which wakes the waiter and releases a detached
 * task from its registry.
 */
#include "toolkit/task.h"

#include <vector>

namespace toolkit::detail {

TaskStateBase::~TaskStateBase() { destroy_frame(); }

void TaskStateBase::destroy_frame() {
  if (frame) {
    auto handle = std::exchange(frame, nullptr);
    handle.destroy();
  }
}

void TaskStateBase::resume() {
  if (done || cancelled || !frame || running) return;
  auto self = shared_from_this();  // the step may drop the last outside handle
  running = true;
  frame.resume();
  running = false;
  // A step may cancel its own task, and a running frame must not be destroyed, so cancel leaves
  // that to this point.
  if (cancelled) {
    destroy_frame();
    return;
  }
  if (frame.done()) {
    destroy_frame();
    finish();
  }
}

void TaskStateBase::finish() {
  if (done) return;
  done = true;
  keep_alive.reset();
  wake(waiter);
  if (detached && registry != nullptr) registry->forget(this);
}

void TaskStateBase::cancel() {
  if (done) return;
  cancelled = true;
  if (!running) {
    destroy_frame();
    keep_alive.reset();
  }
}

void TaskStateBase::wake(const std::weak_ptr<TaskStateBase>& state) {
  auto locked = state.lock();
  if (!locked || locked->scheduler == nullptr) return;
  // The weak pointer keeps a queued wake from prolonging a dropped task's life.
  locked->scheduler->post([weak = std::weak_ptr<TaskStateBase>(locked)] {
    if (auto task = weak.lock()) task->resume();
  });
}

void TaskRegistry::forget(TaskStateBase* state) {
  // Callers hold their own reference while the task finishes.
  tasks_.erase(state);
}

void TaskRegistry::clear() {
  std::vector<std::shared_ptr<TaskStateBase>> tasks;
  for (auto& [key, task] : tasks_) tasks.push_back(task);
  // Emptied before cancelling, since destroying frames can run code that reaches this map.
  tasks_.clear();
  for (auto& task : tasks) task->cancel();
  tasks.clear();
}

}  // namespace toolkit::detail
