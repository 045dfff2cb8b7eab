// A subscription ends when this object is destroyed, unless it is detached;
// a detached one lives as long as both of its sides live.
#pragma once

#include <functional>
#include <utility>

namespace toolkit {

class [[nodiscard]] Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> unsubscribe) : unsubscribe_(std::move(unsubscribe)) {}
  Subscription(Subscription&& other) noexcept : unsubscribe_(std::exchange(other.unsubscribe_, nullptr)) {}
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      end();
      unsubscribe_ = std::exchange(other.unsubscribe_, nullptr);
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { end(); }

  // Lets the subscription live on until either side is released.
  void detach() { unsubscribe_ = nullptr; }

 private:
  void end() {
    if (unsubscribe_) std::exchange(unsubscribe_, nullptr)();
  }
  std::function<void()> unsubscribe_;
};

}  // namespace toolkit
