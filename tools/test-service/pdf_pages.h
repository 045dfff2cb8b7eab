// Counting the pages of a PDF, for the manifests of uploaded PDF materials.
#pragma once

#include <cstddef>
#include <string_view>

namespace quro_test_service {

// The number of pages of the PDF `bytes`; 0 when poppler cannot open them.
std::size_t pdf_page_count(std::string_view bytes);

}  // namespace quro_test_service
