#include "native/recording/recorder_kelu.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>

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
std::atomic<std::int32_t> share_kind{0};  // read by the synthetic-picture hook on any thread
std::uint64_t capture_generation = 0;  // raised by every start and stop: old capture loops end
std::uint64_t window_id = 0;
native::RecordArea area;

std::shared_ptr<native::Recorder> recorder_now() {
  std::lock_guard lock(current_lock);
  return current;
}

// Crops `area` (window points) out of the window's picture and hands it on.
void recorder_capture_once(toolkit::Window& window, native::Recorder& recorder) {
  if (share_kind == 3) return;  // synthetic pictures come from their own hook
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
  {
    std::lock_guard lock(current_lock);
    current = std::shared_ptr<native::Recorder>(std::move(*started));
  }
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

void kelu_recorder_share(std::int32_t kind, std::uint32_t) { share_kind = kind == 3 ? 3 : 0; }

void kelu_recorder_generated(const std::uint8_t* bgra, std::int32_t width, std::int32_t height, std::int32_t stride) {
  if (share_kind != 3) return;
  if (auto recorder = recorder_now()) recorder->picture(bgra, width, height, stride);
}

}
