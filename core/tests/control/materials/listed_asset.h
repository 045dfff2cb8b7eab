// An asset record as a library list gives it, for the materials tests.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "control/materials/records.h"

inline quro_core::control::materials::Asset listed_asset(std::string id, std::string name, std::string kind,
                                                         std::optional<std::string> version) {
  quro_core::control::materials::Asset asset;
  asset.id = std::move(id);
  asset.name = std::move(name);
  asset.kind = std::move(kind);
  asset.current_version_id = std::move(version);
  return asset;
}
