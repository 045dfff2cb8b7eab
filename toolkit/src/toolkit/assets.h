// Where the application's built-in files (icons, pictures) come from.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kit/result.h"

namespace toolkit {

// Bytes of one asset; `owner` keeps them alive (empty for static data).
struct AssetBytes {
  std::span<const std::uint8_t> bytes;
  std::shared_ptr<const void> owner;
};

class AssetSource {
 public:
  virtual ~AssetSource() = default;
  // The asset at `path`; none when there is no such asset; a failure when
  // it exists but cannot be read.
  virtual quro_core::Result<std::optional<AssetBytes>> load(std::string_view path) const = 0;
  // The paths that begin with `prefix`, sorted.
  virtual quro_core::Result<std::vector<std::string>> list(std::string_view prefix) const = 0;
};

// Assets held in memory; for tests and generated content.
class MemoryAssets final : public AssetSource {
 public:
  void insert(std::string path, std::vector<std::uint8_t> bytes);
  void insert(std::string path, std::string_view text);
  quro_core::Result<std::optional<AssetBytes>> load(std::string_view path) const override;
  quro_core::Result<std::vector<std::string>> list(std::string_view prefix) const override;

 private:
  std::map<std::string, std::shared_ptr<const std::vector<std::uint8_t>>, std::less<>> files_;
};

}  // namespace toolkit
