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
  const MonotonicTime wait_began = awaited_since_.value_or(now);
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
  // A first arrival is waited for since the peer's media was first awaited,
  // not since the media server showed the peer: a peer shown late has
  // used up part of its allowance.
  if (!stream.since) stream.since = stream.arrived ? now : std::min(wait_began, now);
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
  server_stall_ = false;
}

MediaVerdict MediaWatch::observe(const MediaFlow& flow, MonotonicTime now) {
  silent_for_ = std::chrono::milliseconds(0);
  if (!flow.link_up) {
    link_up_since_.reset();
  } else if (!link_up_since_) {
    link_up_since_ = now;
  }
  const bool awaited = flow.in_room && flow.peer_in_class;
  if (!awaited) {
    awaited_since_.reset();
  } else if (!awaited_since_) {
    awaited_since_ = now;
  }
  const bool expected = flow.in_room && flow.peer_present && (flow.pictures_sent || flow.sound_sent);
  if (flow.in_room && flow.server_silent) {
    if (!stalled()) stalled_at_ = now;
    server_stall_ = true;
    pictures_ = Stream();
    sound_ = Stream();
    return rejoin_due(now) ? MediaVerdict::Rejoin : MediaVerdict::Stalled;
  }
  if (server_stall_ && flow.in_room) {
    // A call of ours in the room with the server answering: what is left
    // to wait for is the peer's media, if any.
    server_stall_ = false;
    if (!expected && !(awaited && !flow.peer_present)) {
      clear();
      return MediaVerdict::Flowing;
    }
  }
  if (!expected) {
    if (!absent_since_) absent_since_ = now;
    expected_since_.reset();
    // A new call, or the peer's return, counts afresh.
    pictures_ = Stream();
    sound_ = Stream();
    if (awaited && !flow.peer_present) {
      // The class has the peer and the call does not: nothing of it can
      // arrive, and waiting on the call would wait forever.
      silent_for_ = since(*awaited_since_, now);
      if (!stalled() && silent_for_ >= kFirstArrival) stalled_at_ = now;
      if (!stalled()) return MediaVerdict::Flowing;
      return rejoin_due(now) ? MediaVerdict::Rejoin : MediaVerdict::Stalled;
    }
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
  if (arrived && awaited) awaited_since_ = now;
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
