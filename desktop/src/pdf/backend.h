// The only code that touches the PDF engine (poppler, drawing through
// Cairo): it opens the document of a `pdf::Data`, reads its page sizes, and
// draws one page into a BGRA raster.
//
// A call borrows one of the engine documents already open on the data's
// bytes (pdf/data.h), else opens one, and gives it back when it returns: a
// document serves one call at a time, so any number of calls may run at once
// on background threads, each with a document of its own. They block
// (parsing, drawing) and belong there. Failures are the user's finished
// messages:
//   "无法解析此 PDF 文件"         not a readable PDF
//   "暂不支持需要密码的 PDF"      the document needs a password
//   "无法读取 PDF 缓存"           the cache file cannot be read
//   "体验版支持 1–2000 页 PDF"    fewer than 1 or more than 2000 pages
//   "PDF 页码无效"                a page past the end, or one that cannot be fetched
//   "PDF 页面尺寸无效"            a crop box without a finite positive size, or
//                                 a raster side of 0 or above 16,384 pixels
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "kit/result.h"
#include "pdf/data.h"
#include "pdf/raster.h"

using PopplerDocument = struct _PopplerDocument;

namespace pdf::backend {

inline constexpr std::size_t kMaxPages = 2000;
inline constexpr std::uint32_t kMaxRasterSide = 16384;

struct PageSize {
  float width = 0;
  float height = 0;
  friend bool operator==(const PageSize&, const PageSize&) = default;
};

// One engine document of a `Data`'s, this call's alone while it lives: one
// that waited among the data's open documents, else one opened now. Going,
// it is given back to them for the next call.
class Document {
 public:
  // Borrows or opens the document of `data`: memory through a reference to
  // the shared buffer (kept until the engine lets go), a cache file through
  // a duplicate of its descriptor.
  static quro_core::Result<Document> open(const Data& data);

  Document(Document&&) noexcept = default;
  Document& operator=(Document&&) = delete;
  ~Document();

  std::size_t page_count() const;
  PopplerDocument* get() const { return static_cast<PopplerDocument*>(lent_.document.get()); }

 private:
  Document(std::shared_ptr<OpenDocuments> home, OpenDocuments::Lent lent) : home_(std::move(home)), lent_(std::move(lent)) {}
  std::shared_ptr<OpenDocuments> home_;
  OpenDocuments::Lent lent_;
};

// The size in points of every page, crop box with rotation applied (a page
// turned by 90 or 270 degrees has width and height exchanged).
quro_core::Result<std::vector<PageSize>> sizes(const Data& data);

// Page `page` (from 0) drawn into exactly `width` × `height` pixels, the
// crop box stretched over the whole raster, the right way up, on white
// (every pixel opaque).
quro_core::Result<Raster> render(const Data& data, std::size_t page, std::uint32_t width, std::uint32_t height);

}  // namespace pdf::backend
