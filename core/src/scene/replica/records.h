// The records in which the shared board's windows travel and are held: how a
// material or live video window of the room document's scene reads as JSON,
// and the plain values the board replica and its callers exchange.
//
// Reading takes an already parsed JSON value. Objects: required members must
// be present, unknown members are skipped, optional members read null and
// absence alike as "none". `Placement`, `Playback` and `Snapshot` are also
// read from an array of exactly their values in table order. UUIDs are
// strings in any text form the UUID reader takes; they are written
// hyphenated in lower case.
//
// Two leniencies keep a whole board readable when one window is not: a
// video's "durationMs" of null reads as an unknown duration, and a window of
// a snapshot that does not read is left out of the snapshot (and so counts
// as removed) instead of failing every window with it. A list read on its
// own still fails as a whole.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "kit/clock.h"
#include "kit/result.h"
#include "kit/uuid.h"

namespace quro_core::control::scene_replica {

using kit::Uuid;

// Position, size and stacking of a window, in board units.
struct Placement {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  std::int32_t z_index = 0;  // the display list is sorted by it, ascending

  // Floats equal as numbers (NaN never equal), z-indices equal.
  friend bool operator==(const Placement&, const Placement&) = default;
};

// The shared playing state of a video window.
struct Playback {
  bool playing = false;
  std::uint64_t position_ms = 0;  // media position at `anchor_at`
  std::string anchor_at;          // as the room document wrote it
  std::optional<std::uint64_t> duration_ms;  // none: not known
  friend bool operator==(const Playback&, const Playback&) = default;
};

// A file material: the asset version shown, its manifest, and the lesson
// preparation snapshot and item it was taken from.
struct File {
  Uuid asset_version_id;
  Uuid manifest_id;
  Uuid source_preparation_snapshot_id;
  Uuid source_item_id;
  friend bool operator==(const File&, const File&) = default;
};
// A participant's camera picture.
struct Live {
  Uuid participant_id;
  friend bool operator==(const Live&, const Live&) = default;
};
using Source = std::variant<File, Live>;

// One window of the scene's "materials" or "liveVideos".
struct Material {
  Uuid id;
  Source source;
  Placement placement;
  std::string scene_revision;  // decimal text
  std::optional<Uuid> page_id;
  std::optional<Playback> playback;
  std::optional<std::string> label;
  std::optional<std::string> minimized;  // the revision at which it was minimised
  friend bool operator==(const Material&, const Material&) = default;
};

struct Snapshot {
  std::string revision;  // decimal text
  std::vector<Material> materials;
  std::vector<Material> live_videos;
  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

// What a window of the display list shows.
struct Asset {
  Uuid id;  // the asset version id
  friend bool operator==(const Asset&, const Asset&) = default;
};
struct Participant {
  Uuid id;
  friend bool operator==(const Participant&, const Participant&) = default;
};
using Resource = std::variant<Asset, Participant>;

// A window proposed by a local insert, with the title shown until it is
// confirmed.
struct Proposal {
  Source source;
  std::string title;
  friend bool operator==(const Proposal&, const Proposal&) = default;
};

// A local request to play, pause or seek a video window.
struct PlaybackIntent {
  bool playing = false;
  std::uint64_t position_ms = 0;  // at `at`
  kit::MonotonicTime at;

  // The media position at `now`: `position_ms`, plus the whole milliseconds
  // since `at` while playing (saturating at the largest value).
  [[nodiscard]] std::uint64_t position(kit::MonotonicTime now) const;
  // The same on the process's monotonic clock.
  [[nodiscard]] std::uint64_t position() const;
  friend bool operator==(const PlaybackIntent&, const PlaybackIntent&) = default;
};

[[nodiscard]] Result<Placement> read_placement(const nlohmann::ordered_json& value);
[[nodiscard]] Result<Playback> read_playback(const nlohmann::ordered_json& value);
[[nodiscard]] Result<Material> read_material(const nlohmann::ordered_json& value);
[[nodiscard]] Result<std::vector<Material>> read_materials(const nlohmann::ordered_json& value);
[[nodiscard]] Result<Snapshot> read_snapshot(const nlohmann::ordered_json& value);

[[nodiscard]] nlohmann::ordered_json write_placement(const Placement& placement);
[[nodiscard]] nlohmann::ordered_json write_source(const Source& source);

// What the window of `source` shows.
[[nodiscard]] Resource resource_of(const Source& source);
// An unsigned decimal revision: an optional "+", then digits, no overflow.
[[nodiscard]] std::optional<std::uint64_t> read_revision(std::string_view text);

}  // namespace quro_core::control::scene_replica
