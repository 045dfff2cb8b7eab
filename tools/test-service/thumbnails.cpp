/*
 * Turns the bytes of an uploaded picture or PDF into a small encoded image held in a string, or
 * nothing when a step fails. A picture is fed piecewise to a gdk-pixbuf loader, whose size
 * callback either refuses it or sets the reduced size before pixels are decoded. A PDF's first
 * page is drawn by poppler onto a cairo surface. Both paths take their output size from the same
 * fitting function, but only a page may grow.
 */
#include "thumbnails.h"

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <poppler.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

namespace quro_test_service {
namespace {

constexpr int kSideLimit = 16'384;
// At 4 bytes a pixel this allows 33,554,432 pixels: 8192 × 4096 just passes, while 16,384 × 16,384
// is within the side limit yet refused here.
constexpr std::uint64_t kDecodedLimit = 134'217'728;  // RGBA bytes
constexpr std::size_t kChunk = 65'536;

// unique_ptr skips its deleter for null, so a failed constructor call never reaches
// g_object_unref.
struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using Owned = std::unique_ptr<T, Unref>;

// The largest size that fits inside the box with the proportions kept;
// `enlarge` lets a small page grow to fill it.
std::pair<int, int> fitted(double width, double height, bool enlarge) {
  // The tighter side decides: 1920 × 1080 gives min(0.25, 0.333), so 480 × 270.
  double scale = std::min(kThumbnailWidth / width, kThumbnailHeight / height);
  if (!enlarge) scale = std::min(scale, 1.0);
  // A very thin picture would round to 0, which the loader takes as a stop: 10,000 × 5 scales to
  // 480 × 0.24 and is kept at 480 × 1.
  return {std::max(1, static_cast<int>(std::lround(width * scale))),
          std::max(1, static_cast<int>(std::lround(height * scale)))};
}

struct Sizing {
  bool refused = false;
};

// Called once the decoder knows the picture's size, before it allocates
// the pixels: a size of 0 × 0 makes the decoder stop.
void size_prepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
  auto* sizing = static_cast<Sizing*>(data);
  if (width <= 0 || height <= 0 || width > kSideLimit || height > kSideLimit ||
      static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4 > kDecodedLimit) {
    sizing->refused = true;
    gdk_pixbuf_loader_set_size(loader, 0, 0);
    return;
  }
  const auto [fit_width, fit_height] = fitted(width, height, false);
  gdk_pixbuf_loader_set_size(loader, fit_width, fit_height);
}

const char* picture_type(std::string_view bytes) {
  if (bytes.starts_with(std::string_view("\x89PNG\r\n\x1A\n", 8))) return "png";
  if (bytes.starts_with("\xFF\xD8\xFF")) return "jpeg";
  return nullptr;
}

cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

std::optional<std::string> picture_thumbnail(std::string_view bytes) {
  const char* type = picture_type(bytes);
  if (type == nullptr) return std::nullopt;
  GError* error = nullptr;
  Owned<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type(type, &error));
  if (!loader) {
    g_clear_error(&error);
    return std::nullopt;
  }
  Sizing sizing;
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(size_prepared), &sizing);
  bool written = true;
  // Writing in chunks lets a refusal from the callback, which runs inside a write, end the feeding
  // early.
  for (std::size_t at = 0; at < bytes.size() && written && !sizing.refused; at += kChunk) {
    const std::size_t length = std::min(kChunk, bytes.size() - at);
    written = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes.data() + at), length, &error);
    // GLib needs the error to be null again before it is passed to another call.
    g_clear_error(&error);
  }
  // The loader must be closed before its last reference goes, even after a refusal; closing also
  // reports truncated data.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), &error);
  g_clear_error(&error);
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());  // owned by the loader
  if (!written || !closed || sizing.refused || pixbuf == nullptr) return std::nullopt;
  gchar* buffer = nullptr;
  gsize size = 0;
  // JPEG cannot hold transparency.
  const bool saved = gdk_pixbuf_get_has_alpha(pixbuf)
                         ? gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", &error, nullptr)
                         : gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "jpeg", &error, "quality", "85", nullptr);
  g_clear_error(&error);
  if (!saved) return std::nullopt;
  std::string out(buffer, size);
  g_free(buffer);
  return out;
}

std::optional<std::string> pdf_thumbnail(std::string_view bytes) {
  if (bytes.empty()) return std::nullopt;
  GBytes* data = g_bytes_new(bytes.data(), bytes.size());
  GError* error = nullptr;
  Owned<PopplerDocument> document(poppler_document_new_from_bytes(data, nullptr, &error));
  g_bytes_unref(data);
  g_clear_error(&error);
  if (!document || poppler_document_get_n_pages(document.get()) < 1) return std::nullopt;
  Owned<PopplerPage> page(poppler_document_get_page(document.get(), 0));
  if (!page) return std::nullopt;
  double width = 0;
  double height = 0;
  poppler_page_get_size(page.get(), &width, &height);
  // Written as negations so that NaN is refused too.
  if (!(width > 0) || !(height > 0)) return std::nullopt;
  const auto [fit_width, fit_height] = fitted(width, height, true);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, fit_width, fit_height);
  cairo_t* cairo = cairo_create(surface);
  cairo_set_source_rgb(cairo, 1, 1, 1);
  cairo_paint(cairo);
  // Each axis has its own factor because the size was rounded: a 595 × 842 page becomes 254 × 360,
  // and the page still covers the surface exactly.
  cairo_scale(cairo, fit_width / width, fit_height / height);
  poppler_page_render(page.get(), cairo);
  cairo_destroy(cairo);
  std::string out;
  const cairo_status_t status = cairo_surface_write_to_png_stream(surface, append_bytes, &out);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) return std::nullopt;
  return out;
}

}  // namespace quro_test_service
