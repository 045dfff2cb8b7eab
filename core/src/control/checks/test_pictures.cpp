#include "control/checks/test_pictures.h"

#include <unistd.h>

#include <array>
#include <system_error>

#include "kit/files.h"
#include "kit/zlib.h"

namespace quro_core::control::checks {
namespace {

// The CRC-32 of PNG chunks (the zip polynomial, reflected).
std::uint32_t picture_crc(std::string_view bytes) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> made{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      made[n] = c;
    }
    return made;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const unsigned char byte : bytes) crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

void put_big_endian(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

void put_chunk(std::string& out, std::string_view type, std::string_view data) {
  put_big_endian(out, static_cast<std::uint32_t>(data.size()));
  std::string typed(type);
  typed.append(data);
  out.append(typed);
  put_big_endian(out, picture_crc(typed));
}

}  // namespace

Result<std::string> solid_png(std::uint32_t width, std::uint32_t height, const std::array<unsigned char, 4>& rgba) {
  std::string header;
  put_big_endian(header, width);
  put_big_endian(header, height);
  header.append({8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter method, no interlace
  std::string rows;
  for (std::uint32_t y = 0; y < height; ++y) {
    rows.push_back(0);  // filter: none
    for (std::uint32_t x = 0; x < width; ++x) rows.append(reinterpret_cast<const char*>(rgba.data()), rgba.size());
  }
  QURO_TRY(const std::string compressed, kit::zlib::compress(rows));
  std::string png("\x89PNG\r\n\x1A\n", 8);
  put_chunk(png, "IHDR", header);
  put_chunk(png, "IDAT", compressed);
  put_chunk(png, "IEND", "");
  return png;
}

Result<std::vector<std::filesystem::path>> same_name_pictures() {
  std::error_code error;
  std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
  if (error) temporary = "/tmp";
  const std::filesystem::path folder = temporary / ("quro-same-name-" + std::to_string(::getpid()));
  std::vector<std::filesystem::path> paths;
  for (int index = 0; index < 2; ++index) {
    const std::filesystem::path path = folder / std::to_string(index) / "同名.png";
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) return fail("cannot make picture folder");
    const unsigned char red = static_cast<unsigned char>(40 + 160 * index);
    auto png = solid_png(8, 6, {red, 120, 40, 255});
    if (!png || !kit::save_atomic(path, *png, 0644)) return fail("cannot write picture");
    paths.push_back(path);
  }
  return paths;
}

}  // namespace quro_core::control::checks
