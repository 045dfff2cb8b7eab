// This client's progress through the end of the class.
//
// The teacher commits the session's end (Ending). Each student that reached
// the final sequence says so in its hello; the teacher answers each such
// hello with "end-confirm" (Confirming), and a student that hears it while
// its own document shows the end has finished. The teacher finishes a
// little over 2 s after its last end step once nothing is left to send and
// either no peer is known or one confirmed, and gives up waiting 30 s after
// the end was committed. Without a ready transport nothing can be sent, and
// what waits is owed to no one while no peer is known: such a teacher, alone
// or before its transport connects, finishes as soon as the end settled.
#pragma once

#include <chrono>

#include "kit/clock.h"

namespace quro_core::realtime {

enum class EndStage { Live, Ending, Confirming, Finished };

// How long the teacher lets its last end step settle before it finishes.
inline constexpr std::chrono::seconds kEndSettle{2};
// How long the teacher waits for any confirmation after committing the end.
inline constexpr std::chrono::seconds kEndGiveUp{30};

class EndHandshake {
 public:
  explicit EndHandshake(kit::MonotonicTime now) : changed_(now) {}

  // The teacher committed the session's end.
  void ending(kit::MonotonicTime now);
  // The teacher sent "end-confirm".
  void confirming(kit::MonotonicTime now);
  void finish() { stage_ = EndStage::Finished; }

  // Ending, and more than 30 s since: nobody is going to confirm.
  [[nodiscard]] bool given_up(kit::MonotonicTime now) const;
  // More than 2 s since the last end step.
  [[nodiscard]] bool settled(kit::MonotonicTime now) const { return now - changed_ > kEndSettle; }

  [[nodiscard]] EndStage stage() const { return stage_; }
  [[nodiscard]] bool finished() const { return stage_ == EndStage::Finished; }
  // When the last end step was taken (the start, before any).
  [[nodiscard]] kit::MonotonicTime changed() const { return changed_; }

 private:
  EndStage stage_ = EndStage::Live;
  kit::MonotonicTime changed_;
};

}  // namespace quro_core::realtime
