#include "native/recording/recorder_kelu.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <unistd.h>

#include "native/media/engine.h"
#include "native/media/screen_capture.h"
#include "native/media/screen_sources.h"
#include "native/notifications.h"
#include "native/recording/page_sound.h"
#include "native/recording/recorder.h"
#include "native/recording/window_capture.h"
#include "native/window_xid.h"
#include "toolkit/app.h"
#include "toolkit/window.h"

namespace {

// The running recording, shared with the sound hooks of other threads.
std::mutex current_lock;
std::shared_ptr<native::Recorder> current;
// The idle status: written by the UI thread and by the threads that finish
// detached recordings, under its lock.
std::mutex last_status_lock;
std::string last_status = "{\"active\":false,\"frames\":0,\"appAudioMs\":0,\"micAudioMs\":0,\"error\":\"\"}";
// What the UI thread hands out from kelu_record_status.
std::string status_json;
// The share last announced (kept while idle, for the next recording).
std::int32_t share_kind = 0;
std::uint32_t share_id = 0;
// Where the running recording's pictures come from; read by the capture
// threads and the synthetic-picture hook.
enum RecorderSource : int { kFromWindow = 0, kFromShare = 1, kFromGenerated = 3 };
std::atomic<int> following{kFromWindow};
std::uint64_t capture_generation = 0;  // raised by every start and stop: old capture loops end
std::uint64_t share_generation = 0;    // raised by every change of source: old restarts end
std::unique_ptr<kelu_media::ScreenCapture> share_capture;
toolkit::App* recorder_app = nullptr;
std::uint64_t window_id = 0;
native::RecordArea area;
// The class window taken by the X server (when it has an X window), and the
// generation that its restarts carry: raised whenever it stops on purpose.
bool window_by_server = false;
std::unique_ptr<native::WindowCapture> window_capture;
std::uint64_t window_generation = 0;
// The web pages' sound while a recording runs.
std::unique_ptr<native::PageSound> page_sound;

void set_last_status(std::string status) {
  std::lock_guard lock(last_status_lock);
  last_status = std::move(status);
}

// A recording taken off the UI thread's hands: the recorder and the
// captures that fed it, finished and released together.
struct DetachedRecording {
  std::shared_ptr<native::Recorder> recorder;
  std::unique_ptr<kelu_media::ScreenCapture> share;
  std::unique_ptr<native::WindowCapture> window;
  std::unique_ptr<native::PageSound> pages;
};

std::shared_ptr<native::Recorder> recorder_now() {
  std::lock_guard lock(current_lock);
  return current;
}

// The listed screen (kind 1, by its number in the listing) or window (kind
// 2, by its X id) of the display, fetched afresh.
std::optional<kelu_media::ScreenSource> recorder_find_source(std::int32_t kind, std::uint32_t id) {
  const char* display = std::getenv("DISPLAY");
  for (auto& source : kelu_media::list_screen_sources(display != nullptr ? display : "", 0, 0, {})) {
    const bool wanted_type = kind == 1 ? source.type == kelu_media::kSourceScreen : source.type == kelu_media::kSourceWindow;
    if (wanted_type && source.source_id == std::to_string(id)) return std::move(source);
  }
  return std::nullopt;
}

void recorder_reopen(std::uint64_t generation);

// Captures `source` into the running recording at 15 pictures a second; a
// source that ends by itself is tried again.
bool recorder_follow(const kelu_media::ScreenSource& source, std::uint64_t generation) {
  const char* display = std::getenv("DISPLAY");
  std::weak_ptr<native::Recorder> weak = recorder_now();
  toolkit::App* app = recorder_app;
  share_capture = kelu_media::ScreenCapture::start(
      display != nullptr ? display : "", source, 15,
      [weak](const kelu_media::CapturedPicture& picture) {
        if (following != kFromShare) return;
        if (auto recorder = weak.lock()) {
          recorder->picture(picture.pixels.data(), static_cast<std::int32_t>(picture.width),
                            static_cast<std::int32_t>(picture.height), static_cast<std::int32_t>(picture.stride));
        }
      },
      [app, generation] {
        app->post([generation](toolkit::App&) {
          if (generation != share_generation || !recorder_now()) return;
          share_capture.reset();
          recorder_reopen(generation);
        });
      });
  return share_capture != nullptr;
}

// Counts a restart and tries the followed source again after a second,
// until it runs, the source changes or the recording stops.
void recorder_reopen(std::uint64_t generation) {
  auto recorder = recorder_now();
  if (!recorder || recorder_app == nullptr) return;
  recorder->count_restart();
  recorder_app->post_after(std::chrono::seconds(1), [generation](toolkit::App&) {
    if (generation != share_generation || !recorder_now()) return;
    auto source = recorder_find_source(share_kind, share_id);
    if (!source || !recorder_follow(*source, generation)) recorder_reopen(generation);
  });
}

void recorder_stop_window_capture();
void recorder_resume_window_capture();

// Points the running recording at the announced share.
void recorder_apply_share() {
  if (share_kind == 1 || share_kind == 2) {
    auto source = recorder_find_source(share_kind, share_id);
    if (!source) return;  // not listed: the recording stays on its source
    const std::uint64_t generation = ++share_generation;
    share_capture.reset();
    following = kFromShare;
    recorder_stop_window_capture();
    if (!recorder_follow(*source, generation)) recorder_reopen(generation);
    return;
  }
  ++share_generation;
  share_capture.reset();
  // Back on the class window, the latest area applies at once.
  following = share_kind == 3 ? kFromGenerated : kFromWindow;
  if (following == kFromWindow) recorder_resume_window_capture();
  else recorder_stop_window_capture();
}

// Crops `area` (window points) out of the window's picture and hands it on.
void recorder_capture_once(toolkit::Window& window, native::Recorder& recorder) {
  if (following != kFromWindow) return;  // a share or synthetic pictures feed it
  auto raster = window.capture();
  if (!raster) return;
  const double scale = raster->width > 0 && window.viewport_size().width > 0
                           ? raster->width / static_cast<double>(window.viewport_size().width)
                           : 1.0;
  const auto crop = native::record_crop(area, 0, 0, scale, raster->width, raster->height);
  if (!crop) return;
  recorder.picture(raster->pixels.data() + static_cast<std::ptrdiff_t>(crop->top) * raster->stride + crop->left * 4,
                   crop->width, crop->height, raster->stride);
}

// Where the class window's content and the area lie in its X window now;
// its X id, or 0 when it has none (headless) or is gone.
std::uint64_t recorder_window_place(native::WindowCapture::Place& place) {
  toolkit::Window* window = recorder_app != nullptr ? recorder_app->window(window_id) : nullptr;
  if (window == nullptr || window->removed()) return 0;
  place.area = area;
  return kelu_window_xid(window, &place.origin_x, &place.origin_y, &place.scale);
}

void recorder_window_reopen(std::uint64_t generation);

// Starts the server's capture of the class window into the running
// recording; false when the window has no X window or the capture cannot
// start. A window that goes away is tried again once a second.
bool recorder_capture_window(std::uint64_t generation) {
  native::WindowCapture::Place place;
  const std::uint64_t xid = recorder_window_place(place);
  if (xid == 0) return false;
  // The class window is recorded whole even where another window covers it.
  kelu_window_keep_pixels(recorder_app->window(window_id));
  const char* display = std::getenv("DISPLAY");
  std::weak_ptr<native::Recorder> weak = recorder_now();
  toolkit::App* app = recorder_app;
  window_capture = native::WindowCapture::start(
      display != nullptr ? display : "", xid, place,
      [weak](const std::uint8_t* bgra, std::int32_t width, std::int32_t height, std::int32_t stride) {
        if (following != kFromWindow) return;
        if (auto recorder = weak.lock()) recorder->picture(bgra, width, height, stride);
      },
      [app, generation] {
        app->post([generation](toolkit::App&) {
          if (generation != window_generation || !recorder_now()) return;
          window_capture.reset();
          recorder_window_reopen(generation);
        });
      });
  return window_capture != nullptr;
}

// Counts a restart and tries the class window again after a second, until
// it runs, a share takes over or the recording stops; the recorder repeats
// the last picture meanwhile.
void recorder_window_reopen(std::uint64_t generation) {
  auto recorder = recorder_now();
  if (!recorder || recorder_app == nullptr) return;
  recorder->count_restart();
  recorder_app->post_after(std::chrono::seconds(1), [generation](toolkit::App&) {
    if (generation != window_generation || !recorder_now()) return;
    if (!recorder_capture_window(generation)) recorder_window_reopen(generation);
  });
}

// The server's capture runs only while the class window is the source.
void recorder_stop_window_capture() {
  ++window_generation;
  window_capture.reset();
}

void recorder_resume_window_capture() {
  if (!window_by_server || window_capture) return;
  const std::uint64_t generation = ++window_generation;
  if (!recorder_capture_window(generation)) recorder_window_reopen(generation);
}

void recorder_capture_loop(toolkit::App& app, std::uint64_t generation) {
  if (generation != capture_generation || window_by_server) return;
  if (auto recorder = recorder_now()) {
    if (toolkit::Window* window = app.window(window_id); window != nullptr && !window->removed())
      recorder_capture_once(*window, *recorder);
  }
  app.post_after(std::chrono::nanoseconds(1000000000 / 15),
                 [generation](toolkit::App& next) { recorder_capture_loop(next, generation); });
}

std::string recorder_failed_status(const std::string& message) {
  std::string escaped;
  for (char c : message) {
    if (c == '"' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return "{\"active\":false,\"lines\":0,\"frames\":0,\"appAudioMs\":0,\"micAudioMs\":0,\"error\":\"" + escaped + "\"}";
}


std::int32_t record_start(void* view, const char* path, std::int32_t lines, double x, double y, double width,
                          double height) {
  auto* window = static_cast<toolkit::Window*>(view);
  if (path == nullptr || window == nullptr || recorder_now()) return 0;
  if (window->removed()) {
    set_last_status(recorder_failed_status(native::kRecordNoWindow));
    return 0;
  }
  auto started = native::Recorder::start(path, lines);
  if (!started) {
    set_last_status(recorder_failed_status(started.error()));
    return 0;
  }
  area = {x, y, width, height};
  window_id = window->id();
  recorder_app = &window->app();
  following = kFromWindow;
  {
    std::lock_guard lock(current_lock);
    current = std::shared_ptr<native::Recorder>(std::move(*started));
  }
  // The X server takes the window's pictures on a thread of its own; the
  // toolkit's read-back on the UI thread only serves a window without an X
  // window (headless).
  native::WindowCapture::Place place;
  window_by_server = recorder_window_place(place) != 0;
  if (window_by_server) {
    const std::uint64_t generation = ++window_generation;
    if (!recorder_capture_window(generation)) {
      std::shared_ptr<native::Recorder> failed;
      {
        std::lock_guard lock(current_lock);
        failed = std::move(current);
      }
      ++window_generation;
      window_by_server = false;
      failed->finish();
      failed.reset();
      // The file is the recorder's own (created exclusively): take it away.
      ::unlink(path);
      set_last_status(recorder_failed_status(native::kRecordCannotCapture));
      return 0;
    }
  }
  page_sound = native::PageSound::start(kelu_recorder_page_sound);
  // A share announced before the start is followed from the first picture.
  if (share_kind != 0) recorder_apply_share();
  kelu_notification_post(kKeluRecordingChanged);
  const std::uint64_t generation = ++capture_generation;
  if (!window_by_server) {
    recorder_capture_once(*window, *recorder_now());
    window->app().post_after(std::chrono::nanoseconds(1000000000 / 15),
                             [generation](toolkit::App& app) { recorder_capture_loop(app, generation); });
  }
  return 1;
}

void record_area(double x, double y, double width, double height) {
  if (!recorder_now()) return;
  area = {x, y, width, height};
  native::WindowCapture::Place place;
  if (window_capture && recorder_window_place(place) != 0) window_capture->move(place);
}

void* record_detach(void) {
  auto detached = std::make_unique<DetachedRecording>();
  {
    std::lock_guard lock(current_lock);
    detached->recorder = std::move(current);
  }
  if (!detached->recorder) return nullptr;
  detached->recorder->end_input(std::chrono::steady_clock::now());
  ++capture_generation;
  ++share_generation;
  ++window_generation;
  // The captures end on the finishing thread: stopping their pipelines
  // waits for GStreamer. Their restarts carry the old generations and do
  // nothing, and their pictures find the recorder finishing.
  detached->share = std::move(share_capture);
  detached->window = std::move(window_capture);
  detached->pages = std::move(page_sound);
  window_by_server = false;
  following = kFromWindow;
  kelu_notification_post(kKeluRecordingChanged);
  return detached.release();
}

std::int32_t record_finish(void* handle) {
  std::unique_ptr<DetachedRecording> detached(static_cast<DetachedRecording*>(handle));
  if (!detached) return 1;
  detached->share.reset();
  detached->window.reset();
  detached->pages.reset();
  detached->recorder->finish();
  const bool whole = detached->recorder->finished_whole();
  set_last_status(detached->recorder->status());
  return whole ? 1 : 0;
}

void record_stop(void) { (void)record_finish(record_detach()); }

const char* record_status(void) {
  auto recorder = recorder_now();
  if (recorder) {
    status_json = recorder->status();
  } else {
    std::lock_guard lock(last_status_lock);
    status_json = last_status;
  }
  return status_json.c_str();
}

bool recorder_active(void) { return recorder_now() != nullptr; }

void recorder_mic(const std::int16_t* samples, std::uint64_t frames, std::int32_t rate, std::int32_t channels) {
  if (auto recorder = recorder_now())
    recorder->mix().push(native::RecordAudio::Input::Mic, samples, frames, rate, channels, 1.0f / 32768.0f);
}

void recorder_clean_mic(bool clean) { native::set_clean_mic(clean); }

void recorder_app_sound(const float* samples, std::uint64_t frames, std::int32_t rate, std::int32_t channels) {
  if (auto recorder = recorder_now()) recorder->mix().push(native::RecordAudio::Input::App, samples, frames, rate, channels, 1);
}

void recorder_call_sound(const std::int16_t* samples, std::uint64_t frames, std::int32_t rate,
                         std::int32_t channels) {
  if (auto recorder = recorder_now())
    recorder->mix().push(native::RecordAudio::Input::App, samples, frames, rate, channels, 1.0f / 32768.0f);
}

void recorder_page_sound(const float* samples, std::uint64_t frames, std::int32_t rate, std::int32_t channels) {
  if (auto recorder = recorder_now())
    recorder->pages().push(native::RecordAudio::Input::App, samples, frames, rate, channels, 1);
}

void recorder_share(std::int32_t kind, std::uint32_t id) {
  share_kind = kind;
  share_id = id;
  if (recorder_now()) recorder_apply_share();
}

void recorder_generated(const std::uint8_t* bgra, std::int32_t width, std::int32_t height, std::int32_t stride) {
  if (following != kFromGenerated) return;
  if (auto recorder = recorder_now()) recorder->picture(bgra, width, height, stride);
}

}  // namespace

namespace kelu_media {

const RecorderCalls& recorder_calls() {
  static constexpr RecorderCalls calls{
      .start = record_start,
      .area = record_area,
      .stop = record_stop,
      .detach = record_detach,
      .finish = record_finish,
      .status = record_status,
      .active = recorder_active,
      .mic = recorder_mic,
      .clean_mic = recorder_clean_mic,
      .app_sound = recorder_app_sound,
      .page_sound = recorder_page_sound,
      .call_sound = recorder_call_sound,
      .share = recorder_share,
      .generated = recorder_generated,
  };
  return calls;
}

}  // namespace kelu_media
