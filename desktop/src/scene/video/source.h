// A video's bytes in a private cache file, shared by reference: copies of a
// `Source` share the file, and the file is deleted when the last copy is
// dropped. The files live in the per-user cache folder ("videos" below the
// program's cache, mode 0700; files 0600). Each live file is held under an
// flock, so files that no process holds (left by a process that died) are
// removed the next time a source is made there.
//
// `from_bytes` touches only the file system and may run on a background
// thread; a `Source` may be handed between threads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "kit/result.h"

namespace scene::video {

inline constexpr std::string_view kTooLarge = "视频超过 64 MiB";
inline constexpr std::string_view kNoCache = "无法创建私有视频缓存";
inline constexpr std::string_view kNotSaved = "无法保存视频缓存";
inline constexpr std::size_t kMaxVideoBytes = 64 * 1024 * 1024;
inline constexpr std::string_view kCachePrefix = "kelu-class-video-";

// The cache folder: videos under the program's cache, or under a private
// folder of the temporary folder when there is no cache base.
std::filesystem::path cache_folder();

class Source {
 public:
  // Saves the bytes (consumed in every case) in the cache folder.
  static quro_core::Result<Source> from_bytes(std::vector<std::uint8_t> bytes);
  // The same in `folder` (created 0700 when missing).
  static quro_core::Result<Source> from_bytes_in(std::vector<std::uint8_t> bytes, const std::filesystem::path& folder);

  [[nodiscard]] const std::filesystem::path& path() const;

  struct File;

 private:
  explicit Source(std::shared_ptr<const File> file) : file_(std::move(file)) {}
  std::shared_ptr<const File> file_;
};

// Removes the cache files in `folder` that no live source holds. Files
// younger than a few seconds are left, so a file another process is just
// creating (not yet locked) is never taken.
void remove_dead_sources(const std::filesystem::path& folder);

}  // namespace scene::video
