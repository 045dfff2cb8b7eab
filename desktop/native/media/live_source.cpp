#include "native/media/live_source.h"

#include <gst/app/gstappsrc.h>

namespace sdk {

std::optional<GstClockTime> running_time(GstElement* element) {
  GST_OBJECT_LOCK(element);
  const bool playing = GST_STATE(element) == GST_STATE_PLAYING;
  GstClock* clock = GST_ELEMENT_CLOCK(element) != nullptr ? GST_CLOCK(gst_object_ref(GST_ELEMENT_CLOCK(element))) : nullptr;
  const GstClockTime base = GST_ELEMENT_CAST(element)->base_time;
  GST_OBJECT_UNLOCK(element);
  if (clock == nullptr) return std::nullopt;
  const GstClockTime now = gst_clock_get_time(clock);
  gst_object_unref(clock);
  if (!playing || !GST_CLOCK_TIME_IS_VALID(now) || !GST_CLOCK_TIME_IS_VALID(base) || now < base) return std::nullopt;
  return now - base;
}

SoundStamp sound_stamp(std::optional<GstClockTime> next, GstClockTime now) {
  const auto slack = static_cast<GstClockTime>(std::chrono::nanoseconds(kSoundSlack).count());
  if (!next || *next > now + slack) return {.pts = now, .discont = true};
  if (*next + slack < now) return {.pts = now - slack, .discont = true};
  return {.pts = *next, .discont = false};
}

std::optional<SoundStamp> silence_stamp(std::optional<GstClockTime> next, bool filling, GstClockTime now) {
  const auto slack = static_cast<GstClockTime>(std::chrono::nanoseconds(kSoundSlack).count());
  if (!next) return SoundStamp{.pts = now, .discont = true};
  if (filling) {
    if (*next > now) return std::nullopt;
    // A look that came late starts again at now rather than catching up.
    if (*next + slack < now) return SoundStamp{.pts = now, .discont = true};
    return SoundStamp{.pts = *next, .discont = false};
  }
  if (*next + slack > now) return std::nullopt;
  return SoundStamp{.pts = now, .discont = true};
}

LiveSource::LiveSource(GstElement* appsrc, guint64 kept) : appsrc_(appsrc) {
  g_object_set(appsrc_, "max-bytes", guint64{0}, "max-time", guint64{0}, "max-buffers", kept, nullptr);
  gst_util_set_object_arg(G_OBJECT(appsrc_), "leaky-type", "downstream");
}

bool LiveSource::push_picture(GstBuffer* buffer) {
  const auto now = running_time(appsrc_);
  if (!now) {
    gst_buffer_unref(buffer);
    return false;
  }
  GST_BUFFER_PTS(buffer) = *now;
  GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
  return gst_app_src_push_buffer(GST_APP_SRC(appsrc_), buffer) == GST_FLOW_OK;
}

bool LiveSource::push_sound(GstBuffer* buffer, std::uint32_t rate, std::uint32_t channels, std::size_t frames) {
  const auto now = running_time(appsrc_);
  if (!now || rate == 0 || channels == 0) {
    gst_buffer_unref(buffer);
    return false;
  }
  const GstClockTime duration = gst_util_uint64_scale(frames, GST_SECOND, rate);
  // Pushed under the lock, so that a silent block stamped before this one
  // is not pushed after it (the push never blocks: the queue is leaky).
  std::lock_guard guard(mutex_);
  const SoundStamp stamp = sound_stamp(next_sound_, *now);
  next_sound_ = stamp.pts + duration;
  filling_ = false;
  return push_stamped(buffer, stamp, duration);
}

bool LiveSource::fill_silence(std::uint32_t rate, std::uint32_t channels) {
  const auto now = running_time(appsrc_);
  if (!now || rate == 0 || channels == 0) return false;
  const auto frames = static_cast<std::size_t>(rate * kSilenceBlock.count() / 1000);
  const GstClockTime duration = gst_util_uint64_scale(frames, GST_SECOND, rate);
  std::lock_guard guard(mutex_);
  while (const auto stamp = silence_stamp(next_sound_, filling_, *now)) {
    const std::size_t bytes = frames * channels * sizeof(std::int16_t);
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, bytes, nullptr);
    gst_buffer_memset(buffer, 0, 0, bytes);
    next_sound_ = stamp->pts + duration;
    filling_ = true;
    if (!push_stamped(buffer, *stamp, duration)) break;
  }
  return filling_;
}

bool LiveSource::push_stamped(GstBuffer* buffer, SoundStamp stamp, GstClockTime duration) {
  if (stamp.discont) GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
  GST_BUFFER_PTS(buffer) = stamp.pts;
  GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
  GST_BUFFER_DURATION(buffer) = duration;
  return gst_app_src_push_buffer(GST_APP_SRC(appsrc_), buffer) == GST_FLOW_OK;
}

}  // namespace sdk
