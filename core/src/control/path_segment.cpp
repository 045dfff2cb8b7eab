#include "control/path_segment.h"

namespace quro_core::control {
namespace {

bool unreserved(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
         byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

}  // namespace

std::optional<std::string> path_segment(std::string_view id) {
  if (id.empty() || id == "." || id == "..") return std::nullopt;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string segment;
  segment.reserve(id.size());
  for (const char c : id) {
    const auto byte = static_cast<unsigned char>(c);
    if (unreserved(byte)) {
      segment.push_back(c);
    } else {
      segment.push_back('%');
      segment.push_back(kHex[byte >> 4]);
      segment.push_back(kHex[byte & 0x0F]);
    }
  }
  return segment;
}

}  // namespace quro_core::control
