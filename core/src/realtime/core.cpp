// Core construction, message dispatch, greetings and the shared services.
#include "realtime/core.h"

#include <chrono>
#include <utility>

#include "kit/json_access.h"
#include "media_diagnostics.h"
#include "realtime/document/document.h"
#include "realtime/document/values.h"

namespace quro_core::realtime {

namespace {

using namespace std::chrono_literals;

using kit::json_access::member_or_null;

std::int64_t wall_ms(kit::WallTime at) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

bool teacher_role(const ordered_json& identity) {
  return kit::json_access::text_member_is(member_or_null(identity, "participant"), "role", "teacher");
}

}  // namespace

Core::Core(Setup setup, std::shared_ptr<Published> published, kit::Clock& clock,
           kit::Random& random, Hooks hooks)
    : identity_(std::move(setup.identity)),
      local_id_(std::string(kit::json_access::text_member(member_or_null(identity_, "participant"), "id").value_or(""))),
      proof_(std::move(setup.proof)),
      public_key_(std::move(setup.public_key)),
      epoch_(std::move(setup.epoch)),
      teacher_(teacher_role(identity_)),
      wire_(clock, random),
      bulk_(clock, random),
      document_(std::move(setup.document)),
      following_(teacher_, messages::lease_term(identity_), setup.document_term),
      presence_(clock.now()),
      presence_looked_at_(clock.now()),
      end_(clock.now()),
      beat_(clock.now()),
      out_of_step_since_(clock.now()),
      last_viewport_flush_(clock.now() - 1s),
      dirty_(teacher_ && setup.teacher_newer),
      published_(std::move(published)),
      clock_(&clock),
      random_(&random),
      hooks_(std::move(hooks)) {
  connections_[local_id()] = member_or_null(identity_, "connection");
  // The teacher's line continues exactly the document it starts from, whose
  // sequence was reached under the start term: students holding that one
  // are on its line. A student keeps what it started from to compare.
  origin_ = messages::Origin{setup.document_term, document::Document::seq(document_),
                             std::move(setup.document_digest)};
}

std::optional<messages::Origin> Core::origin() const {
  if (!teacher_ || (origin_.term == 0 && origin_.digest.empty())) return std::nullopt;
  return origin_;
}

void Core::record(std::string_view name, ordered_json data) const {
  if (hooks_.record) {
    hooks_.record(name, std::move(data));
  } else {
    media_diagnostics::event(name, std::move(data));
  }
}

messages::Receiver Core::receiver() const {
  std::optional<std::string_view> followed;
  if (following_.teacher_sender()) followed = *following_.teacher_sender();
  return messages::Receiver{member_or_null(document_, "room"), epoch_, public_key_, following_.peers(),
                            following_.term(), followed, teacher_, clock_->wall()};
}

Result<void> Core::queue(ordered_json message) {
  messages::add_envelope(message, member_or_null(document_, "room"), epoch_, following_.term());
  return wire_.queue(message);
}

Result<bool> Core::queue_bulk(std::string_view target, ordered_json message, std::size_t max_frames) {
  messages::add_envelope(message, member_or_null(document_, "room"), epoch_, following_.term());
  return bulk_.queue(target, message, max_frames);
}

std::optional<std::string> Core::take_frame() {
  // Nothing leaves before the saves it may tell of are on disk.
  if (holding_) return std::nullopt;
  const bool live = !wire_.empty();
  const bool bulk = !bulk_.empty();
  if (!live && !bulk) return std::nullopt;
  took_bulk_ = bulk && (!live || bulk_turn_);
  turn_changed_ = live && bulk;
  if (turn_changed_) bulk_turn_ = !bulk_turn_;
  return took_bulk_ ? bulk_.take_front() : wire_.take_front();
}

void Core::put_back_frame(std::string frame) {
  // The same frame leaves first on the next pass.
  if (turn_changed_) bulk_turn_ = !bulk_turn_;
  turn_changed_ = false;
  if (took_bulk_) {
    bulk_.put_back_front(std::move(frame));
  } else {
    wire_.put_back_front(std::move(frame));
  }
}

bool Core::may_write() const {
  return following_.writable(document::Document::seq(document_)) && (teacher_ || ready_);
}

bool Core::owes_checkpoint() const { return teacher_ && dirty_ && !following_.replaced(); }

void Core::refuse_open_writes(std::string_view text) { writes_.refuse_all(text); }

void Core::error(Published& published, std::string_view text) {
  const std::lock_guard lock(published.state_mutex);
  published.state.error = std::string(text);
  published.state.busy = published.commands_queued.load() > 0;
  ++published.state.version;
}

void Core::complete(std::string_view id, Result<ordered_json> result) {
  if (holding_) {
    held_replies_.emplace_back(std::string(id), std::move(result));
    return;
  }
  std::optional<Pending> write = writes_.close(id);
  if (!write) return;
  if (!result) error(*published_, result.error());
  if (write->reply && *write->reply) (*write->reply)(std::move(result));
}

ordered_json Core::greeting() const {
  return messages::hello(proof_, document::Document::seq(document_), following_.synced(), wall_ms(clock_->wall()),
                         following_.document_term(), origin(), /*snapshot_parts=*/!teacher_, assembly_.held());
}

void Core::send_hello() {
  (void)queue(greeting());
  beat_.sent(clock_->now());
}

void Core::farewell() {
  ordered_json message = greeting();
  message["leaving"] = true;
  (void)queue(std::move(message));
}

void Core::set_ready(bool now_ready) {
  if (now_ready && !ready_) {
    beat_.at_once(clock_->now());
    presence_.listening(clock_->now());
  }
  ready_ = now_ready;
  if (may_write()) clear_notice(kWaitingForTeacher);
}

void Core::link_back() {
  // Hellos and proposals kept going out while the link carried nothing: the
  // others heard none of them. A student also missed what the class did
  // meanwhile, and asks for it at once, rather than after the teacher's
  // next hello has shown it behind. Writes wait for that, as after any lag,
  // and for the teacher's next hello to say how far the class got: the
  // first commit of a replay does not make it level. A level document is
  // in step again one round trip later.
  const bool was_synced = following_.synced();
  if (!teacher_) following_.link_back();
  writes_.mark_unsent();
  if (ready_) beat_.at_once(clock_->now());
  record("event-link-back", {{"sequence", document::Document::seq(document_)},
                             {"synced", was_synced},
                             {"open", writes_.size()}});
}

void Core::path_opened() {
  // A second copy of a proposal that did arrive is answered with its
  // receipt: cheap beside a write that waits for its next timed copy.
  writes_.mark_unsent();
  if (ready_) beat_.at_once(clock_->now());
  record("event-path-opened", {{"sequence", document::Document::seq(document_)}, {"open", writes_.size()}});
}

void Core::receive_frame(std::string_view sender, std::string_view frame) {
  // Any frame of a greeted peer says it is still there, also one of a long
  // message that has not come whole yet.
  const auto peer = following_.peers().find(std::string(sender));
  if (peer != following_.peers().end()) {
    const auto id = kit::json_access::text_member(member_or_null(peer->second, "participant"), "id");
    if (id && presence_.heard(*id, clock_->now())) publish();
  }
  const ordered_json* own_sender = teacher_ ? nullptr : kit::json_access::member(identity_, "sender");
  std::optional<wire::Received> received = wire_.receive(sender, frame, own_sender);
  if (!received) return;
  if (!received->holds() || wants_document(received->head())) {
    if (std::optional<ordered_json> message = std::move(*received).whole()) receive(sender, std::move(*message));
    return;
  }
  // Every client receives every snapshot; all but its target act on the
  // envelope alone and drop it, so its document is never built for them.
  receive(sender, std::move(*received).head());
}

void Core::departed(std::string_view sender) {
  const auto peer = following_.peers().find(std::string(sender));
  if (peer == following_.peers().end()) return;
  const auto id = kit::json_access::text_member(member_or_null(peer->second, "participant"), "id");
  if (id) presence_.departed(*id, clock_->now());
}

bool Core::wants_document(const ordered_json& message) const {
  if (!kit::json_access::text_member_is(message, "type", "snapshot")) return true;
  if (teacher_) return false;
  const ordered_json* own_sender = kit::json_access::member(identity_, "sender");
  return messages::snapshot_for(own_sender ? *own_sender : ordered_json(nullptr), message);
}

void Core::receive(std::string_view sender, ordered_json message) {
  const messages::Acceptance acceptance =
      messages::admit(receiver(), sender, message,
                      [this](std::string_view name, ordered_json data) { record(name, std::move(data)); });
  if (acceptance.verdict != messages::Verdict::Accepted) return;
  switch (acceptance.type) {
    case messages::Type::Hello:
      hello(sender, acceptance, message);
      return;
    case messages::Type::Proposal:
      if (teacher_) proposal(acceptance.identity, message);
      return;
    case messages::Type::Commit:
      if (!teacher_) commit_received(message);
      return;
    case messages::Type::Reject:
      if (teacher_) return;
      if (auto refusal = messages::read_reject(local_id(), message)) {
        complete(refusal->id, fail(refusal->error));
        publish();
      }
      return;
    case messages::Type::Receipt:
      if (teacher_) return;
      if (auto receipt = messages::read_receipt(local_id(), message)) {
        if (receipt->sequence > document::Document::seq(document_)) {
          // The commit itself comes with recovery and completes the write.
          following_.out_of_step();
          beat_.at_once(clock_->now());
        } else if (receipt->id) {
          complete(*receipt->id, std::move(receipt->reply));
          publish();
        }
      }
      return;
    case messages::Type::Snapshot:
      if (!teacher_) snapshot_received(std::move(message));
      return;
    case messages::Type::SnapshotPart:
      if (!teacher_) snapshot_part_received(std::move(message));
      return;
    case messages::Type::EndConfirm:
      if (!teacher_ && !end_.finished() && messages::end_confirm_applies(document_)) {
        end_.finish();
        publish();
      }
      return;
  }
}

void Core::hello(std::string_view sender, const messages::Acceptance& acceptance,
                 const ordered_json& message) {
  const ordered_json& peer = acceptance.identity;
  const messages::Hello greeting = messages::read_hello(peer, message);
  if (greeting.leaving) {
    // Its last words: shown gone now. A program that comes back greets
    // again, which shows it present.
    record("event-peer-leaving", {{"participant", greeting.participant_id}});
    if (!greeting.participant_id.empty() && presence_.left(greeting.participant_id, clock_->now())) publish();
    return;
  }
  if (teacher_ && greeting.from_teacher && greeting.lease_term > following_.term() &&
      !following_.replaced()) {
    // A later teacher client of the same class now commits; ours would write
    // into a history nobody follows.
    following_.replace();
    dirty_ = false;
    record("event-superseded", {{"term", following_.term()}, {"by", greeting.lease_term}});
    error(*published_, kReplacedElsewhere);
    publish();
    return;
  }
  if (!messages::hello_counts(receiver(), sender, greeting)) return;

  // Early commits of the old term belong to another line of history.
  const bool switched = greeting.from_teacher && following_.follow(sender, greeting.lease_term);
  if (switched) {
    line_reached_.reset();
    held_.clear();
    assembly_.clear();
  }

  const ordered_json& participant = member_or_null(peer, "participant");
  if (participant.is_object() && document_.is_object() &&
      document::Document::person(document_, greeting.participant_id) == nullptr) {
    document::Journal journal(&watches_);
    document::upsert(journal, document_, "participants", participant, "id");
    save_whole_ = true;
  }
  connections_[greeting.participant_id] = member_or_null(peer, "connection");
  following_.greeted(sender, peer);
  (void)presence_.heard(greeting.participant_id, clock_->now());

  if (!teacher_ && following_.follows(sender) && greeting.clock_ms) {
    following_.set_clock_offset(*greeting.clock_ms - wall_ms(clock_->wall()));
  }

  if (!teacher_ && greeting.from_teacher && following_.follows(sender)) {
    level_with(greeting);
    // Its requests count with a teacher client only once it follows it: the
    // first one under the new term leaves soon.
    if (switched && !following_.synced()) beat_.soon(clock_->now());
  }

  const std::uint64_t sequence = document::Document::seq(document_);
  if (teacher_) {
    const ordered_json& session = member_or_null(document_, "session");
    if (kit::json_access::text_member_is(session, "status", "ended") && greeting.sequence == sequence) {
      (void)queue(messages::end_confirm());
      end_.confirming(clock_->now());
    }
  }

  publish();

  if (!teacher_ || following_.replaced()) return;
  // A hello that left before one heard already asks for nothing: where its
  // sender stands now, the later one said.
  if (const auto late = hello_clocks_.late(sender, greeting.clock_ms, clock_->now())) {
    record("event-late-hello", {{"sender", sender}, {"sequence", greeting.sequence.value_or(0)}, {"lateMs", *late}});
    return;
  }
  if (!greeting.from_teacher && greeting.follows_term != following_.term()) {
    // The peer does not follow this teacher client yet and would drop all
    // it sends but a hello: ours goes first, its next hello asks again.
    beat_.at_once(clock_->now());
    return;
  }
  const std::uint64_t since = greeting.sequence.value_or(0);
  const bool ours = on_line(since, greeting.document_term);
  if (!greeting.parts_held) parts_sent_.forget(sender);
  // A peer in step on our line that is behind is behind by the commits on
  // their way to it, which left before its hello came: replaying them would
  // only send them twice. One that it lost shows on our next hello, after
  // which its hello asks out of step.
  if (greeting.synced && ours && greeting.sequence && *greeting.sequence <= sequence) return;
  // While frames still wait, or this peer's recovery is still being sent,
  // the peer's next hello asks again.
  if (!wire_.empty() || bulk_.sending_to(sender)) return;
  // Part of the way through our document in parts: the rest of it.
  if (greeting.parts_held) {
    if (auto rest = parts_sent_.resume(sender, *greeting.parts_held)) {
      for (ordered_json& part : *rest) (void)queue_bulk(sender, std::move(part));
      record("event-parts-resumed", {{"target", sender}, {"from", greeting.parts_held->next}});
      return;
    }
  }
  send_recovery(sender, since, greeting.clock_ms, ours, greeting.snapshot_parts);
}

}  // namespace quro_core::realtime
