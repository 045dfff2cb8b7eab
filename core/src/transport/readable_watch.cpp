/*
 * Runs one thread that alternates between resting on a condition variable and blocking in poll on
 * the watched descriptor and an eventfd. Readability clears armed_ and calls the callback; rearm
 * sets the flag and wakes the thread for another round. Destruction signals both waiting places,
 * then joins.
 */
#include "transport/readable_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

namespace quro_core::transport {

Result<std::unique_ptr<ReadableWatch>> ReadableWatch::start(int fd, std::function<void()> readable) {
  kit::UniqueFd stop(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!stop.valid()) return fail(std::string("eventfd: ") + std::strerror(errno));
  return std::unique_ptr<ReadableWatch>(new ReadableWatch(fd, std::move(stop), std::move(readable)));
}

ReadableWatch::ReadableWatch(int fd, kit::UniqueFd stop, std::function<void()> readable)
    : fd_(fd), stop_(std::move(stop)), readable_(std::move(readable)) {
  thread_ = std::thread([this] { run(); });
}

ReadableWatch::~ReadableWatch() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  // The notify reaches a thread resting on the condition; this write reaches one blocked in poll,
  // which the condition cannot wake.
  const std::uint64_t one = 1;
  // The eventfd's counter cannot overflow from one write.
  (void)!::write(stop_.get(), &one, sizeof one);
  if (thread_.joinable()) thread_.join();
}

void ReadableWatch::rearm() {
  if (armed_.load(std::memory_order_acquire)) return;
  {
    // Storing under the mutex keeps the change from falling between the waiter's check and its
    // sleep, where the notify would be lost.
    std::lock_guard lock(mutex_);
    armed_.store(true, std::memory_order_release);
  }
  changed_.notify_all();
}

void ReadableWatch::run() {
  while (true) {
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return stopping_ || armed_.load(std::memory_order_acquire); });
      if (stopping_) return;
    }
    pollfd watched[2] = {{fd_, POLLIN, 0}, {stop_.get(), POLLIN, 0}};
    const int ready = ::poll(watched, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Stop is looked at first, so when both descriptors are ready the callback is skipped.
    if (watched[1].revents != 0) return;
    if ((watched[0].revents & (POLLIN | POLLERR)) != 0) {
      // Rests before telling: a rearm that follows the owner's read is then
      // never lost.
      armed_.store(false, std::memory_order_release);
      readable_();
    } else if ((watched[0].revents & (POLLNVAL | POLLHUP)) != 0) {
      return;
    }
  }
}

}  // namespace quro_core::transport
