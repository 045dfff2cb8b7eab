// The microphones of the media check ("KELU_MEDIA_MICROPHONES"): both sides
// record from the sound server's sources the variable lists, in turn, each
// for `KELU_MEDIA_MICROPHONE_SECONDS` (30 unless given). Each side moves to
// the next source as a user does, by choosing it in its own microphone list
// (`MediaSession::select`), so every source is opened afresh in the format
// it delivers; the two sides meet before each switch, so both record from
// the same source at once.
//
// The list: source names separated by commas, one marked ":silent" when it
// carries no sound (a quiet room: it delivers zeros), ":nothing" when it
// delivers nothing at all ("plain_sine,tone,quiet_room:silent,dead:nothing").
// During each source, judged at every look and over the whole stretch:
// - no stall's notice on either side, no stall told and no join again (the
//   room's own reports "media-stalled" and "media-stall-rejoin"), and the
//   call never out of the room;
// - the own capture running on that source, opened once for it, telling
//   its user that it hears nothing ("没有收到麦克风的声音…") within
//   `kNoSoundToldWithin` on a source that delivers nothing, and never on
//   one that delivers (sound, or the zeros of a quiet room);
// - the peer's sound packets arriving at the pace of a sender that sends
//   one every 20 ms whatever it hears (silence is arrival), and for a source
//   with sound, its sound decoded at that pace and heard: its level at
//   least once `scene::media::kLoudVolume`; on a quiet one, never.
// Each source ends in "MICROPHONE_SOURCE_OK source=… sound=… seconds=…
// packets=… packets_per_s=… decoded=… rx_kbps=… tx_kbps=… peer_level=…
// own_level=…" (the kbit/s as the call's statistics gave them on average,
// the levels the highest seen, 0 to 100); the end is
// "CLASSROOM_MICROPHONES_OK sources=…".
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "checks/product/media_check/check.h"
#include "kit/result.h"
#include "toolkit/task.h"

namespace workspace::product::media_check {

enum class MicKind : std::uint8_t {
  Sound,    // carries sound
  Silent,   // delivers silence (":silent")
  Nothing,  // delivers nothing (":nothing")
};

struct MicSource {
  std::string id;  // the sound server's name of the source
  MicKind kind = MicKind::Sound;
  friend bool operator==(const MicSource&, const MicSource&) = default;
};

// The sources of `KELU_MEDIA_MICROPHONES`; refused when empty, when a name
// is empty or holds other than letters, digits, '_', '-' and '.', when a
// mark is other than ":silent" or ":nothing", or when a source comes twice.
[[nodiscard]] quro_core::Result<std::vector<MicSource>> microphone_matrix(std::string_view text);

// The seconds of each source from `KELU_MEDIA_MICROPHONE_SECONDS` (10 to
// 600); 30 when it is not set.
inline constexpr std::int64_t kMicrophoneSeconds = 30;
[[nodiscard]] quro_core::Result<std::int64_t> microphone_seconds(const Lookup& lookup);

// A sender sends a sound packet every 20 ms, 50 a second, quiet or not; a
// loaded machine delays some, and the first second after both switched may
// bring fewer while the captures open. Below this share of 50 a second the
// sound did not arrive.
inline constexpr double kLeastPacketsPerSecond = 25;

// From the own capture's start on a source that delivers nothing to its
// notice: the capture tells after 3 s without a chunk, and the status is
// read at the call's own pace.
inline constexpr std::chrono::seconds kNoSoundToldWithin{8};

// What arrived of the peer's sound during one source.
struct MicStretch {
  std::chrono::milliseconds took{0};
  std::uint64_t packets = 0;  // the peer's sound packets received
  std::uint64_t decoded = 0;  // the peer's sound frames decoded
  double peer_level = 0;      // the highest level of the peer's sound, 0 to 100
};

// Empty when the stretch brought what `source` should bring, else why not.
[[nodiscard]] std::string judge_stretch(const MicSource& source, const MicStretch& stretch);

toolkit::Task<quro_core::Result<void>> microphones(Check& check);

}  // namespace workspace::product::media_check
