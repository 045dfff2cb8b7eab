// What a bridge is built from: the engine's handle, the receiving end of
// its frames channel, the clock that paces sends, the diagnostics recorder
// and the engine's two threads, which the bridge owns until it is dropped
// and then hands to the thread keeper to finish (tests may leave them empty
// and drive the channels themselves).
#pragma once

#include <chrono>
#include <string>

#include "kit/clock.h"
#include "realtime/channel.h"
#include "realtime/engine.h"
#include "realtime/messages.h"
#include "realtime/thread_keeper.h"

namespace quro_core::realtime {

// At most this many received frames are moved into the engine per pump.
inline constexpr std::size_t kPumpReceiveLimit = 64;
// Successful sends are at least this far apart.
inline constexpr std::chrono::milliseconds kSendSpacing{130};
// Leaving: rounds of `Bridge::flush` and the wait between them.
inline constexpr int kFlushRounds = 100;
inline constexpr std::chrono::milliseconds kFlushWait{4};
// "event-pump" is recorded at most this often.
inline constexpr std::chrono::seconds kPumpReportInterval{5};

struct Bridge::Parts {
  Handle handle;
  Receiver<std::string> frames;
  kit::Clock* clock = nullptr;
  messages::Recorder record;  // never empty
  // Each a std::jthread with the flag it raises when its work is done.
  WorkerThread engine;
  WorkerThread checkpoint;  // ends after the engine thread
};

}  // namespace quro_core::realtime
