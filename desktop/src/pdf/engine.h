// The PDF engine behind backend.h: poppler and the libraries it brings
// (some sixteen beyond the toolkit's) are loaded with it, from a module
// beside the executable, on the first document opened. Programs that link
// the engine's objects themselves (tests, benchmarks) use those instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kit/result.h"
#include "pdf/backend.h"

namespace pdf::backend {

struct Engine {
  quro_core::Result<std::vector<PageSize>> (*sizes)(const Data& data);
  quro_core::Result<Raster> (*render)(const Data& data, std::size_t page, std::uint32_t width, std::uint32_t height);
};

// The file name of the engine module beside the executable.
inline constexpr const char* kEngineModuleName = "quroclass-pdf.so";

// The engine: the one linked into this program, else the module loaded on
// the first call (from any thread). A missing or broken module is an error
// in Simplified Chinese, logged once and kept.
[[nodiscard]] quro_core::Result<const Engine*> engine();

}  // namespace pdf::backend

// The engine's entry, defined by its objects.
extern "C" const pdf::backend::Engine* quro_pdf_engine();
