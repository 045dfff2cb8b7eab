// Cutting a document's text into parts and putting it back together.
#include "realtime/snapshot_parts.h"

#include <algorithm>
#include <utility>

#include "realtime/wire.h"

namespace quro_core::realtime {

using nlohmann::ordered_json;

namespace {

// Continuation bytes carry 10 in their top two bits: 0xA9 masks to 0x80 and matches, while the
// lead byte 0xC3 masks to 0xC0 and does not.
bool inside_utf8_sequence(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

}  // namespace

// The slices are views into `text`, which must outlive them. With `part_bytes` 4, "abcé" (5 bytes)
// would be cut before 0xA9, so the end backs off to 3 and the slices are "abc" and "é".
std::vector<std::string_view> cut_into_parts(std::string_view text, std::size_t part_bytes) {
  part_bytes = std::max<std::size_t>(part_bytes, 4);
  std::vector<std::string_view> parts;
  std::size_t begin = 0;
  do {
    std::size_t end = std::min(text.size(), begin + part_bytes);
    // A UTF-8 sequence is at most 4 bytes, so backing off never empties
    // a slice of at least 4 bytes.
    while (end < text.size() && end > begin && inside_utf8_sequence(text[end])) --end;
    parts.push_back(text.substr(begin, end - begin));
    begin = end;
  } while (begin < text.size());
  return parts;
}

std::optional<std::string> SnapshotAssembly::take(messages::SnapshotPart part) {
  if (part.count == 0 || part.count > kMaxSnapshotParts) {
    clear();
    return std::nullopt;
  }
  // A first part restarts the assembly even under the id already open, so a repeated one gives up
  // the progress made.
  if (part.index == 0) {
    clear();
    id_ = std::move(part.id);
    count_ = part.count;
  } else if (!open() || part.id != id_ || part.count != count_ || part.index != next_) {
    // Behind a lost part, or sent twice: what was put together waits for
    // the parts from `next_` on.
    return std::nullopt;
  }
  // Checked before appending, so `text_` never grows past the limit.
  if (text_.size() + part.text.size() > wire::kMaxJsonBytes) {
    clear();
    return std::nullopt;
  }
  text_.append(part.text);
  // `clear` leaves these alone, so they can still be read after the last part has closed the
  // assembly.
  connections_ = std::move(part.connections);
  next_ += 1;
  if (next_ != count_) return std::nullopt;
  std::string whole = std::move(text_);
  clear();
  return whole;
}

std::optional<messages::PartsHeld> SnapshotAssembly::held() const {
  if (!open() || next_ == 0) return std::nullopt;
  return messages::PartsHeld{id_, next_};
}

std::vector<ordered_json> PartsSent::send(std::string_view target, std::string id, std::string text,
                                          const ordered_json& connections) {
  Sent sent;
  sent.id = std::move(id);
  sent.text = std::move(text);
  sent.connections = connections;
  // Kept as offsets because `sent` is moved into the map below: a short string's characters move
  // with it, and views would dangle.
  for (const std::string_view slice : cut_into_parts(sent.text)) {
    sent.slices.emplace_back(static_cast<std::size_t>(slice.data() - sent.text.data()), slice.size());
  }
  std::vector<ordered_json> parts = parts_of(target, sent, 0);
  sent_[std::string(target)] = std::move(sent);
  return parts;
}

std::optional<std::vector<ordered_json>> PartsSent::resume(std::string_view target,
                                                           const messages::PartsHeld& held) const {
  const auto found = sent_.find(std::string(target));
  // With 3 slices, a `next` of 2 resends the last one; 3 leaves nothing to send and is refused.
  if (found == sent_.end() || found->second.id != held.id || held.next >= found->second.slices.size()) {
    return std::nullopt;
  }
  return parts_of(target, found->second, held.next);
}

void PartsSent::forget(std::string_view target) { sent_.erase(std::string(target)); }

std::vector<ordered_json> PartsSent::parts_of(std::string_view target, const Sent& sent, std::uint64_t from) {
  std::vector<ordered_json> parts;
  const std::string_view text = sent.text;
  // A resumed part keeps its original index and the full count, which `take` compares with `next_`
  // and `count_`.
  for (std::size_t index = from; index < sent.slices.size(); ++index) {
    const auto [offset, length] = sent.slices[index];
    parts.push_back(messages::snapshot_part(target, sent.id, index, sent.slices.size(), text.substr(offset, length),
                                            sent.connections));
  }
  return parts;
}

void SnapshotAssembly::clear() {
  id_.clear();
  count_ = 0;
  next_ = 0;
  text_.clear();
  // `clear` alone may keep the capacity, which can be megabytes after a large document.
  text_.shrink_to_fit();
}

}  // namespace quro_core::realtime
