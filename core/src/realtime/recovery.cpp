// Bringing students that fell behind back in step: the teacher's replay of
// recent commits or the whole document, and a student's take-over of it.
#include <string>
#include <utility>

#include "realtime/core.h"
#include "realtime/document/document.h"
#include "realtime/document/json_access.h"

namespace quro_core::realtime {

namespace {

using document::Document;

std::optional<std::uint64_t> sequence_of(const ordered_json& commit) {
  const ordered_json* sequence = json_access::member(commit, "sequence");
  if (sequence == nullptr || !sequence->is_number_unsigned()) return std::nullopt;
  return sequence->get<std::uint64_t>();
}

}  // namespace

void Core::send_recovery(std::string_view sender, std::uint64_t since, std::uint64_t since_term) {
  const std::string key(sender);
  std::optional<std::uint64_t> replayed_from;
  if (const auto found = recovery_sent.find(key); found != recovery_sent.end()) {
    replayed_from = found->second;
    recovery_sent.erase(found);
  }

  const std::uint64_t sequence = Document::seq(document);
  const std::optional<std::uint64_t> oldest =
      history.empty() ? std::nullopt : sequence_of(history.front());
  const bool snapshot = replayed_from == since || since >= sequence || history.empty() ||
                        !oldest || *oldest > since + 1 ||
                        // The peer's sequence was reached under another
                        // teacher client: the same number may name another
                        // document, so no commit of ours follows from it.
                        since_term != term;
  if (snapshot) {
    (void)queue(messages::snapshot(sender, document, connections));
    return;
  }
  for (const ordered_json& commit : history) {
    const std::optional<std::uint64_t> at = sequence_of(commit);
    if (at && *at > since) (void)queue(commit);
  }
  recovery_sent[key] = since;
}

void Core::snapshot_received(ordered_json message) {
  const ordered_json* own_sender = json_access::member(identity, "sender");
  const ordered_json* room = json_access::member(document, "room");
  messages::Snapshot snapshot =
      messages::read_snapshot(own_sender ? *own_sender : ordered_json(nullptr),
                              room ? *room : ordered_json(nullptr), Document::seq(document),
                              std::move(message));
  if (snapshot.outcome == messages::Snapshot::Outcome::NotForMe) return;
  if (snapshot.outcome == messages::Snapshot::Outcome::Behind) {
    error(*published_, messages::kSnapshotBehind);
    return;
  }

  document = std::move(snapshot.document);
  connections = std::move(snapshot.connections);
  document_term = term;
  synced = true;
  publish();

  if (const ordered_json* receipts = json_access::member(document, "receipts");
      receipts != nullptr && receipts->is_object()) {
    std::vector<std::pair<std::string, ordered_json>> answered;
    for (const auto& [id, open] : pending) {
      if (const ordered_json* reply = json_access::member(*receipts, id)) {
        answered.emplace_back(id, *reply);
      }
    }
    for (auto& [id, reply] : answered) complete(id, std::move(reply));
  }

  (void)save_local();
  publish();
  record("event-snapshot-applied", {{"sequence", Document::seq(document)}});
  drain_ahead();
}

}  // namespace quro_core::realtime
