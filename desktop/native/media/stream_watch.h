// What one remote feed's subscription delivers, stream by stream: the
// bytes of sound and pictures that reached decoding (counted on the
// streaming threads) and whether an announced stream stays silent.
//
// A stream is announced when the media server's offer holds it and this
// side answered. When it has delivered nothing `kSilentAfter` later, the
// engine says so once (a warning the diagnostics log records), so a call
// whose one direction never arrives is found from a user's log instead of
// passing as a quiet call.
//
// The RTP packets of each stream are also counted into the feed's
// `FeedCount`, which the main thread reads while the engine thread owns
// the subscription: the media watch judges a feed by what arrives on the
// wire, so silence that the sender's voice processing makes (a packet every
// 20 ms of a few bytes) still counts as arrival.
//
// `received` may be called from any thread; the rest from the engine's.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sdk {

enum class StreamKind { Sound = 0, Pictures = 1 };

// What the main thread reads of one remote feed's subscription: its
// identity (new for every subscription, so a feed after anyone's rejoin is
// told from the one before), the RTP packets received per stream since the
// subscription began, the steady clock's time of the newest packet off the
// wire (0: none yet), and whether the media server said its connection is
// up. The engine thread sets `up` and `gone`; the streaming threads count.
//
// The packets are counted as they leave the jitter buffers, but timed as
// they come into them (`last_packet`): a buffer holds what comes behind a
// gap for up to its latency while the lost packet is asked for again, and
// whoever reads the counts a second later must still know when the last
// packet came rather than when it looked.
struct FeedCount {
  std::uint64_t id = 0;
  std::string user;
  bool screen = false;
  std::array<std::atomic<std::uint64_t>, 2> packets{};
  std::atomic<std::int64_t> last_packet{0};  // steady_clock ticks since its epoch
  std::atomic<bool> up{false};
  std::atomic<bool> gone{false};
};

inline constexpr std::chrono::seconds kSilentAfter{10};

class StreamWatch {
 public:
  using Clock = std::chrono::steady_clock;

  void announce(StreamKind kind, Clock::time_point at);
  // Packets are counted into `feed` too from now on (before the streaming
  // threads start).
  void count_into(std::shared_ptr<FeedCount> feed) { feed_ = std::move(feed); }
  void received(StreamKind kind, std::size_t bytes);
  // Bytes received since the last call, for the statistics.
  std::uint64_t take_bytes(StreamKind kind);
  // The announced streams that delivered nothing in `kSilentAfter` since
  // their announcement, each reported only once.
  std::vector<StreamKind> newly_silent(Clock::time_point now);

 private:
  struct Stream {
    std::optional<Clock::time_point> announced;
    std::atomic<std::uint64_t> total{0};
    std::atomic<std::uint64_t> unread{0};
    bool reported = false;
  };
  std::array<Stream, 2> streams_;
  std::shared_ptr<FeedCount> feed_;
};

}  // namespace sdk
