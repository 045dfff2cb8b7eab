// The engine's periodic work and the end of the class. There is no timer
// thread: the engine loop calls `tick` after every input and whenever
// `wake_within` passes without one, and `idle` whenever the transport has
// nothing left to send.
#include <chrono>
#include <utility>

#include "kit/json_access.h"
#include "realtime/core.h"
#include "realtime/document/document.h"

namespace quro_core::realtime {

namespace {

using namespace std::chrono_literals;

constexpr auto kViewportInterval = 250ms;
// How often the tick looks for participants fallen silent: a silence of
// seconds is shown a tenth of a second late at most.
constexpr auto kPresenceLook = 100ms;
// Text compressed per idle call: about a millisecond's work.
constexpr std::size_t kIdleCompressBytes = 128 * 1024;
// Saves whose flush takes longer are waited for: commits that keep coming
// faster than the disk flushes must not hold the class back for ever.
constexpr auto kLongestHold = 100ms;

// The engine loop's waits without an input. While a save's flush is awaited,
// what it holds back (a commit's frames, a reply, the published copy) leaves
// within a millisecond of the flush. Frames waiting for the wire and the
// class end's steps are timed to 10 ms. A core with nothing in flight has
// no step finer than the presence look: waking a hundred times a second to
// find nothing due kept a core of an idle lesson busy for nothing.
constexpr auto kFlushWake = 1ms;
constexpr auto kBusyWake = 10ms;
constexpr auto kRestWake = std::chrono::duration_cast<std::chrono::milliseconds>(kPresenceLook);

bool session_ended(const ordered_json& document) {
  const ordered_json* session = kit::json_access::member(document, "session");
  return session != nullptr && kit::json_access::text_member_is(*session, "status", "ended");
}

}  // namespace

std::string Core::checkpoint_text() {
  // The segments hold the text that every snapshot sends, written again
  // only where the document changed; a document they refuse (text that is
  // not UTF-8, which no commit lets in) is written out whole instead.
  if (Result<std::string> text = segments_.text(document_)) return std::move(*text);
  return document_.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

void Core::tick() {
  const kit::MonotonicTime now = clock_->now();

  if (holding_) settle_saves(now - holding_since_ >= kLongestHold);

  if (teacher_ && end_.given_up(now)) {
    end_.finish();
    publish();
  }
  // Without a ready transport the bridge never says it is idle, and the
  // frames of the end wait for a transport that may never come. They are
  // owed to nobody while no peer is known, and a peer that confirmed has
  // them once the wire is empty; a known peer still waiting for them holds
  // the end until the give-up.
  if (!ready_ && (wire_.empty() || following_.peers().empty())) finish_end_when_settled(now);

  // In step as the user sees it: the student may write again.
  if (const bool in_step = following_.writable(document::Document::seq(document_));
      !teacher_ && in_step != seen_in_step_) {
    seen_in_step_ = in_step;
    if (seen_in_step_) {
      record("event-in-step",
             {{"sequence", document::Document::seq(document_)},
              {"outMs", std::chrono::duration_cast<std::chrono::milliseconds>(now - out_of_step_since_).count()}});
    } else {
      out_of_step_since_ = now;
    }
  }

  if (ready_ && beat_.due(now) && wire_.empty()) send_hello();

  // The calls, and with them the greetings, are taken down at the end of the
  // class: who was there then stays shown so. Without a ready transport
  // nothing can be heard, and the others' silence says nothing of them.
  if (ready_ && now - presence_looked_at_ >= kPresenceLook && !session_ended(document_)) {
    presence_looked_at_ = now;
    if (presence_.update(kit::json_access::member_or_null(document_, "participants"), local_id(), now)) publish();
  }

  if (ready_ && !teacher_ && following_.synced() && wire_.empty()) {
    writes_.resend_due(now, kProposalRetry, [this](std::string_view id, const Pending& write) {
      (void)queue(messages::proposal(id, write.path, write.body, write.base));
    });
  }

  if (!holding_ && owes_checkpoint() && hooks_.offer_checkpoint &&
      hooks_.offer_checkpoint(document_, [this] { return checkpoint_text(); })) {
    dirty_ = false;
  }

  // The transport is never idle while a student's document goes out in the
  // bulk lane, yet the teacher's view keeps moving with the class.
  if (!bulk_.empty()) flush_viewport();
}

std::chrono::milliseconds Core::wake_within() const {
  if (holding_) return kFlushWake;
  if (!wire_.empty() || !bulk_.empty()) return kBusyWake;
  if (teacher_ && !end_.finished() && session_ended(document_)) return kBusyWake;
  return kRestWake;
}

void Core::idle() {
  flush_viewport();
  // The snapshot segments that commits changed are compressed while the
  // transport waits, so that neither a size check nor a snapshot has to.
  (void)segments_.compress_pending(kIdleCompressBytes);
  if (wire_.empty()) finish_end_when_settled(clock_->now());
}

void Core::finish_end_when_settled(kit::MonotonicTime now) {
  // Once finished, the end is published already; only a fresh
  // confirmation (Confirming again) asks for another publication.
  if (!teacher_ || end_.finished() || !session_ended(document_)) return;
  if (!following_.peers().empty() && end_.stage() != EndStage::Confirming) return;
  if (!end_.settled(now)) return;
  end_.finish();
  publish();
}

void Core::flush_viewport() {
  if (!ready_ || !following_.synced() || !teacher_ || !wire_.empty() || session_ended(document_)) return;
  const kit::MonotonicTime now = clock_->now();
  if (now - last_viewport_flush_ < kViewportInterval) return;

  std::optional<viewport::Viewport> taken;
  {
    const std::lock_guard lock(published_->viewport_mutex);
    taken = std::exchange(published_->viewport_slot, std::nullopt);
  }
  if (!taken) return;
  last_viewport_flush_ = now;

  const ordered_json written = taken->to_json();
  submit("control/board.viewport", written, std::nullopt);

  const ordered_json* scene = kit::json_access::member(document_, "scene");
  const ordered_json* viewport = scene ? kit::json_access::member(*scene, "viewport") : nullptr;
  const ordered_json* view = viewport ? kit::json_access::member(*viewport, "view") : nullptr;
  if (view != nullptr && *view == written) return;
  // Refused or dropped: try again later unless a newer viewport came in.
  const std::lock_guard lock(published_->viewport_mutex);
  if (!published_->viewport_slot) published_->viewport_slot = *taken;
}

}  // namespace quro_core::realtime
