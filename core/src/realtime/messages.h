// The realtime protocol's messages: how each of the seven types is built,
// the envelope every message carries, the checks a received message passes
// before the engine acts on it, and how each type is read once accepted.
//
// Every message is one JSON object: "type" first, the type's own members in
// their fixed order, then the envelope "room", "epoch", "term". Sequences,
// bases and terms are JSON unsigned integers. The teacher's client is the
// authority: it commits and numbers operations; students propose and apply
// its commits. Every frame reaches every client, so a message meant for one
// client names it ("author", "target") and the others ignore it.
//
// Acceptance runs in a fixed order and the first failing check decides:
// another room or epoch and a hello whose proof fails are dropped without a
// trace (expected on a shared transport); an unknown peer, an expired
// identity, another term, or a message of a client that is not the followed
// teacher is dropped with one diagnostics event "event-dropped". What the
// engine does with an accepted message is not decided here.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "kit/clock.h"

namespace quro_core::realtime::messages {

using nlohmann::ordered_json;

// --- Building -------------------------------------------------------------

// Where a teacher client's line of history begins: the document it started
// from, by the lease term its sequence was reached under (0: unknown), that
// sequence and the document's content digest (empty: none). Its own commits
// continue exactly that document. The digest names the document where the
// term cannot: a checkpoint saved without its term still has content that
// every client that took it can compare.
struct Origin {
  std::uint64_t term = 0;
  std::uint64_t sequence = 0;
  std::string digest;
  bool operator==(const Origin&) const = default;
};

// A room document's content digest: the SHA-256 of its compact JSON text
// (members in document order), as 64 lower-case hexadecimal digits. Clients
// that took the same document from the service compute the same digest;
// a document that cannot be written as text has none (empty).
[[nodiscard]] std::string content_digest(const ordered_json& document);

// {"type": "hello", "proof", "sequence", "synced", "clockMs",
// "documentTerm"}: the sender's proof unchanged, its document sequence,
// whether it believes itself in step, its wall clock in Unix milliseconds,
// and the lease term under which its sequence was reached (0: unknown). The
// same sequence reached under two terms may hold two different documents.
//
// Optional additions, which readers that do not know them ignore:
// - "originTerm", "originSequence" (a teacher, when its start document's term
//   is known): where its line begins, so that a student holding exactly that
//   document knows it is on the teacher's line without being sent it;
// - "originSequence", "originDigest" (a teacher, when it knows its start
//   document's digest; "originTerm" too when the term is known): the same by
//   content, for a student whose document's term is unknown. A reader that
//   does not know "originDigest" sees no origin without a term (it reads one
//   only with a non-zero "originTerm") and sends for the document as before;
// - "snapshotParts": true (a student): it takes the teacher's document in
//   "snapshot-part" messages, each small enough to arrive well within the
//   codec's 360 s limit on one message;
// - "partsId", "partsNext" (a student part of the way through a document in
//   parts): the id of that document and the index of the first part it
//   lacks, so that the teacher sends only the rest.
// The parts of a document in parts that a student holds.
struct PartsHeld {
  std::string id;
  std::uint64_t next = 0;  // the first part it lacks
};

[[nodiscard]] ordered_json hello(const ordered_json& proof, std::uint64_t sequence, bool synced,
                                 std::int64_t clock_ms, std::uint64_t document_term,
                                 std::optional<Origin> origin = std::nullopt, bool snapshot_parts = false,
                                 const std::optional<PartsHeld>& parts_held = std::nullopt);
// {"type": "proposal", "id", "path", "body", "base"}: a student's write.
[[nodiscard]] ordered_json proposal(std::string_view id, std::string_view path,
                                    const ordered_json& body, std::uint64_t base);
// {"type": "commit", "sequence", "id", "author", "path", "body", "at",
// "connections"}: an operation the teacher committed.
[[nodiscard]] ordered_json commit(std::uint64_t sequence, std::string_view id,
                                  std::string_view author, std::string_view path,
                                  const ordered_json& body, std::string_view at,
                                  const ordered_json& connections);
// {"type": "reject", "id", "author", "error"}.
[[nodiscard]] ordered_json reject(std::string_view id, std::string_view author,
                                  std::string_view error);
// {"type": "receipt", "id", "author", "reply", "sequence"}.
[[nodiscard]] ordered_json receipt(std::string_view id, std::string_view author,
                                   const ordered_json& reply, std::uint64_t sequence);
// {"type": "snapshot", "target", "document", "connections"}.
[[nodiscard]] ordered_json snapshot(std::string_view target, const ordered_json& document,
                                    const ordered_json& connections);
// {"type": "snapshot-part", "target", "id", "index", "count", "text",
// "connections"}: part `index` of `count` of the teacher's whole document for
// one student, as a slice of its compact JSON text; all parts of one
// document share `id` and go out in order. Only a student that announced
// "snapshotParts" is sent them; others ignore the type.
[[nodiscard]] ordered_json snapshot_part(std::string_view target, std::string_view id, std::uint64_t index,
                                         std::uint64_t count, std::string_view text,
                                         const ordered_json& connections);
// {"type": "end-confirm"}.
[[nodiscard]] ordered_json end_confirm();

// Appends "room", "epoch" and "term" in this order; a member of the same
// name already present is overwritten in its place.
void add_envelope(ordered_json& message, const ordered_json& room, std::string_view epoch,
                  std::uint64_t term);

// --- Acceptance -----------------------------------------------------------

enum class Type { Hello, Proposal, Commit, Reject, Receipt, Snapshot, SnapshotPart, EndConfirm };

// Sender id to that peer's verified identity payload.
using Peers = std::unordered_map<std::string, ordered_json>;

// What the receiving engine knows when a message arrives.
struct Receiver {
  const ordered_json& room;          // its document's "room"
  std::string_view epoch;            // its media epoch
  std::string_view public_key;       // the session's Ed25519 key, raw bytes
  const Peers& peers;
  std::uint64_t term = 0;            // the lease term it follows
  std::optional<std::string_view> teacher_sender;  // sender of the teacher it follows
  bool teacher = false;              // it is the teacher's client
  kit::WallTime now;
};

enum class Verdict {
  Accepted,
  // Dropped with the "event-dropped" data in `Acceptance::event`.
  Dropped,
  // Dropped or ignored without a trace.
  Silent,
};

struct Acceptance {
  Verdict verdict = Verdict::Silent;
  // When accepted: the message's type and the sender's identity (for a
  // hello the payload its proof carries, else the one held for the peer).
  Type type = Type::Hello;
  ordered_json identity;
  // When dropped: the members of "event-dropped", in order.
  ordered_json event;
};

// Where diagnostics events go: `media_diagnostics::event` in the product, a
// recorder in tests.
using Recorder = std::function<void(std::string_view name, ordered_json data)>;

// The checks above, pure: records nothing.
[[nodiscard]] Acceptance accept(const Receiver& receiver, std::string_view sender,
                                const ordered_json& message);
// `accept`, recording "event-dropped" for a drop that has one.
[[nodiscard]] Acceptance admit(const Receiver& receiver, std::string_view sender,
                               const ordered_json& message, const Recorder& record);
// The same into the diagnostics log.
[[nodiscard]] Acceptance admit(const Receiver& receiver, std::string_view sender,
                               const ordered_json& message);

// --- Reading accepted messages --------------------------------------------

// The lease term an identity carries: "connection" → "leaseTerm" as decimal
// text; 0 when it is not text or not a number.
[[nodiscard]] std::uint64_t lease_term(const ordered_json& identity);

struct Hello {
  std::string participant_id;  // identity "participant" → "id", or empty
  bool from_teacher = false;   // identity "participant" → "role" is "teacher"
  std::uint64_t lease_term = 0;
  std::optional<std::uint64_t> sequence;  // when an unsigned integer
  bool synced = false;                    // only the boolean true counts
  std::optional<std::int64_t> clock_ms;   // when an integer within 64 bits
  std::uint64_t document_term = 0;        // 0 unless an unsigned integer
  // A teacher's line start, when "originSequence" is an unsigned integer
  // and either "originTerm" is one other than 0 or "originDigest" is text
  // (the term 0 and the digest empty when not given so).
  std::optional<Origin> origin;
  bool snapshot_parts = false;  // only the boolean true counts
  // When "partsId" is text and "partsNext" an unsigned integer.
  std::optional<PartsHeld> parts_held;
  // The envelope's "term": the lease term the sender follows (0 until it
  // accepted a teacher's hello), 0 unless an unsigned integer.
  std::uint64_t follows_term = 0;
  // The sender's last hello: it is leaving the class ("leaving" true).
  bool leaving = false;
};
[[nodiscard]] Hello read_hello(const ordered_json& identity, const ordered_json& message);
// Whether an accepted hello counts for `receiver`: not when its lease term is
// below the one held for the same sender; a teacher's hello not on a
// teacher's client, nor on a student's when below the student's term.
[[nodiscard]] bool hello_counts(const Receiver& receiver, std::string_view sender, const Hello& hello);

struct Proposal {
  std::string id;  // as sent; it parses as a UUID
  std::string path;
  ordered_json body;                  // null when missing
  std::optional<std::uint64_t> base;  // absent unless an unsigned integer
  std::string author;                 // the peer identity's participant id
};
// None when "id" is not a UUID text or "path" not a text.
[[nodiscard]] std::optional<Proposal> read_proposal(const ordered_json& identity,
                                                    const ordered_json& message);

struct Commit {
  std::uint64_t sequence = 0;  // 0 unless an unsigned integer
  // The lease term it was committed under: the envelope's "term", 0 unless
  // an unsigned integer. Its sequence continues that term's line only.
  std::uint64_t term = 0;
  std::string id;              // texts: empty when missing or not text
  std::string author;
  std::string path;
  std::string at;
  ordered_json body;         // null when missing
  ordered_json connections;  // null when missing
};
[[nodiscard]] Commit read_commit(const ordered_json& message);

struct Reject {
  std::string id;
  std::string error;  // "操作被拒绝" when not given as text
};
// None unless "author" is `own_participant` and "id" is a text.
[[nodiscard]] std::optional<Reject> read_reject(std::string_view own_participant,
                                                const ordered_json& message);

struct Receipt {
  std::uint64_t sequence = 0;     // 0 unless an unsigned integer
  std::optional<std::string> id;  // when a text
  ordered_json reply;             // null when missing
};
// None unless "author" is `own_participant`.
[[nodiscard]] std::optional<Receipt> read_receipt(std::string_view own_participant,
                                                  const ordered_json& message);

inline constexpr std::string_view kSnapshotBehind = "老师恢复点落后于本机，等待恢复完整课堂";

struct Snapshot {
  enum class Outcome {
    NotForMe,  // "target" is not this client's sender
    Behind,    // not a complete document of the room
    Older,     // a complete document, but older than ours
    Take,
  };
  Outcome outcome = Outcome::NotForMe;
  ordered_json document;
  ordered_json connections;
};
// Whether a snapshot is meant for the receiver whose own identity's
// "sender" is `own_sender`: its "target" equals that as JSON values. Only
// that receiver reads the document.
[[nodiscard]] bool snapshot_for(const ordered_json& own_sender, const ordered_json& message);
// `own_sender` is the "sender" of the receiver's own identity (compared as
// JSON values); `lowest_sequence` the lowest sequence the receiver takes
// over: its own document's, or 0 when any complete document will do. The
// message is taken over so the document is not copied.
[[nodiscard]] Snapshot read_snapshot(const ordered_json& own_sender, const ordered_json& room,
                                     std::uint64_t lowest_sequence, ordered_json message);

struct SnapshotPart {
  std::string id;
  std::uint64_t index = 0;
  std::uint64_t count = 0;
  std::string text;
  ordered_json connections;  // null when missing
};
// None unless "target" equals `own_sender` (as JSON values), "id" and
// "text" are texts and "index" < "count" are unsigned integers. The message
// is taken over so the text is not copied.
[[nodiscard]] std::optional<SnapshotPart> read_snapshot_part(const ordered_json& own_sender,
                                                             ordered_json message);

// Whether an "end-confirm" acts: only while the receiver's own document
// shows the session "status" "ended".
[[nodiscard]] bool end_confirm_applies(const ordered_json& document);

}  // namespace quro_core::realtime::messages
