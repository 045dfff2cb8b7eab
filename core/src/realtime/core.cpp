// Core construction, message dispatch, greetings and the shared services.
#include "realtime/core.h"

#include <chrono>
#include <utility>

#include "media_diagnostics.h"
#include "realtime/document/document.h"
#include "realtime/document/json_access.h"
#include "realtime/document/values.h"

namespace quro_core::realtime {

namespace {

using namespace std::chrono_literals;

const ordered_json null_value;

const ordered_json& member_or_null(const ordered_json& object, std::string_view key) {
  const ordered_json* value = json_access::member(object, key);
  return value ? *value : null_value;
}

std::int64_t wall_ms(kit::WallTime at) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

}  // namespace

Core::Core(Setup setup, std::shared_ptr<Published> published, kit::Clock& clock,
           kit::Random& random, Hooks hooks)
    : wire(clock, random),
      document(std::move(setup.document)),
      identity(std::move(setup.identity)),
      proof(std::move(setup.proof)),
      public_key(std::move(setup.public_key)),
      epoch(std::move(setup.epoch)),
      published_(std::move(published)),
      clock_(&clock),
      random_(&random),
      hooks_(std::move(hooks)) {
  const ordered_json& participant = member_or_null(identity, "participant");
  teacher_ = json_access::text_member_is(participant, "role", "teacher");
  const ordered_json& connection = member_or_null(identity, "connection");
  const std::string own = local_id();
  connections[own] = connection;
  term = teacher_ ? messages::lease_term(identity) : 0;
  // The teacher's next commit is numbered under its own term; until then its
  // document is whatever it started from, which students must not assume.
  document_term = setup.document_term;
  synced = teacher_;
  dirty = teacher_ && setup.teacher_newer;
  const kit::MonotonicTime now = clock_->now();
  last_hello = now - 10s;
  end_changed = now;
  last_viewport_flush = now - 1s;
}

std::string Core::local_id() const {
  const auto id = json_access::text_member(member_or_null(identity, "participant"), "id");
  return id ? std::string(*id) : std::string();
}

bool Core::is_teacher() const { return teacher_; }

void Core::record(std::string_view name, ordered_json data) const {
  if (hooks_.record) {
    hooks_.record(name, std::move(data));
  } else {
    media_diagnostics::event(name, std::move(data));
  }
}

messages::Receiver Core::receiver() const {
  std::optional<std::string_view> followed;
  if (teacher_sender) followed = *teacher_sender;
  return messages::Receiver{member_or_null(document, "room"), epoch, public_key, peers, term,
                            followed, teacher_, clock_->wall()};
}

Result<void> Core::queue(ordered_json message) {
  messages::add_envelope(message, member_or_null(document, "room"), epoch, term);
  return wire.queue(message);
}

void Core::error(Published& published, std::string_view text) {
  const std::lock_guard lock(published.state_mutex);
  published.state.error = std::string(text);
  published.state.busy = false;
  ++published.state.version;
}

void Core::complete(std::string_view id, Result<ordered_json> result) {
  const auto found = pending.find(std::string(id));
  if (found == pending.end()) return;
  std::optional<Reply> reply = std::move(found->second.reply);
  pending.erase(found);
  if (!result) error(*published_, result.error());
  if (reply && *reply) (*reply)(std::move(result));
}

void Core::send_hello() {
  (void)queue(messages::hello(proof, document::Document::seq(document), synced,
                              wall_ms(clock_->wall()), document_term));
  last_hello = clock_->now();
}

void Core::set_ready(bool now_ready) {
  if (now_ready && !ready) last_hello = clock_->now() - 10s;
  ready = now_ready;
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
        if (receipt->sequence > document::Document::seq(document)) {
          // The commit itself comes with recovery and completes the write.
          synced = false;
          last_hello = clock_->now() - 10s;
        } else if (receipt->id) {
          complete(*receipt->id, std::move(receipt->reply));
          publish();
        }
      }
      return;
    case messages::Type::Snapshot:
      if (!teacher_) snapshot_received(std::move(message));
      return;
    case messages::Type::EndConfirm:
      if (!teacher_ && end_stage != EndStage::Finished && messages::end_confirm_applies(document)) {
        end_stage = EndStage::Finished;
        publish();
      }
      return;
  }
}

void Core::hello(std::string_view sender, const messages::Acceptance& acceptance,
                 const ordered_json& message) {
  const ordered_json& peer = acceptance.identity;
  const messages::Hello greeting = messages::read_hello(peer, message);
  if (teacher_ && greeting.from_teacher && greeting.lease_term > term && !superseded) {
    // A later teacher client of the same class now commits; ours would write
    // into a history nobody follows.
    superseded = true;
    dirty = false;
    record("event-superseded", {{"term", term}, {"by", greeting.lease_term}});
    error(*published_, kReplacedElsewhere);
    publish();
    return;
  }
  if (!messages::hello_counts(receiver(), sender, greeting)) return;

  if (greeting.from_teacher) {
    if (greeting.lease_term != term) {
      synced = false;
      term = greeting.lease_term;
      // Early commits of the old term belong to another line of history.
      ahead.clear();
    }
    teacher_sender = std::string(sender);
  }

  const ordered_json& participant = member_or_null(peer, "participant");
  if (participant.is_object() && document.is_object() &&
      document::Document::person(document, greeting.participant_id) == nullptr) {
    document::upsert(document["participants"], participant, "id");
  }
  connections[greeting.participant_id] = member_or_null(peer, "connection");
  peers[std::string(sender)] = peer;

  if (!teacher_ && teacher_sender == sender && greeting.clock_ms) {
    clock_offset = *greeting.clock_ms - wall_ms(clock_->wall());
  }

  const std::uint64_t sequence = document::Document::seq(document);
  if (teacher_) {
    const ordered_json& session = member_or_null(document, "session");
    if (json_access::text_member_is(session, "status", "ended") && greeting.sequence == sequence) {
      (void)queue(messages::end_confirm());
      end_stage = EndStage::Confirming;
      end_changed = clock_->now();
    }
  }

  publish();

  if (!teacher_ || superseded) return;
  if (greeting.sequence == sequence && greeting.synced && greeting.document_term == term) return;
  // While frames still wait, the peer's next hello asks again.
  if (wire.empty()) send_recovery(sender, greeting.sequence.value_or(0), greeting.document_term);
}

}  // namespace quro_core::realtime
