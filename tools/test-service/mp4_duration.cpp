#include "mp4_duration.h"

#include <limits>

namespace quro_test_service {

namespace {

std::uint64_t big_endian(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// The body of the first box of `type` among the boxes that fill `bytes`.
std::optional<std::string_view> find_box(std::string_view bytes, std::string_view type) {
  std::size_t at = 0;
  while (bytes.size() - at >= 8) {
    std::uint64_t size = big_endian(bytes, at, 4);
    std::size_t header = 8;
    if (size == 1) {
      if (bytes.size() - at < 16) return std::nullopt;
      size = big_endian(bytes, at + 8, 8);
      header = 16;
    } else if (size == 0) {
      size = bytes.size() - at;
    }
    if (size < header || size > bytes.size() - at) return std::nullopt;
    if (bytes.substr(at + 4, 4) == type) return bytes.substr(at + header, size - header);
    at += size;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> mp4_duration_ms(std::string_view bytes) {
  const auto movie = find_box(bytes, "moov");
  if (!movie) return std::nullopt;
  const auto header = find_box(*movie, "mvhd");
  if (!header || header->empty()) return std::nullopt;
  // Version 1 has 64-bit times: creation, modification, scale, duration.
  const bool wide = (*header)[0] == 1;
  const std::size_t scale_at = wide ? 20 : 12;
  const std::size_t duration_width = wide ? 8 : 4;
  if (header->size() < scale_at + 4 + duration_width) return std::nullopt;
  const std::uint64_t scale = big_endian(*header, scale_at, 4);
  const std::uint64_t duration = big_endian(*header, scale_at + 4, duration_width);
  if (scale == 0) return std::nullopt;
  __extension__ using Wide = unsigned __int128;
  const Wide ms = static_cast<Wide>(duration) * 1000 / scale;
  return ms > std::numeric_limits<std::uint64_t>::max() ? std::numeric_limits<std::uint64_t>::max()
                                                        : static_cast<std::uint64_t>(ms);
}

}  // namespace quro_test_service
