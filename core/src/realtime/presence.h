// Who of the class is still there. A participant who hangs up the call is
// shown left at once. Every client greets the room every 3 s,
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

  // A participant who just hung up may still have frames on the way (the
  // other path of the events, a queue drained late): those do not bring it
  // back for this long. Its next join greets well after that.
  static constexpr std::chrono::seconds kSettle{2};

  // Something came from `participant`; true when it was shown as left.
  bool heard(std::string_view participant, kit::MonotonicTime now);
  // `participant` hung up: shown as left at once; true when it was not.
  bool departed(std::string_view participant, kit::MonotonicTime now);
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
