// Engine threads whose owner let go of them before they ended.
//
// A room connection is dropped on its caller's thread, which is the UI
// thread, and dropping it drops the engine's bridge. The engine's last work
// (the final checkpoint save and the leave request) waits for the service,
// each request up to the client's time limit. So the bridge does not join
// the engine's threads: it hands them over here, they run to their end in
// their own time, nothing they owe the service is lost, and the drop returns
// at once.
//
// The keeper is the engine's one process-wide state. It joins the threads
// that have finished whenever another is handed over (so a long session that
// opens many classes does not pile them up), all of them when asked, and all
// of them when the process exits: whatever a kept thread refers to (the
// engine's clock, random source and diagnostics recorder) must last until
// then, or until `join_all`.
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
