// Threads whose owner let go of them before they ended: work that waits for
// the network must not hold up the UI thread that drops its owner.
//
// A room connection is dropped on its caller's thread, which is the UI
// thread, and dropping it drops the engine's bridge. The engine's last work
// (the final checkpoint save and the leave request) waits for the service,
// each request up to the client's time limit. So the bridge does not join
// the engine's threads: it hands them over here, they run to their end in
// their own time, nothing they owe the service is lost, and the drop returns
// at once. The desktop hands over the same kind of work: a media call's end
// (which waits for the media server) and a stopped recording's finish and
// upload.
//
// The keeper is the process's one store of such threads. It joins the
// threads that have finished whenever another is handed over (so a long
// session that opens many classes does not pile them up) and all of them
// when asked: the program calls `join_all` once its loop has ended, while
// everything a kept thread refers to (the engine's clock, random source and
// diagnostics recorder, the media layer's module) still lives. At process
// exit it joins whatever is still kept, for a process that ends without that
// call.
//
// Every call is thread-safe and never waits for a running thread, except
// `join_all`.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <thread>
#include <utility>

namespace quro_core::realtime {

// One thread of an engine: a std::jthread and the flag it raises as its last
// step, so that its owner can tell a finished thread from a running one
// without waiting for it.
struct WorkerThread {
  std::jthread thread;
  std::shared_ptr<const std::atomic<bool>> finished;

  // Whether the work has returned (or there is no thread at all).
  [[nodiscard]] bool done() const { return !finished || finished->load(std::memory_order_acquire); }
};

// Runs `work` on a new std::jthread whose flag rises when `work` returns.
// Throws std::system_error when no thread can be made, as std::jthread does.
template <class Work>
WorkerThread start_worker(Work work) {
  auto finished = std::make_shared<std::atomic<bool>>(false);
  std::jthread thread([finished, work = std::move(work)]() mutable {
    work();
    finished->store(true, std::memory_order_release);
  });
  return WorkerThread{std::move(thread), std::move(finished)};
}

namespace keeper {

// Takes over `thread` (nothing when it has none) until it ends; first joins
// the kept threads that have finished.
void keep(WorkerThread thread);
// Joins the kept threads that have finished, without waiting for the rest.
void join_finished();
// Waits for every kept thread and joins it.
void join_all();
// How many threads are kept, finished or not.
[[nodiscard]] std::size_t kept();

}  // namespace keeper

}  // namespace quro_core::realtime
