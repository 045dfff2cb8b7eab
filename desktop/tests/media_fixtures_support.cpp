/*
 * Starts GStreamer once per process, then makes clips, cut-off copies and empty folders under the
 * current directory. Failures reach the calling test as fatal gtest assertions.
 */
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
    // Must come before gst_init_check, which reads the variable. The final 0 leaves a registry
    // path that is already set in place.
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

void make_clip(const std::filesystem::path& path, const Clip& clip) {
  start_gstreamer();
  const std::string why = media_clip::write(path, clip);
  ASSERT_EQ(why, "");
}

void truncate_copy(const std::filesystem::path& from, const std::filesystem::path& to, std::uintmax_t bytes) {
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  // Taking the smaller size keeps resize_file from padding: 500 bytes asked of a 100-byte file
  // give 100.
  std::filesystem::resize_file(to, std::min(bytes, std::filesystem::file_size(from)));
}

}  // namespace media_fixtures
