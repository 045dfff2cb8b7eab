/*
 * Builds a PNG in memory: the rows are laid out in full, compressed as one stream, then framed as
 * chunks behind the signature.
 */
#include "kit/png.h"

#include <string_view>

#include "kit/zlib.h"

namespace quro_core::kit {
namespace {

// Most significant byte first, as PNG stores its integers: 258 becomes 0, 0, 1, 2.
void put_big_endian(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// The length counts the data alone, while the checksum also covers the type; a chunk with empty
// data still takes 12 bytes.
void put_chunk(std::string& out, std::string_view type, std::string_view data) {
  put_big_endian(out, static_cast<std::uint32_t>(data.size()));
  std::string typed(type);
  typed.append(data);
  out.append(typed);
  put_big_endian(out, zlib::crc32(typed));
}

}  // namespace

Result<std::string> solid_png(std::uint32_t width, std::uint32_t height, const std::array<unsigned char, 4>& rgba) {
  std::string header;
  put_big_endian(header, width);
  put_big_endian(header, height);
  header.append({8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter method, no interlace
  std::string rows;
  // Each row is a filter byte plus four bytes a pixel: width 2 and height 3 take 3 * (1 + 2 * 4) =
  // 27 bytes.
  rows.reserve(static_cast<std::size_t>(height) * (1 + static_cast<std::size_t>(width) * rgba.size()));
  for (std::uint32_t y = 0; y < height; ++y) {
    rows.push_back(0);  // filter: none
    for (std::uint32_t x = 0; x < width; ++x) rows.append(reinterpret_cast<const char*>(rgba.data()), rgba.size());
  }
  QURO_TRY(const std::string compressed, zlib::compress(rows));
  std::string png("\x89PNG\r\n\x1A\n", 8);
  put_chunk(png, "IHDR", header);
  put_chunk(png, "IDAT", compressed);
  put_chunk(png, "IEND", "");
  return png;
}

}  // namespace quro_core::kit
