/*
 * A single digit loop does the parsing and stops at the first bad character or overflow, and the
 * JSON reader turns that missing result into 0.
 */
#include "realtime/document/number.h"

#include <nlohmann/json.hpp>

namespace quro_core::realtime {

std::optional<std::uint64_t> parse_decimal(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, because unsigned arithmetic would wrap silently:
    // 1844674407370955161 may still take a 5 but not a 6.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::uint64_t number(const nlohmann::ordered_json& value) {
  if (!value.is_string()) return 0;
  return parse_decimal(value.get_ref<const std::string&>()).value_or(0);
}

std::string decimal(std::uint64_t value) { return std::to_string(value); }

}  // namespace quro_core::realtime
