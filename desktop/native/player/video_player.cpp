#include "native/player/video_player.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "native/gst_kit.h"
#include "native/media/engine.h"

namespace native {

bool video_size_for(double width, double height, VideoSize& size) {
  if (!(width >= 1) || !(height >= 1) || !std::isfinite(width + height)) return false;
  const double scale = std::min(1.0, 1280.0 / std::max(width, height));
  auto side = [scale](double length) {
    auto whole = static_cast<std::int32_t>(std::floor(length * scale));
    whole -= whole % 2;
    return whole < 3 ? 2 : whole;
  };
  size = {side(width), side(height)};
  return true;
}

enum class VideoPhase { Loading, Rescaling, Ready, Failed };
using Phase = VideoPhase;

struct VideoPlayer::State {
  gst::Pipeline pipeline;
  GstElement* sink = nullptr;    // appsink, owned by the pipeline
  GstElement* filter = nullptr;  // the size filter before it
  Phase phase = Phase::Loading;
  std::chrono::steady_clock::time_point opened_at;
  std::chrono::milliseconds load_limit{0};
  std::string error;
  std::string json;
  bool playing = false;
  bool seeking = false;
  bool ended = false;  // stopped at the end of the file
  std::uint64_t seek_generation = 0;
  double seek_target = 0;
  double initial_position = 0;
  bool initial_seek_applied = false;
  VideoSize size;
  // The last picture handed out: its time within the seek generation.
  std::uint64_t handed_generation = ~0ULL;
  GstClockTime handed_pts = GST_CLOCK_TIME_NONE;
};

VideoPlayer::VideoPlayer() : state_(std::make_unique<State>()) {}
VideoPlayer::~VideoPlayer() = default;

namespace {

GstElement* player_video_sink(GstElement** filter, GstElement** sink) {
  GstElement* bin = gst_bin_new(nullptr);
  GstElement* flip = gst::make("videoflip");
  GstElement* convert = gst::make("videoconvert");
  GstElement* scale = gst::make("videoscale");
  *filter = gst::make("capsfilter");
  *sink = gst::make("appsink");
  GstElement* parts[] = {flip, convert, scale, *filter, *sink};
  for (GstElement* part : parts) {
    if (part == nullptr) {
      for (GstElement* other : parts)
        if (other != nullptr) gst_object_unref(gst_object_ref_sink(other));
      gst_object_unref(gst_object_ref_sink(bin));
      return nullptr;
    }
  }
  // Pictures come upright, as the file's orientation says.
  gst_util_set_object_arg(G_OBJECT(flip), "video-direction", "auto");
  gst::CapsPtr caps(gst_caps_from_string("video/x-raw,format=BGRA"));
  g_object_set(*filter, "caps", caps.get(), nullptr);
  g_object_set(*sink, "sync", TRUE, "max-buffers", 1u, "drop", TRUE, "enable-last-sample", TRUE, "wait-on-eos", FALSE, nullptr);
  gst_bin_add_many(GST_BIN(bin), flip, convert, scale, *filter, *sink, nullptr);
  gst_element_link_many(flip, convert, scale, *filter, *sink, nullptr);
  gst::ObjectPtr<GstPad> target(gst_element_get_static_pad(flip, "sink"));
  gst_element_add_pad(bin, gst_ghost_pad_new("sink", target.get()));
  return bin;
}

GstElement* player_audio_sink() {
  if (gst::sound_server_present()) {
    if (GstElement* pulse = gst::make("pulsesink"); pulse != nullptr) {
      // The sink plays by the pipeline's clock without correcting itself
      // against the sound server's: a corked stream's stale timing after a
      // pause made that correction hold the sound back by seconds, or drop
      // it, once play resumed. A board video is too short for the two
      // clocks to drift apart audibly, and every pause or seek starts the
      // sound afresh.
      gst_util_set_object_arg(G_OBJECT(pulse), "slave-method", "none");
      return pulse;
    }
  }
  // No sound server: the sound is still clocked, so the pictures keep pace.
  GstElement* fake = gst::make("fakesink");
  if (fake != nullptr) g_object_set(fake, "sync", TRUE, nullptr);
  return fake;
}

}  // namespace

std::unique_ptr<VideoPlayer> VideoPlayer::open(const std::string& path, double start_seconds,
                                               std::chrono::milliseconds load_limit) {
  std::error_code error;
  if (path.empty() || !std::filesystem::exists(path, error)) return nullptr;
  std::unique_ptr<VideoPlayer> player(new VideoPlayer());
  State& state = *player->state_;
  state.initial_position = std::isfinite(start_seconds) ? start_seconds : 0;
  state.load_limit = load_limit;
  if (!gst::start()) {
    player->fail_loading(kVideoUnreadable);
    return player;
  }
  // The limit is the file's: GStreamer's first start may rescan its plugins
  // first, which takes seconds on a loaded machine.
  state.opened_at = std::chrono::steady_clock::now();
  GstElement* playbin = gst::make("playbin");
  GstElement* video = player_video_sink(&state.filter, &state.sink);
  GstElement* audio = player_audio_sink();
  const std::string absolute = std::filesystem::absolute(path, error).string();
  gchar* uri = gst_filename_to_uri(absolute.c_str(), nullptr);
  if (playbin == nullptr || video == nullptr || audio == nullptr || uri == nullptr) {
    for (GstElement* element : {playbin, video, audio})
      if (element != nullptr) gst_object_unref(gst_object_ref_sink(element));
    g_free(uri);
    player->fail_loading(kVideoUnreadable);
    return player;
  }
  state.pipeline = gst::Pipeline(GST_ELEMENT(gst_object_ref_sink(playbin)));
  g_object_set(playbin, "uri", uri, "video-sink", video, "audio-sink", audio, nullptr);
  g_free(uri);
  // The pipeline keeps time by the machine's clock, not the sound server's:
  // a sound stream that does not start again after a pause would stop the
  // pictures with it, and the sound follows this clock as well.
  GstClock* clock = gst_system_clock_obtain();
  gst_pipeline_use_clock(GST_PIPELINE(playbin), clock);
  gst_object_unref(clock);
  // No subtitles or visualisation: pictures and sound only.
  gst_util_set_object_arg(G_OBJECT(playbin), "flags", "video+audio+soft-volume");
  if (gst_element_set_state(playbin, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) player->fail_loading(kVideoUnreadable);
  return player;
}

void VideoPlayer::fail_loading(const char* message) {
  state_->error = message;
  state_->phase = Phase::Failed;
  state_->pipeline.stop();
}

double VideoPlayer::duration() const {
  gint64 nanoseconds = -1;
  if (!state_->pipeline || !gst_element_query_duration(state_->pipeline.get(), GST_FORMAT_TIME, &nanoseconds) ||
      nanoseconds <= 0)
    return 0;
  return static_cast<double>(nanoseconds) / GST_SECOND;
}

double VideoPlayer::position() const {
  const State& state = *state_;
  if (state.phase != Phase::Ready) return state.initial_position;
  if (state.seeking) return state.seek_target;
  if (state.ended) return duration();
  gint64 nanoseconds = -1;
  if (!gst_element_query_position(state.pipeline.get(), GST_FORMAT_TIME, &nanoseconds) || nanoseconds < 0) return 0;
  const double seconds = static_cast<double>(nanoseconds) / GST_SECOND;
  return std::isfinite(seconds) ? seconds : 0;
}

namespace {

// The size of the pictures as they leave the orientation, before scaling.
bool player_oriented_size(GstElement* sink, double& width, double& height) {
  GstSample* raw = gst_app_sink_try_pull_preroll(GST_APP_SINK(sink), 0);
  gst::SamplePtr sample(raw);
  if (!sample) return false;
  GstVideoInfo info;
  if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample.get()))) return false;
  width = GST_VIDEO_INFO_WIDTH(&info);
  height = GST_VIDEO_INFO_HEIGHT(&info);
  return true;
}

// Whether `element` pulls from the file with its streaming task stopped
// while it offers no stream at all. The task is read before the pads: a
// demuxer adds its pads before it can stop at the file's end.
bool stopped_without_streams(GstElement* element) {
  bool stopped = false;
  gst_element_foreach_sink_pad(
      element,
      [](GstElement*, GstPad* pad, gpointer data) -> gboolean {
        GST_OBJECT_LOCK(pad);
        const bool pulled = GST_PAD_MODE(pad) == GST_PAD_MODE_PULL;
        GST_OBJECT_UNLOCK(pad);
        if (pulled && gst_pad_get_task_state(pad) == GST_TASK_PAUSED) *static_cast<bool*>(data) = true;
        return !*static_cast<bool*>(data);
      },
      &stopped);
  if (!stopped) return false;
  GST_OBJECT_LOCK(element);
  const bool streams = element->numsrcpads > 0;
  GST_OBJECT_UNLOCK(element);
  return !streams;
}

// Whether the file's reading has ended before it offered a stream: the
// demuxer met an error or the end of a cut file at once. Its error is
// posted then, but decodebin drops the errors of an element it is still
// plugging, which the demuxer's thread now and then beats it to on a
// loaded machine; the pipeline then stays quiet for good.
bool reading_ended_without_streams(GstElement* pipeline) {
  bool ended = false;
  GstIterator* elements = gst_bin_iterate_recurse(GST_BIN(pipeline));
  GValue item = G_VALUE_INIT;
  for (bool more = true; more && !ended;) {
    switch (gst_iterator_next(elements, &item)) {
      case GST_ITERATOR_OK:
        ended = stopped_without_streams(GST_ELEMENT(g_value_get_object(&item)));
        g_value_reset(&item);
        break;
      case GST_ITERATOR_RESYNC:
        gst_iterator_resync(elements);
        break;
      default:
        more = false;
        break;
    }
  }
  g_value_unset(&item);
  gst_iterator_free(elements);
  return ended;
}

}  // namespace

void VideoPlayer::poll() {
  State& state = *state_;
  if (!state.pipeline || state.phase == Phase::Failed) return;
  while (gst::MessagePtr message = state.pipeline.pop(GST_MESSAGE_ANY, std::chrono::milliseconds(0))) {
    switch (GST_MESSAGE_TYPE(message.get())) {
      case GST_MESSAGE_ERROR:
        if (state.phase != Phase::Ready) {
          fail_loading(kVideoUnreadable);
          return;
        }
        state.error = kVideoDecodeFailed;
        break;
      case GST_MESSAGE_EOS:
        // At the end the player pauses there.
        state.ended = true;
        state.playing = false;
        gst_element_set_state(state.pipeline.get(), GST_STATE_PAUSED);
        break;
      case GST_MESSAGE_ASYNC_DONE:
        if (state.phase == Phase::Loading) {
          gint videos = 0;
          g_object_get(state.pipeline.get(), "n-video", &videos, nullptr);
          const double length = duration();
          if (videos < 1 || !(length > 0) || !std::isfinite(length)) {
            fail_loading(kVideoNoTrack);
            return;
          }
          double width = 0;
          double height = 0;
          if (!player_oriented_size(state.sink, width, height) || !video_size_for(width, height, state.size)) {
            fail_loading(kVideoBadSize);
            return;
          }
          gst::CapsPtr caps(gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRA", "width", G_TYPE_INT,
                                                state.size.width, "height", G_TYPE_INT, state.size.height,
                                                "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr));
          g_object_set(state.filter, "caps", caps.get(), nullptr);
          // Decode the first picture again at the new size.
          state.phase = Phase::Rescaling;
          gst_element_seek_simple(state.pipeline.get(), GST_FORMAT_TIME,
                                  static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), 0);
        } else if (state.phase == Phase::Rescaling) {
          state.phase = Phase::Ready;
          ++state.seek_generation;
        } else if (state.seeking) {
          state.seeking = false;
        }
        break;
      default:
        break;
    }
  }
  if (state.phase == Phase::Loading && reading_ended_without_streams(state.pipeline.get())) {
    fail_loading(kVideoUnreadable);
    return;
  }
  if (state.phase == Phase::Loading || state.phase == Phase::Rescaling) {
    if (std::chrono::steady_clock::now() - state.opened_at > state.load_limit) fail_loading(kVideoUnreadable);
  }
}

void VideoPlayer::seek(double seconds) {
  State& state = *state_;
  if (!std::isfinite(seconds) || state.phase != Phase::Ready) return;
  const double length = duration();
  if (!(length > 0) || !std::isfinite(length)) return;
  const double target = std::clamp(seconds, 0.0, length);
  state.seeking = true;
  state.ended = false;
  ++state.seek_generation;
  state.seek_target = target;
  gst_element_seek_simple(state.pipeline.get(), GST_FORMAT_TIME,
                          static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                          static_cast<gint64>(std::llround(target * GST_SECOND)));
}

void VideoPlayer::action(std::uint32_t action, double value) {
  poll();
  State& state = *state_;
  if (state.phase != Phase::Ready) return;
  GstElement* playbin = state.pipeline.get();
  switch (action) {
    case Pause:
      state.playing = false;
      gst_element_set_state(playbin, GST_STATE_PAUSED);
      break;
    case Play: {
      const double length = duration();
      if (std::isfinite(length) && position() >= length - 0.04) seek(0);
      state.playing = true;
      state.ended = false;
      gst_element_set_state(playbin, GST_STATE_PLAYING);
      break;
    }
    case Seek:
      seek(value);
      break;
    case Mute:
      g_object_set(playbin, "mute", value != 0 ? TRUE : FALSE, nullptr);
      break;
    case Volume:
      if (std::isfinite(value)) g_object_set(playbin, "volume", std::clamp(value, 0.0, 1.0), nullptr);
      break;
    default:
      break;
  }
}

const std::string& VideoPlayer::status() {
  poll();
  State& state = *state_;
  const bool ready = state.phase == Phase::Ready;
  if (ready && !state.initial_seek_applied) {
    state.initial_seek_applied = true;
    if (state.initial_position > 0) seek(state.initial_position);
  }
  gboolean muted = FALSE;
  double volume = 1;
  if (ready) g_object_get(state.pipeline.get(), "mute", &muted, "volume", &volume, nullptr);
  auto number = [](double value) {
    if (!std::isfinite(value)) value = 0;
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return std::string(text);
  };
  std::string error;
  for (char c : state.error) {
    if (c == '"' || c == '\\') error += '\\';
    error += c;
  }
  state.json = std::string("{\"ready\":") + (ready ? "true" : "false") +
               ",\"playing\":" + (ready && state.playing ? "true" : "false") +
               ",\"muted\":" + (muted ? "true" : "false") + ",\"volume\":" + number(volume) +
               ",\"seeking\":" + (state.seeking ? "true" : "false") + ",\"position\":" + number(position()) +
               ",\"duration\":" + number(ready ? duration() : 0) + ",\"width\":" + std::to_string(state.size.width) +
               ",\"height\":" + std::to_string(state.size.height) + ",\"error\":\"" + error + "\"}";
  return state.json;
}

std::uint32_t VideoPlayer::frame(std::uint8_t* buffer, std::uint32_t capacity, std::int32_t* width,
                                 std::int32_t* height) {
  poll();
  State& state = *state_;
  if (state.phase != Phase::Ready || state.seeking || buffer == nullptr) return 0;
  // The sink's last picture, shown or prerolled; its queue only keeps the
  // newest one so that nothing piles up.
  gst::SamplePtr(gst_app_sink_try_pull_sample(GST_APP_SINK(state.sink), 0));
  GstSample* last = nullptr;
  g_object_get(state.sink, "last-sample", &last, nullptr);
  gst::SamplePtr sample(last);
  if (!sample) return 0;
  GstBuffer* picture = gst_sample_get_buffer(sample.get());
  if (picture == nullptr) return 0;
  const GstClockTime pts = GST_BUFFER_PTS(picture);
  if (state.handed_generation == state.seek_generation && state.handed_pts != GST_CLOCK_TIME_NONE &&
      (pts == GST_CLOCK_TIME_NONE || pts <= state.handed_pts))
    return 0;
  GstVideoInfo info;
  if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample.get()))) return 0;
  const std::int32_t w = GST_VIDEO_INFO_WIDTH(&info);
  const std::int32_t h = GST_VIDEO_INFO_HEIGHT(&info);
  const std::uint64_t bytes = static_cast<std::uint64_t>(w) * 4 * static_cast<std::uint64_t>(h);
  if (w < 1 || h < 1 || w > 1280 || h > 1280 || bytes > capacity || GST_VIDEO_INFO_FORMAT(&info) != GST_VIDEO_FORMAT_BGRA) {
    state.error = kVideoFrameTooLarge;
    return 0;
  }
  GstVideoFrame mapped;
  if (!gst_video_frame_map(&mapped, &info, picture, GST_MAP_READ)) return 0;
  const auto* pixels = static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&mapped, 0));
  const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&mapped, 0);
  const std::size_t row = static_cast<std::size_t>(w) * 4;
  for (std::int32_t y = 0; y < h; ++y)
    std::memcpy(buffer + row * static_cast<std::size_t>(y), pixels + static_cast<std::ptrdiff_t>(stride) * y, row);
  gst_video_frame_unmap(&mapped);
  state.handed_generation = state.seek_generation;
  state.handed_pts = pts;
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
  return static_cast<std::uint32_t>(bytes);
}

}  // namespace native

namespace {

void* video_create(const char* path, double start_seconds) {
  if (path == nullptr || g_utf8_validate(path, -1, nullptr) == FALSE) return nullptr;
  return native::VideoPlayer::open(path, start_seconds).release();
}

void video_release(void* player) { delete static_cast<native::VideoPlayer*>(player); }

void video_action(void* player, std::uint32_t action, double value) {
  if (player != nullptr) static_cast<native::VideoPlayer*>(player)->action(action, value);
}

const char* video_status(void* player) {
  if (player == nullptr) return "";
  return static_cast<native::VideoPlayer*>(player)->status().c_str();
}

std::uint32_t video_frame(void* player, std::uint8_t* buffer, std::uint32_t capacity, std::int32_t* width,
                          std::int32_t* height) {
  if (player == nullptr) return 0;
  return static_cast<native::VideoPlayer*>(player)->frame(buffer, capacity, width, height);
}

}  // namespace

namespace kelu_media {

const VideoCalls& video_calls() {
  static constexpr VideoCalls calls{
      .create = video_create,
      .release = video_release,
      .action = video_action,
      .status = video_status,
      .frame = video_frame,
  };
  return calls;
}

}  // namespace kelu_media
