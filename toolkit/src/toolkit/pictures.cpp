#include "toolkit/pictures.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <unordered_map>

#include "toolkit/cairo_handles.h"
#include "toolkit/glib_handles.h"

namespace toolkit {

namespace {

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

quro_core::Result<Raster> render(RsvgHandle* handle, int width, int height, Rgba color) {
  if (width <= 0 || height <= 0) return quro_core::fail("SVG size must be positive");
  const std::string css = css_color(color);
  GError* raw_error = nullptr;
  rsvg_handle_set_stylesheet(handle, reinterpret_cast<const guint8*>(css.data()), css.size(), &raw_error);
  const ErrorPtr style_error(raw_error);
  Raster raster = Raster::blank(width, height);
  SurfacePtr surface(cairo_image_surface_create_for_data(raster.pixels.data(), CAIRO_FORMAT_ARGB32, width, height, raster.stride));
  ContextPtr cr(cairo_create(surface.get()));
  RsvgRectangle viewport{0, 0, static_cast<double>(width), static_cast<double>(height)};
  raw_error = nullptr;
  const bool drawn = rsvg_handle_render_document(handle, cr.get(), &viewport, &raw_error);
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
  std::map<std::tuple<std::string, int, int, std::uint32_t>, Rendering> renderings;
  std::unordered_map<std::string, std::shared_ptr<const Raster>> pngs;
  std::uint64_t frame = 0;

  quro_core::Result<AssetBytes> load(std::string_view path) {
    if (!assets) return quro_core::fail("no asset source for " + std::string(path));
    QURO_TRY(auto found, assets->load(path));
    if (!found) return quro_core::fail("asset not found: " + std::string(path));
    return *found;
  }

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

PictureCache::~PictureCache() = default;

quro_core::Result<std::shared_ptr<const Raster>> PictureCache::render_svg(std::string_view path, int width, int height, Rgba color) {
  const auto key = std::make_tuple(std::string(path), width, height, color.to_rgba32());
  if (auto found = state_->renderings.find(key); found != state_->renderings.end()) {
    found->second.last_used = state_->frame;
    return found->second.raster;
  }
  QURO_TRY(RsvgHandle * handle, state_->document(path));
  QURO_TRY(auto raster, render(handle, width, height, color));
  auto shared = std::make_shared<const Raster>(std::move(raster));
  state_->renderings[key] = {shared, state_->frame};
  return shared;
}

quro_core::Result<Raster> PictureCache::render_svg_source(std::string_view source, int width, int height, Rgba color) {
  QURO_TRY(auto handle,
           parse(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(source.data()), source.size())));
  return render(handle.get(), width, height, color);
}

quro_core::Result<Size> PictureCache::svg_size(std::string_view path) {
  QURO_TRY(RsvgHandle * handle, state_->document(path));
  double width = 0;
  double height = 0;
  if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height)) return Size{0, 0};
  return Size{static_cast<float>(width), static_cast<float>(height)};
}

quro_core::Result<std::shared_ptr<const Raster>> PictureCache::png(std::string_view path) {
  if (auto found = state_->pngs.find(std::string(path)); found != state_->pngs.end()) return found->second;
  QURO_TRY(auto bytes, state_->load(path));
  QURO_TRY(auto raster, decode_png(bytes.bytes));
  auto shared = std::make_shared<const Raster>(std::move(raster));
  state_->pngs.emplace(std::string(path), shared);
  return shared;
}

void PictureCache::finish_frame() {
  ++state_->frame;
  std::erase_if(state_->renderings, [&](const auto& item) { return item.second.last_used + 120 < state_->frame; });
}

}  // namespace toolkit
