/*
 * Serves assets from a map sorted by path, where both inserts end in one shared, immutable byte
 * buffer per path.
 */
#include "toolkit/assets.h"

namespace toolkit {

void MemoryAssets::insert(std::string path, std::vector<std::uint8_t> bytes) {
  files_[std::move(path)] = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
}

void MemoryAssets::insert(std::string path, std::string_view text) {
  insert(std::move(path), std::vector<std::uint8_t>(text.begin(), text.end()));
}

quro_core::Result<std::optional<AssetBytes>> MemoryAssets::load(std::string_view path) const {
  auto found = files_.find(path);
  if (found == files_.end()) return std::optional<AssetBytes>();
  // `owner` shares the vector, so these bytes stay valid after a later insert replaces the path.
  return std::optional<AssetBytes>(AssetBytes{std::span<const std::uint8_t>(*found->second), found->second});
}

quro_core::Result<std::vector<std::string>> MemoryAssets::list(std::string_view prefix) const {
  std::vector<std::string> paths;
  // Sorted keys keep matches adjacent: prefix `a/` over `a/x`, `a/y`, `b` stops at `b`.
  for (auto it = files_.lower_bound(prefix); it != files_.end() && it->first.starts_with(prefix); ++it) paths.push_back(it->first);
  return paths;
}

}  // namespace toolkit
