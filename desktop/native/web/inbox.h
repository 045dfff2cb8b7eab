// The messages a page posts to the application, waiting for the UI to poll.
//
// A page is outside input: a message is kept only when it is text of at
// most 98,304 UTF-16 units holding one JSON object with a text "type", and
// only while fewer than 64 wait. Everything else is dropped and counted by
// reason, so a flooding or broken page cannot grow the inbox or reach the
// UI with something it cannot read. Kept messages are never reordered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace kelu::web {

inline constexpr std::size_t kInboxCapacity = 64;
inline constexpr std::size_t kMaxMessageUnits = 98'304;

enum class Offer { Kept, Oversized, Malformed, Full, Refused };

// Dropped messages by reason.
struct InboxDrops {
  std::uint64_t oversized = 0;
  std::uint64_t malformed = 0;
  std::uint64_t full = 0;
  std::uint64_t refused = 0;  // wrong sender, frame, origin or secret

  std::uint64_t total() const { return oversized + malformed + full + refused; }
};

// The number of UTF-16 units of UTF-8 text (as a page's string length counts).
std::size_t utf16_length(std::string_view text);

class Inbox {
 public:
  Offer offer(std::string_view text);
  // Counts a message refused before its text was read.
  void refuse() { ++drops_.refused; }
  // The oldest message, removed from the inbox; null when none waits. The
  // text stays valid until the next poll.
  const char* poll();
  std::size_t size() const { return waiting_.size(); }
  const InboxDrops& drops() const { return drops_; }

 private:
  std::deque<std::string> waiting_;
  std::string taken_;
  InboxDrops drops_;
};

}  // namespace kelu::web
