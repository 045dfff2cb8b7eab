// Pen pointers: the 57-byte "KPN1" record in which every participant who may
// write on the board shows the others its pointer (a pen dot, an eraser
// circle open or pressed, or an arrow) on event channel 4, and the receiver
// that keeps each sender's newest record.
//
// KPN1 layout (little-endian): 0 "KPN1" | 4 state u8 (0 none, 1 pen,
// 2 eraser open, 3 eraser pressed, 4 arrow) | 5 session | 21 media epoch u64
// | 29 sequence u64 | 37 room version u64 | 45 point x f32 | 49 point y f32
// | 53 radius f32 (states 2 and 3) or colour u32 (states 0, 1 and 4).
//
// A pointer is shown for 2 s after its newest record. The receiver forgets a
// sender's record once it is that old, so a sender whose counter started
// again (a restarted client) is heard at once instead of staying hidden
// until its new counter passes the old one.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "kit/clock.h"
#include "kit/uuid.h"
#include "model.h"

namespace quro_core::scene::pen_preview {

using kit::Uuid;
using model::XY;

inline constexpr std::size_t kRecordBytes = 57;
// How long a received pointer is shown without a newer record.
inline constexpr std::chrono::seconds kShownFor{2};

struct PenPreview {
  Uuid session;
  std::uint64_t media_epoch = 0;
  std::uint64_t sequence = 0;
  std::uint64_t room_version = 0;
  std::optional<XY> point;     // none: no pointer shown
  std::optional<bool> eraser;  // none: not the eraser; false open; true pressed
  bool arrow = false;
  float radius = 0;  // eraser radius in board units, with an eraser state
  std::uint32_t color = 0;

  [[nodiscard]] bool valid() const;
  // The 57 bytes, or none when the preview is not valid.
  [[nodiscard]] std::optional<std::string> encode() const;
  [[nodiscard]] static std::optional<PenPreview> decode(std::string_view bytes);

  friend bool operator==(const PenPreview&, const PenPreview&) = default;
};

// What the board paints for one remote pointer.
struct RemotePen {
  std::string who;  // "老师" or "学生"
  XY at;
  std::uint32_t color = 0;
  bool eraser = false;
  bool arrow = false;

  friend bool operator==(const RemotePen&, const RemotePen&) = default;
};

class Receiver {
 public:
  struct Received {
    PenPreview preview;
    kit::MonotonicTime at;
  };

  // Stores `preview` for `sender` unless a record of that sender received
  // less than 2 s before `at` has an equal or greater sequence; true when
  // stored.
  bool receive(const std::string& sender, PenPreview preview, kit::MonotonicTime at);
  void clear();
  // Keeps the records of kept senders received less than 2 s before `now`.
  void retain(kit::MonotonicTime now, const std::function<bool(const std::string&)>& keep);

  [[nodiscard]] const std::map<std::string, Received>& previews() const { return previews_; }

 private:
  std::map<std::string, Received> previews_;
};

}  // namespace quro_core::scene::pen_preview
