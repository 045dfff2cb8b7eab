// Courseware packages: packing a folder of web courseware into a zip file
// for upload, unpacking a downloaded package into the local package cache,
// and finding a complete unpack there.
//
// Packing keeps only files with an allowed extension (names.h) under valid
// names, skips links, hidden entries, "__MACOSX" and a top-level "tools"
// folder, requires a collected top-level "index.html", and limits a package
// to 2000 files, 256 MiB of content and 64 MiB of zip file, central directory
// and end record included.
//
// The cache (`quro_core::app::courseware`) is private to the user: its folder
// and the folder above it are created 0700 and must belong to this user, or
// nothing in it is trusted. Each version lives in a folder named by its
// version id with the files under their entry names, the list of their
// SHA-256 digests ".quro-files" and, written last, the completion marker
// ".quro-complete" holding the package digest. `cached` checks marker, list
// and every file before it names a folder, so a folder changed since its
// unpack is unpacked again.
//
// All operations block on files; callers run them off the UI thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "control/courseware/zip.h"
#include "kit/result.h"

namespace quro_core::control::package {

inline constexpr std::string_view kCompleteMarker = ".quro-complete";
inline constexpr std::string_view kFileList = ".quro-files";

// A packed zip file in a temporary folder of its own; dropping the record
// removes the folder and the file in it.
struct Packed {
  std::filesystem::path path;
  std::filesystem::path folder;
  std::uint64_t files = 0;
  std::uint64_t skipped = 0;

  Packed() = default;
  Packed(Packed&& other) noexcept;
  Packed& operator=(Packed&& other) noexcept;
  Packed(const Packed&) = delete;
  Packed& operator=(const Packed&) = delete;
  ~Packed();
};

// (entry name, file path) pairs in package order.
using Collected = std::vector<std::pair<std::string, std::filesystem::path>>;

// Walks `folder` (below `root`) in byte order of names, depth first, adding
// the files a package may hold to `files` and counting the entries left out
// in `skipped` (a skipped folder counts once).
[[nodiscard]] Result<void> collect(const std::filesystem::path& root, const std::filesystem::path& folder,
                                   Collected& files, std::uint64_t& skipped);

// Packs the folder into "{folder name}.zip" ("课件.zip" for a folder without
// a usable name) in a new temporary folder.
[[nodiscard]] Result<Packed> pack(const std::filesystem::path& folder);

// Unpacks `bytes`, the package of the version `version` (a UUID text) whose
// digest is `digest`, into the cache, or finds it there already; the
// version's folder. The digest is recorded, not computed: the download checks
// the bytes against it.
[[nodiscard]] Result<std::filesystem::path> unpack(std::string_view version, std::string_view digest,
                                                   std::string_view bytes);

// The version's folder when the cache holds a complete, unchanged unpack of
// it whose marker (trimmed of white space) is `digest`; none otherwise.
[[nodiscard]] std::optional<std::filesystem::path> cached(std::string_view version, std::string_view digest);

}  // namespace quro_core::control::package
