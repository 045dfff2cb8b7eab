#include "scene/model/change_log.h"

#include <iterator>
#include <unordered_set>

namespace quro_core::scene::model {

void ChangeLog::note(const Uuid& id, std::optional<Frame> before) {
  ++revision_;
  entries_.push_back({revision_, id, before});
  while (entries_.size() > kLogLimit) {
    // Answering from before the dropped change would leave it out.
    floor_ = entries_.front().revision;
    entries_.pop_front();
  }
}

void ChangeLog::note_everything() {
  ++revision_;
  entries_.clear();
  floor_ = revision_;
}

Changes ChangeLog::since(std::uint64_t revision) const {
  Changes changes;
  if (revision < floor_ || revision > revision_) {
    changes.everything = true;
    return changes;
  }
  std::unordered_set<Uuid, UuidHash> seen;
  // Entries are in revision order: the ones after `revision` are at the end.
  auto first = entries_.end();
  while (first != entries_.begin() && std::prev(first)->revision > revision) --first;
  for (auto entry = first; entry != entries_.end(); ++entry) {
    // The first change after `revision` says where the object stood then.
    if (seen.insert(entry->id).second) changes.objects.push_back({entry->id, entry->before, std::nullopt});
  }
  return changes;
}

}  // namespace quro_core::scene::model
