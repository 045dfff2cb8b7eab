// The inputs of the engine thread: one message each, sent through the
// engine's input channel by the handles and the bridge.
#pragma once

#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "kit/result.h"
#include "realtime/channel.h"

namespace quro_core::realtime {

// Where the engine answers one write: a channel holding one reply.
using ReplySender = Sender<Result<nlohmann::ordered_json>>;

// A frame that the bridge received on event channel 2.
struct Received {
  std::string sender;
  std::string frame;
};

// A peer of the bridge's transport hung up (it left the call cleanly).
struct Departed {
  std::string sender;
};

// A handle's write, answered on `reply`.
struct Write {
  ReplySender reply;
  std::string path;
  nlohmann::ordered_json body;
};

// A handle's command: a write whose outcome nobody waits for.
struct Command {
  std::string path;
  nlohmann::ordered_json body;
};

// The transport's readiness changed.
struct Ready {
  bool ready = false;
};

// The transport hears the class again after it had heard nothing for
// seconds while it still counted as connected (its `lost` cleared): what
// went out meanwhile went nowhere.
struct LinkBack {};

// A path began to carry the class (transport `path_opened`): what went out
// before it may have gone nowhere.
struct PathOpened {};

// The bridge holds no frame to send.
struct Idle {};

// A handle closed the engine.
struct Close {};

using Input = std::variant<Received, Departed, Write, Command, Ready, LinkBack, PathOpened, Idle, Close>;

}  // namespace quro_core::realtime
