// PNG bytes of a picture of one colour, for fixtures and test data that
// need a real picture file without a picture library.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "kit/result.h"

namespace quro_core::kit {

// An RGBA picture of `width` × `height` as PNG bytes, every pixel `rgba`
// (R, G, B, A); stored rows, no filter.
[[nodiscard]] Result<std::string> solid_png(std::uint32_t width, std::uint32_t height,
                                            const std::array<unsigned char, 4>& rgba);

}  // namespace quro_core::kit
