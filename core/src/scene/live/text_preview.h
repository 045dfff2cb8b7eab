// Live text previews: the "KTP1" record in which an editing client streams a
// text box being typed (caret included) on event channel 3, and the receiver
// that keeps each sender's newest record.
//
// KTP1 layout (little-endian, floats single precision, ids as 16 bytes):
//   0 "KTP1" | 4 flags: bits 0-1 phase, 2 bold, 3 omitted, 4-5 font index,
//   6-7 written as 0 | 5 session | 21 media epoch u64 | 29 object
//   | 45 sequence u64 | 53 author version u64 | 61 base revision u64
//   | 69 parent (zero: none) | 85 page (zero: none) | 101 base size x, y
//   | 109 position x, y | 117 width | 121 font size | 125 colour u32
//   | 129 caret start u16 (0xFFFF: none) | 131 caret end u16
//   | 133 text length L u16 | 135 L bytes of UTF-8.
// A record is 135 + L bytes, at most 910; a text longer than 775 bytes is
// sent as an "omitted" record without text that still places the box.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kit/clock.h"
#include "kit/uuid.h"
#include "model.h"
#include "scene/model/board_object.h"

namespace quro_core::scene::text_preview {

using kit::Uuid;
using model::XY;

inline constexpr std::size_t kHeaderBytes = 135;
inline constexpr std::size_t kMaxBytes = 910;
inline constexpr std::size_t kMaxTextBytes = kMaxBytes - kHeaderBytes;  // 775
inline constexpr std::size_t kMaxSenders = 32;

enum class TextPhase : std::uint8_t { Editing = 0, Kept = 1, Discarded = 2 };

struct TextPreview {
  std::optional<std::pair<std::uint16_t, std::uint16_t>> caret;  // byte offsets (start, end)
  std::string text;
  Uuid session;
  std::uint64_t media_epoch = 0;
  Uuid object;
  std::uint64_t sequence = 0;
  std::uint64_t author_version = 0;
  std::uint64_t base_revision = 0;
  std::optional<Uuid> parent;
  std::optional<Uuid> page;
  XY base_size{1, 1};
  XY position;
  float width = 0;
  float font_size = 0;
  std::uint32_t color = 0;
  TextPhase phase = TextPhase::Editing;
  bool bold = false;
  bool omitted = false;
  scene::model::TextFont font = scene::model::TextFont::Sans;

  [[nodiscard]] bool valid() const;
  // The KTP1 bytes (an omitted record for a text above 775 bytes), or none
  // when the record is not valid.
  [[nodiscard]] std::optional<std::string> encode() const;
  [[nodiscard]] static std::optional<TextPreview> decode(std::string_view bytes);
  [[nodiscard]] TextPreview clone() const { return *this; }
  // Every field equal; floats numerically.
  [[nodiscard]] bool eq(const TextPreview& other) const { return *this == other; }

  friend bool operator==(const TextPreview&, const TextPreview&) = default;
};

class Receiver {
 public:
  struct Received {
    TextPreview preview;
    kit::MonotonicTime at;
  };

  // Stores `preview` as the sender's newest when its (author version,
  // sequence) is above the stored pair; true when stored.
  bool receive(const std::string& sender, TextPreview preview, kit::MonotonicTime now);
  void clear();
  void retain(kit::MonotonicTime now, const std::function<bool(const std::string&)>& keep);
  // Drops Discarded previews, and those whose base revision is below the
  // object's revision in the room document as `revision` gives it.
  void settle(const std::function<std::uint64_t(const Uuid&)>& revision);

  [[nodiscard]] const std::map<std::string, Received>& previews() const { return previews_; }

 private:
  std::map<std::string, Received> previews_;
  std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> order_;
};

}  // namespace quro_core::scene::text_preview
