/*
 * Reads the board's records from JSON into typed values and writes placements and sources back.
 * The small replica_ readers check one value's type and range and name the key in their errors.
 * ReplicaFields lets placements, playbacks and snapshots arrive as an object or as a positional
 * array, while a material must be an object because its source ids sit among its other members.
 * read_snapshot builds on read_material, which builds on read_placement, read_playback and
 * read_replica_source. Unknown members are ignored.
 */
#include "scene/replica/records.h"

#include <charconv>
#include <limits>

#include <nlohmann/json.hpp>

#include "kit/json.h"

namespace quro_core::control::scene_replica {
namespace {

using nlohmann::ordered_json;

constexpr std::string_view kNoReplicaSource = "data did not match any variant of untagged enum Source";

Result<Uuid> replica_uuid(const ordered_json& value, std::string_view key) {
  if (!value.is_string()) return fail("member \"" + std::string(key) + "\" must be a UUID string");
  auto id = Uuid::parse(value.get_ref<const std::string&>());
  if (!id) return fail("member \"" + std::string(key) + "\" is no UUID");
  return *id;
}

// Integers are accepted as well as fractions; the value is read as a double and then rounded to a
// float.
Result<float> replica_float(const ordered_json& value, std::string_view key) {
  if (!value.is_number()) return fail("member \"" + std::string(key) + "\" must be a number");
  return static_cast<float>(value.get<double>());
}

// The JSON library stores signed and unsigned integers apart, so both are range-checked in their
// own type before narrowing. 2147483647 passes, 2147483648 fails, and 3.0 fails because it is
// stored as a floating-point number.
Result<std::int32_t> replica_i32(const ordered_json& value, std::string_view key) {
  const auto low = std::numeric_limits<std::int32_t>::min();
  const auto high = std::numeric_limits<std::int32_t>::max();
  if (value.is_number_unsigned() && value.get<std::uint64_t>() <= static_cast<std::uint64_t>(high)) {
    return static_cast<std::int32_t>(value.get<std::uint64_t>());
  }
  // is_number_integer also holds for unsigned values, which are excluded here: a huge one read as
  // int64 could wrap to a negative number that seems in range.
  if (value.is_number_integer() && !value.is_number_unsigned()) {
    const auto number = value.get<std::int64_t>();
    if (number >= low && number <= high) return static_cast<std::int32_t>(number);
  }
  return fail("member \"" + std::string(key) + "\" must be a 32-bit integer");
}

// A signed value is accepted when it is not negative, so a number stored as signed 5 reads like an
// unsigned 5, while -1 is refused.
Result<std::uint64_t> replica_u64(const ordered_json& value, std::string_view key) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  return fail("member \"" + std::string(key) + "\" must be an unsigned integer");
}

Result<std::string> replica_text(const ordered_json& value, std::string_view key) {
  if (!value.is_string()) return fail("member \"" + std::string(key) + "\" must be a string");
  return value.get<std::string>();
}

Result<bool> replica_bool(const ordered_json& value, std::string_view key) {
  if (!value.is_boolean()) return fail("member \"" + std::string(key) + "\" must be a boolean");
  return value.get<bool>();
}

// The value of a record read from an object or from an array of its values
// in `keys` order: members by key, or elements by position.
class ReplicaFields {
 public:
  // An array must have exactly one element per key, since position is all that identifies a value.
  // An object is not checked here; a missing member shows up when it is looked up.
  static Result<ReplicaFields> of(const ordered_json& value, std::initializer_list<std::string_view> keys,
                           std::string_view record) {
    if (value.is_array()) {
      if (value.size() != keys.size()) {
        return fail(std::string(record) + ": expected an array of " + std::to_string(keys.size()) + " values");
      }
    } else if (!value.is_object()) {
      return fail(std::string(record) + ": expected an object or an array");
    }
    return ReplicaFields(value, keys);
  }

  // In an array the key's place in `keys_` is the element's index: with the placement keys,
  // "width" is element 2. For a key not in the list, find on an array returns end, so the lookup
  // fails as a missing member.
  Result<std::reference_wrapper<const ordered_json>> operator[](std::string_view key) const {
    if (value_.is_array()) {
      std::size_t index = 0;
      for (const auto& name : keys_) {
        if (name == key) return std::cref(value_[index]);
        ++index;
      }
    }
    const auto found = value_.find(std::string(key));
    if (found == value_.end()) return fail("missing member \"" + std::string(key) + "\"");
    return std::cref(*found);
  }

 private:
  ReplicaFields(const ordered_json& value, std::initializer_list<std::string_view> keys) : value_(value), keys_(keys) {}
  // A reference, not a copy: the JSON value must outlive this object and whatever its lookups
  // return.
  const ordered_json& value_;
  std::vector<std::string_view> keys_;
};

// Chooses the source by which ids are present, as no member names the kind. An id that does not
// parse counts as absent, so a bad id ends in the general error rather than one naming its key.
Result<Source> read_replica_source(const std::vector<std::pair<std::string, const ordered_json*>>& held) {
  const auto find = [&](std::string_view key) -> const ordered_json* {
    for (const auto& [name, value] : held) {
      if (name == key) return value;
    }
    return nullptr;
  };
  const auto as_id = [&](std::string_view key) -> std::optional<Uuid> {
    const auto* value = find(key);
    if (value == nullptr) return std::nullopt;
    auto id = replica_uuid(*value, key);
    return id ? std::optional(*id) : std::nullopt;
  };
  const auto asset = as_id("assetVersionId");
  const auto manifest = as_id("manifestId");
  const auto snapshot = as_id("sourcePreparationSnapshotId");
  const auto item = as_id("sourceItemId");
  // A file needs all four ids and is tried first, so it wins over a participantId beside it. Three
  // file ids with a valid participantId read as Live.
  if (asset && manifest && snapshot && item) return Source(File{*asset, *manifest, *snapshot, *item});
  if (const auto participant = as_id("participantId")) return Source(Live{*participant});
  return fail(kNoReplicaSource);
}

}  // namespace

// While playing, the position advances from position_ms by the whole milliseconds since `at`: 5000
// set two seconds ago gives 7000. It is not limited to any duration.
std::uint64_t PlaybackIntent::position(kit::MonotonicTime now) const {
  // Returning early when `now` is not after `at` keeps the elapsed time from being negative, which
  // the unsigned cast would turn into a huge gain.
  if (!playing || now <= at) return position_ms;
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - at).count();
  const auto gained = static_cast<std::uint64_t>(elapsed);
  // Compares against the room left before adding, so the sum stops at the largest value instead of
  // wrapping to a small one.
  if (gained > std::numeric_limits<std::uint64_t>::max() - position_ms) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return position_ms + gained;
}

std::uint64_t PlaybackIntent::position() const { return position(std::chrono::steady_clock::now()); }

// The key list also fixes the array form: [0, 0, 320, 180, 1] is a 320 by 180 placement at the
// origin with z_index 1.
Result<Placement> read_placement(const ordered_json& value) {
  QURO_TRY(auto fields, ReplicaFields::of(value, {"x", "y", "width", "height", "zIndex"}, "Placement"));
  Placement placement;
  QURO_TRY(const ordered_json& x, fields["x"]);
  QURO_TRY(placement.x, replica_float(x, "x"));
  QURO_TRY(const ordered_json& y, fields["y"]);
  QURO_TRY(placement.y, replica_float(y, "y"));
  QURO_TRY(const ordered_json& width, fields["width"]);
  QURO_TRY(placement.width, replica_float(width, "width"));
  QURO_TRY(const ordered_json& height, fields["height"]);
  QURO_TRY(placement.height, replica_float(height, "height"));
  QURO_TRY(const ordered_json& z, fields["zIndex"]);
  QURO_TRY(placement.z_index, replica_i32(z, "zIndex"));
  return placement;
}

Result<Playback> read_playback(const ordered_json& value) {
  QURO_TRY(auto fields, ReplicaFields::of(value, {"playing", "positionMs", "anchorAt", "durationMs"}, "Playback"));
  Playback playback;
  QURO_TRY(const ordered_json& playing, fields["playing"]);
  QURO_TRY(playback.playing, replica_bool(playing, "playing"));
  QURO_TRY(const ordered_json& position, fields["positionMs"]);
  QURO_TRY(playback.position_ms, replica_u64(position, "positionMs"));
  QURO_TRY(const ordered_json& anchor, fields["anchorAt"]);
  QURO_TRY(playback.anchor_at, replica_text(anchor, "anchorAt"));
  QURO_TRY(const ordered_json& duration, fields["durationMs"]);
  // The duration may be null, which leaves it unset, but the member itself must be present, unlike
  // the optional members of a material.
  if (!duration.is_null()) {
    QURO_TRY(playback.duration_ms, replica_u64(duration, "durationMs"));
  }
  return playback;
}

// Walks the members once, in whatever order they come. Null counts as absent for pageId, playback,
// label and minimized; for id, placement and sceneRevision it is an error.
Result<Material> read_material(const ordered_json& value) {
  if (!value.is_object()) return fail("Material: expected an object");
  Material material;
  // A default-constructed field looks the same whether it was read or not, so flags record which
  // required members were seen.
  bool has_id = false;
  bool has_placement = false;
  bool has_revision = false;
  std::vector<std::pair<std::string, const ordered_json*>> held;
  for (auto member = value.begin(); member != value.end(); ++member) {
    const auto& key = member.key();
    const auto& field = member.value();
    if (key == "id") {
      QURO_TRY(material.id, replica_uuid(field, key));
      has_id = true;
    } else if (key == "placement") {
      QURO_TRY(material.placement, read_placement(field));
      has_placement = true;
    } else if (key == "sceneRevision") {
      QURO_TRY(material.scene_revision, replica_text(field, key));
      has_revision = true;
    } else if (key == "pageId") {
      if (!field.is_null()) {
        QURO_TRY(material.page_id, replica_uuid(field, key));
      }
    } else if (key == "playback") {
      if (!field.is_null()) {
        QURO_TRY(material.playback, read_playback(field));
      }
    } else if (key == "label") {
      if (!field.is_null()) {
        QURO_TRY(material.label, replica_text(field, key));
      }
    } else if (key == "minimized") {
      if (!field.is_null()) {
        QURO_TRY(material.minimized, replica_text(field, key));
      }
    } else {
      // Source ids arrive here with any unknown members. The pointers refer into `value`, which
      // outlives `held`.
      held.emplace_back(key, &field);
    }
  }
  // The source is settled before the required members are checked, so a material lacking both a
  // source and an id reports the source.
  QURO_TRY(material.source, read_replica_source(held));
  if (!has_id) return fail("missing member \"id\"");
  if (!has_placement) return fail("missing member \"placement\"");
  if (!has_revision) return fail("missing member \"sceneRevision\"");
  return material;
}

// Strict, unlike the lists in a snapshot: one unreadable material fails the whole list.
Result<std::vector<Material>> read_materials(const ordered_json& value) {
  if (!value.is_array()) return fail("expected an array of materials");
  std::vector<Material> materials;
  materials.reserve(value.size());
  for (const auto& element : value) {
    QURO_TRY(auto material, read_material(element));
    materials.push_back(std::move(material));
  }
  return materials;
}

// Only single windows are forgiven. A missing revision, or a list that is not an array, fails the
// whole snapshot.
Result<Snapshot> read_snapshot(const ordered_json& value) {
  QURO_TRY(auto fields, ReplicaFields::of(value, {"revision", "materials", "liveVideos"}, "Snapshot"));
  Snapshot snapshot;
  QURO_TRY(const ordered_json& revision, fields["revision"]);
  QURO_TRY(snapshot.revision, replica_text(revision, "revision"));
  const auto windows = [](const ordered_json& list, std::string_view key) -> Result<std::vector<Material>> {
    if (!list.is_array()) return fail("member \"" + std::string(key) + "\" must be an array");
    std::vector<Material> read;
    for (const auto& element : list) {
      // One unreadable window is left out rather than hiding the board.
      if (auto material = read_material(element)) read.push_back(std::move(*material));
    }
    return read;
  };
  QURO_TRY(const ordered_json& materials, fields["materials"]);
  QURO_TRY(snapshot.materials, windows(materials, "materials"));
  QURO_TRY(const ordered_json& live, fields["liveVideos"]);
  QURO_TRY(snapshot.live_videos, windows(live, "liveVideos"));
  return snapshot;
}

// Members are written under the names read_placement looks up. Finite floats widen to double
// without loss, so reading them back gives the same floats.
ordered_json write_placement(const Placement& placement) {
  ordered_json out = ordered_json::object();
  out["x"] = placement.x;
  out["y"] = placement.y;
  out["width"] = placement.width;
  out["height"] = placement.height;
  out["zIndex"] = placement.z_index;
  return out;
}

// Writes just the ids of the alternative held, the same names read_replica_source tests, so the
// kind can be recovered without a tag.
ordered_json write_source(const Source& source) {
  ordered_json out = ordered_json::object();
  if (const auto* file = std::get_if<File>(&source)) {
    out["assetVersionId"] = file->asset_version_id.to_string();
    out["manifestId"] = file->manifest_id.to_string();
    out["sourcePreparationSnapshotId"] = file->source_preparation_snapshot_id.to_string();
    out["sourceItemId"] = file->source_item_id.to_string();
  } else {
    out["participantId"] = std::get<Live>(source).participant_id.to_string();
  }
  return out;
}

// A file is reduced to its asset version; files differing in the other three ids alone give the
// same asset id.
Resource resource_of(const Source& source) {
  if (const auto* file = std::get_if<File>(&source)) return Asset{file->asset_version_id};
  return Participant{std::get<Live>(source).participant_id};
}

// Accepts decimal digits with at most one leading plus, which from_chars itself would refuse.
// "+12" gives 12; "", "+", "++1" and "-1" give none.
std::optional<std::uint64_t> read_revision(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check refuses trailing characters such as "12a", and the error covers values above the
  // 64-bit range.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace quro_core::control::scene_replica
