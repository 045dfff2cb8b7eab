/*
 * Counts each stream's bytes with relaxed atomics, so streaming threads add without a lock, and
 * finds announced streams that never delivered.
 */
#include "native/media/stream_watch.h"

namespace sdk {

void StreamWatch::announce(StreamKind kind, Clock::time_point at) {
  Stream& stream = streams_[static_cast<std::size_t>(kind)];
  // A repeated announcement keeps the first time, so it cannot put off the silence report.
  if (!stream.announced) stream.announced = at;
}

void StreamWatch::received(StreamKind kind, std::size_t bytes) {
  Stream& stream = streams_[static_cast<std::size_t>(kind)];
  stream.total.fetch_add(bytes, std::memory_order_relaxed);
  stream.unread.fetch_add(bytes, std::memory_order_relaxed);
  if (feed_) feed_->packets[static_cast<std::size_t>(kind)].fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t StreamWatch::take_bytes(StreamKind kind) {
  // Read and cleared in one step, so bytes added meanwhile count towards the next call.
  return streams_[static_cast<std::size_t>(kind)].unread.exchange(0, std::memory_order_relaxed);
}

std::vector<StreamKind> StreamWatch::newly_silent(Clock::time_point now) {
  std::vector<StreamKind> silent;
  for (std::size_t i = 0; i < streams_.size(); ++i) {
    Stream& stream = streams_[i];
    if (!stream.announced || stream.reported || now - *stream.announced < kSilentAfter) continue;
    // total is never cleared, so one delivery rules out a report for good.
    if (stream.total.load(std::memory_order_relaxed) > 0) continue;
    stream.reported = true;
    silent.push_back(static_cast<StreamKind>(i));
  }
  return silent;
}

}  // namespace sdk
