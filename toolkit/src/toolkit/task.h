// Tasks on the UI thread: C++20 coroutines returning `Task<T>`.
//
// A task runs only on the UI thread, one step at a time between its
// suspension points (`co_await app.timer(...)`, `co_await other_task`,
// `co_await app.background_spawn(...)`). Dropping a `Task` that has not been
// detached cancels it: its coroutine frame is destroyed at the point where
// it waits, and nothing after that point runs. A detached task runs to its
// end (or until the application goes away).
//
// Tasks are started by `App::spawn` and `Context<T>::spawn`; the coroutine
// receives `App&`, which stays valid at every resumption. Keep entity access
// to `update`/`read` calls between suspension points.
#pragma once

#include <coroutine>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "toolkit/scheduler.h"

namespace toolkit {

template <class T>
class Task;

namespace detail {

class TaskRegistry;

struct TaskStateBase : std::enable_shared_from_this<TaskStateBase> {
  virtual ~TaskStateBase();

  Scheduler* scheduler = nullptr;
  TaskRegistry* registry = nullptr;  // keeps detached tasks alive
  std::coroutine_handle<> frame;     // empty for tasks fed from outside
  std::shared_ptr<void> keep_alive;  // the callable whose coroutine this is
  std::weak_ptr<TaskStateBase> waiter;
  bool running = false;
  bool done = false;
  bool cancelled = false;
  bool detached = false;

  // Runs the coroutine up to its next suspension (UI thread).
  void resume();
  // Marks the task finished and wakes the task waiting for it.
  void finish();
  // Destroys the frame now, or after the current step if it is running.
  void cancel();
  // Queues a resumption on the UI thread.
  static void wake(const std::weak_ptr<TaskStateBase>& state);

 private:
  void destroy_frame();
};

template <class T>
struct TaskState final : TaskStateBase {
  std::optional<T> value;
};
template <>
struct TaskState<void> final : TaskStateBase {};

// Owns detached tasks until they finish.
class TaskRegistry {
 public:
  void adopt(std::shared_ptr<TaskStateBase> state) {
    auto* key = state.get();
    tasks_.emplace(key, std::move(state));
  }
  void forget(TaskStateBase* state);
  // Destroys every detached task (application shutdown).
  void clear();

 private:
  std::unordered_map<TaskStateBase*, std::shared_ptr<TaskStateBase>> tasks_;
};

struct PromiseBase {
  std::weak_ptr<TaskStateBase> state;
  std::suspend_always initial_suspend() noexcept { return {}; }
  std::suspend_always final_suspend() noexcept { return {}; }
  // Exceptions never cross a task boundary; one escaping a task is a bug.
  void unhandled_exception() noexcept { std::terminate(); }
};

template <class T>
struct TaskPromise : PromiseBase {
  Task<T> get_return_object();
  template <class U>
  void return_value(U&& value) {
    if (auto locked = std::static_pointer_cast<TaskState<T>>(state.lock())) locked->value.emplace(std::forward<U>(value));
  }
};

template <>
struct TaskPromise<void> : PromiseBase {
  Task<void> get_return_object();
  void return_void() {}
};

template <class P>
concept TaskPromiseType = std::is_base_of_v<PromiseBase, P>;

}  // namespace detail

template <class T = void>
class [[nodiscard]] Task {
 public:
  using promise_type = detail::TaskPromise<T>;

  Task() = default;
  explicit Task(std::shared_ptr<detail::TaskState<T>> state) : state_(std::move(state)) {}
  Task(Task&&) noexcept = default;
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      drop();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() { drop(); }

  // Lets the task run on after this handle is gone.
  void detach() {
    if (!state_) return;
    if (!state_->done && state_->registry != nullptr) {
      state_->detached = true;
      state_->registry->adopt(state_);
    }
    state_.reset();
  }

  bool valid() const { return state_ != nullptr; }
  bool ready() const { return state_ && state_->done; }
  // The result once ready (non-void tasks).
  template <class U = T>
    requires(!std::is_void_v<U>)
  const std::optional<U>& result() const {
    return state_->value;
  }

  // Awaiting from another task resumes it, on the UI thread, when this one ends.
  bool await_ready() const noexcept { return state_ == nullptr || state_->done; }
  template <detail::TaskPromiseType P>
  void await_suspend(std::coroutine_handle<P> waiter) {
    state_->waiter = waiter.promise().state;
    // A task made by calling a coroutine directly starts when first awaited.
    if (state_->scheduler == nullptr) {
      if (auto awaiting = waiter.promise().state.lock()) {
        state_->scheduler = awaiting->scheduler;
        state_->registry = awaiting->registry;
        detail::TaskStateBase::wake(state_);
      }
    }
  }
  T await_resume() {
    if constexpr (!std::is_void_v<T>) {
      if (!state_ || !state_->value) std::abort();  // awaited a task that produced nothing
      return std::move(*state_->value);
    }
  }

  const std::shared_ptr<detail::TaskState<T>>& state() const { return state_; }

 private:
  void drop() {
    if (state_ && !state_->done && !state_->detached) state_->cancel();
    state_.reset();
  }
  std::shared_ptr<detail::TaskState<T>> state_;
};

namespace detail {

template <class T>
Task<T> TaskPromise<T>::get_return_object() {
  auto created = std::make_shared<TaskState<T>>();
  created->frame = std::coroutine_handle<TaskPromise<T>>::from_promise(*this);
  state = created;
  return Task<T>(std::move(created));
}

inline Task<void> TaskPromise<void>::get_return_object() {
  auto created = std::make_shared<TaskState<void>>();
  created->frame = std::coroutine_handle<TaskPromise<void>>::from_promise(*this);
  state = created;
  return Task<void>(std::move(created));
}

}  // namespace detail

// Suspends the awaiting task until the clock reaches a deadline.
class TimerAwaiter {
 public:
  TimerAwaiter(Scheduler& scheduler, MonotonicTime deadline) : scheduler_(&scheduler), deadline_(deadline) {}
  bool await_ready() const noexcept { return false; }
  template <detail::TaskPromiseType P>
  void await_suspend(std::coroutine_handle<P> waiter) {
    scheduler_->post_at(deadline_, [state = waiter.promise().state] { detail::TaskStateBase::wake(state); });
  }
  void await_resume() const noexcept {}

 private:
  Scheduler* scheduler_;
  MonotonicTime deadline_;
};

// The producing side of a task completed from outside a coroutine (a prompt
// answer, a background result). Use on the UI thread only.
template <class T>
class Completer {
 public:
  Completer() = default;
  explicit Completer(std::shared_ptr<detail::TaskState<T>> state) : state_(std::move(state)) {}

  // Completes the task once; later calls do nothing.
  template <class U = T>
    requires(!std::is_void_v<U>)
  void complete(U value) {
    if (auto locked = state_.lock(); locked && !locked->done) {
      locked->value.emplace(std::move(value));
      locked->finish();
    }
  }
  void complete()
    requires std::is_void_v<T>
  {
    if (auto locked = state_.lock(); locked && !locked->done) locked->finish();
  }
  bool pending() const {
    auto locked = state_.lock();
    return locked && !locked->done;
  }

 private:
  std::weak_ptr<detail::TaskState<T>> state_;
};

// A task with no coroutine behind it, completed through the returned completer.
template <class T>
std::pair<Completer<T>, Task<T>> make_completion(Scheduler& scheduler) {
  auto state = std::make_shared<detail::TaskState<T>>();
  state->scheduler = &scheduler;
  Completer<T> completer(state);
  return {std::move(completer), Task<T>(std::move(state))};
}

}  // namespace toolkit
