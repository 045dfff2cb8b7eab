/*
 * Converts between PNG data and pixel buffers through Cairo, and reads single colours back out.
 * Cairo surfaces here borrow a raster's pixel memory instead of owning a copy, so the buffer must
 * stay in place while a surface uses it. Decoding allocates with blank(), while pixel() and
 * write_png() check valid() before touching the bytes.
 */
#include "toolkit/raster.h"

#include <cairo.h>

#include <cstring>

#include "toolkit/cairo_handles.h"

namespace toolkit {

Raster Raster::blank(int width, int height) {
  Raster raster;
  // Negative sizes become 0, giving an empty raster that still passes valid().
  raster.width = std::max(0, width);
  raster.height = std::max(0, height);
  raster.stride = raster.width * 4;
  raster.pixels.assign(static_cast<std::size_t>(raster.stride) * static_cast<std::size_t>(raster.height), 0);
  return raster;
}

bool Raster::valid() const {
  if (width < 0 || height < 0 || stride < width * 4 || stride % 4 != 0) return false;
  return pixels.size() >= static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
}

Rgba Raster::pixel(int x, int y) const {
  if (!valid() || x < 0 || y < 0 || x >= width || y >= height) return transparent_black();
  const auto* p = pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride) + static_cast<std::size_t>(x) * 4;
  // Stored channels are already multiplied by alpha, so each is divided by it again: red byte 64
  // with alpha byte 128 gives 0.5. Zero alpha leaves before that division.
  const float a = static_cast<float>(p[3]) / 255.0f;
  if (a <= 0) return transparent_black();
  return {static_cast<float>(p[2]) / 255.0f / a, static_cast<float>(p[1]) / 255.0f / a,
          static_cast<float>(p[0]) / 255.0f / a, a};
}

namespace {

struct ReadCursor {
  std::span<const std::uint8_t> bytes;
  std::size_t offset = 0;
};

cairo_status_t read_bytes(void* closure, unsigned char* data, unsigned int length) {
  auto* cursor = static_cast<ReadCursor*>(closure);
  // All or nothing: a short read is an error. The offset never passes the end, so the subtraction
  // cannot wrap.
  if (cursor->bytes.size() - cursor->offset < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, cursor->bytes.data() + cursor->offset, length);
  cursor->offset += length;
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

quro_core::Result<Raster> decode_png(std::span<const std::uint8_t> bytes) {
  ReadCursor cursor{bytes};
  SurfacePtr surface(cairo_image_surface_create_from_png_stream(read_bytes, &cursor));
  // Cairo returns an error surface rather than null, so failure shows only in the status.
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    return quro_core::fail(std::string("PNG not readable: ") + cairo_status_to_string(cairo_surface_status(surface.get())));
  }
  // Cairo decodes into ARGB32 or RGB24; draw into ARGB32 to get one layout.
  const int width = cairo_image_surface_get_width(surface.get());
  const int height = cairo_image_surface_get_height(surface.get());
  Raster raster = Raster::blank(width, height);
  SurfacePtr target(cairo_image_surface_create_for_data(raster.pixels.data(), CAIRO_FORMAT_ARGB32, width, height, raster.stride));
  ContextPtr cr(cairo_create(target.get()));
  cairo_set_source_surface(cr.get(), surface.get(), 0, 0);
  // SOURCE replaces the target pixels instead of blending over them, so alpha is carried across as
  // it is; an RGB24 source comes out opaque.
  cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr.get());
  cr.reset();
  // Pending drawing must reach raster.pixels before the raster is handed back.
  cairo_surface_flush(target.get());
  return raster;
}

quro_core::Result<void> write_png(const Raster& raster, const std::filesystem::path& path) {
  // valid() accepts a raster of zero width or height, so those are refused separately.
  if (!raster.valid() || raster.width == 0 || raster.height == 0) return quro_core::fail("empty picture");
  // Cairo never writes through a source surface; the cast only satisfies its signature.
  SurfacePtr surface(cairo_image_surface_create_for_data(const_cast<std::uint8_t*>(raster.pixels.data()), CAIRO_FORMAT_ARGB32,
                                                         raster.width, raster.height, raster.stride));
  const auto status = cairo_surface_write_to_png(surface.get(), path.c_str());
  if (status != CAIRO_STATUS_SUCCESS) {
    return quro_core::fail("cannot write " + path.string() + ": " + cairo_status_to_string(status));
  }
  return {};
}

}  // namespace toolkit
