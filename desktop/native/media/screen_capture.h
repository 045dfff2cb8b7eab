// Captures one screen area or one window of an X11 display with
// `ximagesrc` at a fixed rate, as BGRA pictures handed to a callback on
// the capture's own thread. A window that goes away (or a display that
// closes) ends the capture: `on_end` is called once, on the capture's
// thread, and no picture follows it.
//
// Start and destroy a capture on the UI thread (the one that runs GTK):
// ximagesrc opens and closes its Xlib display on the thread that starts and
// stops its pipeline, and XOpenDisplay holds Xlib's process-wide lock until
// the server answers. Only there can it never meet a server grab of GTK's,
// which GTK lets go only after taking that lock itself; anywhere else the
// two would wait for each other for good. A grab of another program's only
// holds the start until it ends. The capture's threads use no Xlib lock
// while they wait for the server: ximagesrc's takes it only for moments
// without a request, and the window's watcher asks through xcb.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace kelu_media {

struct ScreenSource;

// The largest picture a capture gives; larger sources are scaled down.
inline constexpr int kShareLargestWidth = 1920;
inline constexpr int kShareLargestHeight = 1080;

struct CapturedPicture {
  std::span<const std::uint8_t> pixels;
  std::size_t stride = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

class ScreenCapture {
 public:
  using PictureHandler = std::function<void(const CapturedPicture&)>;
  using EndHandler = std::function<void()>;

  // UI thread: starts capturing `source` of `display` at `fps` pictures a
  // second; none when the pipeline cannot start.
  static std::unique_ptr<ScreenCapture> start(const std::string& display, const ScreenSource& source, int fps,
                                              PictureHandler on_picture, EndHandler on_end);
  // UI thread: stops the capture; waits while another program holds the
  // server grabbed.
  ~ScreenCapture();

  struct State;

 private:
  explicit ScreenCapture(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace kelu_media
