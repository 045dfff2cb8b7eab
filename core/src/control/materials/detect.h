// Recognising what a file to upload is, before anything is created on the
// service: a PNG or JPEG picture, a PDF, an MP4 video, a PPTX presentation
// or a zip archive of web courseware, or a refusal that tells the teacher
// what to do. The decision rests on the file's first bytes, on the entry
// names of a zip archive's central directory and, for presentations only,
// on the extension.
//
// The zip reader is our own and bounded: it reads at most the last 65,557
// bytes of the file (the end record and the longest comment), 56 bytes of a
// zip64 end record and a central directory of at most 16 MiB with at most
// 65,535 entries, and nothing else (no local headers, no entry data). A
// directory it cannot read within those limits is "no list", never an error
// of its own and never a partial list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kit/result.h"

namespace quro_core::control::materials {

// What a recognised file is: the asset kind and the MIME type declared with
// its upload.
struct Detected {
  std::string kind;
  std::string mime;
  friend bool operator==(const Detected&, const Detected&) = default;
};

inline constexpr std::uint64_t kZipTailBytes = 65'557;
inline constexpr std::uint64_t kZipMaxDirectoryBytes = 16'777'216;
inline constexpr std::uint64_t kZipMaxEntries = 65'535;
// How many leading bytes the upload keeps for recognition.
inline constexpr std::size_t kLeadingBytes = 12;

// The kind and MIME type of the open file `fd` of `size` bytes, whose first
// bytes (at most 12) are `leading`; only the extension of `path` is looked
// at. Refusals are the user's messages. Reads with pread, so the file's
// position is left alone.
Result<Detected> detect_upload(const std::filesystem::path& path, std::span<const std::uint8_t> leading, int fd,
                               std::uint64_t size);

// The entry names of the zip archive in `fd` (of `size` bytes) in
// central-directory order, or none when its directory cannot be read within
// the limits above. An archive without entries gives an empty list. Names
// that are not UTF-8 have U+FFFD in place of each bad sequence.
std::optional<std::vector<std::string>> zip_entry_names(int fd, std::uint64_t size);

// The little-endian unsigned value of the `width` bytes (0 to 8) at
// `offset`; none when they do not lie wholly inside `bytes`; 0 for width 0.
std::optional<std::uint64_t> zip_le(std::span<const std::uint8_t> bytes, std::uint64_t offset, unsigned width);

// The asset's name for `path` and the recognised kind: the file name
// without its extension for "presentation" and "web_package", the whole
// file name otherwise, without the characters that reorder what follows
// them when shown; none without a file name or when it is not UTF-8.
std::optional<std::string> upload_name(const std::filesystem::path& path, std::string_view kind);

}  // namespace quro_core::control::materials
