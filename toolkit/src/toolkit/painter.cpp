#include "toolkit/painter.h"

#include <cairo.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "toolkit/cairo_handles.h"

namespace toolkit {

namespace {

void set_color(cairo_t* cr, Rgba color) { cairo_set_source_rgba(cr, color.r, color.g, color.b, color.a); }

// Scales radii down so that adjacent corners never overlap (as CSS does).
Corners<float> fit_radii(const Bounds& bounds, Corners<float> radii) {
  const float w = bounds.size.width;
  const float h = bounds.size.height;
  float factor = 1;
  auto limit = [&](float sum, float side) {
    if (sum > side && sum > 0) factor = std::min(factor, side / sum);
  };
  limit(radii.top_left + radii.top_right, w);
  limit(radii.bottom_left + radii.bottom_right, w);
  limit(radii.top_left + radii.bottom_left, h);
  limit(radii.top_right + radii.bottom_right, h);
  radii.top_left = std::max(0.0f, radii.top_left * factor);
  radii.top_right = std::max(0.0f, radii.top_right * factor);
  radii.bottom_right = std::max(0.0f, radii.bottom_right * factor);
  radii.bottom_left = std::max(0.0f, radii.bottom_left * factor);
  return radii;
}

bool rounded(const Corners<float>& radii) {
  return radii.top_left > 0 || radii.top_right > 0 || radii.bottom_right > 0 || radii.bottom_left > 0;
}

void add_rounded_rectangle(cairo_t* cr, const Bounds& bounds, const Corners<float>& given) {
  const double x = bounds.left();
  const double y = bounds.top();
  const double w = bounds.size.width;
  const double h = bounds.size.height;
  if (!rounded(given)) {
    cairo_rectangle(cr, x, y, w, h);
    return;
  }
  const auto r = fit_radii(bounds, given);
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r.top_right, y + r.top_right, r.top_right, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r.bottom_right, y + h - r.bottom_right, r.bottom_right, 0, M_PI / 2);
  cairo_arc(cr, x + r.bottom_left, y + h - r.bottom_left, r.bottom_left, M_PI / 2, M_PI);
  cairo_arc(cr, x + r.top_left, y + r.top_left, r.top_left, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// How many frames a shadow mask outlives its last use whatever its size.
constexpr std::uint64_t kShadowFramesKept = 8;
// Older masks stay within these bytes, the least recently painted going
// first: a frame that repaints only a picture or a region skips the shadows
// outside it, which are still on the screen and would otherwise be blurred
// again by the next whole frame.
constexpr std::size_t kShadowBytesKept = 8u << 20;

// Three passes of a box blur approximate a Gaussian of the given sigma.
void blur_alpha(std::vector<float>& pixels, int width, int height, float sigma) {
  if (sigma <= 0) return;
  const int radius = std::max(1, static_cast<int>(std::lround(sigma * 0.9)));
  std::vector<float> line(static_cast<std::size_t>(std::max(width, height)));
  auto pass = [&](bool horizontal) {
    const int count = horizontal ? height : width;
    const int length = horizontal ? width : height;
    for (int k = 0; k < count; ++k) {
      auto at = [&](int i) -> float& {
        return horizontal ? pixels[static_cast<std::size_t>(k) * width + i] : pixels[static_cast<std::size_t>(i) * width + k];
      };
      float sum = 0;
      const float scale = 1.0f / static_cast<float>(2 * radius + 1);
      for (int i = -radius; i <= radius; ++i) sum += (i >= 0 && i < length) ? at(i) : 0;
      for (int i = 0; i < length; ++i) {
        line[static_cast<std::size_t>(i)] = sum * scale;
        const int out = i - radius;
        const int in = i + radius + 1;
        if (out >= 0) sum -= at(out);
        if (in < length) sum += at(in);
      }
      for (int i = 0; i < length; ++i) at(i) = line[static_cast<std::size_t>(i)];
    }
  };
  for (int i = 0; i < 3; ++i) {
    pass(true);
    pass(false);
  }
}

}  // namespace

std::size_t Painter::ShadowKeyHash::operator()(const ShadowKey& key) const {
  std::size_t h = static_cast<std::size_t>(key.width) * 73856093u ^ static_cast<std::size_t>(key.height) * 19349663u;
  for (int r : key.radii) h = h * 31 + static_cast<std::size_t>(r);
  return h * 31 + static_cast<std::size_t>(key.blur);
}

Painter::Painter() = default;

Painter::~Painter() = default;

void Painter::begin_frame(Size size, float scale, Rgba background) {
  scale_ = scale > 0 ? scale : 1;
  size_ = size;
  const int width = std::max(1, static_cast<int>(std::ceil(size.width * scale_)));
  const int height = std::max(1, static_cast<int>(std::ceil(size.height * scale_)));
  // A frame left unfinished still holds its contexts; they go before the image.
  context_.reset();
  opacity_groups_.clear();
  if (!surface_ || pixel_width() != width || pixel_height() != height) {
    surface_.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  }
  context_.reset(cairo_create(surface_.get()));
  cairo_scale(context_.get(), scale_, scale_);
  clip_stack_.assign(1, Bounds{{0, 0}, size});
  frame_areas_.clear();
  // Laid down by the first drawing, unless that drawing covers the frame
  // with an opaque colour: a window whose root paints its own background
  // would otherwise pay for every pixel twice.
  pending_background_ = background;
}

void Painter::begin_frame_within(Size size, float scale, Rgba background, std::span<const Bounds> areas) {
  const float next_scale = scale > 0 ? scale : 1;
  const int width = std::max(1, static_cast<int>(std::ceil(size.width * next_scale)));
  const int height = std::max(1, static_cast<int>(std::ceil(size.height * next_scale)));
  if (!surface_ || next_scale != scale_ || size != size_ || pixel_width() != width || pixel_height() != height) {
    begin_frame(size, scale, background);
    return;
  }
  context_.reset();
  opacity_groups_.clear();
  context_.reset(cairo_create(surface_.get()));
  cairo_t* cr = context_.get();
  cairo_scale(cr, scale_, scale_);
  // Whole device pixels, so that the edge of an area is painted exactly as
  // a whole frame paints it, with nothing half-blended along it.
  cairo_new_path(cr);
  Bounds reach{{0, 0}, {0, 0}};
  bool any = false;
  frame_areas_.clear();
  for (const Bounds& area : areas) {
    const Bounds inside = area.intersect(Bounds{{0, 0}, size});
    if (inside.empty()) continue;
    const double left = std::floor(inside.left() * scale_) / scale_;
    const double top = std::floor(inside.top() * scale_) / scale_;
    const double right = std::ceil(inside.right() * scale_) / scale_;
    const double bottom = std::ceil(inside.bottom() * scale_) / scale_;
    cairo_rectangle(cr, left, top, right - left, bottom - top);
    const Bounds snapped{{static_cast<float>(left), static_cast<float>(top)},
                         {static_cast<float>(right - left), static_cast<float>(bottom - top)}};
    frame_areas_.push_back(snapped);
    if (!any) {
      reach = snapped;
    } else {
      const float l = std::min(reach.left(), snapped.left());
      const float t = std::min(reach.top(), snapped.top());
      const float r = std::max(reach.right(), snapped.right());
      const float b = std::max(reach.bottom(), snapped.bottom());
      reach = Bounds{{l, t}, {r - l, b - t}};
    }
    any = true;
  }
  if (!any) cairo_rectangle(cr, 0, 0, 0, 0);
  cairo_clip(cr);
  clip_stack_.assign(1, reach);
  pending_background_ = background;
}

bool Painter::may_show(const Bounds& bounds) const {
  if (!bounds.intersects(clip_bounds())) return false;
  return frame_areas_.empty() ||
         std::any_of(frame_areas_.begin(), frame_areas_.end(), [&](const Bounds& area) { return bounds.intersects(area); });
}

cairo_t* Painter::drawing() {
  if (pending_background_) {
    cairo_t* cr = context_.get();
    cairo_save(cr);
    cairo_identity_matrix(cr);
    // Replaces what the last frame left, as a clear and then the
    // background over it would.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    if (pending_background_->transparent()) {
      cairo_set_source_rgba(cr, 0, 0, 0, 0);
    } else {
      set_color(cr, *pending_background_);
    }
    cairo_paint(cr);
    cairo_restore(cr);
    pending_background_.reset();
  }
  return context_.get();
}

bool Painter::covers_frame(const Bounds& bounds) const {
  return bounds.left() * scale_ <= 0 && bounds.top() * scale_ <= 0 && bounds.right() * scale_ >= pixel_width() &&
         bounds.bottom() * scale_ >= pixel_height();
}

void Painter::end_frame() {
  if (context_) (void)drawing();  // a frame with nothing drawn still shows its background
  context_.reset();
  if (surface_) cairo_surface_flush(surface_.get());
  keep_shadows();
  ++frame_;
}

const std::uint8_t* Painter::pixels() const { return surface_ ? cairo_image_surface_get_data(surface_.get()) : nullptr; }
int Painter::pixel_width() const { return surface_ ? cairo_image_surface_get_width(surface_.get()) : 0; }
int Painter::pixel_height() const { return surface_ ? cairo_image_surface_get_height(surface_.get()) : 0; }
int Painter::stride() const { return surface_ ? cairo_image_surface_get_stride(surface_.get()) : 0; }

void Painter::paint_quad(const PaintQuad& quad) {
  if (quad.bounds.empty() || !may_show(quad.bounds)) return;
  const auto radii = fit_radii(quad.bounds, quad.corner_radii);
  const bool opaque = quad.background && quad.background->a >= 1;
  const bool square = radii.top_left <= 0 && radii.top_right <= 0 && radii.bottom_right <= 0 && radii.bottom_left <= 0;
  if (pending_background_ && opaque && square && covers_frame(quad.bounds)) {
    // Nothing is clipped or grouped before the first drawing.
    pending_background_.reset();
    cairo_t* cr = context_.get();
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    set_color(cr, *quad.background);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  } else if (quad.background && !quad.background->transparent()) {
    cairo_t* cr = drawing();
    cairo_new_path(cr);
    add_rounded_rectangle(cr, quad.bounds, radii);
    set_color(cr, *quad.background);
    cairo_fill(cr);
  }
  const auto& w = quad.border_widths;
  const bool has_border = w.top > 0 || w.right > 0 || w.bottom > 0 || w.left > 0;
  if (has_border && !quad.border_color.transparent()) {
    cairo_t* cr = drawing();
    cairo_new_path(cr);
    add_rounded_rectangle(cr, quad.bounds, radii);
    const Bounds inner = quad.bounds.inset(w);
    if (!inner.empty()) {
      Corners<float> inner_radii{std::max(0.0f, radii.top_left - std::max(w.left, w.top)),
                                 std::max(0.0f, radii.top_right - std::max(w.right, w.top)),
                                 std::max(0.0f, radii.bottom_right - std::max(w.right, w.bottom)),
                                 std::max(0.0f, radii.bottom_left - std::max(w.left, w.bottom))};
      add_rounded_rectangle(cr, inner, inner_radii);
    }
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    set_color(cr, quad.border_color);
    cairo_fill(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  }
}

void Painter::keep_shadows() {
  std::size_t bytes = 0;
  std::vector<ShadowCache::iterator> old;
  for (auto it = shadow_cache_.begin(); it != shadow_cache_.end(); ++it) {
    bytes += it->second.bytes;
    if (frame_ - it->second.last_frame >= kShadowFramesKept) old.push_back(it);
  }
  std::sort(old.begin(), old.end(), [](const auto& a, const auto& b) { return a->second.last_frame < b->second.last_frame; });
  for (auto it : old) {
    if (bytes <= kShadowBytesKept) break;
    bytes -= it->second.bytes;
    shadow_cache_.erase(it);
  }
}

std::shared_ptr<cairo_surface_t> Painter::shadow_mask(const ShadowKey& key) {
  if (auto found = shadow_cache_.find(key); found != shadow_cache_.end()) {
    found->second.last_frame = frame_;
    return found->second.mask;
  }
  ++shadow_masks_made_;
  // The mask holds the blurred shape with room for the blur on every side.
  const float sigma = static_cast<float>(key.blur) / 2.0f;
  const int pad = static_cast<int>(std::ceil(sigma * 3));
  const int width = key.width + 2 * pad;
  const int height = key.height + 2 * pad;
  SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_A8, width, height));
  {
    ContextPtr cr(cairo_create(surface.get()));
    add_rounded_rectangle(cr.get(), Bounds{{static_cast<float>(pad), static_cast<float>(pad)},
                                           {static_cast<float>(key.width), static_cast<float>(key.height)}},
                          Corners<float>{static_cast<float>(key.radii[0]), static_cast<float>(key.radii[1]),
                                         static_cast<float>(key.radii[2]), static_cast<float>(key.radii[3])});
    cairo_set_source_rgba(cr.get(), 0, 0, 0, 1);
    cairo_fill(cr.get());
  }
  cairo_surface_flush(surface.get());
  unsigned char* data = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  std::vector<float> alpha(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) alpha[static_cast<std::size_t>(y) * width + x] = data[y * stride + x];
  }
  blur_alpha(alpha, width, height, sigma);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      data[y * stride + x] =
          static_cast<unsigned char>(std::clamp(std::lround(alpha[static_cast<std::size_t>(y) * width + x]), 0L, 255L));
    }
  }
  cairo_surface_mark_dirty(surface.get());
  std::shared_ptr<cairo_surface_t> mask(std::move(surface));
  shadow_cache_.emplace(key, CachedShadow{mask, frame_, static_cast<std::size_t>(stride) * static_cast<std::size_t>(height)});
  return mask;
}

void Painter::paint_shadows(const Bounds& bounds, const Corners<float>& radii, const std::vector<BoxShadow>& shadows) {
  cairo_t* cr = drawing();
  for (const auto& shadow : shadows) {
    if (shadow.color.transparent()) continue;
    Bounds shape = bounds.offset(shadow.offset).inset(Edges<float>::all(-shadow.spread_radius));
    if (shape.empty()) continue;
    const float blur = std::max(0.0f, shadow.blur_radius);
    const Bounds reach = shape.inset(Edges<float>::all(-blur * 1.5f - 1));
    if (!may_show(reach)) continue;
    auto shape_radii = fit_radii(bounds, radii);
    auto grow = [&](float r) { return r > 0 ? std::max(0.0f, r + shadow.spread_radius) : 0.0f; };
    shape_radii = {grow(shape_radii.top_left), grow(shape_radii.top_right), grow(shape_radii.bottom_right),
                   grow(shape_radii.bottom_left)};
    if (blur <= 0) {
      cairo_new_path(cr);
      add_rounded_rectangle(cr, shape, shape_radii);
      set_color(cr, shadow.color);
      cairo_fill(cr);
      continue;
    }
    // Work in device pixels so the blur is exact at any scale.
    ShadowKey key{};
    key.width = std::max(1, static_cast<int>(std::lround(shape.size.width * scale_)));
    key.height = std::max(1, static_cast<int>(std::lround(shape.size.height * scale_)));
    key.radii[0] = static_cast<int>(std::lround(shape_radii.top_left * scale_));
    key.radii[1] = static_cast<int>(std::lround(shape_radii.top_right * scale_));
    key.radii[2] = static_cast<int>(std::lround(shape_radii.bottom_right * scale_));
    key.radii[3] = static_cast<int>(std::lround(shape_radii.bottom_left * scale_));
    key.blur = static_cast<int>(std::lround(blur * scale_));
    auto mask = shadow_mask(key);
    const float pad = std::ceil(static_cast<float>(key.blur) / 2.0f * 3.0f);
    cairo_save(cr);
    cairo_translate(cr, shape.left(), shape.top());
    cairo_scale(cr, 1.0 / scale_, 1.0 / scale_);
    set_color(cr, shadow.color);
    cairo_mask_surface(cr, mask.get(), -pad, -pad);
    cairo_restore(cr);
  }
}

namespace {

// The raster with its top-left corner at (x, y), scaled by (scale_x,
// scale_y), inside the rounded `clip`.
void paint_placed(cairo_t* cr, const Raster& raster, const Bounds& clip, const Corners<float>& radii, double x, double y,
                  double scale_x, double scale_y) {
  // Cairo only reads from a source surface; the cast satisfies its signature.
  SurfacePtr surface(cairo_image_surface_create_for_data(const_cast<std::uint8_t*>(raster.pixels.data()), CAIRO_FORMAT_ARGB32,
                                                         raster.width, raster.height, raster.stride));
  cairo_save(cr);
  cairo_new_path(cr);
  add_rounded_rectangle(cr, clip, radii);
  cairo_clip(cr);
  cairo_translate(cr, x, y);
  cairo_scale(cr, scale_x, scale_y);
  cairo_set_source_surface(cr, surface.get(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  // Edge pixels extend outwards instead of fading into transparency.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_paint(cr);
  cairo_restore(cr);
}

}  // namespace

void Painter::paint_raster(const Raster& raster, const Bounds& target, ObjectFit fit, const Corners<float>& radii) {
  if (!raster.valid() || raster.width == 0 || raster.height == 0 || target.empty()) return;
  if (!may_show(target)) return;
  const double sx = target.size.width / raster.width;
  const double sy = target.size.height / raster.height;
  double scale_x = sx;
  double scale_y = sy;
  if (fit == ObjectFit::Contain) scale_x = scale_y = std::min(sx, sy);
  if (fit == ObjectFit::Cover) scale_x = scale_y = std::max(sx, sy);
  const double drawn_w = raster.width * scale_x;
  const double drawn_h = raster.height * scale_y;
  const double x = target.left() + (target.size.width - drawn_w) / 2;
  const double y = target.top() + (target.size.height - drawn_h) / 2;
  paint_placed(drawing(), raster, target, radii, x, y, scale_x, scale_y);
}

void Painter::paint_raster_unscaled(const Raster& raster, Point origin, const Bounds& clip, const Corners<float>& radii) {
  if (!raster.valid() || raster.width == 0 || raster.height == 0 || clip.empty()) return;
  if (!may_show(clip)) return;
  paint_placed(drawing(), raster, clip, radii, origin.x, origin.y, 1.0 / scale_, 1.0 / scale_);
}

Bounds fitted_bounds(const Raster& raster, const Bounds& target, ObjectFit fit) {
  if (raster.width <= 0 || raster.height <= 0) return {target.origin, {}};
  const double sx = target.size.width / raster.width;
  const double sy = target.size.height / raster.height;
  double scale_x = sx;
  double scale_y = sy;
  if (fit == ObjectFit::Contain) scale_x = scale_y = std::min(sx, sy);
  if (fit == ObjectFit::Cover) scale_x = scale_y = std::max(sx, sy);
  const double drawn_w = raster.width * scale_x;
  const double drawn_h = raster.height * scale_y;
  return {{static_cast<float>(target.left() + (target.size.width - drawn_w) / 2),
           static_cast<float>(target.top() + (target.size.height - drawn_h) / 2)},
          {static_cast<float>(drawn_w), static_cast<float>(drawn_h)}};
}

namespace {

// Below this reduction Cairo's good filter is bilinear, and so is the copy.
constexpr double kBoxFrom = 1 / 0.75;

// The weights of one axis of an area average from `from` pixels to `to`:
// each target pixel takes every source pixel its footprint covers, in
// proportion to the part covered, in 1/256ths summing to 256. From a
// reduction of `kBoxFrom` on no source pixel covers more than three
// quarters of a footprint, so a weight stays under 194 and a colour times
// its weight, as a sum of such, within 16 bits.
struct AxisWeights {
  std::vector<int> first;    // per target pixel, its first source pixel
  std::vector<int> count;    // how many source pixels it takes
  std::vector<std::uint16_t> weights;  // `count` weights per target pixel, in order
};

constexpr int kWeightUnit = 256;

AxisWeights area_weights(int from, int to) {
  AxisWeights axis;
  axis.first.resize(static_cast<std::size_t>(to));
  axis.count.resize(static_cast<std::size_t>(to));
  const double step = static_cast<double>(from) / to;
  for (int i = 0; i < to; ++i) {
    const double begin = i * step;
    const double end = std::min<double>(from, (i + 1) * step);
    const int first = std::min(from - 1, static_cast<int>(std::floor(begin)));
    const int last = std::max(first, std::min(from - 1, static_cast<int>(std::ceil(end)) - 1));
    axis.first[static_cast<std::size_t>(i)] = first;
    axis.count[static_cast<std::size_t>(i)] = last - first + 1;
    // Rounded where the covered part ends, so that the weights never fall
    // below zero and sum to exactly the unit: a flat colour stays flat.
    long before = 0;
    for (int j = first; j <= last; ++j) {
      const double covered_to = (j == last) ? end : std::min<double>(end, j + 1);
      const long upto = std::lround((covered_to - begin) / (end - begin) * kWeightUnit);
      axis.weights.push_back(static_cast<std::uint16_t>(upto - before));
      before = upto;
    }
  }
  return axis;
}

// `raster` reduced into `scaled` (already of the target size) by area
// averaging, in two passes (down a row of the source at a time, then
// across), as Cairo's good filter reduces a picture but without its general
// convolution, which cost a live picture a tenth of a core. Both passes
// work in 16 bits: the pass down over whole rows, which the compiler does
// eight channels at a time, and the pass across with a pixel's four
// channels side by side in one 64-bit word, none of them carrying into the
// next (each stays under 2^16).
void area_reduce(const Raster& raster, Raster& scaled) {
  static_assert(std::endian::native == std::endian::little, "a pixel's channels lie in memory as in the word");
  const int width = scaled.width;
  const int height = scaled.height;
  const AxisWeights across = area_weights(raster.width, width);
  const AxisWeights down = area_weights(raster.height, height);
  const std::size_t channels = static_cast<std::size_t>(raster.width) * 4;
  // One target row reduced down, over the source's width.
  std::vector<std::uint16_t> row(channels);
  const std::uint16_t* down_weight = down.weights.data();
  for (int y = 0; y < height; ++y) {
    std::fill(row.begin(), row.end(), std::uint16_t{0});
    const int first = down.first[static_cast<std::size_t>(y)];
    const int count = down.count[static_cast<std::size_t>(y)];
    std::uint16_t* sums = row.data();
    for (int k = 0; k < count; ++k) {
      const std::uint8_t* source = raster.pixels.data() + static_cast<std::size_t>(first + k) * raster.stride;
      const std::uint16_t w = down_weight[k];
      for (std::size_t c = 0; c < channels; ++c) sums[c] = static_cast<std::uint16_t>(sums[c] + source[c] * w);
    }
    down_weight += count;
    // Back to whole colour values, rounded, for the pass across.
    for (std::size_t c = 0; c < channels; ++c) sums[c] = static_cast<std::uint16_t>((sums[c] + 128) >> 8);
    std::uint8_t* target = scaled.pixels.data() + static_cast<std::size_t>(y) * scaled.stride;
    const std::uint16_t* across_weight = across.weights.data();
    for (int x = 0; x < width; ++x) {
      const std::uint16_t* at = sums + static_cast<std::size_t>(across.first[static_cast<std::size_t>(x)]) * 4;
      const int taken = across.count[static_cast<std::size_t>(x)];
      std::uint64_t sum = 0;
      for (int k = 0; k < taken; ++k, at += 4) {
        std::uint64_t pixel = 0;
        std::memcpy(&pixel, at, sizeof pixel);
        sum += pixel * across_weight[k];
      }
      across_weight += taken;
      // Each channel back from 1/256ths, rounded; premultiplied channels
      // stay within their alpha, as averages of such.
      sum = ((sum + 0x0080008000800080ull) >> 8) & 0x00FF00FF00FF00FFull;
      const auto packed = static_cast<std::uint32_t>((sum & 0xFF) | ((sum >> 8) & 0xFF00) | ((sum >> 16) & 0xFF0000) |
                                                     ((sum >> 24) & 0xFF000000));
      std::memcpy(target + static_cast<std::size_t>(x) * 4, &packed, sizeof packed);
    }
  }
}

}  // namespace

void scale_raster_into(const Raster& raster, int width, int height, Raster& into) {
  if (!raster.valid() || raster.width == 0 || raster.height == 0 || width <= 0 || height <= 0) {
    into = Raster{};
    return;
  }
  if (into.width != width || into.height != height || !into.valid()) into = Raster::blank(width, height);
  if (static_cast<double>(raster.width) / width >= kBoxFrom && static_cast<double>(raster.height) / height >= kBoxFrom) {
    area_reduce(raster, into);
    return;
  }
  SurfacePtr source(cairo_image_surface_create_for_data(const_cast<std::uint8_t*>(raster.pixels.data()), CAIRO_FORMAT_ARGB32,
                                                        raster.width, raster.height, raster.stride));
  SurfacePtr target(cairo_image_surface_create_for_data(into.pixels.data(), CAIRO_FORMAT_ARGB32, width, height, into.stride));
  ContextPtr cr(cairo_create(target.get()));
  cairo_scale(cr.get(), static_cast<double>(width) / raster.width, static_cast<double>(height) / raster.height);
  cairo_set_source_surface(cr.get(), source.get(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr.get()), CAIRO_FILTER_GOOD);
  cairo_pattern_set_extend(cairo_get_source(cr.get()), CAIRO_EXTEND_PAD);
  // Every pixel replaced, so a reused raster keeps nothing of its last picture.
  cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr.get());
  cr.reset();
  cairo_surface_flush(target.get());
}

Raster scale_raster(const Raster& raster, int width, int height) {
  Raster scaled;
  scale_raster_into(raster, width, height, scaled);
  return scaled;
}

void Painter::paint_mask(const Raster& mask, const Bounds& target, Rgba color) {
  if (!mask.valid() || mask.width == 0 || mask.height == 0 || target.empty()) return;
  if (!may_show(target)) return;
  cairo_t* cr = drawing();
  SurfacePtr surface(cairo_image_surface_create_for_data(const_cast<std::uint8_t*>(mask.pixels.data()), CAIRO_FORMAT_ARGB32,
                                                         mask.width, mask.height, mask.stride));
  cairo_save(cr);
  cairo_translate(cr, target.left(), target.top());
  cairo_scale(cr, target.size.width / mask.width, target.size.height / mask.height);
  set_color(cr, color);
  cairo_mask_surface(cr, surface.get(), 0, 0);
  cairo_restore(cr);
}

void Painter::push_clip(const Bounds& bounds, const Corners<float>& radii) {
  cairo_t* cr = drawing();  // the background is never clipped
  cairo_save(cr);
  cairo_new_path(cr);
  add_rounded_rectangle(cr, bounds, radii);
  cairo_clip(cr);
  clip_stack_.push_back(clip_stack_.back().intersect(bounds));
}

void Painter::pop_clip() {
  if (clip_stack_.size() <= 1) return;
  clip_stack_.pop_back();
  cairo_restore(context_.get());
}

void Painter::push_opacity(float opacity) {
  cairo_matrix_t matrix;
  cairo_get_matrix(drawing(), &matrix);  // the background lies under the group
  SurfacePtr recording(cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr));
  ContextPtr inner(cairo_create(recording.get()));
  cairo_set_matrix(inner.get(), &matrix);
  opacity_groups_.push_back({std::clamp(opacity, 0.0f, 1.0f), std::move(recording), std::move(context_)});
  context_ = std::move(inner);
}

void Painter::pop_opacity() {
  if (opacity_groups_.empty()) return;
  OpacityGroup group = std::move(opacity_groups_.back());
  opacity_groups_.pop_back();
  context_ = std::move(group.outer);
  cairo_t* cr = context_.get();
  cairo_surface_flush(group.recording.get());
  // What the group painted, in device pixels, within the clip and the frame.
  double ink_x = 0, ink_y = 0, ink_width = 0, ink_height = 0;
  cairo_recording_surface_ink_extents(group.recording.get(), &ink_x, &ink_y, &ink_width, &ink_height);
  // The painter's own clip, in the frame's logical pixels: a group's outer
  // context may be another group's recording, whose Cairo clip has no extents.
  const Bounds clip = clip_bounds();
  const double clip_left = clip.left() * scale_, clip_top = clip.top() * scale_;
  const double clip_right = clip.right() * scale_, clip_bottom = clip.bottom() * scale_;
  const int left = std::max({0, static_cast<int>(std::floor(ink_x)), static_cast<int>(std::floor(clip_left))});
  const int top = std::max({0, static_cast<int>(std::floor(ink_y)), static_cast<int>(std::floor(clip_top))});
  const int right = std::min({pixel_width(), static_cast<int>(std::ceil(ink_x + ink_width)), static_cast<int>(std::ceil(clip_right))});
  const int bottom =
      std::min({pixel_height(), static_cast<int>(std::ceil(ink_y + ink_height)), static_cast<int>(std::ceil(clip_bottom))});
  if (right <= left || bottom <= top || group.opacity <= 0) return;
  SurfacePtr image(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, right - left, bottom - top));
  {
    ContextPtr replay(cairo_create(image.get()));
    cairo_set_source_surface(replay.get(), group.recording.get(), -left, -top);
    cairo_paint(replay.get());
  }
  cairo_surface_flush(image.get());
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_set_source_surface(cr, image.get(), left, top);
  cairo_paint_with_alpha(cr, group.opacity);
  cairo_restore(cr);
}

void Painter::begin_path() { cairo_new_path(drawing()); }
void Painter::move_to(Point point) { cairo_move_to(drawing(), point.x, point.y); }
void Painter::line_to(Point point) { cairo_line_to(drawing(), point.x, point.y); }
void Painter::curve_to(Point c1, Point c2, Point end) { cairo_curve_to(drawing(), c1.x, c1.y, c2.x, c2.y, end.x, end.y); }
void Painter::close_path() { cairo_close_path(drawing()); }
void Painter::rounded_rectangle(const Bounds& bounds, const Corners<float>& radii) {
  add_rounded_rectangle(drawing(), bounds, radii);
}

void Painter::fill(Rgba color) {
  cairo_t* cr = drawing();
  set_color(cr, color);
  cairo_fill(cr);
}

void Painter::stroke(Rgba color, float width, LineCap cap, LineJoin join) {
  cairo_t* cr = drawing();
  set_color(cr, color);
  cairo_set_line_width(cr, width);
  cairo_set_line_cap(cr, cap == LineCap::Butt ? CAIRO_LINE_CAP_BUTT : cap == LineCap::Round ? CAIRO_LINE_CAP_ROUND
                                                                                           : CAIRO_LINE_CAP_SQUARE);
  cairo_set_line_join(cr, join == LineJoin::Miter ? CAIRO_LINE_JOIN_MITER : join == LineJoin::Round ? CAIRO_LINE_JOIN_ROUND
                                                                                                 : CAIRO_LINE_JOIN_BEVEL);
  cairo_stroke(cr);
}

void Painter::stroke_path(const BuiltPath& path, const Affine& transform, const StrokeStyle& style) {
  stroke_built_path(drawing(), path, transform, style);
}

BuiltPath BuiltPath::polyline(std::span<const Point> points) {
  BuiltPath built;
  if (!points.empty()) built.data_ = std::make_shared<const std::vector<Point>>(points.begin(), points.end());
  return built;
}

void BuiltPath::append_to(cairo_t* cr) const {
  if (empty()) return;
  const auto& points = *data_;
  cairo_move_to(cr, points[0].x, points[0].y);
  for (std::size_t i = 1; i < points.size(); ++i) cairo_line_to(cr, points[i].x, points[i].y);
}

void stroke_built_path(cairo_t* cr, const BuiltPath& path, const Affine& transform, const StrokeStyle& style) {
  if (path.empty() || !(style.width > 0) || !std::isfinite(style.width)) return;
  const double values[] = {transform.xx, transform.yx, transform.xy, transform.yy, transform.x0, transform.y0};
  for (double value : values) {
    if (!std::isfinite(value)) return;
  }
  // A degenerate map would leave Cairo in an error state for the whole frame.
  if (std::fabs(transform.xx * transform.yy - transform.xy * transform.yx) < 1e-12) return;
  cairo_save(cr);
  cairo_matrix_t matrix;
  cairo_matrix_init(&matrix, transform.xx, transform.yx, transform.xy, transform.yy, transform.x0, transform.y0);
  cairo_transform(cr, &matrix);
  cairo_new_path(cr);
  path.append_to(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
  set_color(cr, style.color);
  cairo_set_line_width(cr, style.width);
  cairo_set_line_cap(cr, style.cap == LineCap::Butt    ? CAIRO_LINE_CAP_BUTT
                         : style.cap == LineCap::Round ? CAIRO_LINE_CAP_ROUND
                                                       : CAIRO_LINE_CAP_SQUARE);
  cairo_set_line_join(cr, style.join == LineJoin::Miter   ? CAIRO_LINE_JOIN_MITER
                          : style.join == LineJoin::Round ? CAIRO_LINE_JOIN_ROUND
                                                          : CAIRO_LINE_JOIN_BEVEL);
  cairo_set_miter_limit(cr, style.miter_limit);
  cairo_set_dash(cr, nullptr, 0, 0);
  cairo_stroke(cr);
  cairo_restore(cr);
}

}  // namespace toolkit
