/*
 * Serves the interface's embedded files to the toolkit by exact name.
 */
#include "workspace/assets.h"

#include <algorithm>

#include "embedded.h"

namespace workspace::assets {

quro_core::Result<std::optional<toolkit::AssetBytes>> UiAssets::load(std::string_view path) const {
  const auto files = embedded::ui_assets();
  // The binary search needs `files` sorted by name. It stops at the first name not less than
  // `path`, hence the equality test; an unknown name yields an empty optional, not an error.
  const auto found = std::ranges::lower_bound(files, path, {}, &embedded::File::name);
  if (found == files.end() || found->name != path) return std::optional<toolkit::AssetBytes>();
  return std::optional<toolkit::AssetBytes>(toolkit::AssetBytes{found->bytes, nullptr});
}

quro_core::Result<std::vector<std::string>> UiAssets::list(std::string_view) const { return std::vector<std::string>(); }

}  // namespace workspace::assets
