// Open local writes: opening, closing, resends and the answers at the end.
#include "realtime/open_writes.h"

#include <utility>

#include "kit/json_access.h"

namespace quro_core::realtime {

void OpenWrites::open(std::string id, Pending write) { writes_[std::move(id)] = std::move(write); }

std::optional<Pending> OpenWrites::close(std::string_view id) {
  const auto found = writes_.find(std::string(id));
  if (found == writes_.end()) return std::nullopt;
  Pending write = std::move(found->second);
  writes_.erase(found);
  return write;
}

void OpenWrites::resend_due(kit::MonotonicTime now, std::chrono::nanoseconds interval,
                            std::chrono::nanoseconds copy_after,
                            const std::function<void(std::string_view id, const Pending& write)>& resend) {
  for (auto& [id, write] : writes_) {
    const auto since = now - write.sent;
    const bool copy_due = write.copy_owed && !write.unsent && since > copy_after;
    if (!write.unsent && !write.lost && !copy_due && since <= interval) continue;
    // The proposal again after a silence owes its copy; the copy, a lost
    // proposal's or a resend of the interval owes nothing more.
    write.copy_owed = write.unsent;
    write.sent = now;
    write.unsent = false;
    write.lost = false;
    resend(id, write);
  }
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
