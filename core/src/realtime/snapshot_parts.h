// The teacher's whole document sent in parts, for students that take them.
//
// The codec forgets a message 360 s after its first frame arrives, and the
// bridge sends one frame per 130 ms: a snapshot near the 2 MiB limit takes
// about 310 s of sending on its own and is lost to any stall. A document
// whose snapshot needs at most 600 frames (some 78 s at full pace, 156 s
// while commits take every other frame) goes whole. A larger one is sent,
// to a student that takes parts, as its compact JSON text cut into slices of
// at most 256 KiB (at a character boundary), each its own "snapshot-part"
// message: a slice escaped as a JSON string is at most twice as long, so a
// part stays near that frame count or below. The student puts the slices
// together in order and takes the whole text over as it would a snapshot.
//
// A part out of order, of another id, or beyond the limits drops what was
// put together; the student's next hello asks again. At most 64 parts and
// 8 MiB of text in all are accepted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "realtime/messages.h"

namespace quro_core::realtime {

inline constexpr std::size_t kSnapshotPartBytes = 262'144;
inline constexpr std::size_t kWholeSnapshotFrames = 600;
inline constexpr std::uint64_t kMaxSnapshotParts = 64;

// `text` cut into slices of at most `part_bytes` bytes (at least 4), never
// inside a UTF-8 sequence; one empty slice for an empty text.
[[nodiscard]] std::vector<std::string_view> cut_into_parts(std::string_view text,
                                                           std::size_t part_bytes = kSnapshotPartBytes);

// A student's document in parts as it comes in.
class SnapshotAssembly {
 public:
  // Takes one part: the whole text once the last part of a document came
  // after all the others, in order; none otherwise.
  [[nodiscard]] std::optional<std::string> take(messages::SnapshotPart part);
  // Forgets what was put together.
  void clear();
  // The connections of the last part taken.
  [[nodiscard]] const nlohmann::ordered_json& connections() const { return connections_; }
  [[nodiscard]] bool open() const { return count_ != 0; }

 private:
  std::string id_;
  std::uint64_t count_ = 0;
  std::uint64_t next_ = 0;
  std::string text_;
  nlohmann::ordered_json connections_;
};

}  // namespace quro_core::realtime
