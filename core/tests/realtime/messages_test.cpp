/*
 * Checks how realtime class messages are built, judged and read back, and how an operation is
 * summarised for a record. The fixture supplies one signing key, a fixed clock, a small peer table
 * and two receivers, student and teacher, that share room, epoch and term. Builder tests compare
 * serialised text, so member order counts as much as values. Acceptance tests pass a whole message
 * through accept and admit, which settle room, epoch, identity, term and direction, while the
 * reader tests start after that point and feed members of wrong types or ranges. Most cases are
 * rows of a table, so a new rule usually needs one more row and not a new test.
 */
#include "realtime/messages.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <memory>
#include <string>
#include <vector>

#include "kit/base64.h"
#include "kit/clock.h"
#include "kit/random.h"
#include "realtime/document/document.h"
#include "realtime/document/operation_summary.h"
#include "realtime/wire.h"

namespace {

using nlohmann::ordered_json;
namespace messages = quro_core::realtime::messages;
using messages::Verdict;
using quro_core::kit::WallTime;

// A fixed time keeps expiry results the same on every run. The identities below expire relative to
// it: 1'800'000'100 is 100 seconds ahead and 1'799'999'999 is one second past.
const WallTime kNow = WallTime(std::chrono::seconds(1'800'000'000));

// Signs identities with a fixed test key.
class Issuer {
 public:
  // The secret is constant, its first byte 7 and the rest zero, so each Issuer has the same key
  // pair and signatures repeat between runs. An Ed25519 public key is 32 raw bytes, so the string
  // is sized first and length tells OpenSSL how much room it has.
  Issuer() {
    unsigned char secret[32] = {7};
    key_.reset(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, secret, sizeof secret));
    public_key_.resize(32);
    std::size_t length = 32;
    EVP_PKEY_get_raw_public_key(key_.get(), reinterpret_cast<unsigned char*>(public_key_.data()), &length);
  }

  const std::string& public_key() const { return public_key_; }

  // Signs the exact bytes of the dump and encodes those same bytes as the payload. Serialising the
  // payload a second time for either half could break the match between text and signature if
  // spacing or member order differed.
  ordered_json proof(const ordered_json& payload) const {
    const std::string text = payload.dump();
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // Ed25519 does its own hashing, so the digest argument must be null and the text has to go
    // through the one-shot EVP_DigestSign call; the update and final calls do not work with this
    // key type.
    EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get());
    // An Ed25519 signature is 64 bytes. The string owns that room before OpenSSL writes into it.
    std::string signature(64, '\0');
    std::size_t length = 64;
    EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                   reinterpret_cast<const unsigned char*>(text.data()), text.size());
    return {{"payload", quro_core::kit::base64_encode(text)},
            {"signature", quro_core::kit::base64_encode(signature)}};
  }

 private:
  // The deleter is a function pointer, so it has to be given here along with the null key; the
  // constructor then fills the key with reset, which keeps this deleter.
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_{nullptr, EVP_PKEY_free};
  std::string public_key_;
};

// Builds the payload that a proof signs and that the peer table holds. The expiry is passed as
// JSON so that a row can choose its number type, as peer-odd does with 1.9e9, and the lease term
// is text. The connection id is derived from the participant: "s-1" gives "c-s-1".
ordered_json identity(const char* sender, const char* participant, const char* role,
                      ordered_json expires, const char* lease_term) {
  return {{"sender", sender},
          {"room", "room-1"},
          {"epoch", "e-3"},
          {"expires", std::move(expires)},
          {"participant", {{"id", participant}, {"role", role}}},
          {"connection", {{"id", std::string("c-") + participant}, {"leaseTerm", lease_term}}}};
}

// An integer type matters here: the JSON value then holds an integer, whereas a floating-point
// expiry is treated as expired even when it lies in the future.
const std::int64_t kLaterSecond = 1'800'000'100;

// Shared state for the tests. Room, epoch and term in the receivers agree with what enveloped
// writes by default, so a message is addressed correctly unless a row changes it on purpose.
class RealtimeMessages : public ::testing::Test {
 protected:
  Issuer issuer;
  ordered_json room = "room-1";
  // The number of entries shows up in expected results: the "unknown-peer" events below report
  // "peers":4, so adding a peer here means changing those rows. The last entry expires later than
  // kNow by value but is written as a fraction.
  messages::Peers peers = {
      {"peer-s", identity("peer-s", "s-1", "student", kLaterSecond, "3")},
      {"peer-t", identity("peer-t", "t-1", "teacher", kLaterSecond, "7")},
      {"peer-old", identity("peer-old", "s-2", "student", 1'799'999'999, "3")},
      {"peer-odd", identity("peer-odd", "s-3", "student", 1.9e9, "3")},
  };

  // A student that follows peer-t. Its term 7 equals the lease term "7" in that peer's identity
  // and the default term of enveloped.
  messages::Receiver student() const {
    return {.room = room, .epoch = "e-3", .public_key = issuer.public_key(), .peers = peers,
            .term = 7, .teacher_sender = "peer-t", .teacher = false, .now = kNow};
  }
  // Starts from the student so that room, epoch, key, peers and term stay identical, then changes
  // the role. A teacher follows nobody, hence the empty teacher_sender.
  messages::Receiver teacher() const {
    messages::Receiver receiver = student();
    receiver.teacher = true;
    receiver.teacher_sender = std::nullopt;
    return receiver;
  }

  // Takes the message by value, so a shared message can be wrapped again with another term without
  // changing the original. Wrapping the term 7 proposal with 0 overwrites its term, because
  // add_envelope replaces members that exist.
  static ordered_json enveloped(ordered_json message, std::uint64_t term = 7) {
    messages::add_envelope(message, "room-1", "e-3", term);
    return message;
  }
};

// The expected texts pin the member order as well as the values. This works because ordered_json
// keeps insertion order, where plain json would sort the names.
TEST_F(RealtimeMessages, BuildersWriteMembersInTheirOrder) {
  // The envelope is added last, so room, epoch and term follow the commit's own members in the
  // expected text.
  const ordered_json commit = enveloped(messages::commit(12, "op-1", "s-1", "control/hand.set",
                                                         {{"raised", true}}, "2025-03-01T10:00:00Z",
                                                         {{"s-1", {{"id", "c-1"}, {"leaseTerm", "3"}}}}));
  EXPECT_EQ(commit.dump(),
            R"({"type":"commit","sequence":12,"id":"op-1","author":"s-1","path":"control/hand.set",)"
            R"("body":{"raised":true},"at":"2025-03-01T10:00:00Z",)"
            R"("connections":{"s-1":{"id":"c-1","leaseTerm":"3"}},"room":"room-1","epoch":"e-3","term":7})");
  struct Row {
    ordered_json message;
    const char* text;
  };
  // These messages carry no envelope. The rows also pin how unusual values are written: a null
  // body stays as null, a negative clock keeps its sign, and empty connections become {} and are
  // not left out.
  const Row rows[] = {
      {messages::hello({{"payload", "p"}, {"signature", "s"}}, 4, true, -5, 7),
       R"({"type":"hello","proof":{"payload":"p","signature":"s"},"sequence":4,"synced":true,"clockMs":-5,"documentTerm":7})"},
      {messages::proposal("op-2", "ink", nullptr, 9),
       R"({"type":"proposal","id":"op-2","path":"ink","body":null,"base":9})"},
      {messages::reject("op-3", "s-1", "操作被拒绝"),
       R"({"type":"reject","id":"op-3","author":"s-1","error":"操作被拒绝"})"},
      {messages::receipt("op-4", "s-1", {{"status", "committed"}}, 20),
       R"({"type":"receipt","id":"op-4","author":"s-1","reply":{"status":"committed"},"sequence":20})"},
      {messages::snapshot("peer-s", {{"room", "room-1"}}, ordered_json::object()),
       R"({"type":"snapshot","target":"peer-s","document":{"room":"room-1"},"connections":{}})"},
      {messages::end_confirm(), R"({"type":"end-confirm"})"},
      // The optional additions come last, where readers that do not know
      // them skip them.
      {messages::hello({{"payload", "p"}, {"signature", "s"}}, 4, true, -5, 7, messages::Origin{3, 2, ""}),
       R"({"type":"hello","proof":{"payload":"p","signature":"s"},"sequence":4,"synced":true,"clockMs":-5,"documentTerm":7,"originTerm":3,"originSequence":2})"},
      {messages::hello({{"payload", "p"}, {"signature", "s"}}, 4, true, -5, 7, messages::Origin{3, 2, "ab"}),
       R"({"type":"hello","proof":{"payload":"p","signature":"s"},"sequence":4,"synced":true,"clockMs":-5,"documentTerm":7,"originTerm":3,"originSequence":2,"originDigest":"ab"})"},
      // Without a term an older reader finds no "originTerm" and so no origin.
      {messages::hello({{"payload", "p"}, {"signature", "s"}}, 4, true, -5, 7, messages::Origin{0, 2, "ab"}),
       R"({"type":"hello","proof":{"payload":"p","signature":"s"},"sequence":4,"synced":true,"clockMs":-5,"documentTerm":7,"originSequence":2,"originDigest":"ab"})"},
      {messages::hello({{"payload", "p"}, {"signature", "s"}}, 4, false, -5, 0, std::nullopt, true),
       R"({"type":"hello","proof":{"payload":"p","signature":"s"},"sequence":4,"synced":false,"clockMs":-5,"documentTerm":0,"snapshotParts":true})"},
      {messages::snapshot_part("peer-s", "id-1", 1, 3, "{\"a\"", {{"p", 1}}),
       R"({"type":"snapshot-part","target":"peer-s","id":"id-1","index":1,"count":3,"text":"{\"a\"","connections":{"p":1}})"},
  };
  for (const Row& row : rows) EXPECT_EQ(row.message.dump(), row.text);

  // The envelope overwrites members of the same name in their place.
  ordered_json odd = {{"type", "hello"}, {"term", 1}, {"x", 2}};
  // The existing term changes from 1 to 9 and keeps its second place, while room and epoch are
  // missing and so are appended. Room 5 comes out as a number, which shows that the room is passed
  // on as JSON and not turned into text.
  messages::add_envelope(odd, 5, "e", 9);
  EXPECT_EQ(odd.dump(), R"({"type":"hello","term":9,"x":2,"room":5,"epoch":"e"})");
}

TEST_F(RealtimeMessages, TravelThroughTheCodecUnchanged) {
  quro_core::realtime::wire::Wire sender;
  quro_core::realtime::wire::Wire receiver;
  // The body has "z" before "a" and a character outside ASCII, so a codec that sorted names or
  // damaged UTF-8 would change the dump.
  const ordered_json message = enveloped(messages::proposal("op-2", "texts/x", {{"z", 1}, {"a", "好"}}, 9));
  ASSERT_TRUE(sender.queue(message).has_value());
  // One message may leave the sender as several frames. Each ingest overwrites this value, so what
  // is checked afterwards is the result of the last frame.
  std::optional<ordered_json> decoded;
  while (auto frame = sender.take_front()) decoded = receiver.ingest("peer-s", *frame);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->dump(), message.dump());
}

// Runs each row through both accept and admit. Silent means refused with nothing to record,
// Dropped means refused with data that says why, and Accepted carries the type and the identity.
TEST_F(RealtimeMessages, AcceptanceTable) {
  // The proof covers peer-s's identity. The same message sent as peer-x is refused silently, since
  // the signed sender has to match the one that delivered it.
  const ordered_json hello_s = enveloped(messages::hello(issuer.proof(peers.at("peer-s")), 3, true, 0, 0));
  // The next three messages differ from a well addressed one only in the room: another text, the
  // number 1, and no room at all.
  ordered_json foreign_room = enveloped(messages::commit(1, "", "", "", nullptr, "", nullptr));
  foreign_room["room"] = "room-2";
  ordered_json room_as_number = foreign_room;
  room_as_number["room"] = 1;
  ordered_json no_room = foreign_room;
  no_room.erase("room");
  // End-confirm has no members of its own beyond its type, so these variants isolate the envelope.
  // The epoch is first another text and then the number 3, which must not pass for "e-3".
  ordered_json other_epoch = enveloped(messages::end_confirm());
  other_epoch["epoch"] = "e-4";
  ordered_json epoch_number = other_epoch;
  epoch_number["epoch"] = 3;
  ordered_json no_proof = hello_s;
  no_proof.erase("proof");
  // Without a type the message is still judged by its sender first: from an unknown peer it is
  // dropped with an empty "kind".
  ordered_json no_type = enveloped(messages::end_confirm());
  no_type.erase("type");
  // The text "7" does not count as term 7, so this message is dropped just like one with no term.
  ordered_json term_text = enveloped(messages::end_confirm());
  term_text["term"] = "7";
  ordered_json no_term = enveloped(messages::end_confirm());
  no_term.erase("term");
  // The commit has a null body and an empty time and is still accepted from the teacher.
  // Acceptance does not check such members; the read functions deal with them later.
  const ordered_json commit = enveloped(messages::commit(1, "op", "t-1", "control/hand.set", nullptr, "", nullptr));
  const ordered_json proposal = enveloped(messages::proposal("0f8fad5b-d9cb-469f-a165-70867728950e", "ink", nullptr, 1));

  // Selects the receiver that judges the row, not the role of the sender.
  enum class Side { Student, Teacher };
  struct Row {
    const char* name;
    Side side;
    const char* sender;
    ordered_json message;
    Verdict verdict;
    const char* event;  // the "event-dropped" data, or the accepted type's name
  };
  // A term drop reports the receiver's own term and not the message's: an end-confirm sent with
  // term 6 gives "term":7. The same proposal has three outcomes: accepted on the teacher, dropped
  // as "not-teacher" when a student gets it from a student, and silent when a student gets it from
  // the teacher.
  const Row rows[] = {
      {"another room", Side::Student, "peer-t", foreign_room, Verdict::Silent, ""},
      {"room of another type", Side::Student, "peer-t", room_as_number, Verdict::Silent, ""},
      {"no room", Side::Student, "peer-t", no_room, Verdict::Silent, ""},
      {"another epoch", Side::Student, "peer-t", other_epoch, Verdict::Silent, ""},
      {"epoch not text", Side::Student, "peer-t", epoch_number, Verdict::Silent, ""},
      {"hello with a valid proof", Side::Student, "peer-s", hello_s, Verdict::Accepted, "hello"},
      {"hello from an unknown sender", Side::Teacher, "peer-s", hello_s, Verdict::Accepted, "hello"},
      {"hello under another sender id", Side::Student, "peer-x", hello_s, Verdict::Silent, ""},
      {"hello without proof", Side::Student, "peer-s", no_proof, Verdict::Silent, ""},
      {"unknown peer", Side::Student, "peer-x", commit, Verdict::Dropped,
       R"({"kind":"commit","reason":"unknown-peer","peers":4})"},
      {"unknown peer, no type", Side::Student, "peer-x", no_type, Verdict::Dropped,
       R"({"kind":"","reason":"unknown-peer","peers":4})"},
      {"expired identity", Side::Student, "peer-old", commit, Verdict::Dropped,
       R"({"kind":"commit","reason":"identity-expired"})"},
      {"expiry written as a fraction", Side::Student, "peer-odd", commit, Verdict::Dropped,
       R"({"kind":"commit","reason":"identity-expired"})"},
      {"another term", Side::Student, "peer-t", enveloped(messages::end_confirm(), 6), Verdict::Dropped,
       R"({"kind":"end-confirm","reason":"term","term":7})"},
      {"term as text", Side::Student, "peer-t", term_text, Verdict::Dropped,
       R"({"kind":"end-confirm","reason":"term","term":7})"},
      {"no term", Side::Student, "peer-t", no_term, Verdict::Dropped,
       R"({"kind":"end-confirm","reason":"term","term":7})"},
      {"proposal with term 0", Side::Teacher, "peer-s", enveloped(proposal, 0), Verdict::Dropped,
       R"({"kind":"proposal","reason":"term","term":7})"},
      {"proposal on the teacher", Side::Teacher, "peer-s", proposal, Verdict::Accepted, "proposal"},
      {"proposal on a student", Side::Student, "peer-s", proposal, Verdict::Dropped,
       R"({"kind":"proposal","reason":"not-teacher"})"},
      {"proposal from the teacher", Side::Student, "peer-t", proposal, Verdict::Silent, ""},
      {"commit from a student", Side::Student, "peer-s", commit, Verdict::Dropped,
       R"({"kind":"commit","reason":"not-teacher"})"},
      {"commit on the teacher", Side::Teacher, "peer-t", commit, Verdict::Dropped,
       R"({"kind":"commit","reason":"not-teacher"})"},
      {"commit from the teacher", Side::Student, "peer-t", commit, Verdict::Accepted, "commit"},
      {"reject", Side::Student, "peer-t", enveloped(messages::reject("op", "s-1", "x")), Verdict::Accepted, "reject"},
      {"receipt", Side::Student, "peer-t", enveloped(messages::receipt("op", "s-1", nullptr, 1)), Verdict::Accepted, "receipt"},
      {"snapshot", Side::Student, "peer-t", enveloped(messages::snapshot("peer-s", {}, {})), Verdict::Accepted, "snapshot"},
      {"snapshot part", Side::Student, "peer-t", enveloped(messages::snapshot_part("peer-s", "i", 0, 1, "", {})),
       Verdict::Accepted, "snapshot-part"},
      {"end-confirm", Side::Student, "peer-t", enveloped(messages::end_confirm()), Verdict::Accepted, "end-confirm"},
      {"unknown type from the teacher", Side::Student, "peer-t", enveloped({{"type", "gossip"}}), Verdict::Silent, ""},
  };
  // Indexed by the numeric value of result.type, so the names must stand in the order of that
  // enumeration. Reordering either one alone makes the accepted rows fail.
  const char* type_names[] = {"hello",    "proposal",      "commit",     "reject",
                              "receipt",  "snapshot",      "snapshot-part", "end-confirm"};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto receiver = row.side == Side::Student ? student() : teacher();
    const auto result = messages::accept(receiver, row.sender, row.message);
    // An assertion, because the checks below read the event, type or identity that belongs to this
    // verdict. A wrong verdict ends the whole test at this row.
    ASSERT_EQ(result.verdict, row.verdict);
    if (row.verdict == Verdict::Dropped) {
      EXPECT_EQ(result.event.dump(), row.event);
    }
    if (row.verdict == Verdict::Accepted) {
      EXPECT_STREQ(type_names[static_cast<int>(result.type)], row.event);
      EXPECT_EQ(result.identity["sender"], row.sender);
    }
    // A drop with data is recorded once as "event-dropped"; nothing else is.
    std::vector<std::string> recorded;
    // The same input goes through admit with a recorder in place of a real log. Name and data are
    // joined by a space into one string, so a single comparison covers both.
    const auto admitted = messages::admit(receiver, row.sender, row.message,
                                          [&](std::string_view name, ordered_json data) {
                                            recorded.push_back(std::string(name) + " " + data.dump());
                                          });
    EXPECT_EQ(admitted.verdict, row.verdict);
    if (row.verdict == Verdict::Dropped) {
      // Comparing the whole list also fails when a drop is recorded twice.
      EXPECT_EQ(recorded, std::vector<std::string>{std::string("event-dropped ") + row.event});
    } else {
      EXPECT_TRUE(recorded.empty());
    }
  }
}

// Identity and message are read separately: participant, role and lease term come from the first,
// sequence, synced and clock from the second. A member of the wrong type counts as missing and
// does not make the hello fail.
TEST_F(RealtimeMessages, ReadsHellos) {
  // A lease term with a leading plus sign is read as its number, so "+5" gives 5.
  ordered_json odd_identity = identity("peer-x", "s-9", "student", kLaterSecond, "+5");
  const auto hello = messages::read_hello(
      odd_identity, ordered_json::parse(R"({"sequence":-1,"synced":"true","clockMs":1.5})"));
  EXPECT_EQ(hello.participant_id, "s-9");
  EXPECT_FALSE(hello.from_teacher);
  EXPECT_EQ(hello.lease_term, 5u);
  EXPECT_FALSE(hello.sequence.has_value());
  EXPECT_FALSE(hello.synced);
  EXPECT_FALSE(hello.clock_ms.has_value());
  // Parsed from text because C++ has no direct literal for the lowest 64-bit value: the digits
  // without the sign do not fit a signed 64-bit integer.
  const auto plain = messages::read_hello(
      peers.at("peer-t"), ordered_json::parse(R"({"sequence":12,"synced":true,"clockMs":-9223372036854775808})"));
  EXPECT_TRUE(plain.from_teacher);
  EXPECT_EQ(plain.sequence, 12u);
  EXPECT_TRUE(plain.synced);
  EXPECT_EQ(plain.clock_ms, INT64_MIN);
  // This is 2^63, one more than the highest signed 64-bit value. It must be read as no clock and
  // not wrap round to a negative one.
  EXPECT_FALSE(messages::read_hello(peers.at("peer-t"), {{"clockMs", 9223372036854775808ULL}}).clock_ms);
  // Here 2^64 is one more than an unsigned 64-bit integer holds. Overflow gives 0, as does the
  // lease term written as a number in the next check.
  EXPECT_EQ(messages::lease_term(identity("a", "b", "c", 0, "18446744073709551616")), 0u);
  EXPECT_EQ(messages::lease_term({{"connection", {{"leaseTerm", 5}}}}), 0u);
}

TEST_F(RealtimeMessages, WhichHellosCount) {
  struct Row {
    const char* name;
    bool on_teacher;
    const char* sender;
    ordered_json identity;
    bool counts;
  };
  // Lease terms decide between clients. For peer-s, held at 3, a hello with 2 does not count but 3
  // and 4 do. A student that follows the teacher at 7 lets a new teacher client with 8 count and
  // one with 6 not. On a teacher, another teacher does not count even with 9.
  const Row rows[] = {
      {"a student's periodic hello", false, "peer-s", peers.at("peer-s"), true},
      {"a lower lease term than the one held", false, "peer-s", identity("peer-s", "s-1", "student", kLaterSecond, "2"), false},
      {"a higher lease term than the one held", false, "peer-s", identity("peer-s", "s-1", "student", kLaterSecond, "4"), true},
      {"the followed teacher again", false, "peer-t", peers.at("peer-t"), true},
      {"a later teacher client", false, "peer-t2", identity("peer-t2", "t-1", "teacher", kLaterSecond, "8"), true},
      {"an older teacher client", false, "peer-t0", identity("peer-t0", "t-1", "teacher", kLaterSecond, "6"), false},
      {"another teacher on a teacher", true, "peer-t2", identity("peer-t2", "t-1", "teacher", kLaterSecond, "9"), false},
      {"a student on a teacher", true, "peer-new", identity("peer-new", "s-5", "student", kLaterSecond, "1"), true},
  };
  for (const Row& row : rows) {
    const auto receiver = row.on_teacher ? teacher() : student();
    // The hello message itself is empty, so the outcome rests on the sender, the identity and the
    // receiver.
    EXPECT_EQ(messages::hello_counts(receiver, row.sender, messages::read_hello(row.identity, {})), row.counts)
        << row.name;
  }
}

TEST_F(RealtimeMessages, ReadsProposals) {
  const ordered_json& peer = peers.at("peer-s");
  // An upper-case UUID is valid and keeps its case. The missing body is read as null, and the
  // false "author" is there to show that the identity wins.
  const auto upper = messages::read_proposal(
      peer, {{"id", "0F8FAD5B-D9CB-469F-A165-70867728950E"}, {"path", "ink"}, {"base", 4}, {"author", "t-1"}});
  ASSERT_TRUE(upper.has_value());
  EXPECT_EQ(upper->id, "0F8FAD5B-D9CB-469F-A165-70867728950E");
  EXPECT_EQ(upper->author, "s-1");  // never the message's own claim
  EXPECT_EQ(upper->body, nullptr);
  EXPECT_EQ(upper->base, 4u);
  struct Row {
    const char* name;
    ordered_json message;
    bool read;
    bool has_base;
  };
  const std::string id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  // A bad id or path rejects the whole proposal, while a bad base only leaves base empty. Base 0
  // is a real value and differs from none; 1.0 is a fraction by type and so gives no base,
  // although it equals 1.
  const Row rows[] = {
      {"id not a UUID", {{"id", "op-1"}, {"path", "ink"}, {"base", 1}}, false, false},
      {"id not text", {{"id", 5}, {"path", "ink"}, {"base", 1}}, false, false},
      {"path missing", {{"id", id}, {"base", 1}}, false, false},
      {"path not text", {{"id", id}, {"path", 1}, {"base", 1}}, false, false},
      {"base missing", {{"id", id}, {"path", "ink"}}, true, false},
      {"base negative", {{"id", id}, {"path", "ink"}, {"base", -1}}, true, false},
      {"base as text", {{"id", id}, {"path", "ink"}, {"base", "1"}}, true, false},
      {"base as a fraction", {{"id", id}, {"path", "ink"}, {"base", 1.0}}, true, false},
      {"base 0", {{"id", id}, {"path", "ink"}, {"base", 0}}, true, true},
  };
  for (const Row& row : rows) {
    const auto proposal = messages::read_proposal(peer, row.message);
    ASSERT_EQ(proposal.has_value(), row.read) << row.name;
    if (proposal) {
      EXPECT_EQ(proposal->base.has_value(), row.has_base) << row.name;
    }
  }
}

// Commits are read with defaults in place of bad members, whereas rejects and receipts are also
// filtered by author and come back empty when they belong to another participant.
TEST_F(RealtimeMessages, ReadsTheTeachersMessages) {
  const auto empty_commit = messages::read_commit({{"sequence", -3}, {"author", 5}});
  EXPECT_EQ(empty_commit.sequence, 0u);
  EXPECT_EQ(empty_commit.term, 0u);
  EXPECT_EQ(empty_commit.author, "");
  EXPECT_EQ(empty_commit.path, "");
  EXPECT_EQ(empty_commit.body, nullptr);
  EXPECT_EQ(empty_commit.connections, nullptr);
  ordered_json committed = messages::commit(9, "op", "s-1", "ink", {{"a", 1}}, "2025-01-01T00:00:00Z", {{"s-1", 1}});
  // The term of a commit comes from its envelope, so 6 is read only because of this call; the
  // commit above without an envelope reads as term 0.
  messages::add_envelope(committed, "room-1", "epoch-1", 6);
  const auto full_commit = messages::read_commit(committed);
  EXPECT_EQ(full_commit.sequence, 9u);
  EXPECT_EQ(full_commit.term, 6u);
  EXPECT_EQ(full_commit.at, "2025-01-01T00:00:00Z");
  EXPECT_EQ(full_commit.body, ordered_json({{"a", 1}}));

  // A reject without an error text still gets the default message, so the participant has
  // something to be shown.
  const auto no_error = messages::read_reject("s-1", {{"id", "op"}, {"author", "s-1"}});
  ASSERT_TRUE(no_error.has_value());
  EXPECT_EQ(no_error->error, "操作被拒绝");
  EXPECT_EQ(messages::read_reject("s-1", messages::reject("op", "s-1", "对象已更新，请重试"))->error,
            "对象已更新，请重试");
  EXPECT_FALSE(messages::read_reject("s-1", messages::reject("op", "s-2", "x")).has_value());
  EXPECT_FALSE(messages::read_reject("s-1", {{"id", 1}, {"author", "s-1"}}).has_value());

  // A receipt is looser than a reject: without an id it is still read, with the id left empty. A
  // sequence written as text is read as 0.
  const auto receipt = messages::read_receipt("s-1", {{"author", "s-1"}, {"sequence", "4"}});
  ASSERT_TRUE(receipt.has_value());
  EXPECT_EQ(receipt->sequence, 0u);
  EXPECT_FALSE(receipt->id.has_value());
  EXPECT_EQ(receipt->reply, nullptr);
  EXPECT_EQ(messages::read_receipt("s-1", messages::receipt("op", "s-1", 5, 8))->id, "op");
  EXPECT_FALSE(messages::read_receipt("s-1", messages::receipt("op", "s-2", 5, 8)).has_value());
}

// Covers who a snapshot is for and whether its document may replace the one held here.
TEST_F(RealtimeMessages, ReadsSnapshots) {
  using Outcome = messages::Snapshot::Outcome;
  ordered_json document = quro_core::realtime::document::Document::create(
      {{"session", {{"id", "room-1"}}}, {"participants", ordered_json::array()}});
  // The document keeps its sequence as text, yet it is compared as a number with lowest_sequence.
  // With "10", limits of 9 and 10 give Take and 11 gives Older.
  document["sequence"] = "10";
  struct Row {
    const char* name;
    ordered_json target;
    ordered_json document;
    std::uint64_t lowest_sequence;
    Outcome outcome;
  };
  ordered_json other_room = document;
  other_room["room"] = "room-2";
  // The document has all its parts except that the ink list is null, which is enough to make it
  // incomplete.
  ordered_json broken = document;
  broken["scene"]["ink"] = nullptr;
  const Row rows[] = {
      {"for another client", "peer-x", document, 0, Outcome::NotForMe},
      {"target of another type", ordered_json::array({"peer-s"}), document, 0, Outcome::NotForMe},
      {"same sequence", "peer-s", document, 10, Outcome::Take},
      {"newer", "peer-s", document, 9, Outcome::Take},
      {"older than ours", "peer-s", document, 11, Outcome::Older},
      {"another room", "peer-s", other_room, 0, Outcome::Behind},
      {"incomplete document", "peer-s", broken, 0, Outcome::Behind},
      {"no document", "peer-s", nullptr, 0, Outcome::Behind},
  };
  for (const Row& row : rows) {
    // The builder is given an empty target and the row's value is written afterwards, so a row can
    // use a target that is not text, such as an array that contains the right id.
    ordered_json message = messages::snapshot("", row.document, {{"s-1", 1}});
    message["target"] = row.target;
    // The message is given up to the reader, so the checks below compare with the row's own
    // document.
    const auto snapshot = messages::read_snapshot("peer-s", "room-1", row.lowest_sequence, std::move(message));
    EXPECT_EQ(snapshot.outcome, row.outcome) << row.name;
    if (snapshot.outcome == Outcome::Take) {
      EXPECT_EQ(snapshot.document, row.document);
      EXPECT_EQ(snapshot.connections, ordered_json({{"s-1", 1}}));
    }
  }
  EXPECT_EQ(messages::kSnapshotBehind, "老师恢复点落后于本机，等待恢复完整课堂");
}

TEST_F(RealtimeMessages, ReadsTheAdditionsOfHellosAndSnapshotParts) {
  const struct {
    const char* name;
    ordered_json members;
    std::optional<messages::Origin> origin;
    bool parts;
  } hellos[] = {
      {"none", ordered_json::object(), std::nullopt, false},
      {"an origin", {{"originTerm", 3}, {"originSequence", 0}}, messages::Origin{3, 0, ""}, false},
      {"an origin of unknown term", {{"originTerm", 0}, {"originSequence", 5}}, std::nullopt, false},
      {"an origin by digest", {{"originSequence", 5}, {"originDigest", "ab"}}, messages::Origin{0, 5, "ab"}, false},
      {"an origin by term and digest",
       {{"originTerm", 3}, {"originSequence", 5}, {"originDigest", "ab"}},
       messages::Origin{3, 5, "ab"},
       false},
      {"a digest of term 0", {{"originTerm", 0}, {"originSequence", 5}, {"originDigest", "ab"}},
       messages::Origin{0, 5, "ab"}, false},
      {"a digest without a sequence", {{"originDigest", "ab"}}, std::nullopt, false},
      {"a digest that is not text", {{"originSequence", 5}, {"originDigest", 7}}, std::nullopt, false},
      {"half an origin", {{"originTerm", 3}}, std::nullopt, false},
      {"an origin as text", {{"originTerm", "3"}, {"originSequence", 5}}, std::nullopt, false},
      {"parts", {{"snapshotParts", true}}, std::nullopt, true},
      {"parts as text", {{"snapshotParts", "true"}}, std::nullopt, false},
  };
  for (const auto& row : hellos) {
    SCOPED_TRACE(row.name);
    // The identity is an empty object, which read_hello must accept; only the additions matter
    // here.
    const messages::Hello hello = messages::read_hello(ordered_json::object(), row.members);
    EXPECT_EQ(hello.origin, row.origin);
    EXPECT_EQ(hello.snapshot_parts, row.parts);
  }

  const ordered_json part = messages::snapshot_part("peer-s", "id-1", 1, 3, "xyz", {{"p", 1}});
  // Returns a copy of the valid part with one member changed. A discarded value stands for
  // removal, because null would be a legal value to set.
  const auto with = [&](const char* key, ordered_json value) {
    ordered_json changed = part;
    if (value.is_discarded()) {
      changed.erase(key);
    } else {
      changed[key] = std::move(value);
    }
    return changed;
  };
  const struct {
    const char* name;
    ordered_json message;
    // The index counts from 0, so with a count of 3 the last valid index is 2 and index 3 is
    // refused. Connections may be missing, while id and text must be usable.
    bool read;
  } parts[] = {
      {"whole", part, true},
      {"for another client", with("target", "peer-x"), false},
      {"no id", with("id", ordered_json(ordered_json::value_t::discarded)), false},
      {"index not below count", with("index", 3), false},
      {"negative index", with("index", -1), false},
      {"text not a text", with("text", 5), false},
      {"no connections", with("connections", ordered_json(ordered_json::value_t::discarded)), true},
  };
  for (const auto& row : parts) {
    SCOPED_TRACE(row.name);
    const auto read = messages::read_snapshot_part("peer-s", row.message);
    ASSERT_EQ(read.has_value(), row.read);
    if (read) {
      EXPECT_EQ(read->id, "id-1");
      EXPECT_EQ(read->index, 1u);
      EXPECT_EQ(read->count, 3u);
      EXPECT_EQ(read->text, "xyz");
    }
  }
}

// A null session must give false and not throw, since the status is looked up inside it.
TEST_F(RealtimeMessages, EndConfirmActsOnlyOnAnEndedClass) {
  ordered_json document = {{"session", {{"status", "live"}}}};
  EXPECT_FALSE(messages::end_confirm_applies(document));
  document["session"]["status"] = "ended";
  EXPECT_TRUE(messages::end_confirm_applies(document));
  EXPECT_FALSE(messages::end_confirm_applies({{"session", nullptr}}));
}

TEST(RealtimeOperationSummary, Table) {
  const std::string stroke = "1111aaaa-1111-4111-8111-111111111111";
  const std::string gone = "2222aaaa-1111-4111-8111-111111111111";
  // One participant has a role and the other a null role. Together with an author who is not
  // listed, they cover the cases of "authorRole", the last two both giving null.
  ordered_json document = quro_core::realtime::document::Document::create(
      {{"session", {{"id", "room-1"}}},
       {"participants", {{{"id", "s-1"}, {"role", "student"}}, {{"id", "t-1"}, {"role", nullptr}}}}});
  // The two ids produce the two found states: this one lies in the scene and gives "present", the
  // next one only under "removed" and gives "removed". An id in neither place gives "absent".
  document["scene"]["ink"].push_back({{"id", stroke}});
  document["removed"][gone] = {{"id", gone}};
  struct Row {
    const char* author;
    std::string path;
    ordered_json body;
    const char* summary;
  };
  // The path gives kind, object and action: "ink/<id>/cut" is a cut of that id, a bare "ink" is an
  // insert whose id comes from the body, and a path id wins over a body id. Text length counts
  // characters, so three Chinese characters give 3 and not their 9 bytes. When "object" is an
  // object, points, text and numbers are taken from inside it, so the outer width 9 is left out.
  const Row rows[] = {
      {"t-1", "control/session.end", ordered_json::object(),
       R"({"kind":"control","action":"session.end","object":"","objectState":"","authorRole":null,)"
       R"("expectedObjectRevision":null,"points":null,"textLength":null,"font":null,"numbers":{}})"},
      {"s-1", "ink/" + stroke + "/cut", {{"expectedObjectRevision", "4"}},
       R"({"kind":"ink","action":"cut","object":"1111aaaa-1111-4111-8111-111111111111","objectState":"present",)"
       R"("authorRole":"student","expectedObjectRevision":"4","points":null,"textLength":null,"font":null,"numbers":{}})"},
      {"s-1", "ink/" + gone + "/restore", ordered_json::object(),
       R"({"kind":"ink","action":"restore","object":"2222aaaa-1111-4111-8111-111111111111","objectState":"removed",)"
       R"("authorRole":"student","expectedObjectRevision":null,"points":null,"textLength":null,"font":null,"numbers":{}})"},
      {"nobody", "texts/" + stroke, {{"text", "你好吗"}, {"font", "kai"}, {"fontSize", 18}, {"placement", nullptr}},
       R"({"kind":"texts","action":"write","object":"1111aaaa-1111-4111-8111-111111111111","objectState":"present",)"
       R"("authorRole":null,"expectedObjectRevision":null,"points":null,"textLength":3,"font":"kai","numbers":{"fontSize":18}})"},
      {"s-1", "ink", {{"id", "not-a-uuid"}, {"points", {{{"x", 1}}, {{"x", 2}}}}, {"width", 3}, {"size", {{"x", 1}}}},
       R"({"kind":"ink","action":"insert","object":"not-a-uuid","objectState":"absent","authorRole":"student",)"
       R"("expectedObjectRevision":null,"points":2,"textLength":null,"font":null,"numbers":{"width":3,"size":{"x":1}}})"},
      {"s-1", "materials/from-preparation", {{"instanceId", "abc"}, {"object", "text"}, {"baseSize", 1}},
       R"({"kind":"materials","action":"write","object":"abc","objectState":"absent","authorRole":"student",)"
       R"("expectedObjectRevision":null,"points":null,"textLength":null,"font":null,"numbers":{"baseSize":1}})"},
      {"s-1", "ink/batch", {{"object", {{"points", ordered_json::array()}, {"text", "ab"}}}, {"width", 9}},
       R"({"kind":"ink","action":"write","object":"","objectState":"","authorRole":"student",)"
       R"("expectedObjectRevision":null,"points":0,"textLength":2,"font":null,"numbers":{}})"},
      {"s-1", "", nullptr,
       R"({"kind":"","action":"insert","object":"","objectState":"","authorRole":"student",)"
       R"("expectedObjectRevision":null,"points":null,"textLength":null,"font":null,"numbers":{}})"},
      {"s-1", "materials/" + stroke + "/view/control", {{"id", "x"}},
       R"({"kind":"materials","action":"view","object":"1111aaaa-1111-4111-8111-111111111111","objectState":"present",)"
       R"("authorRole":"student","expectedObjectRevision":null,"points":null,"textLength":null,"font":null,"numbers":{}})"},
  };
  for (const Row& row : rows) {
    // The dump is compared, so the order of the summary's members is fixed too, and absent values
    // must appear as null.
    EXPECT_EQ(quro_core::realtime::operation(document, row.author, row.path, row.body).dump(), row.summary)
        << row.path;
  }
}

}  // namespace
