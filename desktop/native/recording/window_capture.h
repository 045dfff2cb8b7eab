// The class window's pictures for the recorder, taken by the X server:
// `ximagesrc` on the window's own X id, on a thread of its own (the UI
// thread does no work for it), cropped to the recorded area. The capture
// follows the window's size as it changes; a window that goes away (or is
// unmapped) ends the capture, and the caller decides about trying again.
// Where there is no X window (headless) the recorder reads the toolkit's
// own frames instead and crops them with the same rule.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "native/recording/recorder.h"

namespace kelu_media {
class ScreenCapture;
}

namespace native {

struct RecordCrop {
  std::int32_t left = 0, top = 0, width = 0, height = 0;
  bool operator==(const RecordCrop&) const = default;
};

// The part of a `width`×`height` picture that shows `area` (points of the
// window's content, origin top-left), the content starting at pixel
// (`origin_x`, `origin_y`) of the picture with `scale` pixels a point;
// edges rounded to whole pixels and clamped to the picture. None when
// nothing of the area is inside.
std::optional<RecordCrop> record_crop(const RecordArea& area, std::int32_t origin_x, std::int32_t origin_y,
                                      double scale, std::int32_t width, std::int32_t height);

class WindowCapture {
 public:
  // Where the recorded area lies in the X window's pictures.
  struct Place {
    std::int32_t origin_x = 0;  // the content's start inside the X window, pixels
    std::int32_t origin_y = 0;
    double scale = 1;  // pixels a point
    RecordArea area;
  };
  // The cropped picture, on the capture's thread: BGRA, rows `stride` bytes apart.
  using PictureHandler =
      std::function<void(const std::uint8_t* bgra, std::int32_t width, std::int32_t height, std::int32_t stride)>;

  // UI thread, as the stop (see screen_capture.h): captures X window `xid`
  // of `display` (empty: $DISPLAY) 15 times a second; `on_end` runs once, on the capture's thread, when the window
  // goes away or the capture fails. None when the pipeline cannot start.
  static std::unique_ptr<WindowCapture> start(const std::string& display, std::uint64_t xid, const Place& place,
                                              PictureHandler on_picture, std::function<void()> on_end);
  // Any thread: the next pictures are cropped to `place`.
  void move(const Place& place);
  // Stops the capture; no picture and no end follows.
  ~WindowCapture();

  // Pictures handed on so far.
  std::uint64_t pictures() const;

  struct Shared {
    mutable std::mutex lock;
    Place place;
    std::uint64_t pictures = 0;
    PictureHandler on_picture;
  };

 private:
  WindowCapture() = default;
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<kelu_media::ScreenCapture> capture_;  // after `shared_`: it stops first
};

}  // namespace native
