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

#include "native/media/screen_capture.h"
#include "native/media/screen_sources.h"
#include "native/notifications.h"
#include "native/recording/recorder.h"
#include "toolkit/app.h"
#include "toolkit/window.h"

namespace {

// The running recording, shared with the sound hooks of other threads.
std::mutex current_lock;
std::shared_ptr<native::Recorder> current;
// What the UI thread keeps between calls.
std::string last_status = "{\"active\":false,\"frames\":0,\"appAudioMs\":0,\"micAudioMs\":0,\"error\":\"\"}";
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

// Points the running recording at the announced share.
void recorder_apply_share() {
  if (share_kind == 1 || share_kind == 2) {
    auto source = recorder_find_source(share_kind, share_id);
    if (!source) return;  // not listed: the recording stays on its source
    const std::uint64_t generation = ++share_generation;
    share_capture.reset();
    following = kFromShare;
    if (!recorder_follow(*source, generation)) recorder_reopen(generation);
    return;
  }
  ++share_generation;
  share_capture.reset();
  // Back on the class window, the latest area applies at once.
  following = share_kind == 3 ? kFromGenerated : kFromWindow;
}

// Crops `area` (window points) out of the window's picture and hands it on.
void recorder_capture_once(toolkit::Window& window, native::Recorder& recorder) {
  if (following != kFromWindow) return;  // a share or synthetic pictures feed it
  auto raster = window.capture();
  if (!raster) return;
  const double scale = raster->width > 0 && window.viewport_size().width > 0
                           ? raster->width / static_cast<double>(window.viewport_size().width)
                           : 1.0;
  const auto clamp_to = [](double value, int limit) {
    return static_cast<int>(std::clamp(std::lround(value), 0L, static_cast<long>(limit)));
  };
  const int left = clamp_to(area.x * scale, raster->width);
  const int top = clamp_to(area.y * scale, raster->height);
  const int right = clamp_to((area.x + area.width) * scale, raster->width);
  const int bottom = clamp_to((area.y + area.height) * scale, raster->height);
  if (right - left < 1 || bottom - top < 1) return;
  recorder.picture(raster->pixels.data() + static_cast<std::ptrdiff_t>(top) * raster->stride + left * 4, right - left,
                   bottom - top, raster->stride);
}

void recorder_capture_loop(toolkit::App& app, std::uint64_t generation) {
  if (generation != capture_generation) return;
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

}  // namespace

extern "C" {

std::int32_t kelu_record_start(void* view, const char* path, std::int32_t lines, double x, double y, double width,
                               double height) {
  auto* window = static_cast<toolkit::Window*>(view);
  if (path == nullptr || window == nullptr || recorder_now()) return 0;
  if (window->removed()) {
    last_status = recorder_failed_status(native::kRecordNoWindow);
    return 0;
  }
  auto started = native::Recorder::start(path, lines);
  if (!started) {
    last_status = recorder_failed_status(started.error());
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
  // A share announced before the start is followed from the first picture.
  if (share_kind != 0) recorder_apply_share();
  kelu_notification_post(kKeluRecordingChanged);
  const std::uint64_t generation = ++capture_generation;
  recorder_capture_once(*window, *recorder_now());
  window->app().post_after(std::chrono::nanoseconds(1000000000 / 15),
                           [generation](toolkit::App& app) { recorder_capture_loop(app, generation); });
  return 1;
}

void kelu_record_area(double x, double y, double width, double height) {
  if (recorder_now()) area = {x, y, width, height};
}

void kelu_record_stop(void) {
  std::shared_ptr<native::Recorder> stopping;
  {
    std::lock_guard lock(current_lock);
    stopping = std::move(current);
  }
  if (!stopping) return;
  ++capture_generation;
  ++share_generation;
  share_capture.reset();
  following = kFromWindow;
  kelu_notification_post(kKeluRecordingChanged);
  stopping->finish();
  last_status = stopping->status();
}

const char* kelu_record_status(void) {
  auto recorder = recorder_now();
  status_json = recorder ? recorder->status() : last_status;
  return status_json.c_str();
}

bool kelu_recorder_active(void) { return recorder_now() != nullptr; }

void kelu_recorder_mic(const std::int16_t* samples, std::uint64_t frames, std::int32_t rate, std::int32_t channels) {
  if (auto recorder = recorder_now())
    recorder->mix().push(native::RecordAudio::Input::Mic, samples, frames, rate, channels, 1.0f / 32768.0f);
}

void kelu_recorder_clean_mic(bool clean) { native::set_clean_mic(clean); }

void kelu_recorder_app_sound(const float* samples, std::uint64_t frames, std::int32_t rate, std::int32_t channels) {
  if (auto recorder = recorder_now()) recorder->mix().push(native::RecordAudio::Input::App, samples, frames, rate, channels, 1);
}

void kelu_recorder_page_sound(const float* samples, std::uint64_t frames, std::int32_t rate, std::int32_t channels) {
  if (auto recorder = recorder_now())
    recorder->pages().push(native::RecordAudio::Input::App, samples, frames, rate, channels, 1);
}

void kelu_recorder_share(std::int32_t kind, std::uint32_t id) {
  share_kind = kind;
  share_id = id;
  if (recorder_now()) recorder_apply_share();
}

void kelu_recorder_generated(const std::uint8_t* bgra, std::int32_t width, std::int32_t height, std::int32_t stride) {
  if (following != kFromGenerated) return;
  if (auto recorder = recorder_now()) recorder->picture(bgra, width, height, stride);
}

}
