// Finding and loading the PDF engine, and the calls of backend.h that
// forward to it.
#include "pdf/engine.h"

#include "native/module.h"

// Defined only where the engine's objects are linked in.
extern "C" const pdf::backend::Engine* quro_pdf_engine() __attribute__((weak));

namespace pdf::backend {

quro_core::Result<const Engine*> engine() {
  // Loaded once per process (the first of any threads that ask does it); a
  // failure is reported once and kept.
  static const quro_core::Result<const Engine*> loaded = []() -> quro_core::Result<const Engine*> {
    auto table = kelu::module_table(quro_pdf_engine != nullptr ? quro_pdf_engine() : nullptr, kEngineModuleName,
                                    "quro_pdf_engine", "PDF 组件");
    if (!table) return std::unexpected(table.error());
    return static_cast<const Engine*>(*table);
  }();
  return loaded;
}

quro_core::Result<std::vector<PageSize>> sizes(const Data& data) {
  QURO_TRY(const Engine* loaded, engine());
  return loaded->sizes(data);
}

quro_core::Result<Raster> render(const Data& data, std::size_t page, std::uint32_t width, std::uint32_t height) {
  QURO_TRY(const Engine* loaded, engine());
  return loaded->render(data, page, width, height);
}

}  // namespace pdf::backend
