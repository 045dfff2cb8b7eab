#include "control/pdf_view/replica.h"

#include <algorithm>
#include <string>
#include <utility>

namespace quro_core::control::pdf_view {

namespace {

// A state the replica may hold: its anchor in range and a controller's
// expiry readable.
Result<void> replica_state_usable(const State& state) {
  QURO_TRY_VOID(state.anchor.validate());
  if (state.controller && !expiry_ms(state.controller->expires_at)) return fail(std::string(kBadExpiry));
  return {};
}

}  // namespace

Replica::Replica(State state, const kit::Clock& clock)
    : committed_(std::move(state)), last_sequence_(committed_.sequence), clock_(&clock) {}

Result<Replica> Replica::create(State state, const kit::Clock& clock) {
  QURO_TRY_VOID(replica_state_usable(state));
  return Replica(std::move(state), clock);
}

Result<bool> Replica::observe(const State& state) {
  // Range and identity come before any comparison of revisions, so an older
  // state of another instance is refused rather than ignored.
  QURO_TRY_VOID(replica_state_usable(state));
  if (state.instance_id != committed_.instance_id || state.asset_version_id != committed_.asset_version_id ||
      state.class_session_id != committed_.class_session_id) {
    return fail(std::string(kOtherInstance));
  }
  if (state.revision < committed_.revision) return false;
  if (state.revision == committed_.revision) {
    if (state == committed_) return false;
    return fail(std::string(kRevisionConflict));
  }
  if (state.control_epoch < committed_.control_epoch) return fail(std::string(kWentBack));
  if (state.control_epoch == committed_.control_epoch) {
    if (state.sequence < committed_.sequence) return fail(std::string(kWentBack));
    last_sequence_ = std::max(last_sequence_, state.sequence);
    if (pending_step_ && pending_step_->sequence <= state.sequence) pending_step_.reset();
  } else {
    // Control changed hands: the old leader's preview and our own pending
    // move belong to the epoch that ended.
    live_step_.reset();
    pending_step_.reset();
    last_sequence_ = state.sequence;
  }
  if (live_step_ && live_step_->sequence <= state.sequence) live_step_.reset();
  committed_ = state;
  return true;
}

Result<Step> Replica::propose(const Anchor& anchor, const Holder& holder, std::int64_t now) {
  QURO_TRY_VOID(anchor.validate());
  if (!committed_.owned_by(holder, now)) {
    pending_step_.reset();
    return fail(std::string(kLeaseLost));
  }
  if (last_sequence_ >= kMaxCounter) return fail(std::string(kSequenceExhausted));
  ++last_sequence_;
  pending_step_ = Step{committed_.control_epoch, last_sequence_, anchor};
  return *pending_step_;
}

std::optional<Step> Replica::pending(const Holder& holder, std::int64_t now) const {
  if (!pending_step_ || !committed_.owned_by(holder, now)) return std::nullopt;
  return pending_step_;
}

Anchor Replica::displayed(const Holder& holder, std::int64_t now) const {
  if (pending_step_ && committed_.owned_by(holder, now)) return pending_step_->anchor;
  return following(now);
}

Anchor Replica::following(std::int64_t now) const {
  if (!committed_.controller || !live_step_) return committed_.anchor;
  const auto expires = expiry_ms(committed_.controller->expires_at);
  if (!expires || *expires <= now) return committed_.anchor;
  if (clock_->now() - live_arrived_ >= kPreviewLifetime) return committed_.anchor;
  return live_step_->anchor;
}

bool Replica::receive_preview(const Step& step) {
  if (step.control_epoch != committed_.control_epoch) return false;
  if (step.sequence > kMaxCounter || step.sequence <= committed_.sequence) return false;
  if (!step.anchor.validate()) return false;
  if (live_step_ && live_step_->sequence >= step.sequence) return false;
  live_step_ = step;
  live_arrived_ = clock_->now();
  return true;
}

}  // namespace quro_core::control::pdf_view
