// The realtime engine's state machine: one per joined class, owned by the
// engine thread and touched by nothing else.
//
// It holds this client's copy of the room document and what keeps that copy
// in step with the teacher's: who this client is, which teacher client it
// follows and under which lease term, which peers greeted it, which local
// writes are still open and which commits arrived early.
//
// Authority: only the teacher's client commits. Its own writes are committed
// at once; a student's write goes out as a proposal that the teacher commits
// or refuses. Every client applies the numbered commits strictly in
// sequence, so all copies stay byte-identical. A student follows exactly one
// teacher client, the one with the highest lease term it has heard; after a
// switch, messages under the old term are dropped.
//
// Limits: at most 64 open local writes and 64 commits held ahead of
// sequence; the teacher keeps at most 2048 recent commits, 4 MiB of compact
// JSON in all, for replaying them to peers that fell behind. A proposal's
// base may lie at most 2048 commits behind the document.
//
// Lease terms: every teacher client joins under a lease term, and a later
// teacher client gets a higher one. A student carries, with its document's
// sequence, the term under which that sequence was reached; the same number
// may name another line of history under another term. So a teacher never
// replays commits to a student whose sequence came from another term and
// sends the whole document instead, and a student applies only commits made
// under its document's term: with a document of another term it waits for
// the teacher's whole document and takes it whatever the two sequences (the
// old term's line ended with its lease). A teacher client that hears a
// teacher with a higher term has been replaced: it stops committing and
// handing out checkpoints.
//
// Catching up without stopping the class: a teacher client's line begins at
// the document it started from (its origin: that document's term and
// sequence), and its hellos say so. A student whose document is exactly
// that one, or exactly the teacher's current one (same term, same
// sequence), is on the teacher's line without being sent anything, and in
// step when level with it; a teacher that hears such a student out of step
// and level greets at once instead of sending its document, and sends the
// document only when the same request comes again (a peer that does not
// read the origin). What one student needs in bulk, its document or a long
// replay, goes out in a lane of its own that takes turns with the class's
// commits (`BulkLane`), in parts for a student that takes them
// ("snapshot_parts.h"), and no second recovery starts for a student while
// the first is still being sent.
//
// What the core shows of a change (frames sent, replies, the published
// copy, a checkpoint) waits until the recovery file holds it: a save may
// return before its flush is done, and until then the core holds back
// every frame, reply and publication, and releases them together once the
// flush is reported (`settle_saves`, from every tick). Whatever left the
// core is then on disk, so a client killed at any point restarts from a
// document that its peers and its views have seen, or from a later one.
//
// The core does no input or output itself: the recovery file, the
// checkpoint hand-off and diagnostics reach it through `Hooks`.
//
// Its state lives in small parts, each with its own operations: whom it
// follows and whether its document is on that line (`Following`), the open
// local writes (`OpenWrites`), the commits held ahead (`HeldCommits`), the
// teacher's recent commits (`CommitHistory`), the end of the class
// (`EndHandshake`) and the hello beat (`HelloBeat`). Outside the core they
// are read through queries only. Its operations sit in the files of their
// concern: greetings and the shared services in core.cpp, the write path in
// commit.cpp, recovery and snapshots in recovery.cpp, the periodic work in
// timers.cpp, the publication in publication.cpp.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "control/room/state.h"
#include "kit/clock.h"
#include "kit/random.h"
#include "kit/result.h"
#include "realtime/bulk_lane.h"
#include "realtime/commit_history.h"
#include "realtime/document_copy.h"
#include "realtime/document/viewport.h"
#include "realtime/end_handshake.h"
#include "realtime/following.h"
#include "realtime/held_commits.h"
#include "realtime/hello_beat.h"
#include "realtime/hello_clocks.h"
#include "realtime/messages.h"
#include "realtime/open_writes.h"
#include "realtime/presence.h"
#include "realtime/published_changes.h"
#include "realtime/recovery_file.h"
#include "realtime/snapshot_parts.h"
#include "realtime/document/snapshot_segments.h"
#include "realtime/wire.h"

namespace quro_core::realtime {

using nlohmann::ordered_json;

inline constexpr std::uint64_t kStaleBaseWindow = 2048;
// A replay of more commits than this goes out in the bulk lane, beside the
// class's new commits instead of ahead of them.
inline constexpr std::size_t kLiveReplayCommits = 16;
// How many times in a row a short replay from one position is sent before
// the peer that keeps asking from there is sent the whole document.
inline constexpr int kShortReplayTries = 3;

// The texts the write path shows the user, word for word.
inline constexpr std::string_view kWaitingForTeacherRetry = "正在等待老师同步课堂，请稍后重试";
inline constexpr std::string_view kWaitingForTeacher = "正在等待老师同步课堂";
inline constexpr std::string_view kQueueBusy = "操作队列繁忙";
inline constexpr std::string_view kStaleBase = "操作版本过期，请等待同步";
inline constexpr std::string_view kReplacedElsewhere = "你已在其他设备进入课堂，本设备已停止同步";

// What the core shares with other threads, each part under its own lock.
// Whoever takes two locks takes `document_mutex` before `state_mutex`; the
// viewport lock is never held with another.
struct Published {
  std::mutex document_mutex;
  DocumentCopy document;  // a copy for reads from any thread
  std::mutex state_mutex;
  control::room::State state;
  std::mutex viewport_mutex;
  std::optional<viewport::Viewport> viewport_slot;  // the teacher's latest, not yet sent
  std::atomic<bool> closed{false};  // set once, by the first close of the engine
  // Commands handed to the engine that it has not taken yet. They are the
  // client's own writes as much as those awaiting the teacher's answer: a
  // state published while one waits in the queue must not read as settled,
  // or a view would act a second time on rights it has already changed.
  std::atomic<std::uint64_t> commands_queued{0};
  // Told on the engine thread after a pass that published a new state or
  // handed the bridge a frame, so that a reader need not poll for either.
  std::mutex waker_mutex;
  std::function<void()> waker;
};

// Services that other parts of the engine supply.
struct Hooks {
  // Saves the document, with the lease term its sequence was reached under,
  // to the local recovery file; ok when none. `commit`, when given, is the
  // commit message that made it from the document saved last.
  std::function<Result<void>(const ordered_json& document, std::uint64_t term, const ordered_json* commit)>
      save_local;
  // Whether the saves that returned are on disk (`wait`: after waiting for
  // the flush under way). None: a save is on disk when it returns.
  std::function<recovery::Durability(bool wait)> durability;
  // Offers the teacher's document to the checkpoint thread without waiting;
  // true when taken. `text` makes its compact JSON text, from the snapshot
  // segments that each commit keeps up to date: a hook that hands the
  // document over calls it, rather than copying the document. None:
  // nothing is handed out.
  std::function<bool(const ordered_json& document, const std::function<std::string()>& text)> offer_checkpoint;
  // Diagnostics events; `media_diagnostics::event` when none.
  messages::Recorder record;
};

// What the core starts from.
struct Setup {
  ordered_json identity;    // own verified identity payload
  ordered_json proof;       // own proof, sent in every hello
  std::string public_key;   // the session's key, raw bytes
  std::string epoch;        // the session's media epoch
  ordered_json document;    // the starting room document
  std::uint64_t document_term = 0;  // the term its sequence was reached under; 0: unknown
  // Its content digest (`messages::content_digest`) as the service or the
  // recovery file gave it, before this client added itself to it; empty:
  // none.
  std::string document_digest;
  bool teacher_newer = false;  // the teacher's document is newer than the checkpoint
};

class Core {
 public:
  // A core at the start values: the teacher follows its own lease term and
  // is in step; a student follows no one (term 0) and is not in step.
  // `clock`, `random` and `published` must outlive the core.
  Core(Setup setup, std::shared_ptr<Published> published, kit::Clock& clock, kit::Random& random,
       Hooks hooks = {});

  // --- Entry points of the engine loop ---

  // One received frame of `sender`: once it completes a message, that
  // message is received.
  void receive_frame(std::string_view sender, std::string_view frame);
  // `sender` hung up the call: a greeted peer's participant is shown left.
  void departed(std::string_view sender);
  // One decoded message of `sender`: checked, then acted on by type.
  void receive(std::string_view sender, ordered_json message);
  // One local write; its outcome reaches `reply`.
  void submit(std::string_view path, const ordered_json& body, std::optional<Reply> reply);
  // Queues this client's hello (sequence, whether in step, wall clock).
  // This client's hello as it stands now.
  [[nodiscard]] ordered_json greeting() const;
  void send_hello();
  // Queues the hello that tells the room this client is leaving, so that
  // the others show it gone at once rather than after its silence.
  void farewell();
  // Follows the event transport's readiness; becoming ready makes the next
  // hello due at once.
  void set_ready(bool ready);
  // The transport hears the class again after a silence of seconds during
  // which it still counted as ready: the hello is due at once, every open
  // write is due to be proposed again, and a student knows it missed what
  // the class did meanwhile.
  void link_back();
  // A path began to carry the class while the transport counted as ready
  // all along: every open write is due to be proposed again, and the hello
  // at once, so that whoever missed something hears how far the class got.
  void path_opened();
  // The periodic work, after every input and after each `wake_within`
  // without one: the
  // teacher's end give-up, the last step of the class end handshake while
  // no transport is ready, the hello beat, proposal resends, the checkpoint
  // hand-off.
  void tick();
  // The transport has nothing waiting to send: the teacher's viewport flush
  // and the last step of the class end handshake.
  void idle();
  // One command of the handles was taken and submitted: it no longer counts
  // as queued in the published state.
  void command_taken();
  // Writes the teacher's newest viewport into the room, at most every 250 ms.
  void flush_viewport();
  // The front outgoing frame, taken out; none when nothing waits.
  std::optional<std::string> take_frame();
  // Puts a taken frame back in front, for the next pass.
  void put_back_frame(std::string frame);

  // --- The end of the engine ---

  // Whether the teacher's document is newer than its last checkpoint
  // hand-off; never once a newer teacher client took over, whose
  // checkpoint this one must not overwrite.
  [[nodiscard]] bool owes_checkpoint() const;
  // The document's compact text for its checkpoint, written again only
  // where it changed since the last snapshot check (timers.cpp).
  [[nodiscard]] std::string checkpoint_text();
  // In step with the teacher's line and, on a student, its transport ready.
  [[nodiscard]] bool may_write() const;
  // Waits until the saves that returned are on disk and releases what was
  // held back for them.
  void finish_saves() { settle_saves(/*wait=*/true); }
  // Answers every open write that has a caller with `text`, and forgets them.
  void refuse_open_writes(std::string_view text);

  // --- Services of the engine parts ---

  // Adds the envelope and hands the message to the frame codec.
  Result<void> queue(ordered_json message);
  // The same into the bulk lane, for `target` alone, when it needs at most
  // `max_frames` frames (false: nothing queued).
  Result<bool> queue_bulk(std::string_view target, ordered_json message,
                          std::size_t max_frames = wire::kMaxOutgoingFrames);
  // Reports `text` in the room state's error and clears its busy flag.
  static void error(Published& published, std::string_view text);
  // Answers and forgets open write `id`; nothing when it is not open.
  void complete(std::string_view id, Result<ordered_json> result);
  // Copies what the application sees out of the core.
  void publish();
  [[nodiscard]] const std::string& local_id() const { return local_id_; }
  [[nodiscard]] bool is_teacher() const { return teacher_; }

  // --- Queries, for the engine loop and tests ---

  [[nodiscard]] const ordered_json& document() const { return document_; }
  // Participant id to that participant's "connection" object.
  [[nodiscard]] const ordered_json& connections() const { return connections_; }
  [[nodiscard]] const Following& following() const { return following_; }
  [[nodiscard]] const OpenWrites& open_writes() const { return writes_; }
  [[nodiscard]] const HeldCommits& held() const { return held_; }
  [[nodiscard]] const CommitHistory& history() const { return history_; }
  [[nodiscard]] const EndHandshake& end() const { return end_; }
  [[nodiscard]] const HelloBeat& hello_beat() const { return beat_; }
  [[nodiscard]] const BulkLane& bulk() const { return bulk_; }
  // Teacher: where its line begins, when its start document's term or
  // digest is known.
  [[nodiscard]] std::optional<messages::Origin> origin() const;
  // The event transport can send.
  [[nodiscard]] bool ready() const { return ready_; }
  // Teacher: the document changed since the last checkpoint hand-off.
  [[nodiscard]] bool dirty() const { return dirty_; }
  // A save is not yet on disk: frames, replies and publication wait.
  [[nodiscard]] bool holding() const { return holding_; }
  // How long the engine loop may wait for an input before the next tick
  // (timers.cpp).
  [[nodiscard]] std::chrono::milliseconds wake_within() const;

 private:
  // Greetings (core.cpp).
  void hello(std::string_view sender, const messages::Acceptance& acceptance,
             const ordered_json& message);
  [[nodiscard]] messages::Receiver receiver() const;
  void record(std::string_view name, ordered_json data) const;

  // The write path (commit.cpp).
  void proposal(const ordered_json& identity, const ordered_json& message);
  // Teacher: commits one operation, or refuses it to its author.
  void commit(std::string_view author, std::string_view id, std::string_view path,
              const ordered_json& body, std::optional<std::uint64_t> base);
  void reject(std::string_view author, std::string_view id, std::string_view error,
              const ordered_json& summary);
  // Student: a commit message from the followed teacher.
  void commit_received(const ordered_json& message);
  // Student: applies one commit that follows the document's sequence; then
  // the held ones that follow.
  void apply_commit(const ordered_json& message);
  void drain_ahead();

  // The periodic work (timers.cpp).
  // Teacher, with nothing left to send: the class is over for it once the
  // end has settled, when no peer is known or one confirmed.
  void finish_end_when_settled(kit::MonotonicTime now);

  // Recovery (recovery.cpp).
  // Teacher: whether a peer's document at `sequence`, reached under
  // `document_term`, is one of this teacher client's line.
  [[nodiscard]] bool on_line(std::uint64_t sequence, std::uint64_t document_term) const;
  // Teacher: brings peer `sender`, which holds `since`, up to date: nothing
  // but an early hello when it is level on this line, a replay of recent
  // commits when it is behind on it, else the whole document (in parts when
  // `parts`).
  void send_recovery(std::string_view sender, std::uint64_t since, std::optional<std::int64_t> asked_ms, bool on_line,
                     bool parts);
  // "event-recovery": what the teacher answered a peer's request from `since`.
  void record_recovery(std::string_view sender, std::uint64_t since, std::string_view answer,
                       std::size_t commits) const;
  void send_document(std::string_view sender, bool parts);
  // Teacher: sends the document's text in parts, when it can go so.
  bool send_parts(std::string_view sender);
  // Teacher: a document went out; a notice that one could not is old.
  void document_sent();
  // Student: the followed teacher's hello shows whether this document is on
  // its line, and whether it is level with it.
  void level_with(const messages::Hello& teacher);
  // Whether a received message held without its document needs that
  // document built: every type but a snapshot, and a snapshot meant for this
  // student.
  [[nodiscard]] bool wants_document(const ordered_json& message) const;
  void snapshot_received(ordered_json message);
  void snapshot_part_received(ordered_json message);
  // Takes `text` out of the room state's error, when it is what is shown.
  void clear_notice(std::string_view text);
  // Saves the document to the recovery file as reached under `term`, by
  // `commit` from the document saved last when given.
  Result<void> save_local(std::uint64_t term, const ordered_json* commit = nullptr);
  // Releases what waits for the saves once they are on disk (`wait`: waits
  // for them); a flush that failed has the file written whole first.
  void settle_saves(bool wait);

  // Who this client is; fixed for the core's life.
  const ordered_json identity_;
  // The participant id of `identity_` ("" without one).
  const std::string local_id_;
  const ordered_json proof_;
  const std::string public_key_;
  const std::string epoch_;
  const bool teacher_;

  wire::Wire wire_;
  BulkLane bulk_;
  bool bulk_turn_ = false;     // both lanes hold frames: the bulk lane's turn
  bool took_bulk_ = false;     // the frame taken last came from the bulk lane
  bool turn_changed_ = false;  // and taking it passed the turn on
  ordered_json document_;
  // The document's snapshot text, kept up to date through the journals of
  // every change: the size check and the snapshots sent.
  document::SnapshotSegments segments_;
  // Where the search for the oldest receipt starts (see `ReceiptHints`).
  std::size_t oldest_receipt_at_ = 0;
  // What changed since the last publication, so that it copies only that.
  PublishedChanges changes_;
  // Every journal of a change to the document tells both.
  WatchPair watches_{&segments_, &changes_};
  // The document this client started from: on the teacher where its line
  // begins, on a student what it holds until the first snapshot replaces it
  // (term 0 when unknown, digest empty when none or replaced).
  messages::Origin origin_;
  SnapshotAssembly assembly_;
  PartsSent parts_sent_;  // teacher: documents sent in parts, per student
  // Teacher: the document sequence whose whole snapshot the codec refused,
  // and why; the same document is not put together again for every hello.
  struct RefusedSnapshot {
    std::uint64_t sequence = 0;
    std::string reason;
    bool reported = false;  // a student went without it, and this was said
  };
  std::optional<RefusedSnapshot> refused_snapshot_;
  bool snapshot_notice_ = false;  // the room state's error says so
  // Student: the sequence of the followed teacher's last hello, and the
  // sequence its commits of the followed line last brought the document to.
  std::optional<std::uint64_t> teacher_sequence_;
  std::optional<std::uint64_t> line_reached_;
  ordered_json connections_ = ordered_json::object();
  Following following_;
  OpenWrites writes_;
  HeldCommits held_;
  CommitHistory history_;
  HelloClocks hello_clocks_;
  // Who is still heard from, for what the views show (presence.h).
  Presence presence_;
  // The last look at who fell silent: the silences it looks for last
  // seconds, and a look at every tick would cost more than the tick.
  kit::MonotonicTime presence_looked_at_;
  EndHandshake end_;
  HelloBeat beat_;
  // A student's step as the last tick saw it, and since when it is out of
  // step: "event-in-step" says how long a catch-up took.
  bool seen_in_step_ = false;
  kit::MonotonicTime out_of_step_since_;
  kit::MonotonicTime last_viewport_flush_;
  bool ready_ = false;
  bool dirty_ = false;
  // The document changed without a commit (a greeted peer's record added):
  // the next save is whole, since its journal holds commits only.
  bool save_whole_ = false;
  // Saves returned that are not yet on disk, since `holding_since_`: the
  // replies and the publication owed meanwhile wait in these.
  bool holding_ = false;
  kit::MonotonicTime holding_since_;
  bool publish_owed_ = false;
  std::vector<std::pair<std::string, Result<ordered_json>>> held_replies_;

  std::shared_ptr<Published> published_;
  kit::Clock* clock_;
  kit::Random* random_;
  Hooks hooks_;
};

}  // namespace quro_core::realtime
