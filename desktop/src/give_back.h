// The allocator's periodic hand-back (see allocator.h) on a thread of its
// own. malloc_trim walks every free chunk of every arena: on a fragmented
// heap late in a lesson it took tens of milliseconds, which on the UI loop
// was a dropped frame of ink or picture once a minute.
//
// Each pass is recorded as the diagnostics event "memory-given-back"
// {"thread": the thread's name, "ms": how long it took, "tried": whether
// enough lay free to hand back, "released": whether pages went back,
// "free_kib": what lay free before}, so that a long lesson shows what it
// cost and where (scripts/soak reads it).
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string_view>
#include <thread>

#include "allocator.h"

// The thread's name as the system shows it (at most 15 bytes).
inline constexpr std::string_view kGiveBackThreadName = "give-back";

class GiveBackThread {
 public:
  using Pass = std::function<GiveBackPass()>;
  using Sink = std::function<void(std::string_view name, nlohmann::ordered_json data)>;

  // Runs `pass` (give_back_free_pages in the product) every `period`, the
  // first a period after the start, and records each in `sink`.
  GiveBackThread(std::chrono::milliseconds period, Pass pass, Sink sink);
  GiveBackThread(const GiveBackThread&) = delete;
  GiveBackThread& operator=(const GiveBackThread&) = delete;
  // Stops at once, without waiting out the period; a pass under way ends
  // first.
  ~GiveBackThread();

 private:
  void run(std::stop_token stop);

  std::chrono::milliseconds period_;
  Pass pass_;
  Sink sink_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::jthread thread_;  // last: it starts once the members above exist
};
