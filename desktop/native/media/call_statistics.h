// What the call engine reports on its own: the remote voice levels every
// `kLevelInterval`, and every `kStatisticsInterval` the call's figures
// (what each remote feed delivers to decoding and what the own publisher
// sends, in kbit/s, and decoded pictures per second), with a warning, once,
// for an announced remote stream that never delivered, so a dead direction
// shows in the diagnostics log.
#pragma once

#include <gst/gst.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "native/media/cloud.h"
#include "native/media/stream_watch.h"

namespace sdk {

struct Subscriber;

inline constexpr std::chrono::milliseconds kLevelInterval{100};
// The engine's statistics, at the pace a call's figures change.
inline constexpr std::chrono::seconds kStatisticsInterval{2};

// A pad probe counting the RTP bytes crossing a webrtcbin pad into the
// `StreamWatch` given as its data, by the pad's media.
GstPadProbeReturn count_bytes(GstPad* pad, GstPadProbeInfo* info, gpointer watch);

// A level measured longer ago than this is no voice heard now: decoded
// sound comes every 20 ms while a feed sends.
inline constexpr std::chrono::milliseconds kLevelStaleAfter{300};

// A feed's voice level at `now`: its last measured one while fresh, else 0.
std::uint32_t current_level(const Subscriber& subscriber, std::chrono::steady_clock::time_point now);

// The voice levels of the remote users at `now` (shares carry no sound).
std::vector<UserVolume> voice_levels(const std::vector<std::unique_ptr<Subscriber>>& subscribers,
                                     std::chrono::steady_clock::time_point now);

// The figures of the `ms` milliseconds since the last ones, taken from the
// counters; `silent` hears every remote stream found silent by `now`, in
// order, before the figures are complete.
Statistics take_statistics(StreamWatch& sent, const std::vector<std::unique_ptr<Subscriber>>& subscribers, double ms,
                           std::chrono::steady_clock::time_point now, const std::function<void(StreamKind)>& silent);

}  // namespace sdk
