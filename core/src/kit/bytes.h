// Views of the same bytes as characters or as unsigned bytes, for handing
// data between our text-based interfaces and C libraries that take bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace quro_core::kit {

inline std::string_view as_chars(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

inline const unsigned char* as_bytes(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

}  // namespace quro_core::kit
