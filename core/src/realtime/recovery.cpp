// Bringing students that fell behind back in step: the teacher's replay of
// recent commits or the whole document, a student's take-over of it, and
// the recovery file that every client keeps of its document.
#include <string>
#include <utility>

#include "kit/json.h"
#include "kit/json_access.h"
#include "kit/uuid.h"
#include "realtime/core.h"
#include "realtime/document/document.h"

namespace quro_core::realtime {

namespace {

using document::Document;

}  // namespace

void Core::clear_notice(std::string_view text) {
  const std::lock_guard lock(published_->state_mutex);
  if (published_->state.error != text) return;
  published_->state.error.clear();
  ++published_->state.version;
}

bool Core::on_line(std::uint64_t sequence, std::uint64_t document_term) const {
  // A term names one teacher client's line, which begins at its origin; an
  // unknown term (0) proves nothing.
  if (document_term == 0) return false;
  if (document_term == following_.term()) return true;
  return document_term == origin_.term && sequence == origin_.sequence;
}

void Core::record_recovery(std::string_view sender, std::uint64_t since, std::string_view answer,
                           std::size_t commits) const {
  // Once per request a peer's hello makes: how long a student takes to
  // catch up is read off these and the student's "event-in-step".
  record("event-recovery", {{"target", sender},
                            {"since", since},
                            {"sequence", Document::seq(document_)},
                            {"answer", answer},
                            {"commits", commits}});
}

void Core::send_recovery(std::string_view sender, std::uint64_t since, std::optional<std::int64_t> asked_ms,
                         bool on_line, bool parts) {
  if (history_.repeated_before_answer(sender, since, asked_ms)) {
    record_recovery(sender, since, "early", 0);
    return;
  }
  const std::optional<CommitHistory::Replay> last = history_.take_replay(sender);
  const bool again = last && last->since == since;
  const std::uint64_t sequence = Document::seq(document_);
  // The same request again means the answer did not help (a lost replay,
  // or a peer that does not read this teacher's hellos); a peer ahead of
  // this document, or off this line (a sequence reached under another
  // teacher client may name another document), has no commit of ours to
  // take.
  if (on_line && since <= sequence) {
    if (since == sequence) {
      if (!again) {
        // Level with us: our hello, at once, shows it so.
        history_.replayed(sender, since, 1, asked_ms);
        beat_.at_once(clock_->now());
        record_recovery(sender, since, "level", 0);
        return;
      }
    } else if (const auto commits = history_.after(since)) {
      const bool long_replay = commits->size() > kLiveReplayCommits;
      // A replay asked for again most likely lost its first commit on the
      // way (a later one lost moves the peer's position, which is a new
      // request), and the peer holds the rest, up to the 64 commits a
      // student keeps ahead of its document. Sending those frames again
      // costs far less than the whole document, which in a long lesson is
      // hundreds of frames at 130 ms each that a lossy link seldom carries
      // whole the first time: a student would wait a minute, unable to
      // write. Only a peer that the same replay failed several times, or
      // that could not hold it, is sent the document.
      const bool retried = commits->size() <= kMaxAhead && last && last->times < kShortReplayTries;
      if (!again || retried) {
        for (const ordered_json& commit : *commits) {
          if (long_replay) {
            (void)queue_bulk(sender, commit);
          } else {
            (void)queue(commit);
          }
        }
        history_.replayed(sender, since, again ? last->times + 1 : 1, asked_ms);
        // Our hello says how far the replay goes: the peer is not in step
        // before it holds that much. It follows a short replay on the same
        // lane and leaves beside a long one.
        beat_.at_once(clock_->now());
        record_recovery(sender, since, long_replay ? "bulk" : "live", commits->size());
        return;
      }
    }
  }
  record_recovery(sender, since, "document", 0);
  send_document(sender, parts);
}

void Core::send_document(std::string_view sender, bool parts) {
  // Whole while it needs few enough frames to arrive far within the codec's
  // message lifetime even at half the pace; beyond that in parts, for a
  // student that takes them (the slices' escaped text compresses less well).
  // The message is put together from the document's kept segments.
  const std::uint64_t sequence = Document::seq(document_);
  if (refused_snapshot_ && refused_snapshot_->sequence != sequence) refused_snapshot_.reset();
  if (!refused_snapshot_) {
    ordered_json message = messages::snapshot(sender, nullptr, connections_);
    const ordered_json* room = kit::json_access::member(document_, "room");
    messages::add_envelope(message, room != nullptr ? *room : ordered_json(nullptr), epoch_, following_.term());
    const Result<std::string> compressed = segments_.assemble(document_, message);
    if (compressed) {
      const Result<bool> whole = bulk_.queue_compressed(sender, *compressed,
                                                        parts ? kWholeSnapshotFrames : wire::kMaxOutgoingFrames);
      if (!whole) return;
      if (!*whole) (void)send_parts(sender);
      document_sent();
      return;
    }
    // A document taken from a checkpoint may be larger than any commit
    // would have let it grow.
    refused_snapshot_ = RefusedSnapshot{sequence, compressed.error(), false};
    record("snapshot-refused", {{"sequence", sequence}, {"reason", compressed.error()}});
  }
  // Parts carry up to 8 MiB of text, more than one whole message's 2 MiB
  // compressed: the text the refused check wrote is still the document's.
  if (parts && refused_snapshot_->reason != wire::kTooLarge && send_parts(sender)) {
    document_sent();
    return;
  }
  if (refused_snapshot_->reported) return;
  refused_snapshot_->reported = true;
  // Said once: a student that cannot be sent the document never catches up.
  snapshot_notice_ = true;
  error(*published_, wire::kTooLarge);
}

void Core::document_sent() {
  if (!std::exchange(snapshot_notice_, false)) return;
  clear_notice(wire::kTooLarge);
}

bool Core::send_parts(std::string_view sender) {
  // The text the segments just brought up to date, not written again.
  std::string text = segments_.text();
  if (text.size() > wire::kMaxJsonBytes) return false;
  std::string id = kit::Uuid::v4(*random_).to_string();
  for (ordered_json& part : parts_sent_.send(sender, std::move(id), std::move(text), connections_)) {
    (void)queue_bulk(sender, std::move(part));
  }
  return true;
}

void Core::level_with(const messages::Hello& teacher) {
  teacher_sequence_ = teacher.sequence;
  const bool first_since_back = teacher.sequence && following_.teacher_at(*teacher.sequence);
  const std::uint64_t own_term = following_.document_term();
  const std::uint64_t sequence = Document::seq(document_);
  // The first hello after a silence that shows the teacher ahead, with
  // nothing of the catch-up here yet: the request may have been lost, and
  // the next one leaves soon rather than at the beat. A request the teacher
  // is answering already is not answered twice (it comes too soon).
  if (first_since_back && !following_.synced() && *teacher.sequence > sequence) beat_.soon(clock_->now());
  // An unknown term (0) proves nothing; the content does: a document the
  // same as the teacher's start document, digest for digest, at the same
  // sequence, is where its line begins, whatever term either knew.
  const bool same_document = own_term != 0 && teacher.sequence == sequence && teacher.document_term == own_term;
  const bool at_origin = teacher.origin && teacher.origin->sequence == sequence &&
                         ((own_term != 0 && teacher.origin->term == own_term) ||
                          (!teacher.origin->digest.empty() && teacher.origin->digest == origin_.digest &&
                           origin_.sequence == sequence));
  // The teacher's hello leaves after every commit it counts, on the same
  // ordered lane: a copy in step on its line that is still behind it lost
  // the last of them, and asks for them (the teacher takes a hello in step
  // as one that the commits on their way will bring level). The first hello
  // after a silence is the one that leaves beside the replay the student
  // asked for, in the other lane: the student is behind by that replay.
  if (following_.synced() && !first_since_back && following_.on_followed_line() && own_term != 0 &&
      teacher.document_term == own_term && teacher.sequence && *teacher.sequence > sequence) {
    following_.out_of_step();
    beat_.soon(clock_->now());
    record("event-behind-hello", {{"have", sequence}, {"teacher", *teacher.sequence}});
    return;
  }
  if (!same_document && !at_origin) return;
  if (!following_.on_followed_line()) {
    following_.join_line();
    // The line it feared ended goes on as the teacher's.
    clear_notice(messages::kSnapshotBehind);
    record("event-on-line", {{"sequence", sequence}, {"term", following_.term()}});
  }
  if (same_document && teacher.synced) {
    following_.in_step();
    // Level with the teacher, which commits a proposal as it arrives: an
    // open write of ours that left more than a round trip before this hello
    // and is not in the document most likely never reached it (a hello
    // queued behind a long replay may also have left before it arrived;
    // the teacher answers such a second proposal with its receipt). It goes
    // again now rather than at its next timed copy.
    writes_.mark_lost(clock_->now() - kCopyAfter);
  } else if (!following_.synced()) {
    // Behind on the teacher's line: the next hello asks for the commits.
    beat_.soon(clock_->now());
  }
  drain_ahead();
}

void Core::snapshot_received(ordered_json message) {
  const ordered_json* own_sender = kit::json_access::member(identity_, "sender");
  const ordered_json* room = kit::json_access::member(document_, "room");
  // A snapshot older than a document of the same line would roll it back.
  // A document of another term's line is replaced whatever its sequence:
  // that line ended with its lease, and nothing else brings it in step.
  const std::uint64_t lowest = following_.on_followed_line() ? Document::seq(document_) : 0;
  messages::Snapshot snapshot =
      messages::read_snapshot(own_sender ? *own_sender : ordered_json(nullptr),
                              room ? *room : ordered_json(nullptr), lowest, std::move(message));
  if (snapshot.outcome == messages::Snapshot::Outcome::NotForMe) return;
  const std::uint64_t own = Document::seq(document_);
  if (snapshot.outcome == messages::Snapshot::Outcome::Older && following_.on_followed_line() &&
      (line_reached_ == own || (teacher_sequence_ && *teacher_sequence_ >= own))) {
    // Overtaken on the way: this copy got where it is through the followed
    // teacher's own commits (or the teacher's hello shows it holds as
    // much), which came before the snapshot asked for earlier. The teacher
    // is not behind, so there is nothing to wait for.
    return;
  }
  if (snapshot.outcome != messages::Snapshot::Outcome::Take) {
    error(*published_, messages::kSnapshotBehind);
    return;
  }

  assembly_.clear();
  document_ = std::move(snapshot.document);
  // No longer the document it started from, whatever its sequence.
  origin_.digest.clear();
  segments_.reset();
  changes_.everything();
  connections_ = std::move(snapshot.connections);
  following_.in_step();
  line_reached_ = Document::seq(document_);
  // Whatever it waited for has come.
  clear_notice(messages::kSnapshotBehind);
  publish();

  if (const ordered_json* receipts = kit::json_access::member(document_, "receipts");
      receipts != nullptr && receipts->is_object()) {
    for (const std::string& id : writes_.named_in(*receipts)) {
      complete(id, *kit::json_access::member(*receipts, id));
    }
  }

  (void)save_local(following_.document_term());
  publish();
  record("event-snapshot-applied", {{"sequence", Document::seq(document_)}});
  drain_ahead();
}

void Core::snapshot_part_received(ordered_json message) {
  const ordered_json* own_sender = kit::json_access::member(identity_, "sender");
  if (own_sender == nullptr) return;
  std::optional<messages::SnapshotPart> part = messages::read_snapshot_part(*own_sender, std::move(message));
  if (!part) return;
  const std::optional<std::string> text = assembly_.take(std::move(*part));
  if (!text) return;
  // Text that does not parse is dropped like a broken message; the next
  // hello asks again. The codec's own reader takes exactly the same texts,
  // several times faster, and no reason for a refusal is needed.
  std::optional<ordered_json> document = kit::read_strict_ordered(*text);
  if (!document) return;
  ordered_json whole = ordered_json::object();
  whole["type"] = "snapshot";
  whole["target"] = *own_sender;
  whole["document"] = std::move(*document);
  whole["connections"] = assembly_.connections();
  snapshot_received(std::move(whole));
}

Result<void> Core::save_local(std::uint64_t term, const ordered_json* commit) {
  if (!hooks_.save_local) return {};
  Result<void> saved = hooks_.save_local(document_, term, save_whole_ ? nullptr : commit);
  if (saved) save_whole_ = false;
  if (!holding_ && hooks_.durability && hooks_.durability(false) != recovery::Durability::OnDisk) {
    holding_ = true;
    holding_since_ = clock_->now();
  }
  return saved;
}

void Core::settle_saves(bool wait) {
  if (!holding_) return;
  const recovery::Durability state = hooks_.durability ? hooks_.durability(wait) : recovery::Durability::OnDisk;
  if (state == recovery::Durability::Flushing) return;
  holding_ = false;
  if (state == recovery::Durability::Failed) {
    // The commits stand; the file is written whole instead of the journal
    // whose flush failed. When even that fails, the class goes on without
    // a recovery point and says so.
    save_whole_ = true;
    const Result<void> saved = save_local(teacher_ ? following_.term() : following_.document_term());
    if (!saved) error(*published_, saved.error());
    if (holding_) {
      // The whole save itself is on disk when it returns.
      holding_ = false;
    }
  }
  // Published before the replies, as without a hold: a caller that hears
  // its write committed reads a copy that holds it.
  const bool owed = std::exchange(publish_owed_, false);
  if (owed) publish();
  std::vector<std::pair<std::string, Result<ordered_json>>> replies = std::exchange(held_replies_, {});
  for (auto& [id, result] : replies) complete(id, std::move(result));
  // A refused write's error is published too.
  if (owed || !replies.empty()) publish();
}

}  // namespace quro_core::realtime
