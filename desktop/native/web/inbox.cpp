/*
 * Screens messages by size, then shape, then free room, and hands the kept ones out oldest first.
 */
#include "native/web/inbox.h"

#include <nlohmann/json.hpp>

#include "kit/json.h"

namespace kelu::web {

std::size_t utf16_length(std::string_view text) {
  std::size_t units = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++units;  // one per sequence start
    // Adds to the count above: a three-byte character gives 1 unit, a four-byte one 2.
    if ((c & 0xF8) == 0xF0) ++units;  // four-byte sequences are surrogate pairs
  }
  return units;
}

Offer Inbox::offer(std::string_view text) {
  // Checked before parsing, so an oversized text costs only a scan.
  if (utf16_length(text) > kMaxMessageUnits) {
    ++drops_.oversized;
    return Offer::Oversized;
  }
  auto value = quro_core::kit::parse_strict(text);
  if (!value || !value->is_object() || !value->contains("type") || !(*value)["type"].is_string()) {
    ++drops_.malformed;
    return Offer::Malformed;
  }
  if (waiting_.size() >= kInboxCapacity) {
    ++drops_.full;
    return Offer::Full;
  }
  waiting_.emplace_back(text);
  return Offer::Kept;
}

const char* Inbox::poll() {
  if (waiting_.empty()) return nullptr;
  // Moved out before pop_front destroys the element, so the returned pointer stays valid.
  taken_ = std::move(waiting_.front());
  waiting_.pop_front();
  return taken_.c_str();
}

}  // namespace kelu::web
