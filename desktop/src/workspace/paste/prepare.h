// Preparing one pasted item for the cloud scene, off the UI thread: a
// copied file passes by its own path unless it is a GIF, WebP, TIFF or
// BMP picture, which is converted; picture bytes are written unchanged
// when they are a small PNG or JPEG, else decoded, scaled to 4096 px at
// most and written as PNG, or as JPEG when that is smaller than the PNG
// limit allows or the source was a JPEG.
//
// Written pictures go into a fresh subfolder (a random UUID, 0700) of the
// paste folder, a private folder of this user's ("paste" in the program's
// cache folder, else in its own temporary folder), checked to be a real
// folder of ours, never followed through a link; files are created
// exclusively with mode 0600. Subfolders older than 24 hours go at the
// next picture paste.
//
// Every failure is the notice the user sees.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kit/result.h"

namespace workspace::paste {

// One item to send, owned by its background job.
struct Source {
  struct File {
    std::filesystem::path path;
  };
  struct Image {
    std::vector<std::uint8_t> bytes;
  };
  std::variant<File, Image> item;
};

inline constexpr std::size_t kUnchangedBytes = 6291456;  // 6 MiB
inline constexpr std::uint32_t kLongestSide = 4096;
inline constexpr int kJpegQuality = 90;
// A copied file to convert is read up to this many bytes; one more is too large.
inline constexpr std::size_t kFileBytes = 268435456;  // 256 MiB
inline constexpr std::chrono::seconds kKeptFor{86400};

inline constexpr const char* kUnreadablePicture = "剪贴板里的图片无法读取";
inline constexpr const char* kUnreadableFile = "无法读取复制的文件";
inline constexpr const char* kTooLarge = "图片太大或无法解码";
inline constexpr const char* kNotConverted = "图片无法转换";
inline constexpr const char* kNotSaved = "无法保存粘贴的图片";

// What a job needs besides its item: the picture name for pasted bytes
// ("粘贴图片 " and the local time), the paste folder and the wall time for
// the clean-up.
struct Preparing {
  std::string name;
  std::filesystem::path folder;
  std::chrono::system_clock::time_point now;
};

// "粘贴图片 %Y-%m-%d %H.%M.%S" of `now` in the local time zone.
std::string picture_name(std::chrono::system_clock::time_point now);
// The paste folder this user's pictures go into.
std::filesystem::path paste_folder();

// The job: the path to hand to the cloud scene, or the notice.
quro_core::Result<std::filesystem::path> prepare(Source source, const Preparing& preparing);

// The steps, for tests.
struct Picture {
  std::vector<std::uint8_t> bytes;
  std::string extension;  // "png" or "jpg"
};
quro_core::Result<Picture> convert(const std::vector<std::uint8_t>& bytes);
// Removes the entries of `folder` last modified more than 24 hours before
// `now`; every error is ignored.
void clean_up(const std::filesystem::path& folder, std::chrono::system_clock::time_point now);
quro_core::Result<std::filesystem::path> write_picture(const Picture& picture, const std::string& name,
                                                       const std::filesystem::path& folder);

}  // namespace workspace::paste
