/*
 * Draws SVG assets into pixel images and decodes PNG assets, keeping the results in one shared
 * state. An SVG request looks for a finished rendering first, then for a parsed document, and only
 * then loads and parses the asset; placement, colour and drawing follow. Source text passed in
 * directly takes the same parse and render steps but bypasses that state. Failures return early
 * and are not stored, so a later request tries again. The owner has to call the end-of-frame step
 * regularly, since it is what ages renderings out.
 */
#include "toolkit/pictures.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <unordered_map>

#include "toolkit/cairo_handles.h"
#include "toolkit/glib_handles.h"

namespace toolkit {

namespace {

// Sets `color` on the root element, which shapes painted with currentColor inherit. Channels round
// to 0–255: red 1, green 0.5, blue 0, alpha 1 gives rgba(255, 128, 0, 1.0000).
std::string css_color(Rgba color) {
  char text[64];
  std::snprintf(text, sizeof(text), "svg { color: rgba(%d, %d, %d, %.4f); }", static_cast<int>(std::lround(color.r * 255)),
                static_cast<int>(std::lround(color.g * 255)), static_cast<int>(std::lround(color.b * 255)),
                static_cast<double>(color.a));
  return text;
}

quro_core::Result<std::shared_ptr<RsvgHandle>> parse(std::span<const std::uint8_t> bytes) {
  GError* raw_error = nullptr;
  RsvgHandle* handle = rsvg_handle_new_from_data(bytes.data(), bytes.size(), &raw_error);
  const ErrorPtr error(raw_error);
  if (handle == nullptr) return quro_core::fail(std::string("SVG not readable: ") + (error ? error->message : "unknown error"));
  return share_object(handle);
}

// The document's own proportions: its size in pixels, else its viewBox.
std::optional<Size> own_size(RsvgHandle* handle) {
  double width = 0;
  double height = 0;
  if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height) && width > 0 && height > 0) {
    return Size{static_cast<float>(width), static_cast<float>(height)};
  }
  // Reached when the size cannot be told in pixels, as with percentages: width="100%" with viewBox
  // "0 0 24 24" gives 24 × 24.
  gboolean has_width = FALSE;
  gboolean has_height = FALSE;
  gboolean has_viewbox = FALSE;
  RsvgLength length_width{};
  RsvgLength length_height{};
  RsvgRectangle viewbox{};
  rsvg_handle_get_intrinsic_dimensions(handle, &has_width, &length_width, &has_height, &length_height, &has_viewbox, &viewbox);
  if (has_viewbox && viewbox.width > 0 && viewbox.height > 0) {
    return Size{static_cast<float>(viewbox.width), static_cast<float>(viewbox.height)};
  }
  return std::nullopt;
}

// Where the document goes in a box of `width` × `height`, and the stretch
// that Fill applies on top (librsvg itself always keeps proportions).
struct Placement {
  // In coordinates before the stretch: the document's own size for Fill, device pixels otherwise.
  RsvgRectangle viewport;
  double stretch_x = 1;
  double stretch_y = 1;
};

// Without a fit the own size is not looked up, so a document lacking one still draws. For a 24 ×
// 24 document in a 48 × 96 box, sx is 2 and sy is 4: Contain draws 48 × 48 at (0, 24), while Cover
// draws 96 × 96 at (-24, 0) and the surface's edges cut the sides.
quro_core::Result<Placement> place(RsvgHandle* handle, int width, int height, std::optional<ObjectFit> fit) {
  Placement placement{{0, 0, static_cast<double>(width), static_cast<double>(height)}};
  if (!fit) return placement;
  const auto own = own_size(handle);
  if (!own) return quro_core::fail("SVG has neither a size nor a viewBox to fit");
  const double sx = width / static_cast<double>(own->width);
  const double sy = height / static_cast<double>(own->height);
  switch (*fit) {
    case ObjectFit::Fill:
      placement.viewport = {0, 0, own->width, own->height};
      placement.stretch_x = sx;
      placement.stretch_y = sy;
      break;
    case ObjectFit::Contain:
    case ObjectFit::Cover: {
      const double scale = *fit == ObjectFit::Contain ? std::min(sx, sy) : std::max(sx, sy);
      const double drawn_width = own->width * scale;
      const double drawn_height = own->height * scale;
      placement.viewport = {(width - drawn_width) / 2, (height - drawn_height) / 2, drawn_width, drawn_height};
      break;
    }
  }
  return placement;
}

quro_core::Result<Raster> render(RsvgHandle* handle, int width, int height, Rgba color, std::optional<ObjectFit> fit) {
  if (width <= 0 || height <= 0) return quro_core::fail("SVG size must be positive");
  QURO_TRY(const Placement placement, place(handle, width, height, fit));
  const std::string css = css_color(color);
  GError* raw_error = nullptr;
  // The handle may be a cached one last drawn in another colour, so the colour is set before each
  // drawing.
  rsvg_handle_set_stylesheet(handle, reinterpret_cast<const guint8*>(css.data()), css.size(), &raw_error);
  const ErrorPtr style_error(raw_error);
  Raster raster = Raster::blank(width, height);
  // Cairo writes straight into the raster's pixels, so the raster must outlive this surface, and
  // the flush below must come before the pixels are used.
  SurfacePtr surface(cairo_image_surface_create_for_data(raster.pixels.data(), CAIRO_FORMAT_ARGB32, width, height, raster.stride));
  ContextPtr cr(cairo_create(surface.get()));
  cairo_scale(cr.get(), placement.stretch_x, placement.stretch_y);
  // GLib expects a null error on entry; the earlier one, if set, already belongs to `style_error`.
  raw_error = nullptr;
  const bool drawn = rsvg_handle_render_document(handle, cr.get(), &placement.viewport, &raw_error);
  const ErrorPtr error(raw_error);
  cr.reset();
  cairo_surface_flush(surface.get());
  if (!drawn) return quro_core::fail(std::string("SVG not drawable: ") + (error ? error->message : "unknown error"));
  return raster;
}

}  // namespace

struct PictureCache::State {
  std::shared_ptr<const AssetSource> assets;
  std::unordered_map<std::string, std::shared_ptr<RsvgHandle>> documents;
  struct Rendering {
    std::shared_ptr<const Raster> raster;
    std::uint64_t last_used = 0;
  };
  // Path, width, height, packed colour, fit. An ordered map, as std::tuple has no standard hash.
  std::map<std::tuple<std::string, int, int, std::uint32_t, int>, Rendering> renderings;
  std::unordered_map<std::string, std::shared_ptr<const Raster>> pngs;
  // Counts finished frames; `last_used` is measured against it.
  std::uint64_t frame = 0;

  quro_core::Result<AssetBytes> load(std::string_view path) {
    if (!assets) return quro_core::fail("no asset source for " + std::string(path));
    QURO_TRY(auto found, assets->load(path));
    if (!found) return quro_core::fail("asset not found: " + std::string(path));
    return *found;
  }

  // The returned pointer is borrowed. It stays valid as long as this state, because entries are
  // never removed from `documents`.
  quro_core::Result<RsvgHandle*> document(std::string_view path) {
    auto found = documents.find(std::string(path));
    if (found != documents.end()) return found->second.get();
    QURO_TRY(auto bytes, load(path));
    QURO_TRY(auto handle, parse(bytes.bytes));
    RsvgHandle* raw = handle.get();
    documents.emplace(std::string(path), std::move(handle));
    return raw;
  }
};

PictureCache::PictureCache(std::shared_ptr<const AssetSource> assets) : state_(std::make_unique<State>()) {
  state_->assets = std::move(assets);
}

// Defined here because deleting `state_` needs the complete State, which the header only declares.
PictureCache::~PictureCache() = default;

quro_core::Result<std::shared_ptr<const Raster>> PictureCache::render_svg(std::string_view path, int width, int height, Rgba color,
                                                                          std::optional<ObjectFit> fit) {
  // -1 keeps "no fit" a key of its own.
  const int fit_key = fit ? static_cast<int>(*fit) : -1;
  const auto key = std::make_tuple(std::string(path), width, height, color.to_rgba32(), fit_key);
  if (auto found = state_->renderings.find(key); found != state_->renderings.end()) {
    found->second.last_used = state_->frame;
    return found->second.raster;
  }
  QURO_TRY(RsvgHandle * handle, state_->document(path));
  QURO_TRY(auto raster, render(handle, width, height, color, fit));
  auto shared = std::make_shared<const Raster>(std::move(raster));
  state_->renderings[key] = {shared, state_->frame};
  return shared;
}

quro_core::Result<Raster> PictureCache::render_svg_source(std::string_view source, int width, int height, Rgba color,
                                                         std::optional<ObjectFit> fit) {
  QURO_TRY(auto handle,
           parse(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(source.data()), source.size())));
  return render(handle.get(), width, height, color, fit);
}

// Unlike the fitting code, this does not fall back to the viewBox: a document without a pixel size
// answers 0 × 0, not a failure. The parsed document stays for later renderings.
quro_core::Result<Size> PictureCache::svg_size(std::string_view path) {
  QURO_TRY(RsvgHandle * handle, state_->document(path));
  double width = 0;
  double height = 0;
  if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height)) return Size{0, 0};
  return Size{static_cast<float>(width), static_cast<float>(height)};
}

// Decoded images stay for the cache's lifetime; finish_frame does not touch them.
quro_core::Result<std::shared_ptr<const Raster>> PictureCache::png(std::string_view path) {
  if (auto found = state_->pngs.find(std::string(path)); found != state_->pngs.end()) return found->second;
  QURO_TRY(auto bytes, state_->load(path));
  QURO_TRY(auto raster, decode_png(bytes.bytes));
  auto shared = std::make_shared<const Raster>(std::move(raster));
  state_->pngs.emplace(std::string(path), shared);
  return shared;
}

// A rendering last used at frame 10 survives while the count is at most 130 and goes when it
// reaches 131. Callers still holding its shared pointer keep the raster alive.
void PictureCache::finish_frame() {
  ++state_->frame;
  std::erase_if(state_->renderings, [&](const auto& item) { return item.second.last_used + 120 < state_->frame; });
}

}  // namespace toolkit
