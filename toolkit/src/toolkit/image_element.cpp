#include "toolkit/image_element.h"

#include <cmath>

#include "toolkit/log_once.h"
#include "toolkit/pictures.h"
#include "toolkit/window.h"

namespace toolkit {
namespace {

// What the last frame showed of a kept picture, to tell a frame drawn for
// pictures alone what changed.
struct ShownPicture {
  std::uint64_t frame = 0;  // the window's built frame count when it was prepainted
  Bounds bounds;
  std::uint64_t version = 0;
  const Raster* raster = nullptr;
};

// The resampled copy of one picture version at one device size, and what
// the last frame showed under the picture's id.
struct ScaledPicture {
  // The source, held weakly: while the handle lives its address cannot be
  // handed to another raster, and once the source is gone the copy is stale.
  std::weak_ptr<const Raster> from;
  std::uint64_t version = 0;
  std::shared_ptr<Raster> scaled;
  ShownPicture shown;
};

}  // namespace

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

void Img::prepaint(Bounds bounds, Window& window, App&) {
  bounds_ = bounds;
  if (!kept_) return;
  if (follow_) {
    window.follow_picture(*this);
  } else {
    window.keep_unfollowed_picture();
  }
  ShownPicture& shown = window.element_state<ScaledPicture>(kept_->id)->shown;
  const std::uint64_t frame = window.built_frame_count() + 1;
  const bool continuing = shown.frame != 0 && shown.frame + 1 == frame && shown.bounds == bounds;
  const bool changed = shown.version != kept_->version || shown.raster != raster_.get();
  window.report_live_part(bounds, continuing, changed ? std::span<const Bounds>(&bounds, 1) : std::span<const Bounds>());
  shown = ShownPicture{frame, bounds, kept_->version, raster_.get()};
}

bool Img::read_newest(App& app, std::optional<LivePicture>& newest) const {
  newest.reset();
  if (!follow_ || !kept_) return false;
  LivePicture read = follow_(app);
  if (!read.raster || !raster_) return false;
  const bool own_size = style_.width.is_auto() || style_.height.is_auto();
  if (own_size && (read.raster->width != raster_->width || read.raster->height != raster_->height)) return false;
  if (read.raster != raster_ || read.version != kept_->version) newest = std::move(read);
  return true;
}

Bounds Img::show_newest(LivePicture newest, Window& window) {
  raster_ = std::move(newest.raster);
  kept_->version = newest.version;
  // As the prepaint of a frame that built the view would have left it.
  ShownPicture& shown = window.element_state<ScaledPicture>(kept_->id)->shown;
  shown.version = kept_->version;
  shown.raster = raster_.get();
  return bounds_;
}

void Img::paint(Bounds bounds, Window& window, App&) {
  if (!raster_) return;
  const Corners<float> radii = style_.resolved_corner_radii(bounds.size, window.rem_size());
  Painter& painter = window.painter();
  const bool faded = style_.opacity < 1;
  if (faded) painter.push_opacity(style_.opacity);
  if (!kept_ || !paint_kept(*kept_, bounds, radii, window)) painter.paint_raster(*raster_, bounds, fit_, radii);
  if (faded) painter.pop_opacity();
}

bool Img::paint_kept(const Kept& kept, Bounds bounds, const Corners<float>& radii, Window& window) {
  if (!raster_->valid() || raster_->width == 0 || raster_->height == 0 || bounds.empty()) return false;
  Painter& painter = window.painter();
  const Bounds drawn = fitted_bounds(*raster_, bounds, fit_);
  const float scale = painter.scale();
  const int width = static_cast<int>(std::lround(drawn.size.width * scale));
  const int height = static_cast<int>(std::lround(drawn.size.height * scale));
  if (width <= 0 || height <= 0 || width > raster_->width || height > raster_->height) return false;
  auto entry = window.element_state<ScaledPicture>(kept.id);
  if (!painter.may_show(bounds)) return true;
  const bool same_source = !entry->from.owner_before(raster_) && !raster_.owner_before(entry->from) && !entry->from.expired();
  if (!same_source || entry->version != kept.version || !entry->scaled || entry->scaled->width != width ||
      entry->scaled->height != height) {
    entry->from = raster_;
    entry->version = kept.version;
    // The copy no frame holds any more takes the next picture in place.
    if (!entry->scaled || entry->scaled.use_count() > 1) entry->scaled = std::make_shared<Raster>();
    scale_raster_into(*raster_, width, height, *entry->scaled);
  }
  // At a whole device-pixel origin the copy lands pixel for pixel, within
  // the box as the picture itself would.
  const Point origin{std::round(drawn.origin.x * scale) / scale, std::round(drawn.origin.y * scale) / scale};
  painter.paint_raster_unscaled(*entry->scaled, origin, bounds, radii);
  return true;
}

}  // namespace toolkit
