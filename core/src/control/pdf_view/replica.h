// One client's copy of the shared view of one PDF material instance.
//
// It merges three inputs: the committed view state from the room document
// (`observe`), the local participant's own moves while it holds the control
// lease (`propose`), and the live previews the lease holder streams between
// commits (`receive_preview`, offered only after the caller has checked the
// preview's authorisation). It answers which anchor this client draws now
// (`displayed`, `following`) and which step it still has to send and commit
// (`pending`).
//
// Every `now` is the caller's time on the service clock in milliseconds since
// the Unix epoch; the only clock the replica reads itself is the monotonic
// clock it is given, which times how long a live preview is followed.
//
// A plain value owned by one caller on one thread; no locking.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "control/pdf_view/records.h"
#include "kit/clock.h"
#include "kit/result.h"

namespace quro_core::control::pdf_view {

// Refusal texts of the replica, word for word.
inline constexpr std::string_view kBadExpiry = "PDF 控制权到期时间无效";
inline constexpr std::string_view kOtherInstance = "PDF 视野属于另一个素材或课堂";
inline constexpr std::string_view kRevisionConflict = "同一 PDF 视野版本内容冲突";
inline constexpr std::string_view kWentBack = "PDF 视野版本倒退";
inline constexpr std::string_view kLeaseLost = "PDF 阅读控制权已失效";
inline constexpr std::string_view kSequenceExhausted = "PDF 视野序号已达上限";

// How long a live preview is followed after it arrived, unless its commit
// (or a newer one) comes first and takes its place. Commits go the room's
// ordered way, which on a lossy link, or catching up after a cut, can lag
// the previews by several seconds: a follower that fell back to the older
// commit meanwhile would flick back to the page before for a moment.
inline constexpr std::chrono::seconds kPreviewLifetime{10};

// One numbered position of the view within one control epoch.
struct Step {
  std::uint64_t control_epoch = 0;
  std::uint64_t sequence = 0;  // larger is newer
  Anchor anchor;

  friend bool operator==(const Step&, const Step&) = default;
};

class Replica {
 public:
  // A replica over a first committed state: its anchor must pass
  // `Anchor::validate` and a controller's "expiresAt" must read as RFC 3339
  // (`kBadExpiry`). `clock` must outlive the replica.
  [[nodiscard]] static Result<Replica> create(State state, const kit::Clock& clock = kit::system_clock());

  // Takes a newer committed state of the same instance: true when it
  // replaced the committed one, false when it was ignored (older, or the
  // same again), a message when it was refused (then nothing changes).
  // A higher control epoch drops the pending and live steps and restarts the
  // sequences from the state's.
  [[nodiscard]] Result<bool> observe(const State& state);

  // The local participant moves the view: the next sequence under the
  // committed control epoch becomes the pending step, replacing an earlier
  // one. Refused when the anchor is out of range (nothing changes), when
  // `holder` does not hold the lease at `now` (`kLeaseLost`; the pending step
  // is dropped), or when the sequences are used up.
  [[nodiscard]] Result<Step> propose(const Anchor& anchor, const Holder& holder, std::int64_t now);

  // The step still to be sent and committed, while `holder` holds the lease.
  [[nodiscard]] std::optional<Step> pending(const Holder& holder, std::int64_t now) const;

  // What this client draws: its own pending move while it holds the lease,
  // else what a follower draws.
  [[nodiscard]] Anchor displayed(const Holder& holder, std::int64_t now) const;

  // What a follower draws: the live preview while the lease runs and the
  // preview is under `kPreviewLifetime` old, else the committed anchor.
  [[nodiscard]] Anchor following(std::int64_t now) const;

  // Offers an authorised live preview's step; true when it was taken (same
  // epoch, above the committed and held sequences, anchor in range) and the
  // view should be redrawn.
  bool receive_preview(const Step& step);

  [[nodiscard]] const State& committed() const { return committed_; }

 private:
  Replica(State state, const kit::Clock& clock);

  State committed_;
  std::optional<Step> pending_step_;
  std::optional<Step> live_step_;
  kit::MonotonicTime live_arrived_{};  // meaningful while live_step_ is held
  std::uint64_t last_sequence_ = 0;    // never below committed_.sequence
  const kit::Clock* clock_;
};

}  // namespace quro_core::control::pdf_view
