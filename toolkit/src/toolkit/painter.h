// Painting with Cairo onto a window's frame: boxes with per-side borders and
// per-corner radii, blurred box shadows, clips, opacity groups, pictures,
// and simple paths for canvas elements. Coordinates are logical pixels; the
// painter scales to device pixels.
//
// The painter is used during the paint phase only, on the UI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "toolkit/cairo_handles.h"
#include "toolkit/color.h"
#include "toolkit/geometry.h"
#include "toolkit/object_fit.h"
#include "toolkit/raster.h"
#include "toolkit/style.h"

namespace toolkit {

struct PaintQuad {
  Bounds bounds;
  Corners<float> corner_radii;
  std::optional<Rgba> background;
  Edges<float> border_widths;
  Rgba border_color;
};

enum class LineCap { Butt, Round, Square };
enum class LineJoin { Miter, Round, Bevel };

// An affine map (x', y') = (xx·x + xy·y + x0, yx·x + yy·y + y0).
struct Affine {
  double xx = 1;
  double yx = 0;
  double xy = 0;
  double yy = 1;
  double x0 = 0;
  double y0 = 0;
};

// A path built once and stroked many times, under any transform: building
// costs one pass over the points, stroking none. Copies share the path.
class BuiltPath {
 public:
  BuiltPath() = default;
  // An open polyline through `points` (move to the first, lines to the rest).
  static BuiltPath polyline(std::span<const Point> points);
  bool empty() const { return data_ == nullptr || data_->empty(); }
  std::size_t points() const { return data_ ? data_->size() : 0; }
  // Appends the path to `cr`'s current path.
  void append_to(cairo_t* cr) const;

 private:
  std::shared_ptr<const std::vector<Point>> data_;
};

// How a built path is stroked: its width is in the path's own units, so the
// transform scales it (non-uniformly when the axes differ).
struct StrokeStyle {
  Rgba color;
  float width = 1;
  LineCap cap = LineCap::Round;
  LineJoin join = LineJoin::Round;
  float miter_limit = 4;
};

// Strokes `path` mapped by `transform` on top of `cr`'s current matrix,
// antialiased, source-over, without dashes. The one routine behind both the
// window painter and off-screen rasters, so both give the same pixels.
void stroke_built_path(cairo_t* cr, const BuiltPath& path, const Affine& transform, const StrokeStyle& style);

class Painter {
 public:
  Painter();
  Painter(const Painter&) = delete;
  Painter& operator=(const Painter&) = delete;
  ~Painter();

  // Starts a frame of `size` logical pixels at `scale`, cleared to `background`.
  void begin_frame(Size size, float scale, Rgba background);
  // Starts a frame that repaints only `areas` (logical pixels, widened to
  // whole device pixels) over the last frame's image: each is cleared to
  // `background` and whatever is painted lands only inside them. Nothing
  // is painted for no areas; a frame of another size or scale than the
  // last begins whole instead.
  void begin_frame_within(Size size, float scale, Rgba background, std::span<const Bounds> areas);
  void end_frame();
  // The frame's pixels (premultiplied BGRA, device pixels).
  const std::uint8_t* pixels() const;
  int pixel_width() const;
  int pixel_height() const;
  int stride() const;
  float scale() const { return scale_; }
  // How many shadow masks were blurred so far, each shape once while kept.
  std::uint64_t shadow_masks_made() const { return shadow_masks_made_; }

  void paint_quad(const PaintQuad& quad);
  void paint_shadows(const Bounds& bounds, const Corners<float>& radii, const std::vector<BoxShadow>& shadows);
  // Draws a premultiplied BGRA raster into `target`.
  void paint_raster(const Raster& raster, const Bounds& target, ObjectFit fit, const Corners<float>& radii = {});
  // Draws a premultiplied BGRA raster one device pixel per pixel with its
  // top-left corner at `origin`, clipped to `clip`, whose edge pixels reach
  // out to the clip as `paint_raster`'s do. A picture resampled beforehand
  // to the device pixels it covers is only copied.
  void paint_raster_unscaled(const Raster& raster, Point origin, const Bounds& clip, const Corners<float>& radii = {});
  // Fills `target` with `color` through the alpha of `mask` (scaled to fit).
  void paint_mask(const Raster& mask, const Bounds& target, Rgba color);

  // Clips everything painted until the matching pop.
  void push_clip(const Bounds& bounds, const Corners<float>& radii = {});
  void pop_clip();
  // Paints everything until the matching pop at `opacity`. The group is
  // recorded, then drawn through an image the size of what it painted, so a
  // faded button costs its own pixels rather than the whole frame's.
  void push_opacity(float opacity);
  void pop_opacity();
  // The clip in logical pixels: nothing outside it can show.
  Bounds clip_bounds() const { return clip_stack_.back(); }
  // Whether anything painted within `bounds` can show: inside the clip
  // and, in a frame begun within areas, inside one of them. The clip's
  // bounds alone take in all that lies between two distant areas (a camera
  // tile at one edge of the window, level dots at the other).
  bool may_show(const Bounds& bounds) const;

  // Paths, for canvas elements.
  void begin_path();
  void move_to(Point point);
  void line_to(Point point);
  void curve_to(Point control1, Point control2, Point end);
  void close_path();
  void rounded_rectangle(const Bounds& bounds, const Corners<float>& radii);
  void fill(Rgba color);
  void stroke(Rgba color, float width, LineCap cap = LineCap::Round, LineJoin join = LineJoin::Round);
  // Strokes a built path mapped into logical pixels by `transform`.
  void stroke_path(const BuiltPath& path, const Affine& transform, const StrokeStyle& style);

  // The Cairo context in logical coordinates, for drawing this API lacks.
  // Restore any state you change.
  cairo_t* native() { return drawing(); }

 private:
  struct ShadowKey {
    int width, height;
    int radii[4];
    int blur;
    friend bool operator==(const ShadowKey&, const ShadowKey&) = default;
  };
  struct ShadowKeyHash {
    std::size_t operator()(const ShadowKey& key) const;
  };
  struct CachedShadow {
    std::shared_ptr<cairo_surface_t> mask;
    std::uint64_t last_frame;
    std::size_t bytes;
  };
  using ShadowCache = std::unordered_map<ShadowKey, CachedShadow, ShadowKeyHash>;
  // The context, with the frame's background laid down if it is not yet.
  cairo_t* drawing();
  // Whether `bounds` covers every pixel of the frame.
  bool covers_frame(const Bounds& bounds) const;
  // A blurred rounded-rectangle alpha mask, cached by shape.
  std::shared_ptr<cairo_surface_t> shadow_mask(const ShadowKey& key);
  // Drops the masks unused for a few frames beyond the kept bytes.
  void keep_shadows();

  // The frame's image, and the context painting into it during a frame
  // (declared after the image, so that it is released first).
  SurfacePtr surface_;
  ContextPtr context_;
  float scale_ = 1;
  Size size_;
  std::vector<Bounds> clip_stack_;
  // The areas of a frame begun within areas; empty for a whole frame.
  std::vector<Bounds> frame_areas_;
  // The background of a frame begun and not yet drawn on.
  std::optional<Rgba> pending_background_;
  struct OpacityGroup {
    float opacity;
    SurfacePtr recording;
    // The context painting before the group began, given back at its pop.
    ContextPtr outer;
  };
  std::vector<OpacityGroup> opacity_groups_;
  // Masks stay for a few frames after their last use, so that a window
  // that alternates between two contents does not blur both again each
  // time, and then within a budget of bytes.
  ShadowCache shadow_cache_;
  std::uint64_t shadow_masks_made_ = 0;
  std::uint64_t frame_ = 0;
};

// Where `raster` lands when painted into `target` with `fit`: centred, and
// for Cover reaching past `target` where the picture is cut.
Bounds fitted_bounds(const Raster& raster, const Bounds& target, ObjectFit fit);

// `raster` resampled to `width` × `height` as `Painter::paint_raster`
// draws it (a reduction by area averaging, as Cairo's good filter does,
// within a level or two of its pixels), so that a picture drawn again and
// again at one size is resampled once and then only copied. An empty
// raster for a size of zero or an invalid source.
Raster scale_raster(const Raster& raster, int width, int height);
// The same into `into`, whose storage is reused when it has that size
// already (a picture resampled again for each new frame of one source).
void scale_raster_into(const Raster& raster, int width, int height, Raster& into);

}  // namespace toolkit
