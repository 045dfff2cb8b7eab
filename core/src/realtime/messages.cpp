/*
 * Turns protocol messages into JSON and back, and decides which received ones may be acted on. A
 * sender builds a message with its type's builder and then calls `add_envelope`. On the other side
 * `accept`, or `admit` when drops are to be logged, yields a type and an identity, which the
 * matching `read_` function takes together with the message. The functions keep no state between
 * calls: peers, term and followed teacher come in through `Receiver`, and storing an accepted
 * hello's identity is left to the caller. The readers do not repeat the acceptance checks, so
 * acceptance must come first.
 */
#include "realtime/messages.h"

#include <chrono>

#include "kit/crypto.h"
#include "kit/json.h"
#include "kit/json_access.h"
#include "kit/uuid.h"
#include "media_diagnostics.h"
#include "realtime/document/number.h"
#include "realtime/document/shape.h"
#include "realtime/proof.h"
#include "realtime/wire.h"

namespace quro_core::realtime::messages {

using kit::json_access::copy_or_null;
using kit::json_access::member;

namespace {

// `ordered_json` keeps members in insertion order, so setting "type" here puts it first, and the
// order of assignments in each builder is the order on the wire.
ordered_json typed(std::string_view type) {
  ordered_json message = ordered_json::object();
  message["type"] = type;
  return message;
}

// A JSON integer that is not negative: the protocol's unsigned integers.
// Values read from text are unsigned already; values a program built may be
// signed.
std::optional<std::uint64_t> unsigned_value(const ordered_json* value) {
  if (value == nullptr) return std::nullopt;
  // The unsigned test must precede the integer test, because the library counts unsigned values as
  // integers too. A value above INT64_MAX read as signed would come out negative and be refused.
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  // Signed storage alone does not disqualify a value: a signed 5 gives 5, while -1 gives none, as
  // do a float such as 5.0 and the text "5".
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value->get<std::int64_t>());
  }
  return std::nullopt;
}

// A JSON integer within the signed 64-bit range.
std::optional<std::int64_t> signed_value(const ordered_json* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_number_unsigned()) {
    const auto number = value->get<std::uint64_t>();
    // Without this bound the cast would wrap: 9223372036854775808 would become a negative number
    // instead of none.
    if (number > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(number);
  }
  if (value->is_number_integer()) return value->get<std::int64_t>();
  return std::nullopt;
}

std::string text_or_empty(const ordered_json& object, std::string_view key) {
  return std::string(kit::json_access::text_member(object, key).value_or(""));
}

// Matching is exact and case-sensitive. An unknown name gives none rather than an error, and
// `accept` carries that none through its later steps.
std::optional<Type> type_named(std::string_view name) {
  if (name == "hello") return Type::Hello;
  if (name == "proposal") return Type::Proposal;
  if (name == "commit") return Type::Commit;
  if (name == "reject") return Type::Reject;
  if (name == "receipt") return Type::Receipt;
  if (name == "snapshot") return Type::Snapshot;
  if (name == "snapshot-part") return Type::SnapshotPart;
  if (name == "end-confirm") return Type::EndConfirm;
  return std::nullopt;
}

// A default `Acceptance` has the verdict Silent and no event, so `admit` records nothing for it.
Acceptance silent() { return {}; }

// `kind` is the type text as received, so an unknown type is logged under its own name and a
// missing one as empty text.
Acceptance dropped(std::string_view kind, std::string_view reason) {
  Acceptance result;
  result.verdict = Verdict::Dropped;
  result.event = ordered_json::object();
  result.event["kind"] = kind;
  result.event["reason"] = reason;
  return result;
}

Acceptance accepted(Type type, ordered_json identity) {
  Acceptance result;
  result.verdict = Verdict::Accepted;
  result.type = type;
  result.identity = std::move(identity);
  return result;
}

// Gives JSON null when the identity has no participant or the participant lacks `key`, so callers
// test for text before they use the result.
ordered_json participant_member(const ordered_json& identity, std::string_view key) {
  const ordered_json* participant = member(identity, "participant");
  return participant ? copy_or_null(*participant, key) : ordered_json(nullptr);
}

}  // namespace

ordered_json hello(const ordered_json& proof, std::uint64_t sequence, bool synced,
                   std::int64_t clock_ms, std::uint64_t document_term, std::optional<Origin> origin,
                   bool snapshot_parts, const std::optional<PartsHeld>& parts_held) {
  ordered_json message = typed("hello");
  message["proof"] = proof;
  message["sequence"] = sequence;
  message["synced"] = synced;
  message["clockMs"] = clock_ms;
  message["documentTerm"] = document_term;
  if (origin) {
    // Term 0 and an empty digest mean unknown and are left out instead of being sent as values.
    // Origin {0, 40, ""} therefore sends just "originSequence": 40, which `read_hello` takes as no
    // origin at all.
    if (origin->term != 0) message["originTerm"] = origin->term;
    message["originSequence"] = origin->sequence;
    if (!origin->digest.empty()) message["originDigest"] = origin->digest;
  }
  if (snapshot_parts) message["snapshotParts"] = true;
  if (parts_held) {
    message["partsId"] = parts_held->id;
    message["partsNext"] = parts_held->next;
  }
  return message;
}

ordered_json proposal(std::string_view id, std::string_view path, const ordered_json& body,
                      std::uint64_t base) {
  ordered_json message = typed("proposal");
  message["id"] = id;
  message["path"] = path;
  message["body"] = body;
  message["base"] = base;
  return message;
}

// The commit's lease term is not a parameter: it travels as the envelope's "term", where
// `read_commit` picks it up. A commit sent without its envelope would read as term 0.
ordered_json commit(std::uint64_t sequence, std::string_view id, std::string_view author,
                    std::string_view path, const ordered_json& body, std::string_view at,
                    const ordered_json& connections) {
  ordered_json message = typed("commit");
  message["sequence"] = sequence;
  message["id"] = id;
  message["author"] = author;
  message["path"] = path;
  message["body"] = body;
  message["at"] = at;
  message["connections"] = connections;
  return message;
}

ordered_json reject(std::string_view id, std::string_view author, std::string_view error) {
  ordered_json message = typed("reject");
  message["id"] = id;
  message["author"] = author;
  message["error"] = error;
  return message;
}

// `author` is the participant whose write is answered, not the teacher. `read_receipt` compares it
// with the reader's own participant id, so a wrong value here makes the student ignore its reply.
ordered_json receipt(std::string_view id, std::string_view author, const ordered_json& reply,
                     std::uint64_t sequence) {
  ordered_json message = typed("receipt");
  message["id"] = id;
  message["author"] = author;
  message["reply"] = reply;
  message["sequence"] = sequence;
  return message;
}

ordered_json snapshot(std::string_view target, const ordered_json& document,
                      const ordered_json& connections) {
  ordered_json message = typed("snapshot");
  message["target"] = target;
  message["document"] = document;
  message["connections"] = connections;
  return message;
}

ordered_json snapshot_part(std::string_view target, std::string_view id, std::uint64_t index,
                           std::uint64_t count, std::string_view text, const ordered_json& connections) {
  ordered_json message = typed("snapshot-part");
  message["target"] = target;
  message["id"] = id;
  message["index"] = index;
  message["count"] = count;
  message["text"] = text;
  message["connections"] = connections;
  return message;
}

ordered_json end_confirm() { return typed("end-confirm"); }

void add_envelope(ordered_json& message, const ordered_json& room, std::string_view epoch,
                  std::uint64_t term) {
  message["room"] = room;
  message["epoch"] = epoch;
  message["term"] = term;
}

Acceptance accept(const Receiver& receiver, std::string_view sender, const ordered_json& message) {
  // 1-2: another class or media epoch shares the transport; not our business.
  const ordered_json room = copy_or_null(message, "room");
  if (!kit::json_equal(room, receiver.room)) return silent();
  if (!kit::json_access::text_member_is(message, "epoch", receiver.epoch)) return silent();

  // 3: the type.
  const std::string kind = text_or_empty(message, "type");
  const auto type = type_named(kind);

  // 4: a hello introduces its sender by its proof.
  if (type == Type::Hello) {
    // Hellos are decided before the peer and term checks, since a new sender is not among the
    // peers yet and may follow another term. The proof is checked against this sender, room, epoch
    // and time, and the identity returned comes from the proof, not from loose members of the
    // message.
    auto identity = verify(copy_or_null(message, "proof"), receiver.public_key, sender,
                           receiver.room, receiver.epoch, receiver.now);
    if (!identity) return silent();
    return accepted(Type::Hello, std::move(*identity));
  }

  // 5: everything else needs a sender that greeted us.
  const auto peer = receiver.peers.find(std::string(sender));
  // The peer count in the event helps tell a client that has heard nobody yet (0) from one that
  // lacks just this sender.
  if (peer == receiver.peers.end()) {
    Acceptance result = dropped(kind, "unknown-peer");
    result.event["peers"] = receiver.peers.size();
    return result;
  }

  // 6: whose identity has not expired since.
  const std::int64_t expires = signed_value(member(peer->second, "expires")).value_or(0);
  const std::int64_t now_second =
      std::chrono::floor<std::chrono::seconds>(receiver.now).time_since_epoch().count();
  if (expires < now_second) return dropped(kind, "identity-expired");

  // 7: under the lease term this client follows.
  if (unsigned_value(member(message, "term")) != receiver.term) {
    Acceptance result = dropped(kind, "term");
    result.event["term"] = receiver.term;
    return result;
  }

  // 8: proposals are the teacher's to judge.
  if (receiver.teacher && type == Type::Proposal) return accepted(Type::Proposal, peer->second);

  // 9: the rest only from the teacher this client follows.
  if (!receiver.teacher_sender || *receiver.teacher_sender != sender) {
    return dropped(kind, "not-teacher");
  }

  // 10: the teacher's own message types.
  if (!type || type == Type::Proposal) return silent();
  return accepted(*type, peer->second);
}

Acceptance admit(const Receiver& receiver, std::string_view sender, const ordered_json& message,
                 const Recorder& record) {
  Acceptance result = accept(receiver, sender, message);
  // An empty `Recorder` is allowed and skips logging; calling it would throw. The event is passed
  // as a copy, so the returned result still holds it.
  if (result.verdict == Verdict::Dropped && record) record("event-dropped", result.event);
  return result;
}

Acceptance admit(const Receiver& receiver, std::string_view sender, const ordered_json& message) {
  return admit(receiver, sender, message, media_diagnostics::event);
}

std::string content_digest(const ordered_json& document) {
  std::string text;
  // A failed write may leave partial text behind, so it is discarded rather than hashed. The empty
  // result is what `hello` treats as no digest.
  if (!wire::append_json(text, document)) return {};
  return kit::sha256_hex(text);
}

// A missing connection or term gives 0, the lowest term, so such an identity loses to one with a
// real term in `hello_counts`.
std::uint64_t lease_term(const ordered_json& identity) {
  const ordered_json* connection = member(identity, "connection");
  const ordered_json* term = connection ? member(*connection, "leaseTerm") : nullptr;
  return term ? number(*term) : 0;
}

// Never refuses a hello: each malformed member falls back to its default on its own. The
// participant, role and lease term come from the verified identity, the rest from the message.
Hello read_hello(const ordered_json& identity, const ordered_json& message) {
  Hello hello;
  const ordered_json id = participant_member(identity, "id");
  if (id.is_string()) hello.participant_id = id.get<std::string>();
  const ordered_json role = participant_member(identity, "role");
  hello.from_teacher = role.is_string() && role.get_ref<const std::string&>() == "teacher";
  hello.lease_term = lease_term(identity);
  hello.sequence = unsigned_value(member(message, "sequence"));
  hello.synced = kit::json_access::flag(message, "synced");
  hello.clock_ms = signed_value(member(message, "clockMs"));
  hello.document_term = unsigned_value(member(message, "documentTerm")).value_or(0);
  const std::optional<std::uint64_t> origin_term = unsigned_value(member(message, "originTerm"));
  const std::optional<std::uint64_t> origin_sequence = unsigned_value(member(message, "originSequence"));
  const auto origin_digest = kit::json_access::text_member(message, "originDigest");
  // A term of 0 is treated like a missing one, so the origin then needs a digest. Sequence 40 with
  // term 7 gives {7, 40, ""}; with term 0 and a digest it gives {0, 40, digest}; with term 0 and
  // no digest it gives none.
  const bool term_known = origin_term && *origin_term != 0;
  if (origin_sequence && (term_known || origin_digest)) {
    hello.origin = Origin{term_known ? *origin_term : 0, *origin_sequence, std::string(origin_digest.value_or(""))};
  }
  hello.snapshot_parts = kit::json_access::flag(message, "snapshotParts");
  // This is the term the sender says it follows, which can differ from `lease_term`, the one in
  // its own identity.
  hello.follows_term = unsigned_value(member(message, "term")).value_or(0);
  const auto parts_id = kit::json_access::text_member(message, "partsId");
  const std::optional<std::uint64_t> parts_next = unsigned_value(member(message, "partsNext"));
  if (parts_id && parts_next) hello.parts_held = PartsHeld{std::string(*parts_id), *parts_next};
  hello.leaving = kit::json_access::flag(message, "leaving");
  return hello;
}

bool hello_counts(const Receiver& receiver, std::string_view sender, const Hello& hello) {
  const auto held = receiver.peers.find(std::string(sender));
  // Equal terms pass, so a peer's regular hellos keep counting. With 5 held for the sender, a
  // hello under 4 is refused, while 5 and 6 count.
  if (held != receiver.peers.end() && hello.lease_term < lease_term(held->second)) return false;
  // A student's hello is not measured against the receiver's term. For a teacher's hello the bound
  // keeps a student from going back to an earlier lease: at term 5, a teacher under 4 is refused.
  if (hello.from_teacher && (receiver.teacher || hello.lease_term < receiver.term)) return false;
  return true;
}

std::optional<Proposal> read_proposal(const ordered_json& identity, const ordered_json& message) {
  const auto id = kit::json_access::text_member(message, "id");
  const auto path = kit::json_access::text_member(message, "path");
  if (!id || !path || !kit::Uuid::parse(*id)) return std::nullopt;
  Proposal proposal;
  proposal.id = std::string(*id);
  proposal.path = std::string(*path);
  proposal.body = copy_or_null(message, "body");
  proposal.base = unsigned_value(member(message, "base"));
  // The author is taken from the peer's identity; an "author" member in the message is not read.
  const ordered_json author = participant_member(identity, "id");
  if (author.is_string()) proposal.author = author.get<std::string>();
  return proposal;
}

// Always returns a commit, with 0, empty text or null for whatever is missing or malformed, so the
// caller must judge whether the values are usable.
Commit read_commit(const ordered_json& message) {
  Commit commit;
  commit.sequence = unsigned_value(member(message, "sequence")).value_or(0);
  commit.term = unsigned_value(member(message, "term")).value_or(0);
  commit.id = text_or_empty(message, "id");
  commit.author = text_or_empty(message, "author");
  commit.path = text_or_empty(message, "path");
  commit.at = text_or_empty(message, "at");
  commit.body = copy_or_null(message, "body");
  commit.connections = copy_or_null(message, "connections");
  return commit;
}

std::optional<Reject> read_reject(std::string_view own_participant, const ordered_json& message) {
  const auto id = kit::json_access::text_member(message, "id");
  // Both conditions are needed: a reject for another participant is not ours, and one without an
  // id cannot be matched to a write.
  if (!kit::json_access::text_member_is(message, "author", own_participant) || !id) return std::nullopt;
  return Reject{std::string(*id),
                std::string(kit::json_access::text_member(message, "error").value_or("操作被拒绝"))};
}

std::optional<Receipt> read_receipt(std::string_view own_participant, const ordered_json& message) {
  if (!kit::json_access::text_member_is(message, "author", own_participant)) return std::nullopt;
  Receipt receipt;
  receipt.sequence = unsigned_value(member(message, "sequence")).value_or(0);
  // Unlike a reject, a receipt without a text id is still returned, with `id` absent, so callers
  // must check it.
  if (const auto id = kit::json_access::text_member(message, "id")) receipt.id = std::string(*id);
  receipt.reply = copy_or_null(message, "reply");
  return receipt;
}

bool snapshot_for(const ordered_json& own_sender, const ordered_json& message) {
  return kit::json_equal(copy_or_null(message, "target"), own_sender);
}

Snapshot read_snapshot(const ordered_json& own_sender, const ordered_json& room,
                       std::uint64_t lowest_sequence, ordered_json message) {
  Snapshot snapshot;
  if (!snapshot_for(own_sender, message)) return snapshot;
  // From here the message is ours, and Behind stands as the answer for each early return until the
  // document proves complete.
  snapshot.outcome = Snapshot::Outcome::Behind;
  // Indexing an array or a text by member name would throw. On an object, a missing "document" is
  // inserted as null into this function's own copy of the message.
  if (!message.is_object()) return snapshot;
  ordered_json& document = message["document"];
  if (!valid_document(document, room)) return snapshot;
  const ordered_json* sequence = member(document, "sequence");
  // Validation comes first, so a sequence is compared only for a complete document. An equal
  // sequence is taken: with a lowest of 10, a document at 9 is Older and one at 10 is Take.
  if ((sequence ? number(*sequence) : 0) < lowest_sequence) {
    snapshot.outcome = Snapshot::Outcome::Older;
    return snapshot;
  }
  snapshot.outcome = Snapshot::Outcome::Take;
  // Moving empties the message's document, so this waits until all checks on it are done;
  // "connections" is a separate member and can still be read afterwards.
  snapshot.document = std::move(document);
  snapshot.connections = copy_or_null(message, "connections");
  return snapshot;
}

std::optional<SnapshotPart> read_snapshot_part(const ordered_json& own_sender, ordered_json message) {
  if (!kit::json_equal(copy_or_null(message, "target"), own_sender)) return std::nullopt;
  const auto id = kit::json_access::text_member(message, "id");
  const std::optional<std::uint64_t> index = unsigned_value(member(message, "index"));
  const std::optional<std::uint64_t> count = unsigned_value(member(message, "count"));
  // `contains` is asked first because indexing would insert a missing "text". The pointer is to
  // non-const so that the text can be moved out below.
  ordered_json* text = message.is_object() && message.contains("text") ? &message["text"] : nullptr;
  // Requiring index < count also rules out a count of 0: with a count of 3, the indexes 0 to 2
  // pass.
  if (!id || !index || !count || *index >= *count || text == nullptr || !text->is_string()) return std::nullopt;
  SnapshotPart part;
  part.id = std::string(*id);
  part.index = *index;
  part.count = *count;
  part.text = std::move(text->get_ref<std::string&>());
  part.connections = copy_or_null(message, "connections");
  return part;
}

// A document without a session, or with any other status, gives false, so a confirmation that
// arrives before the ending has been applied has no effect.
bool end_confirm_applies(const ordered_json& document) {
  const ordered_json* session = member(document, "session");
  return session != nullptr && kit::json_access::text_member_is(*session, "status", "ended");
}

}  // namespace quro_core::realtime::messages
