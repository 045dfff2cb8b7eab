// Tells when a socket has something to read, from a thread of its own that
// only waits for readability and never reads: the socket stays its owner's,
// single-thread object as before. After telling once the watch rests until
// the owner says it has read (`rearm`), so a socket nobody reads costs one
// call, not a busy thread.
//
// `readable` runs on the watch's thread. Dropping the watch stops and joins
// that thread; `readable` is never called after that returns.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "kit/files.h"
#include "kit/result.h"

namespace quro_core::transport {

class ReadableWatch {
 public:
  // Watches `fd` (which must outlive the watch); fails with the system's
  // reason when the stop signal cannot be made.
  static Result<std::unique_ptr<ReadableWatch>> start(int fd, std::function<void()> readable);
  ReadableWatch(const ReadableWatch&) = delete;
  ReadableWatch& operator=(const ReadableWatch&) = delete;
  ~ReadableWatch();

  // The owner has read what it was told of (any thread; cheap when the
  // watch is already waiting).
  void rearm();

 private:
  ReadableWatch(int fd, kit::UniqueFd stop, std::function<void()> readable);
  void run();

  int fd_;
  kit::UniqueFd stop_;
  std::function<void()> readable_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::atomic<bool> armed_{true};
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace quro_core::transport
