/*
 * Matches the media plan's bindings with the participant list to find who can be shown live, and
 * sorts window candidates by their place in the roster. Both functions work only on the JSON
 * passed in and keep no state. Malformed input is skipped or ranked as unlisted and is not
 * reported as an error.
 */
#include "workspace/cloud_scene/live.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "kit/json_access.h"
#include "workspace/cloud_scene/scene_json.h"

namespace workspace::cloud_scene::live {

using scene_json::member;

Sources sources(const nlohmann::ordered_json& participants, const nlohmann::ordered_json& media_plan) {
  Sources found;
  const auto& room = member(media_plan, "providerRoomId");
  const auto& bindings = member(media_plan, "bindings");
  // Without a room id no source could be named, so the whole result is empty. A bad binding
  // further down costs only that one binding.
  if (!room.is_string() || room.get_ref<const std::string&>().empty() || !bindings.is_array() || !participants.is_array()) {
    return found;
  }
  for (const auto& binding : bindings) {
    const auto& participant = member(binding, "participantId");
    const auto id = scene_json::uuid(participant);
    const auto& user = member(binding, "vendorUserId");
    if (!id || !user.is_string() || user.get_ref<const std::string&>().empty()) continue;
    // The raw JSON ids are compared here, not the parsed ones, so both lists must spell an id the
    // same way. All three conditions must hold on the same participant entry.
    const bool live = std::any_of(participants.begin(), participants.end(), [&](const nlohmann::ordered_json& entry) {
      return member(entry, "id") == participant && member(entry, "status") == "present" &&
             quro_core::kit::json_access::flag(entry, "canPublishVideo");
    });
    if (live) found[*id] = {room.get<std::string>(), user.get<std::string>()};
  }
  return found;
}

// An empty optional sorts before any value, and false before true. With the roster s1 (student),
// t1 (teacher), s2 (student), the candidates s2, x, s1, t1 come out as x, t1, s1, s2. A roster
// that is not an array gives nobody a key and leaves the order as it was.
std::vector<Uuid> layout_order(std::vector<Uuid> candidates, const nlohmann::ordered_json& roster) {
  // No key sorts first; then (not a teacher, roster position).
  auto key = [&](const Uuid& id) -> std::optional<std::pair<bool, std::size_t>> {
    if (!roster.is_array()) return std::nullopt;
    const std::string text = id.to_string();
    for (std::size_t position = 0; position < roster.size(); ++position) {
      const auto& entry = roster[position];
      if (member(entry, "id") == text) return std::pair{member(entry, "role") != "teacher", position};
    }
    return std::nullopt;
  };
  std::vector<std::pair<std::optional<std::pair<bool, std::size_t>>, Uuid>> keyed;
  keyed.reserve(candidates.size());
  for (const auto& id : candidates) keyed.emplace_back(key(id), id);
  // Unlisted candidates all have equal keys, so the sort must be stable to keep them in the order
  // given.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Uuid> ordered;
  ordered.reserve(keyed.size());
  for (auto& entry : keyed) ordered.push_back(entry.second);
  return ordered;
}

}  // namespace workspace::cloud_scene::live
