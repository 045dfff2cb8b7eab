#include "control/checks/test_pictures.h"


#include <array>
#include <system_error>

#include "kit/files.h"
#include "kit/zlib.h"

namespace quro_core::control::checks {
namespace {

void put_big_endian(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

void put_chunk(std::string& out, std::string_view type, std::string_view data) {
  put_big_endian(out, static_cast<std::uint32_t>(data.size()));
  std::string typed(type);
  typed.append(data);
  out.append(typed);
  put_big_endian(out, kit::zlib::crc32(typed));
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
  // A folder of its own: a fixed name under the shared temporary folder could
  // be another user's.
  QURO_TRY(const std::filesystem::path folder, kit::make_temporary_folder({}, "quro-same-name-"));
  std::error_code error;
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
