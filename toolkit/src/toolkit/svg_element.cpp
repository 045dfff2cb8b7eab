/*
 * Lays out an SVG element and paints it as a raster made for its box. request_layout must run
 * before paint, because it stores the resolved text colour that paint passes to the renderer.
 * Pictures come from the app's picture store, and prepaint has nothing to do.
 */
#include "toolkit/svg_element.h"

#include <algorithm>
#include <cmath>

#include "toolkit/log_once.h"
#include "toolkit/pictures.h"
#include "toolkit/window.h"

namespace toolkit {

LayoutId Svg::request_layout(Window& window, App& app) {
  TextStyle text = window.text_style();
  style_.text.apply_to(text, window.rem_size());
  color_ = text.color;
  if (style_.width.is_auto() || style_.height.is_auto()) {
    // Read now, so that the size is also the measure's key.
    const auto read = app.pictures().svg_size(path_.view());
    const Size size = read ? *read : Size{};
    // The measure ignores the space on offer and returns the document's size, which is also the
    // key.
    return window.layout_engine().request_measured_layout(
        style_, [size](std::optional<float>, std::optional<float>, AvailableSpace, AvailableSpace) { return size; },
        MeasureKey().add(size.width).add(size.height));
  }
  return window.layout_engine().request_layout(style_, {});
}

void Svg::prepaint(Bounds, Window&, App&) {}

void Svg::paint(Bounds bounds, Window& window, App& app) {
  Painter& painter = window.painter();
  if (bounds.empty() || path_.empty() || !painter.may_show(bounds)) return;
  const float scale = painter.scale();
  // Renders at device pixels: 10.3 px at scale 2 gives 21. The minimum of 1 keeps a sliver such as
  // 0.2 px from asking for an empty raster.
  const int width = std::max(1, static_cast<int>(std::lround(bounds.size.width * scale)));
  const int height = std::max(1, static_cast<int>(std::lround(bounds.size.height * scale)));
  auto raster = app.pictures().render_svg(path_.view(), width, height, color_, fit_);
  if (!raster) {
    log_once("svg " + path_.str(), raster.error());
    return;
  }
  const Corners<float> radii = style_.resolved_corner_radii(bounds.size, window.rem_size());
  // The rendering already has the box's size: it is painted as it is.
  painter.paint_raster(**raster, bounds, ObjectFit::Fill, radii);
}

}  // namespace toolkit
