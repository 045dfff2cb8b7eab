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

// Takes `text` out of the room state's error, when it is what is shown.
void clear_notice(Published& published, std::string_view text) {
  const std::lock_guard lock(published.state_mutex);
  if (published.state.error != text) return;
  published.state.error.clear();
  ++published.state.version;
}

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
  // A snapshot older than a document of the same line would roll it back.
  // A document of another term's line is replaced whatever its sequence:
  // that line ended with its lease, and nothing else brings it in step.
  const std::uint64_t lowest = following_.on_followed_line() ? Document::seq(document_) : 0;
  messages::Snapshot snapshot =
      messages::read_snapshot(own_sender ? *own_sender : ordered_json(nullptr),
                              room ? *room : ordered_json(nullptr), lowest, std::move(message));
  if (snapshot.outcome == messages::Snapshot::Outcome::NotForMe) return;
  if (snapshot.outcome == messages::Snapshot::Outcome::Behind) {
    error(*published_, messages::kSnapshotBehind);
    return;
  }

  document_ = std::move(snapshot.document);
  connections_ = std::move(snapshot.connections);
  following_.in_step();
  // Whatever it waited for has come.
  clear_notice(*published_, messages::kSnapshotBehind);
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
