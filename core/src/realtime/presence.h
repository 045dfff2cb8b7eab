// Who of the class is still there. Every client greets the room every 3 s,
// so a participant whose frames stopped coming (its program killed, its
// network gone) has left, whatever the room document still says: it leaves
// without a word. Such a participant is shown with the status "left" once
// nothing came from it for `kQuiet`, and as the document has it again with
// its next frame. Only what the views are shown changes; the shared
// document, its checkpoints and the snapshots sent to peers stay as they are.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "kit/clock.h"

namespace quro_core::realtime {

class Presence {
 public:
  // Three greetings missed, and a little more.
  static constexpr std::chrono::seconds kQuiet{10};
  // The status a silent participant is shown with.
  static constexpr std::string_view kLeft = "left";

  // Participants listed in the document but never heard from count from
  // `start` (the engine's start).
  explicit Presence(kit::MonotonicTime start) : start_(start) {}

  // Frames still on the way after a hang-up (the other path of the events,
  // a queue drained late) for this long say nothing of the participant.
  static constexpr std::chrono::seconds kSettle{1};
  // A participant who hangs up the call and then says nothing more has
  // left the class: one that only joins its call again (a renewal, a repair
  // of its media) goes on greeting the room, so the hang-up counts once a
  // greeting sent after it is overdue (one that came within `kSettle` does
  // not count, the next is 3 s later), well before the silence of a killed
  // program.
  static constexpr std::chrono::milliseconds kHungUpQuiet{5500};

  // Something came from `participant`; true when it was shown as left.
  bool heard(std::string_view participant, kit::MonotonicTime now);
  // `participant` hung up the call: left once nothing more comes from it
  // for `kHungUpQuiet` (`update` shows it so).
  void departed(std::string_view participant, kit::MonotonicTime now);
  // `participant` said it leaves the class: left at once; true when it was
  // not shown so. Frames within `kSettle` after it are its last ones.
  bool left(std::string_view participant, kit::MonotonicTime now);
  // This side heard nothing while it had no ready transport (its call
  // joining again, its link down): the silence meanwhile was its own, not
  // the others', so everyone's quiet (and a hang-up's wait) counts again
  // from `now`. `update` is not asked while deaf.
  void listening(kit::MonotonicTime now);
  // Looks at the silence of the present participants of `participants`
  // (the document's list) except `own`; true when someone is now shown as
  // left who was not.
  bool update(const nlohmann::ordered_json& participants, std::string_view own, kit::MonotonicTime now);
  // A copy of `participants` with the silent ones' "status" shown as left.
  [[nodiscard]] nlohmann::ordered_json shown(const nlohmann::ordered_json& participants) const;
  // Whether what `shown` gives changed since the last call of `take_changed`.
  bool take_changed();

 private:
  kit::MonotonicTime start_;
  std::unordered_map<std::string, kit::MonotonicTime> heard_;
  std::unordered_set<std::string> away_;
  std::unordered_map<std::string, kit::MonotonicTime> departed_;
  bool changed_ = false;
};

}  // namespace quro_core::realtime
