// The long-lesson phase of the media check ("KELU_MEDIA_SOAK" = minutes):
// both roles stay in the class for that long while the teacher draws a
// stroke, turns the shared PDF a page and both write a chat line every
// round, the teacher pastes a picture and takes it away again, and starts
// and stops a screen share. Once a minute each role prints what it holds
// and has spent ("SOAK_SAMPLE role=… minute=… rss_kib=… peak_kib=…
// heap_kib=… free_kib=… cpu_ms=…"), read from its own process and its
// allocator, so a run shows whether memory
// levels off; the end is "CLASSROOM_SOAK_OK minutes=… rounds=…".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "checks/product/media_check/check.h"
#include "kit/result.h"
#include "toolkit/task.h"

namespace workspace::product::media_check {

// What the teacher does in round `n` (from 0) besides its stroke, page turn
// and chat line: a picture pasted in one round is taken away in the next
// round that acts on pictures; a screen share the same.
struct SoakRound {
  bool add_picture = false;
  bool remove_picture = false;
  bool start_share = false;
  bool stop_share = false;
  friend bool operator==(const SoakRound&, const SoakRound&) = default;
};
// Pictures change every 3rd round (added, then removed 3 rounds later),
// screen shares every 6th (started on rounds 6k + 1, stopped on 6k + 4).
[[nodiscard]] SoakRound soak_round(std::uint64_t n);

// The soak's length in whole minutes from `KELU_MEDIA_SOAK` (1 to 600).
[[nodiscard]] quro_core::Result<std::int64_t> soak_minutes(std::string_view text);

// What one process holds and has spent, from /proc/self, the allocator's
// statistics and getrusage.
struct ProcessSample {
  std::uint64_t rss_kib = 0;
  std::uint64_t peak_kib = 0;
  // The allocator's: in use (small blocks and mapped ones), and held free.
  std::uint64_t heap_kib = 0;
  std::uint64_t free_kib = 0;
  std::uint64_t cpu_ms = 0;
};
[[nodiscard]] ProcessSample sample_self();
// The "SOAK_SAMPLE …" line of `sample` at `minute`.
[[nodiscard]] std::string soak_line(std::string_view role, std::int64_t minute, const ProcessSample& sample);

toolkit::Task<quro_core::Result<void>> soak(Check& check);

}  // namespace workspace::product::media_check
