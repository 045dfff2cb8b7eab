#include "media_fixtures_support.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace media_fixtures {

void start_gstreamer() {
  static bool started = [] {
    const auto registry = std::filesystem::current_path() / "gst-registry.bin";
    setenv("GST_REGISTRY", registry.c_str(), 0);
    return gst_init_check(nullptr, nullptr, nullptr) != FALSE;
  }();
  ASSERT_TRUE(started);
}

std::filesystem::path scratch(const std::string& name) {
  const auto folder = std::filesystem::current_path() / "media-scratch" / name;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

namespace {

// Turns the first track's matrix by a quarter (the picture is shown turned
// 90° clockwise), as phones write portrait videos. The muxer writes no
// orientation of its own.
void turn_first_track(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  const std::string_view view(bytes.data(), bytes.size());
  const auto at = view.find("tkhd");
  ASSERT_NE(at, std::string_view::npos);
  const std::size_t matrix = at - 4 + 48;  // version 0 box: the matrix follows 48 bytes of header
  ASSERT_LE(matrix + 20, bytes.size());
  const std::uint32_t values[5] = {0, 0x10000, 0, 0xffff0000u, 0};
  for (int i = 0; i < 5; ++i)
    for (int b = 0; b < 4; ++b)
      bytes[matrix + static_cast<std::size_t>(i) * 4 + static_cast<std::size_t>(b)] =
          static_cast<char>((values[i] >> (24 - 8 * b)) & 0xff);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

void make_clip(const std::filesystem::path& path, const Clip& clip) {
  start_gstreamer();
  const std::string why = media_clip::write(path, clip);
  ASSERT_EQ(why, "");
  if (clip.quarter_turns == 1 && clip.container == "mp4") turn_first_track(path);
}

void truncate_copy(const std::filesystem::path& from, const std::filesystem::path& to, std::uintmax_t bytes) {
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::resize_file(to, std::min(bytes, std::filesystem::file_size(from)));
}

}  // namespace media_fixtures
