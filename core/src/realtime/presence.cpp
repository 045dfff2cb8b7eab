/*
 * Works out who the views show as gone by comparing the present time with when each participant
 * was last heard. Frames and hang-ups stamp times into two maps, a look at the document's list
 * moves silent ids into a set of the absent, and that set is laid over a copy of the list for
 * display. A frame that counts takes its id out of the set again. Moves in and out of the set
 * raise one shared flag, which its reader clears.
 */
#include "realtime/presence.h"

#include <algorithm>
#include <utility>

#include "kit/json_access.h"

namespace quro_core::realtime {

bool Presence::heard(std::string_view participant, kit::MonotonicTime now) {
  std::string id(participant);
  if (const auto gone = departed_.find(id); gone != departed_.end()) {
    // Frames sent before the hang-up may still come; one sent after it
    // says the participant is still in the class.
    if (now - gone->second < kSettle) return false;
    // A frame exactly `kSettle` after the hang-up already counts. The hang-up is forgotten, so
    // from here the longer `kQuiet` applies again.
    departed_.erase(gone);
  }
  heard_[id] = now;
  if (away_.erase(id) == 0) return false;
  changed_ = true;
  return true;
}

void Presence::departed(std::string_view participant, kit::MonotonicTime now) { departed_[std::string(participant)] = now; }

bool Presence::left(std::string_view participant, kit::MonotonicTime now) {
  std::string id(participant);
  departed_[id] = now;
  if (!away_.insert(std::move(id)).second) return false;
  changed_ = true;
  return true;
}

void Presence::listening(kit::MonotonicTime now) {
  // `max` keeps a stamp from moving back. `start_` moves too, since it stands in for participants
  // never heard.
  start_ = std::max(start_, now);
  for (auto& [id, at] : heard_) at = std::max(at, now);
  for (auto& [id, at] : departed_) at = std::max(at, now);
}

bool Presence::update(const nlohmann::ordered_json& participants, std::string_view own, kit::MonotonicTime now) {
  if (!participants.is_array()) return false;
  bool gone = false;
  for (const auto& entry : participants) {
    const auto id = kit::json_access::text_member(entry, "id");
    if (!id || *id == own || !kit::json_access::text_member_is(entry, "status", "present")) continue;
    std::string key(*id);
    if (away_.contains(key)) continue;
    const auto hung_up = departed_.find(key);
    const bool hung_up_quiet = hung_up != departed_.end() && now - hung_up->second >= kHungUpQuiet;
    const auto found = heard_.find(key);
    const kit::MonotonicTime last = found != heard_.end() ? found->second : start_;
    // With the hang-up 6 s ago and the last counted frame 7 s ago, 6 s passes 5.5 s and the
    // participant goes now; without the hang-up it would stay until 10 s.
    if (!hung_up_quiet && now - last < kQuiet) continue;
    away_.insert(std::move(key));
    gone = true;
  }
  if (gone) changed_ = true;
  return gone;
}

nlohmann::ordered_json Presence::shown(const nlohmann::ordered_json& participants) const {
  nlohmann::ordered_json copy = participants;
  if (away_.empty() || !copy.is_array()) return copy;
  for (auto& entry : copy) {
    const auto id = kit::json_access::text_member(entry, "id");
    if (!id || !away_.contains(std::string(*id))) continue;
    if (kit::json_access::text_member_is(entry, "status", "present")) entry["status"] = kLeft;
  }
  return copy;
}

bool Presence::take_changed() { return std::exchange(changed_, false); }

}  // namespace quro_core::realtime
