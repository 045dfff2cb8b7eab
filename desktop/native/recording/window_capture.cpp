#include "native/recording/window_capture.h"

#include <algorithm>
#include <cmath>

#include "native/media/screen_capture.h"
#include "native/media/screen_sources.h"

namespace native {

std::optional<RecordCrop> record_crop(const RecordArea& area, std::int32_t origin_x, std::int32_t origin_y,
                                      double scale, std::int32_t width, std::int32_t height) {
  if (width < 1 || height < 1 || !(scale > 0) || !std::isfinite(scale)) return std::nullopt;
  const auto edge = [](double value, std::int32_t origin, std::int32_t limit) {
    if (!std::isfinite(value)) return value > 0 ? limit : 0;
    const double pixel = std::round(value) + origin;
    return static_cast<std::int32_t>(std::clamp(pixel, 0.0, static_cast<double>(limit)));
  };
  const std::int32_t left = edge(area.x * scale, origin_x, width);
  const std::int32_t top = edge(area.y * scale, origin_y, height);
  const std::int32_t right = edge((area.x + area.width) * scale, origin_x, width);
  const std::int32_t bottom = edge((area.y + area.height) * scale, origin_y, height);
  if (right - left < 1 || bottom - top < 1) return std::nullopt;
  return RecordCrop{left, top, right - left, bottom - top};
}

std::unique_ptr<WindowCapture> WindowCapture::start(const std::string& display, std::uint64_t xid, const Place& place,
                                                    PictureHandler on_picture, std::function<void()> on_end) {
  if (xid == 0 || !on_picture) return nullptr;
  std::unique_ptr<WindowCapture> capture(new WindowCapture());
  capture->shared_ = std::make_shared<Shared>();
  capture->shared_->place = place;
  capture->shared_->on_picture = std::move(on_picture);
  kelu_media::ScreenSource source;
  source.type = kelu_media::kSourceWindow;
  source.window = xid;
  source.source_id = std::to_string(xid);
  capture->capture_ = kelu_media::ScreenCapture::start(
      display, source, 15,
      [shared = capture->shared_.get()](const kelu_media::CapturedPicture& picture) {
        // The window's size comes with each picture: a resized window is
        // cropped at its new size, and the recorder letterboxes what comes.
        Place place;
        {
          std::lock_guard guard(shared->lock);
          place = shared->place;
        }
        const auto crop = record_crop(place.area, place.origin_x, place.origin_y, place.scale,
                                      static_cast<std::int32_t>(picture.width), static_cast<std::int32_t>(picture.height));
        if (!crop) return;
        shared->on_picture(picture.pixels.data() + static_cast<std::size_t>(crop->top) * picture.stride +
                               static_cast<std::size_t>(crop->left) * 4,
                           crop->width, crop->height, static_cast<std::int32_t>(picture.stride));
        std::lock_guard guard(shared->lock);
        ++shared->pictures;
      },
      std::move(on_end));
  if (!capture->capture_) return nullptr;
  return capture;
}

void WindowCapture::move(const Place& place) {
  std::lock_guard guard(shared_->lock);
  shared_->place = place;
}

std::uint64_t WindowCapture::pictures() const {
  std::lock_guard guard(shared_->lock);
  return shared_->pictures;
}

WindowCapture::~WindowCapture() { capture_.reset(); }

}  // namespace native
