// A value behind a mutex that remembers when a holder ended abnormally.
//
// If a holder leaves by exception, the value may be half-changed; the
// wrapper then stays broken for the rest of its life, and every later access
// fails with the message it was built with (such as "登录状态不可用"), so no
// one acts on a value nobody can vouch for.
#pragma once

#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

#include "kit/result.h"

namespace quro_core::kit {

template <class T>
class Guarded {
 public:
  // Access to the value while the lock is held. Marks the wrapper broken if
  // it is destroyed while an exception unwinds through its holder.
  class Access {
   public:
    Access(const Access&) = delete;
    Access& operator=(const Access&) = delete;
    Access(Access&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)),
          lock_(std::move(other.lock_)),
          exceptions_(other.exceptions_) {}
    ~Access() {
      if (owner_ != nullptr && std::uncaught_exceptions() > exceptions_) owner_->broken_ = true;
    }
    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }

   private:
    friend class Guarded;
    Access(Guarded* owner, std::unique_lock<std::mutex> lock)
        : owner_(owner), lock_(std::move(lock)), exceptions_(std::uncaught_exceptions()) {}
    Guarded* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  explicit Guarded(std::string broken_message, T value = T())
      : broken_message_(std::move(broken_message)), value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // Takes the lock; fails with the broken message if a holder ended abnormally.
  Result<Access> lock() {
    std::unique_lock guard(mutex_);
    if (broken_) return fail(broken_message_);
    return Access(this, std::move(guard));
  }

  // Runs `action(T&)` under the lock. An exception from the action breaks the
  // wrapper and comes back as the broken message, never as an exception.
  template <class Action>
  auto with(Action&& action) -> Result<std::invoke_result_t<Action, T&>> {
    using Value = std::invoke_result_t<Action, T&>;
    std::unique_lock guard(mutex_);
    if (broken_) return fail(broken_message_);
    try {
      if constexpr (std::is_void_v<Value>) {
        std::invoke(std::forward<Action>(action), value_);
        return {};
      } else {
        return std::invoke(std::forward<Action>(action), value_);
      }
    } catch (...) {
      broken_ = true;
      return fail(broken_message_);
    }
  }

  bool broken() const {
    std::lock_guard guard(mutex_);
    return broken_;
  }

 private:
  mutable std::mutex mutex_;
  bool broken_ = false;
  std::string broken_message_;
  T value_;
};

}  // namespace quro_core::kit
