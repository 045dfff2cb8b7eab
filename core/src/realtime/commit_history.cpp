// The teacher's commit history: trimming, the replay lookup and the replay
// memory.
#include "realtime/commit_history.h"

#include <utility>

#include "kit/json_access.h"

namespace quro_core::realtime {

namespace {

// A number held as a signed integer counts as unreadable too, even when positive, since only the
// unsigned kind passes.
std::optional<std::uint64_t> sequence_of(const nlohmann::ordered_json& commit) {
  const nlohmann::ordered_json* sequence = kit::json_access::member(commit, "sequence");
  if (sequence == nullptr || !sequence->is_number_unsigned()) return std::nullopt;
  return sequence->get<std::uint64_t>();
}

}  // namespace

void CommitHistory::remember(nlohmann::ordered_json commit) {
  // The sequence is read once here, so `after` can filter entries without parsing their text.
  Entry entry{sequence_of(commit), commit.dump()};
  // Counted before the move below, which leaves the size of `entry.text` unspecified.
  bytes_ += entry.text.size();
  entries_.push_back(std::move(entry));
  while (entries_.size() > kMaxHistoryEntries) drop_oldest();
  while (!entries_.empty() && bytes_ > kMaxHistoryBytes) drop_oldest();
}

// Needs a kept entry: both trimming loops in `remember` make sure of one before calling.
void CommitHistory::drop_oldest() {
  bytes_ -= entries_.front().text.size();
  entries_.pop_front();
}

// Parses afresh on each call; an `index` past the end throws `std::out_of_range`.
nlohmann::ordered_json CommitHistory::entry(std::size_t index) const {
  return nlohmann::ordered_json::parse(entries_.at(index).text);
}

std::optional<std::vector<nlohmann::ordered_json>> CommitHistory::after(std::uint64_t since) const {
  if (entries_.empty()) return std::nullopt;
  const std::optional<std::uint64_t> oldest = entries_.front().sequence;
  // With `since` 10, an oldest of 11 will do, but 12 would leave a gap at 11.
  if (!oldest || *oldest > since + 1) return std::nullopt;
  // Stays empty, yet is still returned as a value, when `since` is at or past the newest commit.
  std::vector<nlohmann::ordered_json> found;
  for (const Entry& kept : entries_) {
    // Text this history wrote itself reads back.
    if (kept.sequence && *kept.sequence > since) found.push_back(nlohmann::ordered_json::parse(kept.text));
  }
  return found;
}

std::optional<CommitHistory::Replay> CommitHistory::take_replay(std::string_view peer) {
  const auto found = replays_.find(std::string(peer));
  if (found == replays_.end()) return std::nullopt;
  // Copied first, because the erase invalidates `found`.
  const Replay replay = found->second;
  replays_.erase(found);
  return replay;
}

void CommitHistory::replayed(std::string_view peer, std::uint64_t since, int times,
                             std::optional<std::int64_t> asked_ms) {
  // Replaces the peer's earlier note; `times` is stored as the caller counted it.
  replays_[std::string(peer)] = Replay{since, times, asked_ms};
}

bool CommitHistory::repeated_before_answer(std::string_view peer, std::uint64_t since,
                                           std::optional<std::int64_t> asked_ms) const {
  const auto found = replays_.find(std::string(peer));
  if (found == replays_.end() || found->second.since != since) return false;
  if (!asked_ms || !found->second.asked_ms) return false;
  // Requests at 10000 and 11499 are 1499 apart and count as a repeat; 11500 does not, nor does
  // 9900, at -100.
  const std::int64_t apart = *asked_ms - *found->second.asked_ms;
  return apart >= 0 && apart < kRepeatBeforeAnswer.count();
}

// Leaves the note in place, unlike `take_replay`.
std::optional<std::uint64_t> CommitHistory::replayed_from(std::string_view peer) const {
  const auto found = replays_.find(std::string(peer));
  if (found == replays_.end()) return std::nullopt;
  return found->second.since;
}

}  // namespace quro_core::realtime
