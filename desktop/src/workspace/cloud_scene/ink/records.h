// The JSON forms of shared ink: a stroke's head (where it sits, who drew
// it, how it looks, its revision), its points, the scene's list of heads,
// and the create body with its local "cut" member.
//
// Heads and points come from other clients through the room document, so
// they are read strictly: a record with a member given twice, a member of
// the wrong JSON type, a colour outside 0..4294967295 (fractions, negatives
// and integers beyond 64 bits included), a coordinate beyond the 32-bit
// float range, a "revision" that is not text, or a point that is not an
// {"x","y"} object or an [x, y] pair is refused with a message naming the
// fault. Members the record does not know are skipped unexamined. A list
// is read as a whole: one refused element refuses the list.
//
// Ids are read with the UUID reader (any of its text forms) and written in
// the lowercase hyphenated form. Revisions stay the text received; they are
// parsed only to compare (`parse_revision`).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/result.h"
#include "kit/uuid.h"
#include "scene/model/board_object.h"
#include "scene/replica/records.h"

namespace workspace::cloud_scene::ink {

using Json = nlohmann::ordered_json;
using Uuid = quro_core::kit::Uuid;
using Placement = quro_core::control::scene_replica::Placement;
template <class T>
using Result = quro_core::Result<T>;

// The message shown when a stroke's points cannot be read.
inline constexpr std::string_view kBadInk = "笔迹数据无效";

// A point of a stroke, or a size (x = width, y = height).
struct Point {
  float x = 0;
  float y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// One shared stroke without its points.
struct Head {
  Uuid id;
  Uuid author_participant_id;
  Placement placement;
  Point size;
  float width = 0;
  std::uint32_t color = 0;
  std::string revision;  // as received
  std::optional<Uuid> parent_id;
  std::optional<Uuid> page_id;
  std::optional<Point> base_size;
  std::optional<Uuid> source_id;
  friend bool operator==(const Head&, const Head&) = default;
};

// From {"x","y"} or [x, y].
[[nodiscard]] Result<Point> read_point(const Json& value);
// From the object form, or the array of the eleven values in order
// (optional ones present as null).
[[nodiscard]] Result<Head> read_head(const Json& value);
[[nodiscard]] Result<std::vector<Head>> read_heads(const Json& value);
// A stroke's "points" as board points.
[[nodiscard]] Result<std::vector<quro_core::model::XY>> read_points(const Json& value);
// The same records from text, which is first read strictly (a member named
// twice refuses it).
[[nodiscard]] Result<Head> read_head_text(std::string_view text);

[[nodiscard]] Json write_point(Point point);
[[nodiscard]] Json write_point(quro_core::model::XY point);
// A copy without the member "cut" (any other value is copied unchanged).
[[nodiscard]] Json plain(const Json& value);

// An unsigned 64-bit decimal: an optional "+", then digits only, no overflow.
[[nodiscard]] std::optional<std::uint64_t> parse_revision(std::string_view text);
// A revision text as a number for comparing: 0 when it does not parse.
[[nodiscard]] std::uint64_t revision_value(std::string_view text);
// The lowercase hyphenated text of an id.
[[nodiscard]] std::string id_text(const Uuid& id);

// The synthetic id of board page `index`: "quropaGe" and the big-endian
// 0x8000000000000000 with the index in its low 32 bits.
[[nodiscard]] Uuid synthetic_page(std::uint32_t index);
// The page index a synthetic id names: its upper 32 bits after the prefix
// must be exactly 0x80000000.
[[nodiscard]] std::optional<std::uint32_t> synthetic_page_index(const Uuid& id);

}  // namespace workspace::cloud_scene::ink
