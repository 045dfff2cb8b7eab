// Live eraser trails: the "KER1" record in which an erasing client streams
// the newest part of its eraser trail (at most 100 points, with the index of
// the part's first point in the whole trail) on event channel 0, and the
// receiver that merges each sender's parts into one trail.
//
// KER1 layout (little-endian, floats single precision, ids as 16 bytes):
//   0 "KER1" | 4 finished 0/1 | 5 session | 21 media epoch u64 | 29 trail
//   | 45 sequence u64 | 53 author version u64 | 61 radius | 65 first u32
//   | 69 point count n (1..100) | 70 n points, x then y.
// A record is 70 + 8n bytes: 78 to 870.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/clock.h"
#include "kit/uuid.h"
#include "model.h"
#include "scene/live/preview_rules.h"

namespace quro_core::scene::eraser_preview {

using kit::Uuid;
using model::XY;

inline constexpr std::size_t kMaxPoints = 100;
inline constexpr std::size_t kHeaderBytes = 70;
inline constexpr std::size_t kMinBytes = kHeaderBytes + 8;                // 78
inline constexpr std::size_t kMaxBytes = kHeaderBytes + 8 * kMaxPoints;  // 870
inline constexpr std::size_t kMaxSenders = 32;

struct TrailPreview {
  std::vector<XY> points;  // 1 to 100, board units
  Uuid session;
  std::uint64_t media_epoch = 0;
  Uuid trail;
  std::uint64_t sequence = 0;
  std::uint64_t author_version = 0;
  float radius = 0;         // 0 < radius <= 1000
  std::uint32_t first = 0;  // index of the first point within the whole trail
  bool finished = false;

  // Ids, counters, radius and points within their rules.
  [[nodiscard]] bool acceptable() const;
  // (index of the first kept point, the last at most 100 points) of a trail.
  [[nodiscard]] static std::pair<std::uint32_t, std::vector<XY>> tail(const std::vector<XY>& trail);
  [[nodiscard]] std::optional<std::string> encode() const;
  [[nodiscard]] static std::optional<TrailPreview> decode(std::string_view bytes);

  friend bool operator==(const TrailPreview&, const TrailPreview&) = default;
};

// A sender's trail merged from its parts.
struct Heard {
  std::vector<XY> points;
  Uuid trail;
  std::uint64_t author_version = 0;
  float radius = 0;
  std::uint32_t count = 0;  // trail index just past the newest merged point
  bool finished = false;
};

class Receiver {
 public:
  struct Entry {
    Heard heard;
    kit::MonotonicTime at;  // when its last part arrived
  };

  // Merges `part` into the sender's trail (a new trail replaces the old)
  // when its order pair is above the stored one and its trail is not
  // settled; true when merged.
  bool receive(const std::string& sender, TrailPreview part, kit::MonotonicTime now);
  void settle(const std::string& sender, const Uuid& trail);
  void clear();
  void retain(kit::MonotonicTime now, const std::function<bool(const std::string&)>& keep);

  [[nodiscard]] const std::map<std::string, Entry>& previews() const { return books_.previews; }

 private:
  live::SenderBooks<Entry> books_;
};

}  // namespace quro_core::scene::eraser_preview
