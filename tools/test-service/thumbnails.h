// The small pictures the service renders for the cards of uploaded
// materials, as the real service's processing does: a picture reduced
// into the card's box, a PDF's first page drawn at that size.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quro_test_service {

// The box every thumbnail fits in, proportions kept.
inline constexpr int kThumbnailWidth = 480;
inline constexpr int kThumbnailHeight = 360;

// A PNG or JPEG picture reduced into the box (never enlarged), as JPEG, or
// PNG when it has transparency; nothing when the bytes are no picture or
// the picture is too large to decode (over 16,384 px a side or 128 MiB of
// pixels), so that no thumbnail is ever the whole original.
std::optional<std::string> picture_thumbnail(std::string_view bytes);

// The first page of a PDF on white, scaled to fill the box, as PNG;
// nothing when poppler cannot open the document.
std::optional<std::string> pdf_thumbnail(std::string_view bytes);

}  // namespace quro_test_service
