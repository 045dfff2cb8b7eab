// What the service keeps across restarts, in the shape the store takes it:
// rows of compact JSON by kind ("catalog.users", "assets.uploads", ...) and
// key (an id). Each holder of state (the shared `State`, and the areas that
// keep a store of their own) gives one `KeptPart`, which turns what it holds
// into rows and takes them back at start.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "kit/result.h"

namespace quro_test_service {

class Service;

// key -> compact JSON value
using KeptRows = std::map<std::string, std::string>;
// kind -> its rows
using KeptSnapshot = std::map<std::string, KeptRows>;

struct KeptPart {
  // Adds the rows of every kind the part keeps, under the part's own lock
  // (never inside the service's); a kind with nothing in it is added empty,
  // so its old rows go.
  std::function<void(Service& service, KeptSnapshot& into)> rows;
  // Replaces what the part holds with the kept rows (the kinds it adds);
  // a kind missing from `kept` leaves that part of it empty.
  std::function<void(Service& service, const KeptSnapshot& kept)> restore;
  // From now on the part keeps its files in a folder of its own inside
  // `folder` (the database's files folder); none for a part without files.
  std::function<quro_core::Result<void>(const std::filesystem::path& folder)> files = {};
};

// The kept rows of `kind`, or none.
inline const KeptRows& kept_rows(const KeptSnapshot& kept, const std::string& kind) {
  static const KeptRows kNone;
  auto found = kept.find(kind);
  return found == kept.end() ? kNone : found->second;
}

}  // namespace quro_test_service
