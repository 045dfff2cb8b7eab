// The teacher's recent commits, kept for replaying them to peers that fell
// behind, and the point from which each peer was last replayed.
//
// Bounds: at most 2048 commits and 4 MiB of their compact JSON text; after
// each commit is remembered, the oldest are dropped while more than 2048 are
// kept, and then while their text exceeds 4 MiB. Commits are kept as that
// text, which is all the bound counts: a commit held as a JSON value takes
// several times its text, and a lesson's history is read back only for a
// replay.
//
// A replay is only worth sending when the kept commits reach back to the
// one right after the peer's sequence; otherwise the peer needs the whole
// document. The replay memory lets the teacher tell a first request from
// the same request again (the replay did not help), and how many times in a
// row the same position was replayed. A request repeated so soon after the
// first, by the peer's own clock, that the answer could not yet have reached
// it tells nothing of that answer: a peer that greets twice in quick
// succession (on hearing it is behind, and again when its link comes back)
// must not be sent the whole document for it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

namespace quro_core::realtime {

inline constexpr std::size_t kMaxHistoryEntries = 2048;
inline constexpr std::size_t kMaxHistoryBytes = 4'194'304;
// Below the 3 s between hellos, so that the peer's next regular hello
// always counts; above a round trip and the few frames a short replay
// takes to leave.
inline constexpr std::chrono::milliseconds kRepeatBeforeAnswer{1500};

class CommitHistory {
 public:
  // Appends a commit message (without envelope), then trims to the bounds.
  void remember(nlohmann::ordered_json commit);

  // The kept commits above `since`, oldest first, when the oldest kept one
  // is at most `since` + 1; none when nothing is kept or the history no
  // longer reaches back that far (or its oldest sequence is unreadable).
  [[nodiscard]] std::optional<std::vector<nlohmann::ordered_json>> after(std::uint64_t since) const;

  // The position a peer was last replayed from, and how many replays from
  // it in a row it was sent.
  struct Replay {
    std::uint64_t since = 0;
    int times = 0;
    // The peer's wall clock in its request, when it said.
    std::optional<std::int64_t> asked_ms;
  };

  // Takes out where `peer` was last replayed from, if anywhere: a request
  // is answered by a replay or by the whole document, never left open.
  std::optional<Replay> take_replay(std::string_view peer);
  // Notes that `peer` was replayed the commits above `since`, the
  // `times`-th time in a row from there, on a request it sent at its
  // `asked_ms`.
  void replayed(std::string_view peer, std::uint64_t since, int times = 1,
                std::optional<std::int64_t> asked_ms = std::nullopt);
  // Whether a request from `since` that `peer` sent at its `asked_ms`
  // repeats the last one within `kRepeatBeforeAnswer`: sent before the
  // answer could have reached it, it is neither answered nor counted. A
  // clock that went back, or one either request did not give, proves
  // nothing.
  [[nodiscard]] bool repeated_before_answer(std::string_view peer, std::uint64_t since,
                                            std::optional<std::int64_t> asked_ms) const;

  // The kept commit at `index` (0 is the oldest), read back from its text.
  [[nodiscard]] nlohmann::ordered_json entry(std::size_t index) const;
  [[nodiscard]] std::size_t size() const { return entries_.size(); }
  [[nodiscard]] bool empty() const { return entries_.empty(); }
  // The compact JSON text length of the kept commits.
  [[nodiscard]] std::size_t bytes() const { return bytes_; }
  [[nodiscard]] std::optional<std::uint64_t> replayed_from(std::string_view peer) const;

 private:
  void drop_oldest();

  struct Entry {
    std::optional<std::uint64_t> sequence;  // none when unreadable
    std::string text;                       // compact JSON
  };
  std::deque<Entry> entries_;
  std::size_t bytes_ = 0;
  std::unordered_map<std::string, Replay> replays_;
};

}  // namespace quro_core::realtime
