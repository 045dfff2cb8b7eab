// The zip subset of courseware packages: exactly what the package writer
// produces and what the reader accepts, nothing else.
//
// Written: per file a local header (30 bytes: version 20, flags 0x0800 for
// UTF-8 names, method 0 stored or 8 raw deflate, time 0, date 0x0021 =
// 1980-01-01, CRC-32, sizes, name length, no extra field) followed by the
// name and the data; then per file a central record (46 bytes: made by
// 0x0314, external attributes 0x81A40000 = regular file 0644, the local
// header's offset) and its name; then the 22-byte end record. All numbers
// little-endian; no directory entries, data descriptors, extra fields,
// comments or zip64 records.
//
// Read (`entries`): the end record within the last 65,557 bytes, 1 to 2000
// central records, every entry checked for its name, extension, letter-case
// duplicates, size limits (64 MiB each, 256 MiB together, as declared),
// method, length and CRC-32, and an "index.html" at the top. Failures are
// the user's finished messages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kit/result.h"

namespace quro_core::control::package {

inline constexpr std::size_t kMaxFiles = 2000;
inline constexpr std::uint64_t kMaxEntryBytes = 64ULL << 20;
inline constexpr std::uint64_t kMaxContentBytes = 256ULL << 20;
inline constexpr std::uint64_t kMaxPackageBytes = 64ULL << 20;
inline constexpr std::size_t kEndRecordBytes = 22;
inline constexpr std::size_t kEndSearchBytes = 65535 + kEndRecordBytes;
inline constexpr std::size_t kLocalHeaderBytes = 30;
inline constexpr std::size_t kCentralRecordBytes = 46;

enum class Method : std::uint16_t { Stored = 0, Deflated = 8 };

// One file of a package as the writer lays it down.
struct ZipEntry {
  std::string name;
  Method method = Method::Stored;
  std::uint32_t crc = 0;
  std::uint32_t compressed = 0;
  std::uint32_t size = 0;
  std::uint32_t offset = 0;  // of its local header from the start of the file
};

// The local header of `entry`, its name included (the data follows it).
[[nodiscard]] std::string local_header(const ZipEntry& entry);
// The central directory record of `entry`, its name included.
[[nodiscard]] std::string central_record(const ZipEntry& entry);
// The end record for `count` files whose central directory of
// `directory_bytes` bytes starts at `directory_offset`.
[[nodiscard]] std::string end_record(std::uint16_t count, std::uint32_t directory_bytes,
                                     std::uint32_t directory_offset);

// One file read from a package.
struct Unpacked {
  std::string name;
  std::string bytes;
};

// Every file of the package `bytes` in central directory order (directory
// entries skipped), or the message of the first fault.
[[nodiscard]] Result<std::vector<Unpacked>> entries(std::string_view bytes);

}  // namespace quro_core::control::package
