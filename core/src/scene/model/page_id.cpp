#include "scene/model/page_id.h"

#include <string_view>

namespace quro_core::scene::model {
namespace {

constexpr std::string_view prefix = "quropaGe";
constexpr std::uint64_t page_flag = 0x8000000000000000ull;

}  // namespace

kit::Uuid page_id(std::uint64_t index) {
  kit::Uuid::Bytes bytes{};
  for (std::size_t at = 0; at < prefix.size(); ++at) bytes[at] = static_cast<std::uint8_t>(prefix[at]);
  const std::uint64_t value = page_flag | (index & ~page_flag);
  for (std::size_t at = 0; at < 8; ++at) {
    bytes[8 + at] = static_cast<std::uint8_t>(value >> (56 - 8 * at));
  }
  return kit::Uuid(bytes);
}

std::optional<std::uint64_t> page_index(const kit::Uuid& id) {
  const auto& bytes = id.bytes();
  for (std::size_t at = 0; at < prefix.size(); ++at) {
    if (bytes[at] != static_cast<std::uint8_t>(prefix[at])) return std::nullopt;
  }
  std::uint64_t value = 0;
  for (std::size_t at = 0; at < 8; ++at) value = (value << 8) | bytes[8 + at];
  if ((value & page_flag) == 0) return std::nullopt;
  return value & ~page_flag;
}

}  // namespace quro_core::scene::model
