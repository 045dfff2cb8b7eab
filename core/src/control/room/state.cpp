/*
 * Answers questions about a room state by reading its JSON members afresh on each call; nothing is
 * cached here. The status helper feeds ended() and in_class(), and publish_permissions() in turn
 * starts from ended(). Comparison is layered: same_shown() builds on same_board(), and both settle
 * their large members through same_edition(). No locks are taken, so callers must pass states that
 * nobody is changing meanwhile.
 */
#include "control/room/state.h"

#include <algorithm>
#include <string_view>

#include "kit/json_access.h"

namespace quro_core::control::room {

namespace {

using kit::json_access::flag;
using kit::json_access::member;
using kit::json_access::member_or_null;
using kit::json_access::text;
using nlohmann::ordered_json;

// Null when the session or its status is missing.
const ordered_json* status(const ordered_json& room) {
  const ordered_json* session = member(room, "session");
  return session ? member(*session, "status") : nullptr;
}

}  // namespace

std::string State::role() const {
  const ordered_json* value = member(participant, "role");
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

bool State::solo() const {
  const ordered_json* session = member(room, "session");
  const ordered_json* policy = session ? member(*session, "policy") : nullptr;
  const ordered_json* most = policy ? member(*policy, "maxParticipants") : nullptr;
  if (most == nullptr) return false;
  // Unsigned and signed integers are read separately, each in its own type; a floating 1.0 or the
  // text "1" gives false.
  if (most->is_number_unsigned()) return most->get<std::uint64_t>() == 1;
  if (most->is_number_integer()) return most->get<std::int64_t>() == 1;
  return false;
}

// While the end handshake runs, status "ended" with `ending` set makes both this and in_class()
// false, so neither is the negation of the other.
bool State::ended() const { return text(status(room)) == "ended" && !ending; }

bool State::in_class() const {
  const ordered_json* value = status(room);
  return text(value) != "ended" && text(value) != "ending";
}

namespace {

bool same_scene(const ordered_json& a, const ordered_json& b) {
  // A scene not yet published is null: two nulls are equal, null and an object differ.
  if (!a.is_object() || !b.is_object()) return a == b;
  if (a.size() != b.size()) return false;
  // The revision moves with every change of the board: most scenes that
  // differ are told apart here, before their objects are compared.
  if (member_or_null(a, "revision") != member_or_null(b, "revision")) return false;
  for (const auto& [key, value] : a.items()) {
    if (std::find(kSceneClockStamps.begin(), kSceneClockStamps.end(), key) != kSceneClockStamps.end()) continue;
    // Matched by key, so the order of the top-level members does not matter.
    const auto other = b.find(key);
    if (other == b.end() || *other != value) return false;
  }
  return true;
}

// Editions decide where both states carry one; content where either does not.
template <typename Value, typename Same>
bool same_edition(std::uint64_t a_edition, const Value& a, std::uint64_t b_edition, const Value& b, Same same) {
  // Editions 7 and 7 are equal without reading the content; 7 and 0 fall through to `same`, since
  // zero means unknown.
  if (a_edition != 0 && b_edition != 0) return a_edition == b_edition;
  return same(a, b);
}

}  // namespace

bool same_board(const State& a, const State& b) {
  return a.connection_id == b.connection_id && a.lease_term == b.lease_term && a.live == b.live &&
         a.closing == b.closing && a.ending == b.ending && a.participant == b.participant && a.room == b.room &&
         same_edition(a.scene_edition, a.scene, b.scene_edition, b.scene, same_scene);
}

bool same_shown(const State& a, const State& b) {
  return same_board(a, b) && a.error == b.error && a.busy == b.busy && a.link_lost == b.link_lost &&
         same_edition(a.messages_edition, a.messages, b.messages_edition, b.messages,
                      [](const auto& x, const auto& y) { return x == y; });
}

void restamp_scene(ordered_json& into, const ordered_json& from) {
  if (!into.is_object() || !from.is_object()) return;
  for (const std::string_view key : kSceneClockStamps) {
    const auto stamp = from.find(key);
    // A stamp that `from` lacks keeps its old value in `into`.
    if (stamp != from.end()) into[std::string(key)] = *stamp;
  }
}

PublishPermissions State::publish_permissions() const {
  // Checked first because the bindings may still be present in the room after the class is over.
  if (!live || ended()) return {};
  const ordered_json* plan = member(room, "mediaPlan");
  const ordered_json* bindings = plan ? member(*plan, "bindings") : nullptr;
  if (bindings == nullptr || !bindings->is_array()) return {};
  // A missing member compares as null, on either side.
  const ordered_json& own = member_or_null(participant, "id");
  for (const ordered_json& binding : *bindings) {
    if (member_or_null(binding, "participantId") != own) continue;
    // Both sides must agree: canPublishAudio true with publishAudio false yields no audio. The
    // first matching binding decides, and later ones are not read.
    return {flag(participant, "canPublishAudio") && flag(binding, "publishAudio"),
            flag(participant, "canPublishVideo") && flag(binding, "publishVideo"),
            flag(participant, "canShareScreen") && flag(binding, "publishScreen")};
  }
  return {};
}

}  // namespace quro_core::control::room
