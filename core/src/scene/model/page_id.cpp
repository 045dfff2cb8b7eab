/*
 * Packs a page index into a fixed-prefix id and reads it back. Neither direction checks the index
 * against the number of board pages.
 */
#include "scene/model/page_id.h"

#include <string_view>

namespace quro_core::scene::model {
namespace {

constexpr std::string_view kPrefix = "quropaGe";
constexpr std::uint64_t kPageFlag = 0x8000000000000000ull;

}  // namespace

kit::Uuid page_id(std::uint64_t index) {
  kit::Uuid::Bytes bytes{};
  for (std::size_t at = 0; at < kPrefix.size(); ++at) bytes[at] = static_cast<std::uint8_t>(kPrefix[at]);
  const std::uint64_t value = kPageFlag | (index & ~kPageFlag);
  for (std::size_t at = 0; at < 8; ++at) {
    // The highest byte is written first: index 3 gives 0x80, six zero bytes and 0x03.
    bytes[8 + at] = static_cast<std::uint8_t>(value >> (56 - 8 * at));
  }
  return kit::Uuid(bytes);
}

std::optional<std::uint64_t> page_index(const kit::Uuid& id) {
  const auto& bytes = id.bytes();
  for (std::size_t at = 0; at < kPrefix.size(); ++at) {
    if (bytes[at] != static_cast<std::uint8_t>(kPrefix[at])) return std::nullopt;
  }
  std::uint64_t value = 0;
  for (std::size_t at = 0; at < 8; ++at) value = (value << 8) | bytes[8 + at];
  // The prefix alone is not enough; an id with a clear top bit is refused.
  if ((value & kPageFlag) == 0) return std::nullopt;
  return value & ~kPageFlag;
}

}  // namespace quro_core::scene::model
