// The engine thread: the only owner of the core. It waits for one input (at
// most the core's `wake_within`), acts on it, runs the core's timers and
// moves outgoing frames to the bridge, until the engine is closed, every
// handle is gone or the bridge is gone; then it runs the shutdown steps:
// 1. a teacher whose document is newer than its last checkpoint (and that
//    was not replaced by a newer teacher) hands a copy to the checkpoint
//    thread, waiting while that channel is full;
// 2. every open write is answered "已离开课堂";
// 3. the core and the channel ends are released, which ends the checkpoint
//    thread's loop.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "kit/clock.h"
#include "realtime/channel.h"
#include "realtime/checkpoint_document.h"
#include "realtime/core.h"
#include "realtime/input.h"
#include "realtime/messages.h"

namespace quro_core::realtime {

struct EngineParts {
  std::unique_ptr<Core> core;
  std::shared_ptr<Published> published;
  Receiver<Input> input;
  Sender<std::string> frames;
  // Shared with the core's checkpoint hook; released with the core.
  std::shared_ptr<Sender<CheckpointDocument>> checkpoint;
  kit::Clock* clock = nullptr;
  messages::Recorder record;  // never empty
};

// Runs the loop and the shutdown on the calling thread; returns when done.
void run_engine(EngineParts parts);

}  // namespace quro_core::realtime
