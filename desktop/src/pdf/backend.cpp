// The PDF engine itself: the only code that calls poppler, built into the
// engine module (pdf/engine.h).
#include "pdf/backend.h"

#include <cairo.h>
#include <poppler.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <new>
#include <utility>

#include "kit/overloaded.h"
#include "pdf/engine.h"
#include "toolkit/cairo_handles.h"
#include "toolkit/glib_handles.h"

namespace pdf::backend {

namespace {

constexpr const char* kPdfUnreadable = "无法解析此 PDF 文件";
constexpr const char* kPdfPasswordNeeded = "暂不支持需要密码的 PDF";
constexpr const char* kPdfCacheUnreadable = "无法读取 PDF 缓存";
constexpr const char* kPdfPageCount = "体验版支持 1–2000 页 PDF";
constexpr const char* kPdfBadPage = "PDF 页码无效";
constexpr const char* kPdfBadSize = "PDF 页面尺寸无效";

struct PdfBytesRelease {
  // Drops only this holder's reference; the buffer itself goes when the last reference does.
  void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};

// The engine's size of a page: crop box, rotation applied.
quro_core::Result<PageSize> engine_page_size(PopplerPage* page) {
  double width = 0;
  double height = 0;
  poppler_page_get_size(page, &width, &height);
  // The finiteness tests are needed beside the sign tests: NaN compares false with everything, so
  // `width <= 0` alone would let it through.
  if (!std::isfinite(width) || !std::isfinite(height) || width <= 0 || height <= 0) return quro_core::fail(kPdfBadSize);
  return PageSize{static_cast<float>(width), static_cast<float>(height)};
}

// The bound is checked before the cast to int. As page_count() itself comes from an int, an index
// below it always fits.
quro_core::Result<toolkit::ObjectPtr<PopplerPage>> fetch_pdf_page(const Document& document, std::size_t index) {
  if (index >= document.page_count()) return quro_core::fail(kPdfBadPage);
  toolkit::ObjectPtr<PopplerPage> page(poppler_document_get_page(document.get(), static_cast<int>(index)));
  if (!page) return quro_core::fail(kPdfBadPage);
  return page;
}

quro_core::Result<void> check_pdf_page_count(const Document& document) {
  const std::size_t count = document.page_count();
  if (count == 0 || count > kMaxPages) return quro_core::fail(kPdfPageCount);
  return quro_core::ok();
}

// Wraps the unref in the plain `void (*)(void*)` shape that `OpenDocuments::Close` stores, so
// pdf/data.h needs no engine types.
void close_pdf_document(void* document) { g_object_unref(document); }

}  // namespace

Document::~Document() {
  // A moved-from Document has a null home and must hand nothing back, so one loan is returned
  // once. Without a home, a document still held is closed by `lent_` itself.
  if (!home_) return;
  // Counted before `put`, which compares the total with its limit: a document lent with 255 calls
  // goes back with 256 and is closed rather than kept.
  ++lent_.calls;
  home_->put(std::move(lent_));
}

quro_core::Result<Document> Document::open(const Data& data) {
  if (data.documents) {
    // A reused document keeps its call count and skips both parsing and `count_opened`, which
    // counts real opens only.
    if (OpenDocuments::Lent waiting = data.documents->take(); waiting.document) return Document(data.documents, std::move(waiting));
  }
  toolkit::ErrorPtr error;
  GError* raw_error = nullptr;
  PopplerDocument* document = nullptr;
  // False means only that the descriptor could not be duplicated; an engine that refuses the bytes
  // yields true with a null `document`. The two cases get different messages below.
  const bool opened = std::visit(
      quro_core::kit::Overloaded{
          [&](const SharedBytes& bytes) {
            // The engine keeps the buffer through a reference of its own,
            // however long it needs the bytes after the source is gone.
            auto* keep = new SharedBytes(bytes);
            // `wrapped` drops its reference when the lambda returns; `keep`, and with it the
            // shared buffer, is deleted when the last GBytes reference goes.
            std::unique_ptr<GBytes, PdfBytesRelease> wrapped(g_bytes_new_with_free_func(
                bytes->data(), bytes->size(), [](gpointer owner) { delete static_cast<SharedBytes*>(owner); }, keep));
            document = poppler_document_new_from_bytes(wrapped.get(), nullptr, &raw_error);
            return true;
          },
          [&](const SharedFile& file) {
            // A duplicate per call: the engine takes the descriptor over
            // (and closes it), and reads with pread, so calls at once do
            // not disturb each other's offsets.
            const int duplicate = ::fcntl(file->fd(), F_DUPFD_CLOEXEC, 0);
            if (duplicate < 0) return false;
            document = poppler_document_new_from_fd(duplicate, nullptr, &raw_error);
            return true;
          },
      },
      data.value);
  // Owned from here on, so every return below frees the error.
  error.reset(raw_error);
  if (!opened) return quro_core::fail(kPdfCacheUnreadable);
  if (document == nullptr) {
    if (error && error->domain == POPPLER_ERROR && error->code == POPPLER_ERROR_ENCRYPTED) return quro_core::fail(kPdfPasswordNeeded);
    // A file error blames the cache only when the data is a cache file; for bytes in memory it
    // falls through to the general message.
    if (std::holds_alternative<SharedFile>(data.value) && error && error->domain == G_FILE_ERROR) return quro_core::fail(kPdfCacheUnreadable);
    return quro_core::fail(kPdfUnreadable);
  }
  if (data.documents) data.documents->count_opened();
  return Document(data.documents, OpenDocuments::Lent{OpenDocuments::Document(document, OpenDocuments::Close{close_pdf_document}), 0});
}

std::size_t Document::page_count() const {
  const int count = poppler_document_get_n_pages(get());
  return count > 0 ? static_cast<std::size_t>(count) : 0;
}

namespace {

quro_core::Result<std::vector<PageSize>> engine_sizes(const Data& data) {
  QURO_TRY(Document document, Document::open(data));
  // Checked before the reserve and the loop, which bounds both to kMaxPages. A single bad page
  // then fails the whole call, with no partial list.
  QURO_TRY_VOID(check_pdf_page_count(document));
  std::vector<PageSize> result;
  result.reserve(document.page_count());
  for (std::size_t index = 0; index < document.page_count(); ++index) {
    QURO_TRY(auto page, fetch_pdf_page(document, index));
    QURO_TRY(PageSize size, engine_page_size(page.get()));
    result.push_back(size);
  }
  return result;
}

quro_core::Result<Raster> engine_render(const Data& data, std::size_t page_index, std::uint32_t width, std::uint32_t height) {
  // Refused before a document is borrowed. At the largest side the stride is 16384 × 4 = 65536,
  // which fits an int, and the pixels take 1 GiB.
  if (width == 0 || height == 0 || width > kMaxRasterSide || height > kMaxRasterSide) return quro_core::fail(kPdfBadSize);
  QURO_TRY(Document document, Document::open(data));
  // Declared after `document` and so released before it: the page is gone by the time another
  // thread can borrow the document.
  QURO_TRY(auto page, fetch_pdf_page(document, page_index));
  QURO_TRY(PageSize drawn, engine_page_size(page.get()));

  Raster raster;
  raster.width = static_cast<int>(width);
  raster.height = static_cast<int>(height);
  raster.stride = raster.width * 4;
  try {
    // Widened to size_t before multiplying, so the product is not computed in 32 bits. The new
    // bytes are zero, which is transparent.
    raster.pixels.resize(static_cast<std::size_t>(raster.stride) * height);
  } catch (const std::bad_alloc&) {
    return quro_core::fail("内存不足，无法绘制 PDF 页面");
  }
  // Cairo draws straight into the raster's buffer: ARGB32 is B, G, R, A in
  // memory on little-endian machines, the toolkit's own order.
  toolkit::SurfacePtr surface(
      cairo_image_surface_create_for_data(raster.pixels.data(), CAIRO_FORMAT_ARGB32, raster.width, raster.height, raster.stride));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return quro_core::fail("内存不足，无法绘制 PDF 页面");
  {
    toolkit::ContextPtr context(cairo_create(surface.get()));
    // Page content is drawn over this opaque white; areas the PDF leaves unpainted would otherwise
    // stay transparent.
    cairo_set_source_rgba(context.get(), 1, 1, 1, 1);
    cairo_paint(context.get());
    // Maps points to pixels separately on each axis: a 600 × 800 point page drawn into 1200 × 1600
    // pixels scales by 2 both ways, while other proportions stretch it.
    cairo_scale(context.get(), static_cast<double>(width) / drawn.width, static_cast<double>(height) / drawn.height);
    poppler_page_render(page.get(), context.get());
  }
  cairo_surface_flush(surface.get());
  // After finishing, Cairo no longer touches the borrowed buffer, so the raster can leave with its
  // pixels.
  cairo_surface_finish(surface.get());
  return raster;
}

}  // namespace

}  // namespace pdf::backend

// C linkage keeps the symbol name unmangled, so it can be looked up by that name. The table is
// static and the returned pointer needs no release.
extern "C" const pdf::backend::Engine* quro_pdf_engine() {
  static constexpr pdf::backend::Engine engine{.sizes = pdf::backend::engine_sizes, .render = pdf::backend::engine_render};
  return &engine;
}
