// Cutting a document's text into parts and putting it back together.
#include "realtime/snapshot_parts.h"

#include <algorithm>
#include <utility>

#include "realtime/wire.h"

namespace quro_core::realtime {

namespace {

bool inside_utf8_sequence(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

}  // namespace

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
  if (part.index == 0) {
    clear();
    id_ = std::move(part.id);
    count_ = part.count;
  } else if (!open() || part.id != id_ || part.count != count_ || part.index != next_) {
    // A lost or repeated part loses the document.
    clear();
    return std::nullopt;
  }
  if (text_.size() + part.text.size() > wire::kMaxJsonBytes) {
    clear();
    return std::nullopt;
  }
  text_.append(part.text);
  connections_ = std::move(part.connections);
  next_ += 1;
  if (next_ != count_) return std::nullopt;
  std::string whole = std::move(text_);
  clear();
  return whole;
}

void SnapshotAssembly::clear() {
  id_.clear();
  count_ = 0;
  next_ = 0;
  text_.clear();
  text_.shrink_to_fit();
}

}  // namespace quro_core::realtime
