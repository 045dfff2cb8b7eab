// A live source of a publisher's pipeline that the host feeds: an appsrc
// whose buffers this module stamps with the pipeline's running time.
//
// Why not the appsrc's own `do-timestamp`: a buffer pushed before the
// pipeline reaches PLAYING has no clock and no base time to be stamped
// against, and appsrc then stamps it with the clock's absolute time (the
// machine's uptime, hours ahead of the running time). webrtcbin paces
// every stream it sends through a clock sync, which waits for that time,
// so the stream never leaves the publisher for the whole call while every
// other stream flows. Here a buffer is stamped only while the source runs
// (PLAYING, with a clock); before that it is dropped, as a live capture
// drops what it hears before it starts.
//
// Sound is stamped as a continuous stream (each block follows the last by
// its duration) while it stays within `kSoundSlack` of the running time,
// so a producer that hands over several blocks at once after a stall keeps
// the sound whole. A producer further behind (a longer stall) starts again
// `kSoundSlack` before the running time, so the burst it hands over still
// fits before now; one further ahead starts again at the running time.
// Stamps never run ahead of the running time by more than the slack, since
// the clock sync would hold every later block back by as much: a delay
// that stayed for the rest of the call. Pictures take the running time at
// their push.
//
// A producer that hands over nothing at all (a capture whose source
// delivers no blocks: a suspended device, a stuck driver) would leave the
// sound stream without a packet, and the far side cannot tell that from a
// call that stopped. Once nothing came for `kSoundSlack`, silence stands in,
// block by block as a device would deliver it, until the producer is back;
// its next block then follows the last silent one.
//
// Thread-safe: pictures and sound may be pushed from different threads.
#pragma once

#include <gst/gst.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

namespace sdk {

inline constexpr std::chrono::milliseconds kSoundSlack{500};

// The running time of `element` now, or none while it has no clock or is
// not PLAYING.
std::optional<GstClockTime> running_time(GstElement* element);

// Where the next sound block goes: right after the last one (`next`) while
// that lies within `kSoundSlack` of the running time `now`; else, with a
// discontinuity, at `now` for the first block or one too far ahead and
// `kSoundSlack` before `now` for one too far behind.
struct SoundStamp {
  GstClockTime pts = 0;
  bool discont = false;
};
SoundStamp sound_stamp(std::optional<GstClockTime> next, GstClockTime now);

// The length of a silent block, and how often a source whose producer may
// have gone quiet is looked at.
inline constexpr std::chrono::milliseconds kSilenceBlock{20};
inline constexpr std::chrono::milliseconds kSilenceLook{250};

// Where a silent block goes at the running time `now`, or none while the
// producer's own sound still covers it: once nothing was stamped for
// `kSoundSlack` (or nothing ever was), at `now`; while silence stands in
// (`filling`), right after the last block, kept at most one block ahead.
std::optional<SoundStamp> silence_stamp(std::optional<GstClockTime> next, bool filling, GstClockTime now);

// How many buffers a source holds for a pipeline that does not take them:
// a few pictures (the newest count), and sound for a burst after a stall
// (half a second of 10 ms blocks). A pipeline whose sending is held (a
// call whose path never connected, webrtcbin waiting for its transport)
// stops taking them; unbounded, the source kept every raw picture, 11 MiB
// a second of a lesson under a cut.
inline constexpr guint64 kKeptPictures = 2;
inline constexpr guint64 kKeptSound = 50;

class LiveSource {
 public:
  // `appsrc` is borrowed: the caller's pipeline owns it and outlives this.
  // It must not run yet: the bound is set here, and the oldest buffer goes
  // when a new one finds it full.
  LiveSource(GstElement* appsrc, guint64 kept);

  GstElement* element() const { return appsrc_; }

  // Stamps and pushes one buffer (taken over); false when it was dropped
  // because the source does not run yet.
  bool push_picture(GstBuffer* buffer);
  // 16-bit interleaved samples at `rate` Hz with `channels` channels.
  bool push_sound(GstBuffer* buffer, std::uint32_t rate, std::uint32_t channels, std::size_t frames);
  // Pushes the silent blocks due now (see `silence_stamp`) at the format of
  // the last sound; true while silence stands in for the producer.
  bool fill_silence(std::uint32_t rate, std::uint32_t channels);

 private:
  bool push_stamped(GstBuffer* buffer, SoundStamp stamp, GstClockTime duration);

  GstElement* appsrc_;
  std::mutex mutex_;
  std::optional<GstClockTime> next_sound_;  // the stamp the next sound block gets
  bool filling_ = false;                     // the last block pushed was silence
};

}  // namespace sdk
