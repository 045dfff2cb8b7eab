// The teacher's bulk lane and whom its frames are for.
#include "realtime/bulk_lane.h"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

namespace quro_core::realtime {

Result<bool> BulkLane::queue(std::string_view target, const nlohmann::ordered_json& message,
                             std::size_t max_frames) {
  // The codec cuts the message; its frames then wait here.
  wire::Wire cut(*clock_, *random_);
  // A fresh codec per message keeps these frames out of any other queue; a refusal returns here,
  // before the lane has changed.
  QURO_TRY_VOID(cut.queue(message));
  return take_from(target, cut, max_frames);
}

Result<bool> BulkLane::queue_compressed(std::string_view target, std::string_view compressed,
                                        std::size_t max_frames) {
  wire::Wire cut(*clock_, *random_);
  QURO_TRY_VOID(cut.queue_compressed(compressed));
  return take_from(target, cut, max_frames);
}

// Both limits are checked before a frame moves, so a message enters whole or not at all: 8000
// waiting plus 200 new exceeds 8192 and fails.
Result<bool> BulkLane::take_from(std::string_view target, wire::Wire& cut, std::size_t max_frames) {
  const std::size_t added = cut.frames();
  if (added > max_frames) return false;
  if (frames_.size() + added > wire::kMaxOutgoingFrames) return fail(std::string(wire::kQueueFull));
  while (std::optional<std::string> frame = cut.take_front()) frames_.push_back(std::move(*frame));
  // Runs follow frame order, so only the last may grow: sends to A, B, A make three runs.
  if (!runs_.empty() && runs_.back().target == target) {
    runs_.back().frames += added;
  } else {
    runs_.push_back(Run{std::string(target), added});
  }
  return true;
}

bool BulkLane::sending_to(std::string_view target) const {
  return std::any_of(runs_.begin(), runs_.end(), [target](const Run& run) { return run.target == target; });
}

std::optional<std::string> BulkLane::take_front() {
  finished_.reset();
  if (frames_.empty()) return std::nullopt;
  std::string frame = std::move(frames_.front());
  frames_.pop_front();
  if (runs_.empty()) return frame;
  // A run leaves at zero, so `sending_to` stops counting it, but is kept for one possible
  // put-back.
  if (--runs_.front().frames == 0) {
    finished_ = std::move(runs_.front());
    runs_.pop_front();
  }
  return frame;
}

// Call at most once after each `take_front`, before the next; otherwise the frame counts towards
// the wrong run.
void BulkLane::put_back_front(std::string frame) {
  frames_.push_front(std::move(frame));
  if (finished_) {
    // Its count had reached 0; the returned frame makes it 1.
    finished_->frames = 1;
    runs_.push_front(std::move(*finished_));
    finished_.reset();
  } else if (!runs_.empty()) {
    ++runs_.front().frames;
  }
}

}  // namespace quro_core::realtime
