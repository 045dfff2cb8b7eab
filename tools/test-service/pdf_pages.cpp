#include "pdf_pages.h"

#include <poppler.h>

namespace quro_test_service {

std::size_t pdf_page_count(std::string_view bytes) {
  if (bytes.empty()) return 0;
  GBytes* data = g_bytes_new(bytes.data(), bytes.size());
  GError* error = nullptr;
  PopplerDocument* document = poppler_document_new_from_bytes(data, nullptr, &error);
  g_bytes_unref(data);
  if (document == nullptr) {
    if (error != nullptr) g_error_free(error);
    return 0;
  }
  const int pages = poppler_document_get_n_pages(document);
  g_object_unref(document);
  return pages > 0 ? static_cast<std::size_t>(pages) : 0;
}

}  // namespace quro_test_service
