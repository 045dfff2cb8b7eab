// Live ink previews: the "KIP1" record in which a drawing client streams the
// stroke it is drawing on event channel 0, the thinning that keeps a stroke
// to one record, and the receiver that keeps each sender's newest record.
//
// KIP1 layout (little-endian, floats single precision, ids as 16 bytes):
//   0 "KIP1" | 4 finished 0/1 | 5 session | 21 media epoch u64 | 29 stroke
//   | 45 sequence u64 | 53 author version u64 | 61 parent (zero: none)
//   | 77 page (zero: none) | 93 base size x, y | 101 colour u32 | 105 width
//   | 109 point count n (1..100) | 110 n points, x then y.
// A record is 110 + 8n bytes: 118 to 910.
//
// The receiver bounds itself to 32 senders; every map is keyed by the sender
// text the event transport reports. Plain values for the UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/clock.h"
#include "kit/uuid.h"
#include "model.h"
#include "scene/live/preview_rules.h"

namespace quro_core::scene::ink_preview {

using kit::Uuid;
using model::XY;

inline constexpr std::size_t kMaxPoints = 100;
inline constexpr std::size_t kHeaderBytes = 110;
inline constexpr std::size_t kMinBytes = kHeaderBytes + 8;                // 118
inline constexpr std::size_t kMaxBytes = kHeaderBytes + 8 * kMaxPoints;  // 910
inline constexpr std::size_t kMaxSenders = 32;

struct Preview {
  std::vector<XY> points;  // 1 to 100: board units, or page units when attached
  Uuid session;
  std::uint64_t media_epoch = 0;
  Uuid stroke;
  std::uint64_t sequence = 0;
  std::uint64_t author_version = 0;
  std::optional<Uuid> parent;  // the PDF object the stroke is attached to
  std::optional<Uuid> page;    // its page; only with `parent`
  XY base_size{1, 1};
  std::uint32_t color = 0;
  float width = 0;
  bool finished = false;

  // Every invariant of the record holds (ids, counters, width, points, sizes).
  [[nodiscard]] bool valid() const;
  // The KIP1 bytes, or none when the record is not valid.
  [[nodiscard]] std::optional<std::string> encode() const;
  // The record in `bytes`, or none when any rule of the layout or `valid` fails.
  [[nodiscard]] static std::optional<Preview> decode(std::string_view bytes);

  friend bool operator==(const Preview&, const Preview&) = default;
};

// At most 100 of `points`, evenly spaced by index (first and last kept),
// each moved by `offset`.
[[nodiscard]] std::vector<XY> sample(const std::vector<XY>& points, XY offset);

class Receiver {
 public:
  struct Received {
    Preview preview;
    kit::MonotonicTime at;
  };

  // Stores `preview` as the sender's newest when its (author version,
  // sequence) is above the stored pair and its stroke is not settled; true
  // when stored.
  bool receive(const std::string& sender, Preview preview, kit::MonotonicTime now);
  // The sender's stroke `stroke` is on the board now: its preview goes and
  // its late records are refused.
  void settle(const std::string& sender, const Uuid& stroke);
  void clear();
  // Keeps previews of kept senders younger than 3 s, and the order and
  // settled entries of kept senders.
  void retain(kit::MonotonicTime now, const std::function<bool(const std::string&)>& keep);

  [[nodiscard]] const std::map<std::string, Received>& previews() const { return books_.previews; }

 private:
  live::SenderBooks<Received> books_;
};

}  // namespace quro_core::scene::ink_preview
