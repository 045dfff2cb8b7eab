// The plain text of a rich-text (RTF) document, as other programs put it
// on the clipboard when they offer no plain text beside it: paragraphs and
// line breaks as "\n", tabs as "\t", characters from "\uN" (with their
// "\ucN" fallbacks skipped) and from "\'hh" bytes in the document's code
// page ("\ansicpgN", "\mac", "\pc", "\pca"; Windows-1252 when none is
// named); font, colour and style tables, pictures, field instructions and
// every "\*" destination left out. Bytes that do not decode become U+FFFD;
// control characters other than line feed and tab are dropped.
#pragma once

#include <string>
#include <string_view>

namespace native {

std::string rtf_plain_text(std::string_view rtf);

}  // namespace native
