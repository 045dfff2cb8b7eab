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
// `received` may be called from any thread; the rest from the engine's.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace sdk {

enum class StreamKind { Sound = 0, Pictures = 1 };

inline constexpr std::chrono::seconds kSilentAfter{10};

class StreamWatch {
 public:
  using Clock = std::chrono::steady_clock;

  void announce(StreamKind kind, Clock::time_point at);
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
};

}  // namespace sdk
