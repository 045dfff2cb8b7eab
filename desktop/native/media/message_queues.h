// The custom messages of a room: which command ids and lengths may travel,
// the 75 ms throttle of the unreliable commands, and the queues of received
// messages until they are read: first in, first out for the reliable
// command 5 (at most 2048), the newest message of each sender for the
// others (at most 32 senders per command).
//
// Main thread only (sending, receiving and reading all run there).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "kit/clock.h"

namespace kelu_media {

inline constexpr std::uint32_t kOrderedCommand = 5;
inline constexpr std::size_t kOrderedQueueLimit = 2048;
inline constexpr std::size_t kSendersPerCommand = 32;
inline constexpr std::size_t kLargestMessage = 910;
inline constexpr std::size_t kLongestSender = 128;  // UTF-16 code units
inline constexpr std::chrono::milliseconds kPreviewInterval{75};

struct CommandRule {
  std::size_t shortest = 0;
  std::size_t longest = 0;
  bool reliable = false;
};

// The rule of a command id, or none for an id that never travels.
std::optional<CommandRule> command_rule(std::uint32_t command);
// True when `length` fits the command's rule.
bool fits_command(std::uint32_t command, std::size_t length);
// UTF-16 code units of a UTF-8 text (bytes of malformed sequences count one
// each).
std::size_t utf16_length(std::string_view text);

enum class SendVerdict { Refuse, Reliable, Unreliable };

// How a read ended; on `Taken` the copy holds the message.
struct ReadResult {
  std::uint32_t length = 0;
  bool taken = false;
};

class MessageQueues {
 public:
  // Whether a send of `length` bytes on `command` may go now, and how. An
  // unreliable send that passes records `now` first, so a refusal by the
  // engine also starts a new wait.
  SendVerdict admit_send(std::uint32_t command, std::size_t length, quro_core::kit::MonotonicTime now);
  // Files a received message; false when it was ignored or dropped. A full
  // ordered queue drops the message and raises `overflowed`.
  bool receive(std::string_view sender, std::uint32_t command, std::string_view payload);
  // Copies the next message of `command` into the buffers and takes it off
  // its queue, but only when both fit (the sender's bytes and a NUL, the
  // payload); a message that does not fit stays queued for a larger read.
  ReadResult read(std::uint32_t command, char* sender, std::uint32_t sender_capacity, std::uint8_t* payload,
                  std::uint32_t payload_capacity);
  // The user's newest-per-sender entries go; the ordered queue keeps its own.
  // The user is noted as departed, for `take_departure`.
  void forget_sender(std::string_view sender);
  // The user who left the call longest ago and was not taken yet, or none.
  // At most `kDepartures` are kept; older ones give way.
  std::optional<std::string> take_departure();
  static constexpr std::size_t kDepartures = 64;
  // Every queue and every throttle time emptied.
  void clear();

  bool overflowed() const { return overflowed_; }
  void clear_overflow() { overflowed_ = false; }
  std::size_t ordered_count() const { return ordered_.size(); }
  std::size_t senders(std::uint32_t command) const;

 private:
  struct Ordered {
    std::string sender;
    std::string data;
  };
  std::deque<Ordered> ordered_;
  std::map<std::uint32_t, std::map<std::string, std::string, std::less<>>> newest_;
  std::map<std::uint32_t, quro_core::kit::MonotonicTime> sent_at_;
  std::deque<std::string> departures_;
  bool overflowed_ = false;
};

}  // namespace kelu_media
