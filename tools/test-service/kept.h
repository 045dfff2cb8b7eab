// What the service keeps across restarts, in the shape the store takes it:
// rows of compact JSON by kind ("catalog.users", "assets.uploads", ...) and
// key (an id). Each holder of state (the shared `State`, and the areas that
// keep a store of their own) gives one `KeptPart`, which turns what it holds
// into rows and takes them back at start.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "kit/result.h"

namespace quro_test_service {

class Service;

// The kinds of kept state, as bits. A request says which it may have
// changed, and the commit after it turns only the parts holding those into
// rows, so a request costs what its kinds hold, not all there is; a read
// that changes nothing costs nothing.
enum class Kept : std::uint32_t {
  Nothing = 0,
  Identity = 1u << 0,
  Idempotency = 1u << 1,
  Records = 1u << 2,
  Pages = 1u << 3,
  Classroom = 1u << 4,
  Catalog = 1u << 5,
  QuickClasses = 1u << 6,
  Enrollments = 1u << 7,
  Study = 1u << 8,
  Menus = 1u << 9,
  Literacy = 1u << 10,
  Assets = 1u << 11,
  Recordings = 1u << 12,
  Stages = 1u << 13,
  Diagnostics = 1u << 14,
  Profiles = 1u << 15,
  Everything = 0xffffffffu,
};

constexpr Kept operator|(Kept left, Kept right) {
  return static_cast<Kept>(static_cast<std::uint32_t>(left) | static_cast<std::uint32_t>(right));
}

// Whether `changed` holds any of `kinds`.
constexpr bool touches(Kept changed, Kept kinds) {
  return (static_cast<std::uint32_t>(changed) & static_cast<std::uint32_t>(kinds)) != 0;
}

// key -> compact JSON value
using KeptRows = std::map<std::string, std::string>;
// kind -> its rows
using KeptSnapshot = std::map<std::string, KeptRows>;

struct KeptPart {
  // The kinds the part holds: its rows are made only by a commit after a
  // request that may have changed one of them.
  Kept kinds = Kept::Everything;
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
