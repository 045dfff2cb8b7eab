// Small readings shared by the content families of the reducer (materials,
// ink, texts, PDF views). Internal to the reducer.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kit/text.h"

namespace quro_core::realtime::document {

// Per-record bounds of content that clients describe freely: one record can
// take only a share of what the document may hold, never all of it.
inline constexpr std::size_t kMaxManifestBytes = 262'144;

// The value of a non-negative JSON integer (12.0 and -1 are none).
[[nodiscard]] inline std::optional<std::uint64_t> non_negative_integer(const nlohmann::ordered_json* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer()) {
    const auto number = value->get<std::int64_t>();
    if (number >= 0) return static_cast<std::uint64_t>(number);
  }
  return std::nullopt;
}

// The first `count` Unicode scalar values of `text` (a byte that begins no
// UTF-8 sequence counts as one).
[[nodiscard]] inline std::string first_scalars(std::string_view text, std::size_t count) {
  std::size_t offset = 0;
  for (std::size_t taken = 0; taken < count && offset < text.size(); ++taken) {
    const std::size_t length = kit::utf8_sequence_length(text, offset);
    offset += length == 0 ? 1 : length;
  }
  return std::string(text.substr(0, offset));
}

// A JSON number that is finite, as a double.
[[nodiscard]] inline std::optional<double> finite_number(const nlohmann::ordered_json* value) {
  if (value == nullptr || !value->is_number()) return std::nullopt;
  const double number = value->get<double>();
  if (!std::isfinite(number)) return std::nullopt;
  return number;
}

}  // namespace quro_core::realtime::document
