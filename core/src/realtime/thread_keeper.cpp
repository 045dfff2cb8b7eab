// The keeper of engine threads that outlive their bridge.
#include "realtime/thread_keeper.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <vector>

namespace quro_core::realtime::keeper {

namespace {

class Keeper {
 public:
  Keeper() = default;
  Keeper(const Keeper&) = delete;
  Keeper& operator=(const Keeper&) = delete;
  // At process exit: every kept thread ends its work first.
  ~Keeper() { join_all(); }

  void keep(WorkerThread thread) {
    std::vector<WorkerThread> finished;
    {
      const std::lock_guard lock(mutex_);
      finished = take_finished();
      if (thread.thread.joinable()) kept_.push_back(std::move(thread));
    }
    // Joined outside the lock; their work has returned, so this is at once.
    finished.clear();
  }

  void join_finished() {
    std::vector<WorkerThread> finished;
    {
      const std::lock_guard lock(mutex_);
      finished = take_finished();
    }
    finished.clear();
  }

  void join_all() {
    for (;;) {
      std::vector<WorkerThread> all;
      {
        const std::lock_guard lock(mutex_);
        all.swap(kept_);
      }
      if (all.empty()) return;
      // Destroying a std::jthread joins it; others may be handed over
      // meanwhile, hence the loop.
      all.clear();
    }
  }

  std::size_t kept() {
    const std::lock_guard lock(mutex_);
    return kept_.size();
  }

 private:
  // Moves the finished threads out of `kept_`; the caller holds the lock.
  std::vector<WorkerThread> take_finished() {
    std::vector<WorkerThread> finished;
    const auto running = std::partition(kept_.begin(), kept_.end(),
                                        [](const WorkerThread& thread) { return !thread.done(); });
    std::move(running, kept_.end(), std::back_inserter(finished));
    kept_.erase(running, kept_.end());
    return finished;
  }

  std::mutex mutex_;
  std::vector<WorkerThread> kept_;
};

// Made at the first hand-over, so that it is destroyed (and joins) before
// whatever the kept threads use that was made earlier, such as the service
// client's and the diagnostics' own state.
Keeper& the_keeper() {
  static Keeper keeper;
  return keeper;
}

}  // namespace

void keep(WorkerThread thread) { the_keeper().keep(std::move(thread)); }

void join_finished() { the_keeper().join_finished(); }

void join_all() { the_keeper().join_all(); }

std::size_t kept() { return the_keeper().kept(); }

}  // namespace quro_core::realtime::keeper
