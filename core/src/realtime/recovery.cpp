// Bringing students that fell behind back in step: the teacher's replay of
// recent commits or the whole document, a student's take-over of it, and
// the recovery file that every client keeps of its document.
#include <string>
#include <utility>

#include "realtime/core.h"
#include "realtime/document/document.h"
#include "realtime/document/json_access.h"

namespace quro_core::realtime {

namespace {

using document::Document;

}  // namespace

void Core::send_recovery(std::string_view sender, std::uint64_t since, std::uint64_t since_term) {
  const std::optional<std::uint64_t> replayed_from = history_.take_replay(sender);
  // The same request again means the replay did not help; a peer level with
  // or ahead of this document, yet out of step, has no commit of ours to
  // take; and a sequence reached under another teacher client may name
  // another document, so no commit of ours follows from it.
  const bool replay_may_help = replayed_from != since && since < Document::seq(document_) &&
                               since_term == following_.term();
  if (replay_may_help) {
    if (const auto commits = history_.after(since)) {
      for (const ordered_json* commit : *commits) (void)queue(*commit);
      history_.replayed(sender, since);
      return;
    }
  }
  (void)queue(messages::snapshot(sender, document_, connections_));
}

void Core::snapshot_received(ordered_json message) {
  const ordered_json* own_sender = json_access::member(identity_, "sender");
  const ordered_json* room = json_access::member(document_, "room");
  messages::Snapshot snapshot =
      messages::read_snapshot(own_sender ? *own_sender : ordered_json(nullptr),
                              room ? *room : ordered_json(nullptr), Document::seq(document_),
                              std::move(message));
  if (snapshot.outcome == messages::Snapshot::Outcome::NotForMe) return;
  if (snapshot.outcome == messages::Snapshot::Outcome::Behind) {
    error(*published_, messages::kSnapshotBehind);
    return;
  }

  document_ = std::move(snapshot.document);
  connections_ = std::move(snapshot.connections);
  following_.in_step();
  publish();

  if (const ordered_json* receipts = json_access::member(document_, "receipts");
      receipts != nullptr && receipts->is_object()) {
    for (const std::string& id : writes_.named_in(*receipts)) {
      complete(id, *json_access::member(*receipts, id));
    }
  }

  (void)save_local(following_.document_term());
  publish();
  record("event-snapshot-applied", {{"sequence", Document::seq(document_)}});
  drain_ahead();
}

Result<void> Core::save_local(std::uint64_t term) {
  if (!hooks_.save_local) return {};
  return hooks_.save_local(document_, term);
}

}  // namespace quro_core::realtime
