// The engine's periodic work and the end of the class. There is no timer
// thread: the engine loop calls `tick` after every input and at least every
// 10 ms, and `idle` whenever the transport has nothing left to send.
#include <chrono>
#include <utility>

#include "realtime/core.h"
#include "realtime/document/document.h"
#include "realtime/document/json_access.h"

namespace quro_core::realtime {

namespace {

using namespace std::chrono_literals;

constexpr auto kHelloInterval = 3s;
constexpr auto kResendInterval = 8s;
constexpr auto kViewportInterval = 250ms;
constexpr auto kEndSettle = 2s;
constexpr auto kEndGiveUp = 30s;

bool session_ended(const ordered_json& document) {
  const ordered_json* session = json_access::member(document, "session");
  return session != nullptr && json_access::text_member_is(*session, "status", "ended");
}

}  // namespace

void Core::tick() {
  const kit::MonotonicTime now = clock_->now();

  if (teacher_ && end_stage == EndStage::Ending && now - end_changed > kEndGiveUp) {
    end_stage = EndStage::Finished;
    publish();
  }

  if (ready && now - last_hello > kHelloInterval && wire.empty()) send_hello();

  if (ready && !teacher_ && synced && wire.empty()) {
    for (auto& [id, open] : pending) {
      if (now - open.sent <= kResendInterval) continue;
      open.sent = now;
      (void)queue(messages::proposal(id, open.path, open.body, open.base));
    }
  }

  if (teacher_ && dirty && !superseded && hooks_.offer_checkpoint &&
      hooks_.offer_checkpoint(document)) {
    dirty = false;
  }
}

void Core::idle() {
  flush_viewport();
  if (teacher_ && session_ended(document) && wire.empty() &&
      (peers.empty() || end_stage == EndStage::Confirming) &&
      clock_->now() - end_changed > kEndSettle) {
    end_stage = EndStage::Finished;
    publish();
  }
}

void Core::flush_viewport() {
  if (!ready || !synced || !teacher_ || !wire.empty() || session_ended(document)) return;
  const kit::MonotonicTime now = clock_->now();
  if (now - last_viewport_flush < kViewportInterval) return;

  std::optional<viewport::Viewport> taken;
  {
    const std::lock_guard lock(published_->viewport_mutex);
    taken = std::exchange(published_->viewport_slot, std::nullopt);
  }
  if (!taken) return;
  last_viewport_flush = now;

  const ordered_json written = taken->to_json();
  submit("control/board.viewport", written, std::nullopt);

  const ordered_json* scene = json_access::member(document, "scene");
  const ordered_json* viewport = scene ? json_access::member(*scene, "viewport") : nullptr;
  const ordered_json* view = viewport ? json_access::member(*viewport, "view") : nullptr;
  if (view != nullptr && *view == written) return;
  // Refused or dropped: try again later unless a newer viewport came in.
  const std::lock_guard lock(published_->viewport_mutex);
  if (!published_->viewport_slot) published_->viewport_slot = *taken;
}

}  // namespace quro_core::realtime
