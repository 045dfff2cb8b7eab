// The pieces of the board's PDF items that need no board: the key of one
// page raster, the key under which a locally inserted file is remembered,
// and the background work of rasterising one page.
//
// A page has exactly one raster, 2048 pixels on its longer side whatever
// the board's zoom, so zooming never renders again; the cache of rasters is
// bounded by bytes (kRasterBudget) and evicts the least recently used page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "kit/result.h"
#include "kit/uuid.h"
#include "pdf/raster.h"
#include "pdf/source.h"

namespace scene {

// One page raster: the document's asset id and the 0-based page.
struct CacheKey {
  quro_core::kit::Uuid asset;
  std::size_t page = 0;
  friend bool operator==(const CacheKey&, const CacheKey&) = default;
};

struct CacheKeyHash {
  [[nodiscard]] std::size_t operator()(const CacheKey& key) const;
};

inline constexpr std::size_t kRasterBudget = 100663296;  // 96 MiB of page pixels
inline constexpr std::size_t kMaxPendingRasters = 4;

// The key of `pdf_paths`: "builtin:pdf" for the built-in document, else the
// path's own bytes. Two files whose names differ only in bytes that are not
// UTF-8 are two documents, so the key is never a decoded (lossy) name.
[[nodiscard]] std::string pdf_path_key(const std::optional<std::filesystem::path>& path);

// Rasterises page `page` of `source` at 2048 pixels on the longer side
// (pdf::raster_size of the page's fitted size): premultiplied BGRA on white.
// Blocks; runs on the background executor. "PDF 页码无效" for a page past
// the end, else the renderer's own message.
[[nodiscard]] quro_core::Result<pdf::Raster> render_pdf_page(const pdf::Source& source, std::size_t page);

}  // namespace scene
