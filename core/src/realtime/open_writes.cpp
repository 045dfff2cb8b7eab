// Open local writes: opening, closing, resends and the answers at the end.
#include "realtime/open_writes.h"

#include <algorithm>
#include <utility>

#include "kit/json_access.h"

namespace quro_core::realtime {

void OpenWrites::open(std::string id, Pending write) {
  write.order = ++opened_;
  writes_[std::move(id)] = std::move(write);
}

std::optional<Pending> OpenWrites::close(std::string_view id) {
  const auto found = writes_.find(std::string(id));
  if (found == writes_.end()) return std::nullopt;
  Pending write = std::move(found->second);
  writes_.erase(found);
  return write;
}

void OpenWrites::resend_due(kit::MonotonicTime now, RetryPace pace,
                            const std::function<void(std::string_view id, const Pending& write)>& resend) {
  std::vector<std::pair<std::uint64_t, const std::string*>> due;
  for (auto& [id, write] : writes_) {
    const auto wait = write.waited == std::chrono::nanoseconds::zero() ? pace.first
                                                                         : std::min(write.waited * 2, pace.longest);
    const bool fresh = write.unsent || write.lost;
    if (!fresh && now - write.sent <= wait) continue;
    // A proposal after a silence or a loss starts the waits again; a copy of
    // the clock's waits on from the one it came after.
    write.waited = fresh ? std::chrono::nanoseconds::zero() : wait;
    write.sent = now;
    write.unsent = false;
    write.lost = false;
    due.emplace_back(write.order, &id);
  }
  // One author's writes reach the teacher, and are committed, in the order
  // they were made wherever the link allows it.
  std::ranges::sort(due);
  for (const auto& [order, id] : due) resend(*id, writes_.at(*id));
}

void OpenWrites::mark_unsent() {
  for (auto& [id, write] : writes_) write.unsent = true;
}

void OpenWrites::mark_lost(kit::MonotonicTime before) {
  for (auto& [id, write] : writes_) {
    if (!write.unsent && write.sent < before) write.lost = true;
  }
}

std::vector<std::string> OpenWrites::named_in(const nlohmann::ordered_json& receipts) const {
  std::vector<std::string> named;
  for (const auto& [id, write] : writes_) {
    if (kit::json_access::member(receipts, id) != nullptr) named.push_back(id);
  }
  return named;
}

void OpenWrites::refuse_all(std::string_view text) {
  for (auto& [id, write] : writes_) {
    if (write.reply && *write.reply) (*write.reply)(fail(std::string(text)));
  }
  writes_.clear();
}

std::vector<std::string> OpenWrites::ids() const {
  std::vector<std::string> found;
  found.reserve(writes_.size());
  for (const auto& [id, write] : writes_) found.push_back(id);
  return found;
}

}  // namespace quro_core::realtime
