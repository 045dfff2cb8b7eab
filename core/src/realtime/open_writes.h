// This client's local writes that have no outcome yet, by operation id.
//
// A write is open from its submission until its commit, receipt, refusal,
// a snapshot naming it, or the end of the engine. At most 64 are open: a
// 65th is refused at submission. A student's open write that has no answer
// is proposed again 1 s after it went, then after waits that double up to
// 8 s; a caller that stopped waiting is the reply's own business, so its
// write stays open and is still answered, unheard.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/clock.h"
#include "kit/result.h"

namespace quro_core::realtime {

inline constexpr std::size_t kMaxPending = 64;
// A round trip of the home link and then some: a proposal out for longer
// that the teacher's word shows missing was lost.
inline constexpr std::chrono::seconds kCopyAfter{1};

// How long an unanswered proposal waits before it goes again. The teacher
// commits a proposal as it arrives, so an answer normally comes within a
// round trip; one that has not come a second later was most likely lost on
// both paths, and every write after it waits behind it (the chat shows
// busy while any write is open). Waiting for the teacher's next hello to
// say so took 6 s through a lossy link. A proposal that arrives twice is
// answered the second time with its receipt, so an early copy costs one
// small frame; the waits double so that a teacher slow to answer (a long
// replay ahead of its commits) is not flooded.
struct RetryPace {
  std::chrono::nanoseconds first;    // from a proposal to its first copy
  std::chrono::nanoseconds longest;  // the doubling stops here
};
inline constexpr RetryPace kProposalRetry{std::chrono::seconds{1}, std::chrono::seconds{8}};

// Where one write's outcome goes: the reply or the refusal text.
using Reply = std::function<void(Result<nlohmann::ordered_json>)>;

// One open local write.
struct Pending {
  std::optional<Reply> reply;  // none for fire-and-forget writes
  std::string path;
  nlohmann::ordered_json body;
  kit::MonotonicTime sent;  // when the proposal was last sent
  std::uint64_t base = 0;   // the document's sequence at submission
  // Its last proposal went out on a link that carried nothing: it is due
  // again whenever its time is.
  bool unsent = false;
  // The followed teacher showed the class level with this client while the
  // write was missing from it: its last proposal was lost, and it goes
  // again at once rather than at the next resend.
  bool lost = false;
  // The wait that led to its last timed copy; zero while none went since it
  // was last proposed afresh (at submission, after a silence, shown lost).
  std::chrono::nanoseconds waited{};
  // Its place among this client's writes, set by `OpenWrites::open`: copies
  // due together go in the order the writes were made.
  std::uint64_t order = 0;
};

class OpenWrites {
 public:
  // Whether 64 writes are open already.
  [[nodiscard]] bool full() const { return writes_.size() >= kMaxPending; }
  // Opens write `id`; the caller checked `full`.
  void open(std::string id, Pending write);
  // Takes write `id` out; none when it is not open.
  std::optional<Pending> close(std::string_view id);
  // Marks every write that is marked unsent or lost, or whose proposal went
  // out longer before `now` than its wait (`pace.first` after a fresh
  // proposal, then twice the last wait, at most `pace.longest`), as sent
  // now, and hands them to `resend` in the order they were opened.
  void resend_due(kit::MonotonicTime now, RetryPace pace,
                  const std::function<void(std::string_view id, const Pending& write)>& resend);
  // Every open write's proposal went nowhere: each is proposed again when
  // next it may be, and its copies follow as after a fresh proposal.
  void mark_unsent();
  // The teacher's word shows none of the open writes whose proposal last
  // went out before `before`: each of those is proposed again when next it
  // may be, without a copy.
  void mark_lost(kit::MonotonicTime before);
  // The ids of the open writes that `receipts` (an object of operation ids)
  // names.
  [[nodiscard]] std::vector<std::string> named_in(const nlohmann::ordered_json& receipts) const;
  // Answers every open write that has a caller with `text`, and forgets
  // them all.
  void refuse_all(std::string_view text);

  [[nodiscard]] bool empty() const { return writes_.empty(); }
  [[nodiscard]] std::size_t size() const { return writes_.size(); }
  [[nodiscard]] bool contains(std::string_view id) const { return writes_.contains(std::string(id)); }
  // The ids of the open writes, in no particular order.
  [[nodiscard]] std::vector<std::string> ids() const;

 private:
  std::unordered_map<std::string, Pending> writes_;
  std::uint64_t opened_ = 0;
};

}  // namespace quro_core::realtime
