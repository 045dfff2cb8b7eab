/*
 * Sender threads share one deque under one lock: callers append to it, and each sender takes the
 * earliest request it may send, posts it unlocked, runs its callback and wakes the others.
 * Addresses with an ordered request in flight are shared too, which keeps each address in order.
 * Ending sets a flag and joins the senders, which leave once the deque is empty.
 */
#include "native/media/janus_queue.h"

#include <algorithm>
#include <utility>

namespace sdk::janus {

RequestQueue::RequestQueue(Http& http, std::size_t senders) : http_(http) {
  for (std::size_t index = 0; index < std::max<std::size_t>(senders, 1); ++index) {
    senders_.emplace_back([this] { run(); });
  }
}

RequestQueue::~RequestQueue() { finish(); }

void RequestQueue::send(std::string suffix, nlohmann::json body, Done done, long timeout_s) {
  add({std::move(suffix), std::move(body), std::move(done), timeout_s, true});
}

void RequestQueue::send_beside(std::string suffix, nlohmann::json body, Done done, long timeout_s) {
  add({std::move(suffix), std::move(body), std::move(done), timeout_s, false});
}

void RequestQueue::add(Request request) {
  {
    std::lock_guard guard(mutex_);
    if (!finishing_) {
      waiting_.push_back(std::move(request));
      // A moved-from function may still hold something, so it is cleared: a `done` found below
      // then means the request was not queued.
      request.done = nullptr;
    }
  }
  if (request.done) {
    request.done(Answer{});
    return;
  }
  changed_.notify_all();
}

void RequestQueue::finish() {
  {
    std::lock_guard guard(mutex_);
    finishing_ = true;
  }
  changed_.notify_all();
  for (auto& sender : senders_) {
    if (sender.joinable()) sender.join();
  }
}

void RequestQueue::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    // The earliest request whose address has none in flight: a later one to
    // the same address waits behind it.
    auto next = waiting_.end();
    changed_.wait(lock, [&] {
      if (finishing_ && unreachable_ && !waiting_.empty()) return true;
      // With A1, A2 and B1 waiting and two senders, one takes A1 and the other passes over A2 for
      // B1.
      next = std::find_if(waiting_.begin(), waiting_.end(), [&](const Request& request) {
        return !request.ordered || !busy_.contains(request.suffix);
      });
      return next != waiting_.end() || (finishing_ && waiting_.empty());
    });
    // Tested before `next` is used, since the wait can end on its first test without searching
    // again.
    if (finishing_ && unreachable_ && !waiting_.empty()) {
      std::deque<Request> dropped;
      dropped.swap(waiting_);
      lock.unlock();
      for (Request& request : dropped) {
        if (request.done) request.done(Answer{});
      }
      lock.lock();
      changed_.notify_all();
      continue;
    }
    if (next == waiting_.end()) return;
    Request request = std::move(*next);
    waiting_.erase(next);
    if (request.ordered) busy_.insert(request.suffix);
    // Unlocked, so other senders go on meanwhile and `done` may itself call `send`, which takes
    // this mutex.
    lock.unlock();
    const Answer answer = http_.post(request.suffix, std::move(request.body), request.timeout_s);
    if (request.done) request.done(answer);
    lock.lock();
    if (request.ordered) busy_.erase(request.suffix);
    unreachable_ = !answer.body;
    changed_.notify_all();
  }
}

}  // namespace sdk::janus
