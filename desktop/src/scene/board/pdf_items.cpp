/*
 * Supplies the non-board helpers for PDF items: the hash and string keys for lookups, and a
 * blocking render that sizes a page's raster from its stored page size before handing the source
 * data to the backend.
 */
#include "scene/board/pdf_items.h"

#include "pdf/backend.h"

namespace scene {

std::size_t CacheKeyHash::operator()(const CacheKey& key) const {
  // FNV-1a over the id's bytes, then the page.
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const std::uint8_t byte : key.asset.bytes()) hash = (hash ^ byte) * 0x100000001b3ULL;
  // Xor and multiplication by an odd number are both reversible, so two pages of one asset differ
  // in the 64-bit hash.
  hash = (hash ^ static_cast<std::uint64_t>(key.page)) * 0x100000001b3ULL;
  return static_cast<std::size_t>(hash);
}

std::string pdf_path_key(const std::optional<std::filesystem::path>& path) {
  if (!path) return "builtin:pdf";
  return path->native();
}

quro_core::Result<pdf::Raster> render_pdf_page(const pdf::Source& source, std::size_t page) {
  // Must precede the unchecked index below; an empty document fails here for page 0 too.
  if (page >= source.page_sizes.size()) return quro_core::fail("PDF 页码无效");
  const auto size = source.page_sizes[page];
  const pdf::PixelSize pixels = pdf::raster_size(size.width, size.height);
  return pdf::backend::render(source.data, page, pixels.width, pixels.height);
}

}  // namespace scene
