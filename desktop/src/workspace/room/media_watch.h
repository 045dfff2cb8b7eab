// Whether the other side's pictures and sound still arrive while the call
// says it is up, and when the class call should be joined again because
// they do not.
//
// A link that carries the class's events but drops its media leaves every
// transport "connected": nothing but what arrives on the wire tells. The
// room view feeds the watch with the media status at every room state tick:
// the peer's feed in the call (an identity that is new for every
// subscription, so a feed after anyone's rejoin is told from the one
// before) and the RTP packets it received per stream. Packets, not decoded
// sound or pictures: a quiet microphone whose voice processing leaves 1 to
// 3 kbit/s still sends a packet every 20 ms, so silence is arrival. The
// watch answers whether the remote media stalled and when a new join is
// due. A join again is the one repair that works whatever broke on our
// side (the media server dropped the peer connection, the connection's
// checks gave up, the server never told us of the peer): the new call
// starts its media as soon as the path carries it again.
//
// Rules, on the caller's clock:
// - Nothing is expected, and nothing is ever stalled or joined again, while
//   our call is not in the room, the class has no peer, the class is over,
//   or the peer's feed says that neither its camera nor its microphone
//   sends (or says nothing yet). A stall in progress ends then, except that
//   a call down for a join of ours or a class whose own link is lost keeps
//   it (see below), and a new feed that says nothing yet is given
//   `kStartWithin` to say what it sends. A feed that neither says what it
//   sends nor ever connected by `kSayWithin` after it appeared is stalled:
//   its offer was lost on the way.
// - The peer's feed, once it appears, is expected to bring packets: each
//   feed has its own arrival clock from the look it first appears on (or
//   from when it came to send after sending nothing), so a new feed after
//   anyone's rejoin is neither stalled at once nor given more. A first look
//   that already holds packets is an arrival. A feed arrives when any of its
//   streams' packet counters grows between two looks; a counter lower than
//   at the look before started again (the same feed subscribed afresh) and
//   counts as a new feed.
// - An arrival is dated by when its newest packet came, as the status says
//   (the status renews its counters only every second, and a look comes
//   only every state tick: dated by the look, a stall would be told up to
//   both later), never later than the look itself nor earlier than the
//   feed's last arrival or the start of its clock; a status that says
//   nothing of it dates the arrival at the look. `next_look` says when the
//   packets since the last arrival will have been silent `kStallAfter`, so
//   that the caller may look then rather than at its next tick.
// - The media stalls when the feed brought nothing for `kStallAfter` since
//   its last arrival, or for `kStartWithin` since its clock began when
//   nothing arrived yet (also during the call's set-up: a cut then is told),
//   `kConnectWithin` while the media server never said its connection is up.
// - A peer the class counts present that shows no feed in our call for
//   `kFeedWithin` (from our call in the room with the peer in the class, or
//   from its last feed going) is stalled media too: its join lost on the
//   way, or the media server never told us of it.
// - A call whose media server stopped answering (`server_silent`: the call
//   heard nothing of it for its own bound) is stalled at once, whatever the
//   peer sends; the stall is the server's until a call of ours is in the
//   room with the server answering, and then ends unless the peer's media
//   is awaited (then it ends when that arrives; its silence is counted from
//   the server's return). A server that lost the
//   call's session for good (`server_lost`: started again, or nobody
//   listens at its address) is silent too.
// - Any arrival ends the stall, whatever stalled it.
// - A join again is asked for only while the path itself is dead: the
//   server silent, the feed's packets stopped after they arrived, no feed of
//   the peer in our call, or a feed whose connection the media server never
//   said was up, or a connected feed that never brought a packet (a sender
//   keeps its sound flowing with silence whatever its capture gives, so
//   nothing at all is the path's fault); or while our call fell idle during
//   the stall. The first join is due `kRejoinAfter` after the stall
//   was seen (the class's link tells a silent path only 10 to 13 s after it
//   went, its confirmations come every 3 s and count for 10 s, and a call
//   whose path comes back often brings its media back by itself); at once
//   when the server lost the call or our call fell idle (neither comes back
//   by itself); `kSilentServerRejoinAfter` after it while the server is
//   silent (a join cannot pass a server that answers nothing, and one that
//   was only held up brings the same call's media back once it answers);
//   each next
//   one `kRejoinEvery` after the last, twice, then each gap twice the one
//   before, at most `kRejoinEveryMost`: 11, 21, 31, 51, 91, 151, 211 s... of
//   one stall. A join that left our call idle (refused at once: the media
//   server down or not yet back) costs a request and nothing more: the next
//   is due `kRejoinIdleEvery` after it for the first `kQuickRejoinsFor` of
//   the stall, so that the call is back within half a second of the server
//   (a refused join and its grant take about that long over a slow link,
//   and the caller looks again as soon as the call falls idle, so the joins
//   go as often as they can end). Each is asked for only
//   while the class's own link has been up
//   for `kLinkSettle` (when the whole link is cut a join could not even be
//   asked for) and never while the peer's feed is within its own clock's
//   bound (it may be bringing its media now).
// - The call going down for a join of ours keeps the stall, so its notice
//   stays until the media is back; so does the class's own link lost. The
//   caller forgets the stall with `reset` (the user left the class).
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

// A flowing feed sends 50 sound packets a second, silence too, and 15
// pictures while its camera is on; the status renews its counters every
// second.
inline constexpr std::chrono::seconds kStallAfter{3};
// From the subscription's appearance to its first packets: its offer,
// answer and connection checks take a second on a slow link.
inline constexpr std::chrono::seconds kStartWithin{5};
// Of that, from the feed saying what it sends (our answer to its offer
// made) to the media server saying its connection is up: the connection
// checks and the handshake, a second on a slow link with a resend or two.
inline constexpr std::chrono::seconds kConnectWithin{3};
// From the subscription's appearance to the media server's offer for it,
// when the feed says what it sends: two requests and an event, a second on
// a slow link.
inline constexpr std::chrono::seconds kSayWithin{3};
// From the peer in the class to its feed in our call: its grant, its join
// and its publication's connection come first.
inline constexpr std::chrono::seconds kFeedWithin{8};
inline constexpr std::chrono::seconds kRejoinAfter{11};
inline constexpr std::chrono::seconds kSilentServerRejoinAfter{30};
inline constexpr std::chrono::seconds kRejoinEvery{10};
inline constexpr std::chrono::seconds kRejoinEveryMost{60};
inline constexpr std::chrono::milliseconds kRejoinIdleEvery{500};
inline constexpr std::chrono::seconds kQuickRejoinsFor{90};
inline constexpr std::chrono::seconds kLinkSettle{3};

// The media status at one instant, as far as the watch reads it.
struct MediaFlow {
  bool in_room = false;         // the call is this view's and in the room
  bool idle = false;            // no call of this view, and no join under way
  bool link_up = false;         // the class's own link is connected, not lost
  bool ended = false;           // the class is over
  bool server_silent = false;   // the call in the room hears nothing of its media server
  bool server_lost = false;     // its media server lost the call's session for good
  bool peer_in_class = false;   // the class counts the other side present
  bool peer_present = false;    // the other side's feed is in the call
  std::uint64_t feed = 0;       // which feed: another after anyone's rejoin
  bool feed_up = false;         // the media server said the feed's connection is up
  bool said = false;            // the feed said what it sends (a new one says it a moment later)
  bool pictures_sent = false;   // the other side says its camera sends
  bool sound_sent = false;      // the other side says its microphone sends
  std::uint64_t picture_packets = 0;  // RTP packets of the feed's pictures received
  std::uint64_t sound_packets = 0;    // RTP packets of the feed's sound received
  // When the newest of those packets came, on the caller's clock; none when
  // the status does not say.
  std::optional<quro_core::kit::MonotonicTime> last_packet_at{};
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
  // How long the awaited media has been silent, at the last observation.
  [[nodiscard]] std::chrono::milliseconds silent_for() const { return silent_for_; }
  // The joins asked for in the current stall.
  [[nodiscard]] std::uint32_t rejoins() const { return rejoins_; }
  // When the awaited feed's packets, silent since their last arrival, will
  // have been silent `kStallAfter`: the look that tells the stall on time.
  // None while stalled, or while no arrival is awaited.
  [[nodiscard]] std::optional<quro_core::kit::MonotonicTime> next_look() const { return next_look_; }
  void reset() { *this = MediaWatch(); }

 private:
  // The peer's feed as far as it was seen.
  struct Feed {
    std::uint64_t id = 0;
    quro_core::kit::MonotonicTime seen_at{};  // its first look
    std::uint64_t sound = 0;     // packet counts at the last look
    std::uint64_t pictures = 0;
    // Since when it is expected to send (its appearance, or its coming to
    // send after sending nothing), and its last arrival since then.
    std::optional<quro_core::kit::MonotonicTime> expected_since{};
    std::optional<quro_core::kit::MonotonicTime> arrived_at{};
  };
  // Whether a join of ours is due now; records it when it is.
  // `first_after`: how long after the stall began the first join may go.
  bool rejoin_due(quro_core::kit::MonotonicTime now, std::chrono::milliseconds first_after, bool idle = false);
  MediaVerdict stall(quro_core::kit::MonotonicTime now, std::chrono::milliseconds first_after = kRejoinAfter);
  MediaVerdict clear();
  // Records the look at the feed; whether packets arrived since the last.
  bool look_at_feed(const MediaFlow& flow, quro_core::kit::MonotonicTime now);

  std::optional<Feed> feed_;
  std::optional<quro_core::kit::MonotonicTime> stalled_at_;
  bool server_stall_ = false;
  // When a call of ours last heard its media server again after a silence.
  std::optional<quro_core::kit::MonotonicTime> server_back_at_;
  std::optional<quro_core::kit::MonotonicTime> rejoined_at_;
  std::uint32_t rejoins_ = 0;
  std::optional<quro_core::kit::MonotonicTime> link_up_since_;
  // Since when the peer the class has shows no feed in our call.
  std::optional<quro_core::kit::MonotonicTime> unseen_since_;
  std::chrono::milliseconds silent_for_{0};
  std::optional<quro_core::kit::MonotonicTime> next_look_;
};

}  // namespace workspace::room
