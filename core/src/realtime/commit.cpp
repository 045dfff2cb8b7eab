// The write path: local writes, the teacher's commits and refusals, and the
// students' in-sequence application of commits.
#include <chrono>
#include <string>
#include <utility>

#include "kit/json_access.h"
#include "kit/rfc3339.h"
#include "kit/uuid.h"
#include "realtime/core.h"
#include "realtime/document/document.h"
#include "realtime/document/journal.h"
#include "realtime/document/operation_summary.h"
#include "realtime/document/receipts.h"

namespace quro_core::realtime {

namespace {

using namespace std::chrono_literals;
using document::Document;

// The first segment of an operation path, or the whole path.
std::string_view kind_of(std::string_view path) { return path.substr(0, path.find('/')); }

ordered_json error_or_null(const Result<void>& queued) {
  return queued ? ordered_json(nullptr) : ordered_json(queued.error());
}

}  // namespace

void Core::submit(std::string_view path, const ordered_json& body, std::optional<Reply> reply) {
  if (following_.replaced()) {
    if (reply) {
      if (*reply) (*reply)(fail(std::string(kReplacedElsewhere)));
    } else {
      error(*published_, kReplacedElsewhere);
    }
    return;
  }
  if (!may_write()) {
    record("event-submit-refused", {{"synced", following_.synced()}, {"ready", ready_}, {"path", path}});
    if (reply) {
      if (*reply) (*reply)(fail(std::string(kWaitingForTeacherRetry)));
    } else {
      error(*published_, kWaitingForTeacher);
    }
    return;
  }
  if (writes_.full()) {
    if (reply && *reply) (*reply)(fail(std::string(kQueueBusy)));
    return;
  }

  const std::string id = kit::Uuid::v4(*random_).to_string();
  const std::uint64_t base = Document::seq(document_);
  writes_.open(id, Pending{std::move(reply), std::string(path), body, clock_->now(), base, false});

  if (teacher_) {
    commit(local_id(), id, path, body, base);
    publish();
    return;
  }
  const Result<void> queued = queue(messages::proposal(id, path, body, base));
  ordered_json event = ordered_json::object();
  event["operationId"] = id;
  event["path"] = path;
  event["base"] = base;
  event["error"] = error_or_null(queued);
  record("event-proposal", std::move(event));
  publish();
}

void Core::proposal(const ordered_json& peer, const ordered_json& message) {
  if (following_.replaced()) return;
  if (auto read = messages::read_proposal(peer, message)) {
    commit(read->author, read->id, read->path, read->body, read->base);
  }
}

void Core::commit(std::string_view author, std::string_view id, std::string_view path,
                  const ordered_json& body, std::optional<std::uint64_t> base) {
  const std::uint64_t sequence = Document::seq(document_);

  // A resend of an operation already committed gets its stored answer.
  const ordered_json* receipts = kit::json_access::member(document_, "receipts");
  if (const ordered_json* stored = receipts ? kit::json_access::member(*receipts, id) : nullptr) {
    (void)queue(messages::receipt(id, author, *stored, sequence));
    return;
  }

  if (!base || *base > sequence || sequence - *base > kStaleBaseWindow) {
    reject(author, id, kStaleBase, operation(document_, author, path, body));
    return;
  }

  const std::string at = kit::write_rfc3339_utc(
      std::chrono::time_point_cast<std::chrono::nanoseconds>(clock_->wall()),
      kit::FractionDigits::GroupsOfThree);
  // The change is made in place; the journal takes it back when a later
  // step refuses it.
  document::Journal journal(&watches_);
  Result<ordered_json> reply =
      Document::apply(document_, author, path, body, at, connections_, journal, segments_);
  if (!reply) {
    reject(author, id, reply.error(), operation(document_, author, path, body));
    return;
  }
  // Not a resend: the id is not among the receipts (looked up above).
  receipt(journal, document_, id, *reply, {.absent = true, .oldest_at = &oldest_receipt_at_});

  // Every committed document must still fit whole into one snapshot.
  if (const Result<void> fits = segments_.check(document_, connections_); !fits) {
    journal.undo_to(0);
    reject(author, id, fits.error(), nullptr);
    return;
  }

  // The committed sequence is this teacher's from here on.
  const std::uint64_t committed = Document::seq(document_);
  ordered_json message = messages::commit(committed, id, author, path, body, at, connections_);
  if (const Result<void> saved = save_local(following_.term(), &message); !saved) {
    journal.undo_to(0);
    reject(author, id, saved.error(), nullptr);
    return;
  }
  journal.clear();
  following_.in_step();

  if (const Result<void> queued = queue(message); !queued) error(*published_, queued.error());
  history_.remember(std::move(message));

  if (path == "control/session.end") end_.ending(clock_->now());

  dirty_ = true;
  publish();
  complete(id, std::move(*reply));
  publish();

  ordered_json event = ordered_json::object();
  event["operationId"] = id;
  event["sequence"] = committed;
  event["kind"] = std::string(kind_of(path));
  event["path"] = path;
  event["author"] = author;
  record("event-committed", std::move(event));
}

void Core::reject(std::string_view author, std::string_view id, std::string_view error,
                  const ordered_json& summary) {
  ordered_json event = ordered_json::object();
  event["operationId"] = id;
  event["sequence"] = Document::seq(document_);
  event["reason"] = error;
  event["operation"] = summary;
  record("event-rejected", std::move(event));
  complete(id, fail(std::string(error)));
  (void)queue(messages::reject(id, author, error));
}

void Core::commit_received(const ordered_json& message) {
  const std::uint64_t have = Document::seq(document_);
  const messages::Commit read = messages::read_commit(message);
  if (!following_.continues(read.term)) {
    // The document is of another term's line, where the same sequence may
    // hold other content: only the teacher's whole document brings it onto
    // this line, whatever the two sequences. The next hello asks for it;
    // the commit waits for it.
    held_.hold(read.sequence, message);
    ordered_json event = ordered_json::object();
    event["sequence"] = read.sequence;
    event["term"] = read.term;
    event["documentTerm"] = following_.document_term();
    record("event-other-line", std::move(event));
    following_.out_of_step();
    beat_.soon(clock_->now());
    // A document of a known line learns here that its line ended; one of
    // unknown term is a fresh start that waits for its first snapshot.
    if (following_.document_term() != 0) error(*published_, messages::kSnapshotBehind);
    return;
  }
  const std::uint64_t got = read.sequence;
  if (got <= have) return;
  if (got == have + 1) {
    apply_commit(message);
    drain_ahead();
    return;
  }
  held_.hold(got, message);
  ordered_json event = ordered_json::object();
  event["have"] = have;
  event["got"] = got;
  event["held"] = held_.size();
  record("event-gap", std::move(event));
  following_.out_of_step();
  // The next hello asks the teacher for recovery; let it leave soon.
  beat_.soon(clock_->now());
}

void Core::apply_commit(const ordered_json& message) {
  messages::Commit read = messages::read_commit(message);
  // Only a commit made under the document's own term continues it; the
  // others wait for the snapshot (see `commit_received`).
  if (!following_.continues(read.term)) return;
  document::Journal journal(&watches_);
  Result<ordered_json> reply = Document::apply(document_, read.author, read.path, read.body, read.at,
                                               read.connections, journal, segments_);
  if (!reply) {
    ordered_json event = ordered_json::object();
    const ordered_json* sequence = kit::json_access::member(message, "sequence");
    event["sequence"] = sequence ? *sequence : ordered_json(nullptr);
    event["path"] = read.path;
    event["error"] = reply.error();
    record("event-apply-failed", std::move(event));
    following_.out_of_step();
    beat_.at_once(clock_->now());
    return;
  }
  receipt(journal, document_, read.id, *reply, {.oldest_at = &oldest_receipt_at_});
  journal.clear();
  connections_ = std::move(read.connections);
  following_.applied();
  line_reached_ = Document::seq(document_);
  // Saved first: what is published is held back until it is on disk.
  (void)save_local(following_.document_term(), &message);
  publish();
  complete(read.id, std::move(*reply));
  publish();
}

void Core::drain_ahead() {
  for (;;) {
    std::optional<ordered_json> next = held_.take(Document::seq(document_) + 1);
    if (!next) break;
    apply_commit(*next);
  }
  held_.drop_through(Document::seq(document_));
}

}  // namespace quro_core::realtime
