// The application's one asset source: every icon, illustration and picture
// that a view names ("pen.svg", "quroclass.png") is looked up here, in the
// program's read-only data. Nothing is read from disk or downloaded.
#pragma once

#include "toolkit/assets.h"

namespace workspace::assets {

class UiAssets final : public toolkit::AssetSource {
 public:
  // The stored bytes of exactly `path` (case-sensitive, no folders, no
  // trimming), as a view of the program's data; none for any other name.
  quro_core::Result<std::optional<toolkit::AssetBytes>> load(std::string_view path) const override;
  // Always empty: the table is not listed through the framework.
  quro_core::Result<std::vector<std::string>> list(std::string_view prefix) const override;
};

}  // namespace workspace::assets
