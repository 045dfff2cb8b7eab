#include "native/recording/recorder.h"

#include <fcntl.h>
#include <gst/app/gstappsrc.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <vector>

#include "native/gst_kit.h"

namespace native {

bool record_rung_for(std::int32_t lines, RecordRung& rung) {
  for (const RecordRung& candidate : {RecordRung{2160, 5000000}, RecordRung{1440, 2500000}, RecordRung{1080, 1200000},
                                      RecordRung{720, 800000}}) {
    if (lines >= candidate.lines) {
      rung = candidate;
      return true;
    }
  }
  return false;
}

struct Recorder::Pipeline {
  gst::Pipeline pipeline;
  GstElement* pictures = nullptr;  // appsrc, owned by the pipeline
  GstElement* sound = nullptr;
  std::int32_t caps_width = 0;
  std::int32_t caps_height = 0;
  int fd = -1;
  GstBuffer* last = nullptr;  // the last picture appended, for repeating
  ~Pipeline() {
    if (last != nullptr) gst_buffer_unref(last);
    pipeline.stop();
    if (fd >= 0) ::close(fd);
  }
};

Recorder::Recorder() : pipeline_(std::make_unique<Pipeline>()), echo_(kelu_echo_new()) {}

Recorder::~Recorder() {
  finish();
  kelu_echo_free(echo_);
}

namespace {

// The encoding pipeline: BGRA pictures letterboxed into W×H I420, H.264
// (no B-frames, a key picture at least every 30), and the mixed sound as
// AAC, both into fragmented MP4 on our own file descriptor. Converting and
// encoding run on threads of their own (the queue between them), so a
// picture costs the slower of the two rather than both one after the other.
std::string recorder_description(std::int32_t width, std::int32_t height, std::int32_t bitrate, int fd) {
  return "appsrc name=pictures format=time is-live=false block=false max-bytes=200000000 "
         "! videoconvertscale n-threads=2 add-borders=true "
         "! video/x-raw,format=I420,width=" + std::to_string(width) + ",height=" + std::to_string(height) +
         ",pixel-aspect-ratio=1/1 "
         "! queue max-size-buffers=2 max-size-bytes=0 max-size-time=0 "
         "! x264enc bitrate=" + std::to_string(bitrate / 1000) +
         " key-int-max=30 bframes=0 speed-preset=veryfast tune=zerolatency "
         "! video/x-h264,profile=high ! h264parse ! mux.video_0 "
         "appsrc name=sound format=time is-live=false block=false "
         "caps=audio/x-raw,format=F32LE,layout=interleaved,rate=48000,channels=2 "
         "! audioconvert ! voaacenc bitrate=128000 ! aacparse ! mux.audio_0 "
         "mp4mux name=mux fragment-duration=2000 ! fdsink sync=false fd=" + std::to_string(fd);
}

}  // namespace

quro_core::Result<void> Recorder::open(int fd, RecordRung rung) {
  if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) return quro_core::fail(kRecordCannotCreate);
  const std::int32_t width = rung.lines * 16 / 9;
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(recorder_description(width, rung.lines, rung.bitrate, fd).c_str(), &error);
  if (error != nullptr) g_error_free(error);
  if (pipeline == nullptr) return quro_core::fail(kRecordNoEncoder);
  pipeline_->pipeline = gst::Pipeline(pipeline);
  pipeline_->pictures = gst_bin_get_by_name(GST_BIN(pipeline), "pictures");
  pipeline_->sound = gst_bin_get_by_name(GST_BIN(pipeline), "sound");
  // The bin holds them; our names are borrowed.
  if (pipeline_->pictures != nullptr) gst_object_unref(pipeline_->pictures);
  if (pipeline_->sound != nullptr) gst_object_unref(pipeline_->sound);
  if (pipeline_->pictures == nullptr || pipeline_->sound == nullptr) return quro_core::fail(kRecordNoEncoder);
  if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
    return quro_core::fail(kRecordCannotWrite);
  rung_ = rung;
  return quro_core::ok();
}

quro_core::Result<std::unique_ptr<Recorder>> Recorder::start(const std::string& path, std::int32_t lines) {
  RecordRung rung;
  if (!record_rung_for(lines, rung)) return quro_core::fail(kRecordCannotStart);
  if (!gst::start()) return quro_core::fail(kRecordNoEncoder);
  // Never replace what is there: the file is ours from its first byte.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return quro_core::fail(kRecordCannotCreate);
  std::unique_ptr<Recorder> recorder(new Recorder());
  recorder->pipeline_->fd = fd;
  // Down the ladder while the encoder refuses a size.
  std::string message;
  bool opened = false;
  for (RecordRung step = rung; !opened;) {
    auto attempt = recorder->open(fd, step);
    if (attempt) {
      opened = true;
      break;
    }
    message = attempt.error();
    recorder->pipeline_->pipeline = gst::Pipeline();
    if (!record_rung_for(step.lines - 1, step)) break;
  }
  if (!opened) {
    // The half-written file is ours: take it away again.
    recorder.reset();
    ::unlink(path.c_str());
    return quro_core::fail(message.empty() ? kRecordCannotStart : message);
  }
  recorder->start_ = std::chrono::steady_clock::now();
  recorder->last_at_ = recorder->start_;
  recorder->clock_ = std::jthread([raw = recorder.get()](std::stop_token stop) { raw->run_clock(stop); });
  return recorder;
}

void Recorder::run_clock(std::stop_token stop) {
  // The wait ends at once on a stop request: the stop runs on the UI thread
  // and must not wait out a period.
  std::mutex idle;
  std::condition_variable_any wake;
  std::unique_lock lock(idle);
  while (!stop.stop_requested()) {
    tick(std::chrono::steady_clock::now());
    wake.wait_for(lock, stop, std::chrono::milliseconds(20), [] { return false; });
  }
}

namespace {
GstClockTime recorder_time(std::chrono::steady_clock::duration since_start) {
  return static_cast<GstClockTime>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_start).count());
}

// Pictures waiting for the encoder, at most: a loaded machine encodes
// slower than the captures come, and an unbounded queue would hold a
// gigabyte of raw pictures after a minute and keep the finish waiting for
// all of them. A picture that finds the queue full is dropped; the file
// still shows the last one until the next gets in.
constexpr guint64 kPictureBacklogBytes = 48ULL * 1024 * 1024;

bool encoder_behind(GstElement* pictures) {
  return gst_app_src_get_current_level_bytes(GST_APP_SRC(pictures)) >= kPictureBacklogBytes;
}
}  // namespace

void Recorder::end_input(std::chrono::steady_clock::time_point at) {
  std::lock_guard lock(write_);
  if (!input_end_) input_end_ = at;
}

void Recorder::tick(std::chrono::steady_clock::time_point now) {
  std::lock_guard lock(write_);
  if (failed_ || !pipeline_->pipeline) return;
  if (input_end_) now = std::min(now, *input_end_);
  // Sound keeps pace with the wall clock, silent where nothing came.
  while (start_ + std::chrono::nanoseconds((written_ + kBlockFrames) * 1000000000ULL / 48000) <= now) {
    std::array<float, kBlockFrames * 2> block{};
    mix_sound_block(mix_, pages_, echo_, clean_mic(), block.data());
    GstBuffer* buffer = gst_buffer_new_memdup(block.data(), block.size() * sizeof(float));
    GST_BUFFER_PTS(buffer) = gst_util_uint64_scale(written_, GST_SECOND, 48000);
    GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale(kBlockFrames, GST_SECOND, 48000);
    written_ += kBlockFrames;
    if (gst_app_src_push_buffer(GST_APP_SRC(pipeline_->sound), buffer) != GST_FLOW_OK) failed_ = true;
  }
  // A still picture is repeated once a second.
  if (pipeline_->last != nullptr && now - last_at_ >= std::chrono::seconds(1) && !encoder_behind(pipeline_->pictures)) {
    GstBuffer* copy = gst_buffer_copy(pipeline_->last);
    GST_BUFFER_PTS(copy) = recorder_time(now - start_);
    GST_BUFFER_DURATION(copy) = GST_CLOCK_TIME_NONE;
    if (gst_app_src_push_buffer(GST_APP_SRC(pipeline_->pictures), copy) == GST_FLOW_OK) {
      ++frames_;
      last_at_ = now;
    } else {
      failed_ = true;
    }
  }
}

void Recorder::picture(const std::uint8_t* bgra, std::int32_t width, std::int32_t height, std::int32_t stride) {
  if (bgra == nullptr || width < 1 || height < 1 || stride < width * 4) return;
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(write_);
  if (failed_ || finishing_ || input_end_ || !pipeline_->pipeline) return;
  // At most 15 pictures a second, each later than the last. The captures
  // already come at that rate, with some jitter: a picture a little early is
  // kept (else every other one of a steady 15 would go), and the pictures
  // are due on a grid of 1/15 s, so the average stays at 15.
  if (pipeline_->last != nullptr && now < next_due_ - std::chrono::nanoseconds(1000000000 / 30)) return;
  next_due_ = std::max(next_due_, now) + std::chrono::nanoseconds(1000000000 / 15);
  if (encoder_behind(pipeline_->pictures)) return;
  if (width != pipeline_->caps_width || height != pipeline_->caps_height) {
    gst::CapsPtr caps(gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRA", "width", G_TYPE_INT, width,
                                          "height", G_TYPE_INT, height, "framerate", GST_TYPE_FRACTION, 0, 1,
                                          "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr));
    gst_app_src_set_caps(GST_APP_SRC(pipeline_->pictures), caps.get());
    pipeline_->caps_width = width;
    pipeline_->caps_height = height;
  }
  const std::size_t row = static_cast<std::size_t>(width) * 4;
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, row * static_cast<std::size_t>(height), nullptr);
  GstMapInfo map;
  if (buffer == nullptr || !gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
    if (buffer != nullptr) gst_buffer_unref(buffer);
    return;
  }
  for (std::int32_t y = 0; y < height; ++y)
    std::memcpy(map.data + row * static_cast<std::size_t>(y), bgra + static_cast<std::ptrdiff_t>(stride) * y, row);
  gst_buffer_unmap(buffer, &map);
  GST_BUFFER_PTS(buffer) = recorder_time(now - start_);
  if (pipeline_->last != nullptr) gst_buffer_unref(pipeline_->last);
  pipeline_->last = gst_buffer_ref(buffer);
  if (gst_app_src_push_buffer(GST_APP_SRC(pipeline_->pictures), buffer) == GST_FLOW_OK) {
    ++frames_;
    last_at_ = now;
  } else {
    failed_ = true;
  }
}

void Recorder::finish() {
  if (finishing_.exchange(true)) return;
  clock_.request_stop();
  if (clock_.joinable()) clock_.join();
  if (!pipeline_->pipeline) return;
  tick(std::chrono::steady_clock::now());
  gst_app_src_end_of_stream(GST_APP_SRC(pipeline_->pictures));
  gst_app_src_end_of_stream(GST_APP_SRC(pipeline_->sound));
  // Without the end of the stream the muxer has not written its last
  // fragment: the file lacks its end, and says so.
  bool ended = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!ended && std::chrono::steady_clock::now() < until) {
    gst::MessagePtr message = pipeline_->pipeline.pop(
        static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR), std::chrono::milliseconds(100));
    if (!message) continue;
    if (GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_ERROR) failed_ = true;
    ended = true;
  }
  if (!ended) failed_ = true;
  pipeline_->pipeline.stop();
  ::fsync(pipeline_->fd);
}

std::string Recorder::status() {
  // A writer that failed while recording says so.
  if (pipeline_->pipeline && !failed_) {
    if (gst::MessagePtr message = pipeline_->pipeline.pop(GST_MESSAGE_ERROR, std::chrono::milliseconds(0))) failed_ = true;
  }
  const bool active = !failed_ && !finishing_ && pipeline_->pipeline;
  return std::string("{\"active\":") + (active ? "true" : "false") + ",\"lines\":" + std::to_string(rung_.lines) +
         ",\"frames\":" + std::to_string(frames_.load()) +
         ",\"appAudioMs\":" + std::to_string(static_cast<std::int64_t>(mix_.received_ms(RecordAudio::Input::App))) +
         ",\"pageAudioMs\":" + std::to_string(static_cast<std::int64_t>(pages_.received_ms(RecordAudio::Input::App))) +
         ",\"micAudioMs\":" + std::to_string(static_cast<std::int64_t>(mix_.received_ms(RecordAudio::Input::Mic))) +
         ",\"restarts\":" + std::to_string(restarts_.load()) + ",\"error\":\"" + (failed_ ? kRecordWriteFailed : "") + "\"}";
}

namespace {
std::atomic<bool> clean_mic_flag{false};
}  // namespace

bool clean_mic() { return clean_mic_flag.load(); }
void set_clean_mic(bool clean) { clean_mic_flag.store(clean); }

}  // namespace native
