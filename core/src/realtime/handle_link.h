// What every copy of an engine's handle shares: the published state, the
// sending end of the input channel and the write wait.
#pragma once

#include <chrono>
#include <memory>

#include "realtime/channel.h"
#include "realtime/core.h"
#include "realtime/input.h"

namespace quro_core::realtime {

struct HandleLink {
  std::shared_ptr<Published> published;
  Sender<Input> input;
  std::chrono::milliseconds write_wait{60'000};
};

}  // namespace quro_core::realtime
