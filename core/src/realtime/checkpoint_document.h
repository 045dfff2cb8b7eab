// A teacher's document as the engine thread hands it to the checkpoint
// thread: its compact JSON text, which goes into the checkpoint's body as it
// is, and its "sequence", for the thread's events.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace quro_core::realtime {

struct CheckpointDocument {
  std::string text;
  nlohmann::ordered_json sequence;
};

}  // namespace quro_core::realtime
