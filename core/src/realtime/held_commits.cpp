// Commits held ahead of the document's sequence.
#include "realtime/held_commits.h"

#include <utility>

namespace quro_core::realtime {

void HeldCommits::hold(std::uint64_t sequence, nlohmann::ordered_json commit) {
  // At the limit a new sequence is dropped silently, but one already held is still replaced, as
  // that adds no entry.
  if (commits_.size() < kMaxAhead || commits_.contains(sequence)) commits_[sequence] = std::move(commit);
}

std::optional<nlohmann::ordered_json> HeldCommits::take(std::uint64_t sequence) {
  const auto found = commits_.find(sequence);
  if (found == commits_.end()) return std::nullopt;
  // Moved out first, because the erase destroys the entry.
  nlohmann::ordered_json commit = std::move(found->second);
  commits_.erase(found);
  return commit;
}

void HeldCommits::drop_through(std::uint64_t sequence) {
  // The bound is inclusive: with 5, 6 and 7 held, 6 leaves only 7.
  std::erase_if(commits_, [sequence](const auto& entry) { return entry.first <= sequence; });
}

}  // namespace quro_core::realtime
