#include "workspace/room/media_watch.h"

#include <algorithm>

namespace workspace::room {

namespace {

using quro_core::kit::MonotonicTime;

std::chrono::milliseconds since(MonotonicTime then, MonotonicTime now) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(now - then);
}

// The wait before the join after `joins` joins of one stall.
std::chrono::milliseconds rejoin_gap(std::uint32_t joins) {
  std::chrono::milliseconds gap = kRejoinEvery;
  for (std::uint32_t n = 2; n < joins && gap < kRejoinEveryMost; ++n) gap *= 2;
  return std::min<std::chrono::milliseconds>(gap, kRejoinEveryMost);
}

}  // namespace

bool MediaWatch::rejoin_due(MonotonicTime now, std::chrono::milliseconds first_after, bool idle) {
  if (!link_up_since_ || now - *link_up_since_ < kLinkSettle) return false;
  if (now - *stalled_at_ < first_after) return false;
  if (rejoined_at_) {
    const bool quick = idle && now - *stalled_at_ < kQuickRejoinsFor;
    const std::chrono::milliseconds gap = quick ? kRejoinIdleEvery : rejoin_gap(rejoins_);
    if (now - *rejoined_at_ < gap) return false;
  }
  rejoined_at_ = now;
  rejoins_ += 1;
  return true;
}

MediaVerdict MediaWatch::stall(MonotonicTime now, std::chrono::milliseconds first_after) {
  if (!stalled()) stalled_at_ = now;
  return rejoin_due(now, first_after) ? MediaVerdict::Rejoin : MediaVerdict::Stalled;
}

MediaVerdict MediaWatch::clear() {
  stalled_at_.reset();
  rejoined_at_.reset();
  rejoins_ = 0;
  server_stall_ = false;
  return MediaVerdict::Flowing;
}

bool MediaWatch::look_at_feed(const MediaFlow& flow, MonotonicTime now) {
  // A counter lower than before started again: the feed subscribed afresh,
  // counted from nothing like a new one.
  const bool fresh = !feed_ || feed_->id != flow.feed || flow.sound_packets < feed_->sound ||
                     flow.picture_packets < feed_->pictures;
  if (fresh) feed_ = Feed{.id = flow.feed, .seen_at = now};
  const bool grew = flow.sound_packets > feed_->sound || flow.picture_packets > feed_->pictures;
  feed_->sound = flow.sound_packets;
  feed_->pictures = flow.picture_packets;
  return grew;
}

MediaVerdict MediaWatch::observe(const MediaFlow& flow, MonotonicTime now) {
  silent_for_ = std::chrono::milliseconds(0);
  next_look_.reset();
  if (!flow.link_up) {
    link_up_since_.reset();
  } else if (!link_up_since_) {
    link_up_since_ = now;
  }
  const auto forget_peer = [this] {
    feed_.reset();
    unseen_since_.reset();
  };
  if (flow.ended) {
    // Nothing is awaited, nor repaired, once the class is over.
    forget_peer();
    return clear();
  }
  if (flow.in_room && flow.server_silent) {
    // The feed is kept: a server that answers again in the same call
    // brings its packets on from where they were.
    unseen_since_.reset();
    server_stall_ = true;
    return stall(now, flow.server_lost ? std::chrono::milliseconds(0) : kSilentServerRejoinAfter);
  }
  if (!flow.in_room) {
    // The call down for a join of ours, or not made: the stall holds, and
    // a call that fell idle during it is joined again.
    forget_peer();
    if (!stalled()) return MediaVerdict::Flowing;
    if (flow.idle && rejoin_due(now, std::chrono::milliseconds(0), true)) return MediaVerdict::Rejoin;
    return MediaVerdict::Stalled;
  }
  // A call of ours in the room with the server answering: what is left to
  // wait for is the peer's media, if any.
  if (server_stall_) server_back_at_ = now;
  server_stall_ = false;
  if (!flow.peer_in_class) {
    // The call may still show the feed: its counts are kept, and what came
    // meanwhile is an arrival when the class has the peer again.
    unseen_since_.reset();
    // A class that lost its own link may show the peer gone while it is
    // not: the stall holds until the link tells.
    if (stalled() && !flow.link_up) return MediaVerdict::Stalled;
    return clear();
  }
  if (!flow.peer_present) {
    feed_.reset();
    if (!unseen_since_) unseen_since_ = now;
    silent_for_ = since(*unseen_since_, now);
    if (silent_for_ >= kFeedWithin) return stall(now);
    return stalled() ? MediaVerdict::Stalled : MediaVerdict::Flowing;
  }
  unseen_since_.reset();
  const bool grew = look_at_feed(flow, now);
  Feed& feed = *feed_;
  if (!flow.pictures_sent && !flow.sound_sent) {
    feed.expected_since.reset();
    feed.arrived_at.reset();
    if (flow.feed != 0 && !flow.said && !flow.feed_up) {
      // The media server's offer for the feed never reached us: a cut just
      // after the subscription was asked for leaves it so, and nothing else
      // would tell it, since no packet was ever expected.
      silent_for_ = since(feed.seen_at, now);
      if (silent_for_ >= kSayWithin) return stall(now);
      return stalled() ? MediaVerdict::Stalled : MediaVerdict::Flowing;
    }
    if (!stalled()) return MediaVerdict::Flowing;
    // A new feed says what it sends a moment after it appears.
    if (!flow.said && now - feed.seen_at < kStartWithin) return MediaVerdict::Stalled;
    return clear();
  }
  if (!feed.expected_since) feed.expected_since = now;
  if (grew) {
    // The newest packet, as the status dates it, is the arrival: the status
    // may be a counter period old, and so may the look before.
    const MonotonicTime floor = std::min(feed.arrived_at.value_or(*feed.expected_since), now);
    feed.arrived_at = flow.last_packet_at ? std::clamp(*flow.last_packet_at, floor, now) : now;
    silent_for_ = since(*feed.arrived_at, now);
    next_look_ = *feed.arrived_at + kStallAfter;
    return clear();
  }
  // A server that answers again hands on what it held and then the peer's
  // packets: the path is judged from its return, not from before its
  // silence, which would join again at the very moment the media comes.
  const MonotonicTime from =
      std::max(feed.arrived_at.value_or(*feed.expected_since), server_back_at_.value_or(MonotonicTime{}));
  const auto bound = feed.arrived_at ? std::chrono::milliseconds(kStallAfter)
                     : flow.feed_up   ? std::chrono::milliseconds(kStartWithin)
                                      : std::chrono::milliseconds(kConnectWithin);
  silent_for_ = since(from, now);
  if (silent_for_ < bound) {
    if (feed.arrived_at && !stalled()) next_look_ = *feed.arrived_at + kStallAfter;
    return stalled() ? MediaVerdict::Stalled : MediaVerdict::Flowing;
  }
  // Packets that stopped, a feed whose connection never came up, or one
  // that never brought a packet though its sender keeps sending: the path
  // is dead.
  return stall(now);
}

}  // namespace workspace::room
