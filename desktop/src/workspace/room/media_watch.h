// Whether the other side's pictures and sound still arrive while the call
// says it is up, and when the class call should be joined again because
// they do not.
//
// A link that carries the class's events but drops its media leaves every
// transport "connected": nothing but the media's own counters tells. The
// room view feeds the watch with the media status at every room state tick;
// the watch answers whether the remote media stalled and when a new join is
// due. A join again is the one repair that works whatever broke (the media
// server dropped the peer connection, the connection's checks gave up, a
// key picture was lost): the new call starts its media as soon as the path
// carries it again.
//
// Rules, on the caller's clock:
// - A stream is expected while the call is in the room with the peer
//   present and the peer says it sends that stream (its camera or its
//   microphone on). A stream arrives when its counter grows.
// - The peer's media is awaited from the first second our call is in the
//   room while the class counts the peer present: a peer the class has
//   whose media never reaches the call (its join lost on the way, the media
//   server never told us of it) is stalled media too, once `kFirstArrival`
//   has passed since the wait began with nothing arrived.
// - The media stalls when every expected stream has been silent for
//   `kStallAfter` since it last arrived, or for `kFirstArrival` since the
//   wait began when it has not arrived once in this call (a join over a
//   slow link brings its first picture late).
// - A stalled call is joined again `kRejoinAfter` after the stall was seen,
//   then every `kRejoinEvery` while it stays stalled, each time only while
//   the class's own link has been up for `kLinkSettle`: when the whole link
//   is cut, a join could not even be asked for, and a call whose path comes
//   back often brings its media back by itself. The class's link tells a
//   silent path only 10 to 13 s after it went (its confirmations come every
//   3 s and count for 10 s), so the first join waits longer than that after
//   the media stopped. A call that fell idle while stalled is joined again
//   by the same rule. A peer back in the call is given `kStallAfter` to
//   bring its media before the join: its counters are read afresh, so its
//   first look has nothing to compare with, and a call whose path came back
//   with the peer is often flowing already (a join then would break it).
// - A call whose media server stopped answering (`server_silent`: the call
//   heard nothing of it for its own bound) is stalled at once, whatever the
//   peer sends, and joined again by the same rule; the stall is the
//   server's until a call of ours is in the room with the server answering,
//   and then ends unless the peer's media is expected (then it ends when
//   that arrives).
// - The stall ends when an expected stream arrives, when the peer has been
//   out of the call and the class for `kRejoinEvery` (no join of ours brings
//   them back, their own side rejoins; one back sooner is still waited
//   for), or when
//   the caller forgets it (`reset`, the user left the class). The call going
//   down for a join of ours keeps the stall, so its notice stays until the
//   media is back.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "kit/clock.h"

namespace workspace::room {

// The status line's notice while the other side's media is stalled, and
// what the other side's tiles say meanwhile.
inline constexpr std::string_view kMediaStalled = "对方音视频已中断，正在自动恢复…";
inline constexpr std::string_view kTileStalled = "音视频中断，正在恢复…";
// The status line's notice while the media server does not answer.
inline constexpr std::string_view kServerSilent = "音视频服务器无响应，正在自动恢复…";
// Whether the notice is one of a stall's own.
[[nodiscard]] inline bool stall_notice(std::string_view notice) {
  return notice == kMediaStalled || notice == kServerSilent;
}

inline constexpr std::chrono::seconds kStallAfter{3};
inline constexpr std::chrono::seconds kFirstArrival{15};
inline constexpr std::chrono::seconds kRejoinAfter{11};
inline constexpr std::chrono::seconds kRejoinEvery{10};
inline constexpr std::chrono::seconds kLinkSettle{3};

// The media status at one instant, as far as the watch reads it.
struct MediaFlow {
  bool in_room = false;         // the call is this view's and in the room
  bool idle = false;            // no call of this view, and no join under way
  bool link_up = false;         // the class's own link is connected, not lost
  bool server_silent = false;   // the call in the room hears nothing of its media server
  bool peer_in_class = false;   // the class counts the other side present
  bool peer_present = false;    // the other side is in the call
  bool pictures_sent = false;   // the other side says its camera sends
  bool sound_sent = false;      // the other side says its microphone sends
  std::uint64_t pictures = 0;   // the highest remote picture number
  std::uint64_t sound = 0;      // remote sound frames decoded
};

enum class MediaVerdict : std::uint8_t {
  Flowing,  // nothing missing, or nothing to expect
  Stalled,  // the expected media stopped; the notice shows
  Rejoin,   // stalled, and a new join of the call is due now
};

class MediaWatch {
 public:
  [[nodiscard]] MediaVerdict observe(const MediaFlow& flow, quro_core::kit::MonotonicTime now);
  [[nodiscard]] bool stalled() const { return stalled_at_.has_value(); }
  // Whether the stall is the media server's rather than the peer's.
  [[nodiscard]] bool server_stalled() const { return stalled() && server_stall_; }
  // How long the expected media has been silent, at the last observation.
  [[nodiscard]] std::chrono::milliseconds silent_for() const { return silent_for_; }
  void reset() { *this = MediaWatch(); }

 private:
  struct Stream {
    std::optional<std::uint64_t> count;                    // last seen in this call
    std::optional<quro_core::kit::MonotonicTime> since;    // expected or last arrived
    bool arrived = false;                                  // grew once in this call
  };
  // Whether the stream is silent past its limit; records an arrival.
  bool silent(Stream& stream, bool expected, std::uint64_t count, quro_core::kit::MonotonicTime now);
  // Whether a join of ours is due now; records it when it is.
  bool rejoin_due(quro_core::kit::MonotonicTime now);
  void clear();

  Stream pictures_;
  Stream sound_;
  std::optional<quro_core::kit::MonotonicTime> stalled_at_;
  bool server_stall_ = false;
  std::optional<quro_core::kit::MonotonicTime> rejoined_at_;
  std::optional<quro_core::kit::MonotonicTime> link_up_since_;
  std::optional<quro_core::kit::MonotonicTime> absent_since_;  // the peer's media not expected
  std::optional<quro_core::kit::MonotonicTime> expected_since_;  // expected again, after absence
  // Since when the peer's media has been awaited with nothing arrived:
  // from our call in the room and the peer in the class, or from the last
  // arrival.
  std::optional<quro_core::kit::MonotonicTime> awaited_since_;
  std::chrono::milliseconds silent_for_{0};
};

}  // namespace workspace::room
