// Commits that reached a student ahead of its document's sequence, held by
// their sequence until the commits before them arrive (by replay or
// snapshot). At most 64 are held; a commit beyond that is not kept, and the
// teacher's recovery brings it again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>

#include <nlohmann/json.hpp>

namespace quro_core::realtime {

inline constexpr std::size_t kMaxAhead = 64;

class HeldCommits {
 public:
  // Holds `commit` under `sequence` while fewer than 64 are held, or when
  // that sequence is held already (the later copy replaces it).
  void hold(std::uint64_t sequence, nlohmann::ordered_json commit);
  // Takes out the commit held under `sequence`, if any.
  std::optional<nlohmann::ordered_json> take(std::uint64_t sequence);
  // Forgets every commit at or below `sequence`: the document has it.
  void drop_through(std::uint64_t sequence);
  // Forgets them all: they belong to a line that is no longer followed.
  void clear() { commits_.clear(); }

  [[nodiscard]] std::size_t size() const { return commits_.size(); }
  [[nodiscard]] bool empty() const { return commits_.empty(); }
  [[nodiscard]] bool contains(std::uint64_t sequence) const { return commits_.contains(sequence); }

 private:
  std::map<std::uint64_t, nlohmann::ordered_json> commits_;
};

}  // namespace quro_core::realtime
