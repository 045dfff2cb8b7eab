// This client's local writes that have no outcome yet, by operation id.
//
// A write is open from its submission until its commit, receipt, refusal,
// a snapshot naming it, or the end of the engine. At most 64 are open: a
// 65th is refused at submission. A student's open write is proposed again
// every 8 s while it waits; a caller that stopped waiting is the reply's own
// business, so its write stays open and is still answered, unheard.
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
// A write proposed again after a silence goes once more this much later,
// unless it was answered: a round trip of the home link and then some. A
// proposal out for longer that the teacher's word shows missing was lost.
inline constexpr std::chrono::seconds kCopyAfter{1};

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
  // Proposed again after such a link came back: a copy follows a little
  // later. Right after a cut only one path carries the class, and a frame
  // it loses has no copy on the other.
  bool copy_owed = false;
  // The followed teacher showed the class level with this client while the
  // write was missing from it: its last proposal was lost, and it goes
  // again at once rather than at the next resend.
  bool lost = false;
};

class OpenWrites {
 public:
  // Whether 64 writes are open already.
  [[nodiscard]] bool full() const { return writes_.size() >= kMaxPending; }
  // Opens write `id`; the caller checked `full`.
  void open(std::string id, Pending write);
  // Takes write `id` out; none when it is not open.
  std::optional<Pending> close(std::string_view id);
  // Marks every write whose proposal went out more than `interval` before
  // `now`, is marked unsent or lost, or owes its copy and went out more
  // than `copy_after` before `now`, as sent now and hands it to `resend`.
  void resend_due(kit::MonotonicTime now, std::chrono::nanoseconds interval, std::chrono::nanoseconds copy_after,
                  const std::function<void(std::string_view id, const Pending& write)>& resend);
  // Every open write's proposal went nowhere: each is proposed again when
  // next it may be, and a copy follows that.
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
};

}  // namespace quro_core::realtime
