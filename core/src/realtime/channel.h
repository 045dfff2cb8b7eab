// A small bounded first-in first-out channel between threads, with any
// number of sending ends and one receiving end.
//
// The engine's threads talk only through these: input (4096), frames (8),
// checkpoint documents (1) and one reply channel (1) per waiting write.
// Sends never wait, except `send`, which the engine uses once for its last
// checkpoint hand-off at shutdown.
//
// Closing: either end may close the channel explicitly. Dropping every
// sending end closes it for the receiver, which still takes what is
// buffered first; dropping the receiving end closes it for the senders and
// drops what is buffered. A default-made end is not connected: it behaves as
// an end of a closed channel.
//
// Every operation is thread-safe; ends are cheap handles on one shared state.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace quro_core::realtime {

enum class SendStatus { Sent, Full, Closed };
enum class ReceiveStatus { Value, Timeout, Closed };

// What a receive gave: a value exactly when `status` is Value.
template <class T>
struct Taken {
  ReceiveStatus status = ReceiveStatus::Closed;
  std::optional<T> value;
};

namespace channel_detail {

template <class T>
struct Shared {
  explicit Shared(std::size_t capacity) : capacity(capacity) {}

  std::mutex mutex;
  std::condition_variable readable;  // an item came in, or the channel closed
  std::condition_variable writable;  // room came free, or the channel closed
  std::deque<T> items;
  std::size_t capacity;
  std::size_t senders = 0;
  bool closed = false;  // explicitly, or the receiver is gone

  // Closed as the receiver sees it (buffered items still come first).
  bool closed_for_receiver() const { return closed || senders == 0; }
};

}  // namespace channel_detail

template <class T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<channel_detail::Shared<T>> shared) : shared_(std::move(shared)) {
    if (shared_) {
      const std::lock_guard lock(shared_->mutex);
      ++shared_->senders;
    }
  }
  Sender(const Sender& other) : Sender(other.shared_) {}
  Sender(Sender&& other) noexcept : shared_(std::move(other.shared_)) {}
  Sender& operator=(Sender other) noexcept {
    std::swap(shared_, other.shared_);
    return *this;
  }
  ~Sender() { release(); }

  // Offers `value` without waiting. `value` is moved from only when Sent.
  SendStatus try_send(T&& value) {
    if (!shared_) return SendStatus::Closed;
    {
      const std::lock_guard lock(shared_->mutex);
      if (shared_->closed) return SendStatus::Closed;
      if (shared_->items.size() >= shared_->capacity) return SendStatus::Full;
      shared_->items.push_back(std::move(value));
    }
    shared_->readable.notify_one();
    return SendStatus::Sent;
  }

  // Sends `value`, waiting while the channel is full; Closed when it closes
  // first (then `value` is left as it was).
  SendStatus send(T&& value) {
    if (!shared_) return SendStatus::Closed;
    {
      std::unique_lock lock(shared_->mutex);
      shared_->writable.wait(lock, [&] {
        return shared_->closed || shared_->items.size() < shared_->capacity;
      });
      if (shared_->closed) return SendStatus::Closed;
      shared_->items.push_back(std::move(value));
    }
    shared_->readable.notify_one();
    return SendStatus::Sent;
  }

  // Closes the channel for every end.
  void close() {
    if (!shared_) return;
    {
      const std::lock_guard lock(shared_->mutex);
      shared_->closed = true;
    }
    shared_->readable.notify_all();
    shared_->writable.notify_all();
  }

  // Whether a `try_send` now would find room (a single sender may rely on
  // it: only the receiver changes the count meanwhile, and only downwards).
  [[nodiscard]] bool has_room() const {
    if (!shared_) return false;
    const std::lock_guard lock(shared_->mutex);
    return !shared_->closed && shared_->items.size() < shared_->capacity;
  }

  // Whether a send would say Closed.
  [[nodiscard]] bool closed() const {
    if (!shared_) return true;
    const std::lock_guard lock(shared_->mutex);
    return shared_->closed;
  }

  // Lets go of this end now, as its destruction would.
  void reset() {
    release();
    shared_.reset();
  }

 private:
  void release() {
    if (!shared_) return;
    bool last = false;
    {
      const std::lock_guard lock(shared_->mutex);
      last = --shared_->senders == 0;
    }
    if (last) shared_->readable.notify_all();
  }

  std::shared_ptr<channel_detail::Shared<T>> shared_;
};

template <class T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<channel_detail::Shared<T>> shared) : shared_(std::move(shared)) {}
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  Receiver(Receiver&& other) noexcept : shared_(std::move(other.shared_)) {}
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      close();
      shared_ = std::move(other.shared_);
    }
    return *this;
  }
  ~Receiver() { close(); }

  // Takes the front item, waiting up to `timeout` for one.
  Taken<T> receive_for(std::chrono::nanoseconds timeout) {
    if (!shared_) return {};
    std::unique_lock lock(shared_->mutex);
    shared_->readable.wait_for(lock, timeout, [&] {
      return !shared_->items.empty() || shared_->closed_for_receiver();
    });
    return take(lock);
  }

  // Whether nothing is buffered now.
  [[nodiscard]] bool empty() const {
    if (!shared_) return true;
    const std::lock_guard lock(shared_->mutex);
    return shared_->items.empty();
  }

  // Takes the front item without waiting.
  Taken<T> try_receive() {
    if (!shared_) return {};
    std::unique_lock lock(shared_->mutex);
    return take(lock);
  }

  // Closes the channel for every end and drops what is buffered.
  void close() {
    if (!shared_) return;
    std::deque<T> dropped;  // destroyed outside the lock: items may own other ends
    {
      const std::lock_guard lock(shared_->mutex);
      shared_->closed = true;
      dropped.swap(shared_->items);
    }
    shared_->readable.notify_all();
    shared_->writable.notify_all();
  }

 private:
  Taken<T> take(std::unique_lock<std::mutex>& lock) {
    if (!shared_->items.empty()) {
      Taken<T> taken{ReceiveStatus::Value, std::move(shared_->items.front())};
      shared_->items.pop_front();
      lock.unlock();
      shared_->writable.notify_one();
      return taken;
    }
    return {shared_->closed_for_receiver() ? ReceiveStatus::Closed : ReceiveStatus::Timeout,
            std::nullopt};
  }

  std::shared_ptr<channel_detail::Shared<T>> shared_;
};

// A new channel holding at most `capacity` items (at least 1).
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity) {
  auto shared = std::make_shared<channel_detail::Shared<T>>(capacity == 0 ? 1 : capacity);
  return {Sender<T>(shared), Receiver<T>(shared)};
}

}  // namespace quro_core::realtime
