/*
 * Turns running counters into the figures a call reports. `count_bytes` runs as buffers pass and
 * adds their sizes to a `StreamWatch` by kind of media; `take_statistics` later empties those
 * counters and scales them by the time passed. Voice levels are read from each subscriber's last
 * measurement and left in place.
 */
#include "native/media/call_statistics.h"

#include <string_view>

#include "native/media/subscriber.h"

namespace sdk {

GstPadProbeReturn count_bytes(GstPad* pad, GstPadProbeInfo* info, gpointer user) {
  auto* watch = static_cast<StreamWatch*>(user);
  GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
  GstCaps* caps = gst_pad_get_current_caps(pad);
  if (buffer == nullptr || caps == nullptr) {
    if (caps != nullptr) gst_caps_unref(caps);
    return GST_PAD_PROBE_OK;
  }
  // The name points into the caps, so their reference is dropped only after the comparisons.
  const char* media = gst_structure_get_string(gst_caps_get_structure(caps, 0), "media");
  if (media != nullptr) {
    const std::string_view kind(media);
    if (kind == "audio") watch->received(StreamKind::Sound, gst_buffer_get_size(buffer));
    if (kind == "video") watch->received(StreamKind::Pictures, gst_buffer_get_size(buffer));
  }
  gst_caps_unref(caps);
  return GST_PAD_PROBE_OK;
}

std::uint32_t current_level(const Subscriber& subscriber, std::chrono::steady_clock::time_point now) {
  // `level_at` holds bare clock ticks. A level 299 ms old still counts; at exactly 300 ms it reads
  // as 0.
  const std::chrono::steady_clock::time_point measured{std::chrono::steady_clock::duration(subscriber.level_at.load())};
  return now - measured < kLevelStaleAfter ? subscriber.level.load() : 0;
}

std::vector<UserVolume> voice_levels(const std::vector<std::unique_ptr<Subscriber>>& subscribers,
                                     std::chrono::steady_clock::time_point now) {
  std::vector<UserVolume> levels;
  for (const auto& subscriber : subscribers) {
    if (!subscriber->screen) levels.push_back({subscriber->user, current_level(*subscriber, now)});
  }
  return levels;
}

Statistics take_statistics(StreamWatch& sent, const std::vector<std::unique_ptr<Subscriber>>& subscribers, double ms,
                           std::chrono::steady_clock::time_point now, const std::function<void(StreamKind)>& silent) {
  // Bits per millisecond equal kbit/s: 125000 bytes in 2000 ms give 500. Fractions are cut off,
  // and `ms` must be above zero.
  const auto kbps = [ms](std::uint64_t bytes) { return static_cast<std::uint32_t>(static_cast<double>(bytes) * 8 / ms); };
  Statistics statistics;
  statistics.local.push_back({.user_id = "",
                              .video_bitrate = kbps(sent.take_bytes(StreamKind::Pictures)),
                              .audio_bitrate = kbps(sent.take_bytes(StreamKind::Sound)),
                              .frame_rate = 0});
  for (const auto& subscriber : subscribers) {
    // Read and zeroed in one step, so a picture counted meanwhile falls into the next interval.
    // The rate is rounded: 29 pictures in 2000 ms give 15.
    const auto pictures = subscriber->pictures.exchange(0);
    statistics.remote.push_back({.user_id = subscriber->user,
                                 .video_bitrate = kbps(subscriber->watch.take_bytes(StreamKind::Pictures)),
                                 .audio_bitrate = kbps(subscriber->watch.take_bytes(StreamKind::Sound)),
                                 .frame_rate = static_cast<std::uint32_t>(pictures * 1000.0 / ms + 0.5)});
    // Runs inside the loop, so `silent` must not change the list of subscribers.
    for (StreamKind kind : subscriber->watch.newly_silent(now)) silent(kind);
  }
  return statistics;
}

}  // namespace sdk
