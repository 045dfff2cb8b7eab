#include "workspace/room/media_watch.h"

#include <algorithm>

namespace workspace::room {

namespace {

using quro_core::kit::MonotonicTime;

std::chrono::milliseconds since(MonotonicTime then, MonotonicTime now) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(now - then);
}

}  // namespace

bool MediaWatch::silent(Stream& stream, bool expected, std::uint64_t count, MonotonicTime now) {
  if (!expected) {
    // Off streams are not waited for; when they come on, the wait starts.
    stream.since.reset();
    stream.count = count;
    return true;
  }
  const bool grew = stream.count && count > *stream.count;
  stream.count = count;
  if (grew) {
    stream.arrived = true;
    stream.since = now;
    return false;
  }
  if (!stream.since) stream.since = now;
  const auto limit = stream.arrived ? std::chrono::milliseconds(kStallAfter) : std::chrono::milliseconds(kFirstArrival);
  silent_for_ = std::max(silent_for_, since(*stream.since, now));
  return since(*stream.since, now) >= limit;
}

bool MediaWatch::rejoin_due(MonotonicTime now) {
  if (!link_up_since_ || now - *link_up_since_ < kLinkSettle) return false;
  if (now - *stalled_at_ < kRejoinAfter) return false;
  if (rejoined_at_ && now - *rejoined_at_ < kRejoinEvery) return false;
  rejoined_at_ = now;
  return true;
}

void MediaWatch::clear() {
  stalled_at_.reset();
  rejoined_at_.reset();
}

MediaVerdict MediaWatch::observe(const MediaFlow& flow, MonotonicTime now) {
  silent_for_ = std::chrono::milliseconds(0);
  if (!flow.link_up) {
    link_up_since_.reset();
  } else if (!link_up_since_) {
    link_up_since_ = now;
  }
  const bool expected = flow.in_room && flow.peer_present && (flow.pictures_sent || flow.sound_sent);
  if (!expected) {
    if (!absent_since_) absent_since_ = now;
    expected_since_.reset();
    // A new call, or the peer's return, counts afresh.
    pictures_ = Stream();
    sound_ = Stream();
    if (!stalled()) return MediaVerdict::Flowing;
    // The call down for a join of ours, or just up again without the
    // peer's media yet: the stall holds. The peer gone from an up call (or
    // sending nothing) for longer is not ours to repair; one back at once
    // (their side joined again while ours was still cut off) is.
    if (flow.in_room && now - *absent_since_ >= kRejoinEvery) {
      clear();
      return MediaVerdict::Flowing;
    }
    if (flow.idle && rejoin_due(now)) return MediaVerdict::Rejoin;
    return MediaVerdict::Stalled;
  }
  absent_since_.reset();
  if (!expected_since_) expected_since_ = now;
  const std::uint64_t pictures_before = pictures_.count.value_or(flow.pictures);
  const std::uint64_t sound_before = sound_.count.value_or(flow.sound);
  const bool pictures_silent = silent(pictures_, flow.pictures_sent, flow.pictures, now);
  const bool sound_silent = silent(sound_, flow.sound_sent, flow.sound, now);
  const bool arrived =
      (flow.pictures_sent && flow.pictures > pictures_before) || (flow.sound_sent && flow.sound > sound_before);
  if (stalled()) {
    if (arrived) {
      clear();
      return MediaVerdict::Flowing;
    }
    if (now - *expected_since_ < kStallAfter) return MediaVerdict::Stalled;
    return rejoin_due(now) ? MediaVerdict::Rejoin : MediaVerdict::Stalled;
  }
  if (!(pictures_silent && sound_silent)) return MediaVerdict::Flowing;
  stalled_at_ = now;
  return MediaVerdict::Stalled;
}

}  // namespace workspace::room
