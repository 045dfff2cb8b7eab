#include "toolkit/image_element.h"

#include "toolkit/log_once.h"
#include "toolkit/pictures.h"
#include "toolkit/window.h"

namespace toolkit {

std::shared_ptr<const Raster> Img::resolve(App& app) {
  if (auto* raster = std::get_if<std::shared_ptr<const Raster>>(&source_)) return *raster;
  const auto& path = std::get<SharedString>(source_);
  auto loaded = app.pictures().png(path.view());
  if (!loaded) {
    log_once("image " + path.str(), loaded.error());
    return nullptr;
  }
  return *loaded;
}

LayoutId Img::request_layout(Window& window, App& app) {
  raster_ = resolve(app);
  if (style_.width.is_auto() || style_.height.is_auto()) {
    const Size natural = raster_ ? Size{static_cast<float>(raster_->width), static_cast<float>(raster_->height)} : Size{};
    return window.layout_engine().request_measured_layout(
        style_, [natural](std::optional<float> known_width, std::optional<float> known_height, AvailableSpace, AvailableSpace) {
          // Keep the picture's proportions when one side is known.
          if (known_width && natural.width > 0) return Size{*known_width, *known_width * natural.height / natural.width};
          if (known_height && natural.height > 0) return Size{*known_height * natural.width / natural.height, *known_height};
          return natural;
        },
        MeasureKey().add(natural.width).add(natural.height));
  }
  return window.layout_engine().request_layout(style_, {});
}

void Img::prepaint(Bounds, Window&, App&) {}

void Img::paint(Bounds bounds, Window& window, App&) {
  if (!raster_) return;
  const Corners<float> radii = style_.resolved_corner_radii(bounds.size, window.rem_size());
  Painter& painter = window.painter();
  const bool faded = style_.opacity < 1;
  if (faded) painter.push_opacity(style_.opacity);
  painter.paint_raster(*raster_, bounds, fit_, radii);
  if (faded) painter.pop_opacity();
}

}  // namespace toolkit
