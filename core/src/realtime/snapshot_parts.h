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
// A part beyond the limits drops what was put together. A part out of
// order, of another id or count is passed over and what was put together
// stays: the student's next hello names the parts it has ("partsId",
// "partsNext"), and a teacher that still keeps that document's text sends
// only the parts from there on (`PartsSent`); one that does not sends the
// document again, whose first part starts the assembly over. At most 64
// parts and 8 MiB of text in all are accepted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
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
  // The parts held so far, for the next hello; none before the first.
  [[nodiscard]] std::optional<messages::PartsHeld> held() const;

 private:
  std::string id_;
  std::uint64_t count_ = 0;
  std::uint64_t next_ = 0;
  std::string text_;
  nlohmann::ordered_json connections_;
};

// What a teacher keeps of the documents it sends in parts: per student, the
// last document's id, text and connections, so that a student that lost a
// part is sent the rest instead of everything again. The text is the one
// sent, however the document changed since: the student takes it over and
// asks for the commits after it.
class PartsSent {
 public:
  // The parts of `text` for `target`, kept under `id`.
  [[nodiscard]] std::vector<nlohmann::ordered_json> send(std::string_view target, std::string id, std::string text,
                                                         const nlohmann::ordered_json& connections);
  // The parts from `held.next` on, when the document `held.id` sent to
  // `target` is kept; none otherwise.
  [[nodiscard]] std::optional<std::vector<nlohmann::ordered_json>> resume(std::string_view target,
                                                                          const messages::PartsHeld& held) const;
  void forget(std::string_view target);
  [[nodiscard]] bool keeps(std::string_view target) const { return sent_.contains(std::string(target)); }

 private:
  struct Sent {
    std::string id;
    std::string text;
    std::vector<std::pair<std::size_t, std::size_t>> slices;  // offset, length in `text`
    nlohmann::ordered_json connections;
  };
  [[nodiscard]] static std::vector<nlohmann::ordered_json> parts_of(std::string_view target, const Sent& sent,
                                                                    std::uint64_t from);
  std::unordered_map<std::string, Sent> sent_;
};

}  // namespace quro_core::realtime
