// The teacher's bulk lane and whom its frames are for.
#include "realtime/bulk_lane.h"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

namespace quro_core::realtime {

Result<void> BulkLane::queue(std::string_view target, const nlohmann::ordered_json& message) {
  const std::size_t before = wire_.frames();
  QURO_TRY_VOID(wire_.queue(message));
  const std::size_t added = wire_.frames() - before;
  if (!runs_.empty() && runs_.back().target == target) {
    runs_.back().frames += added;
  } else {
    runs_.push_back(Run{std::string(target), added});
  }
  return {};
}

bool BulkLane::sending_to(std::string_view target) const {
  return std::any_of(runs_.begin(), runs_.end(), [target](const Run& run) { return run.target == target; });
}

std::optional<std::string> BulkLane::take_front() {
  std::optional<std::string> frame = wire_.take_front();
  finished_.reset();
  if (!frame || runs_.empty()) return frame;
  if (--runs_.front().frames == 0) {
    finished_ = std::move(runs_.front());
    runs_.pop_front();
  }
  return frame;
}

void BulkLane::put_back_front(std::string frame) {
  wire_.put_back_front(std::move(frame));
  if (finished_) {
    finished_->frames = 1;
    runs_.push_front(std::move(*finished_));
    finished_.reset();
  } else if (!runs_.empty()) {
    ++runs_.front().frames;
  }
}

}  // namespace quro_core::realtime
