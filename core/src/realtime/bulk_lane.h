// The teacher's second lane of outgoing frames, for what one student needs
// in bulk to catch up: its whole document (or its parts) and long replays.
//
// Every frame reaches every client in the order its sender sent it, and a
// message's frames need not be contiguous: the receiver puts each message
// together by its id. So the core takes frames alternately from this lane
// and from the codec's own queue (hellos, commits, refusals, receipts, short
// replays) whenever both hold some: a snapshot of thousands of frames never
// holds the class's commits behind it, and still gets half of the sending
// pace while commits flow and all of it otherwise. At the receiver at most
// one message of each lane is open at a time.
//
// The lane remembers for whom its queued frames are, so that the teacher
// does not start a second recovery for a student whose first one is still
// on its way (that student keeps greeting while it waits).
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "kit/clock.h"
#include "kit/random.h"
#include "kit/result.h"
#include "realtime/wire.h"

namespace quro_core::realtime {

class BulkLane {
 public:
  BulkLane(kit::Clock& clock, kit::Random& random) : clock_(&clock), random_(&random) {}

  // Queues the frames of `message` (envelope included) for `target` when it
  // needs at most `max_frames` of them: true; false with nothing queued when
  // it needs more; the codec's refusal text when it cannot be sent (the
  // lane holds at most 8192 frames, as the codec's queue does).
  [[nodiscard]] Result<bool> queue(std::string_view target, const nlohmann::ordered_json& message,
                                   std::size_t max_frames = wire::kMaxOutgoingFrames);

  // The same for a message compressed already (see `Wire::queue_compressed`).
  [[nodiscard]] Result<bool> queue_compressed(std::string_view target, std::string_view compressed,
                                              std::size_t max_frames = wire::kMaxOutgoingFrames);

  // Whether frames queued for `target` are still waiting.
  [[nodiscard]] bool sending_to(std::string_view target) const;
  [[nodiscard]] bool empty() const { return frames_.empty(); }
  [[nodiscard]] std::size_t frames() const { return frames_.size(); }

  // The front frame, taken out; none when the lane is empty.
  [[nodiscard]] std::optional<std::string> take_front();
  // Puts the frame taken last back in front.
  void put_back_front(std::string frame);

 private:
  Result<bool> take_from(std::string_view target, wire::Wire& cut, std::size_t max_frames);

  // Consecutive frames of the lane that are for one target.
  struct Run {
    std::string target;
    std::size_t frames = 0;
  };

  kit::Clock* clock_;
  kit::Random* random_;
  std::deque<std::string> frames_;
  std::deque<Run> runs_;
  std::optional<Run> finished_;  // the run whose last frame was taken last
};

}  // namespace quro_core::realtime
