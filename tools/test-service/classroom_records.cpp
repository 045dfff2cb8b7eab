/*
 * Keeps the classroom's in-memory records and turns them into JSON answers. A session begins in
 * open_session, which stores it by id and marks it as its lesson's active one; join_session then
 * adds participants and connections to it, and rotate_media drops the connections while keeping
 * the participants. Signing and the published key both start from the one seed in ClassroomState,
 * which is made when first needed, so even reading the public key can change the state. The JSON
 * builders read the records afresh on each call and store nothing.
 */
#include "classroom_records.h"

#include <openssl/evp.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <memory>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "kit/base64.h"
#include "kit/random.h"
#include "kit/rfc3339.h"
#include "kit/uuid.h"

namespace quro_test_service {
namespace {

using nlohmann::ordered_json;

// How long a signed identity stays valid after its join. Peers stop hearing
// a client once its identity lapses, and a client keeps the identity of its
// join for the whole class, so it must outlast the longest class: at five
// minutes every class of the local service fell silent after five minutes.
constexpr std::chrono::hours kIdentityLifetime{12};
// An Ed25519 private key is 32 raw bytes, and a stored seed of another length counts as not made
// yet.
constexpr std::size_t kSeedBytes = 32;

using KeyPointer = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using DigestPointer = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// An empty seed, as in a new state, fails the length test and is replaced by random bytes; later
// calls return those same bytes. The reference points into `state`, so use it before the seed is
// reassigned.
const std::string& signing_seed(ClassroomState& state) {
  if (state.signing_seed.size() != kSeedBytes) state.signing_seed = quro_core::kit::system_random().bytes(kSeedBytes);
  return state.signing_seed;
}

// Rebuilds the key from the seed on each call. Ed25519 derives the whole key pair from the seed,
// so an unchanged seed gives the same pair every time. The caller owns the returned key.
KeyPointer signing_key(ClassroomState& state) {
  const std::string& seed = signing_seed(state);
  KeyPointer key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                              reinterpret_cast<const unsigned char*>(seed.data()), seed.size()),
                 EVP_PKEY_free);
  // The handler's exception becomes a 500 answer: the service cannot sign.
  if (!key) throw std::runtime_error("cannot make the Ed25519 signing key");
  return key;
}

std::string sign(ClassroomState& state, std::string_view message) {
  KeyPointer key = signing_key(state);
  DigestPointer context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // An Ed25519 signature is 64 bytes. `length` goes in as the buffer's capacity and comes back as
  // the size written, which is why it is compared again afterwards.
  std::string signature(64, '\0');
  std::size_t length = signature.size();
  // The digest argument stays null because Ed25519 hashes internally, and OpenSSL signs with it
  // only in one call, not in update and final steps. The null test on the context must come first,
  // as the next calls use it.
  if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1 ||
      length != signature.size()) {
    throw std::runtime_error("cannot sign the identity");
  }
  return signature;
}

std::string without_hyphens(std::string text) {
  std::erase(text, '-');
  return text;
}

std::string now_text() {
  return quro_core::kit::write_rfc3339_utc(
      std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now()));
}

// The session's "maxParticipants" when it is a positive integer.
std::optional<std::size_t> max_participants(const ClassroomSession& session) {
  // Parsing without exceptions turns malformed text into a discarded value, which is no object, so
  // a broken policy means no limit rather than a failed join.
  ordered_json policy = ordered_json::parse(session.policy, nullptr, false);
  if (!policy.is_object()) return std::nullopt;
  auto max = policy.find("maxParticipants");
  // The type test must precede the reads. Values such as 0, 2.5 or "2" count as no limit.
  if (max == policy.end() || !max->is_number_integer() || max->get<std::int64_t>() < 1) return std::nullopt;
  return static_cast<std::size_t>(max->get<std::int64_t>());
}

}  // namespace

std::string classroom_id() { return quro_core::kit::Uuid::v4(quro_core::kit::system_random()).to_string(); }

std::string lesson_key(std::string_view tenant, std::string_view lesson) {
  return std::string(tenant) + "/" + std::string(lesson);
}

// The returned reference stays valid while other sessions are added, since std::map does not move
// its elements.
ClassroomSession& open_session(ClassroomState& state, std::string tenant, std::string lesson, std::string owner,
                               std::string policy) {
  // Built before `tenant` and `lesson` are moved into the session below.
  const std::string key = lesson_key(tenant, lesson);
  // The replaced session stays stored, with only its status changed. `at` throws for an unknown
  // id, so entries of `active` must name stored sessions.
  if (auto previous = state.active.find(key); previous != state.active.end()) {
    state.sessions.at(previous->second).status = "ended";
  }
  ClassroomSession session;
  session.id = classroom_id();
  session.tenant = std::move(tenant);
  session.lesson_id = std::move(lesson);
  session.owner = std::move(owner);
  session.policy = std::move(policy);
  session.created_at = now_text();
  // The service numbers media epochs: a decimal text, as the room state's
  // readers expect; a random start keeps epochs of different sessions apart.
  session.media_epoch = std::to_string(2 + quro_core::kit::system_random().next_u64() % 1'000'000'000);
  state.active[key] = session.id;
  const std::string id = session.id;
  return state.sessions[id] = std::move(session);
}

std::string default_policy(int max_participants) {
  return ordered_json{{"maxParticipants", max_participants},
                      {"provider", "trtc"},
                      {"allowStudentBoard", false},
                      {"allowStudentScreen", false},
                      {"recordingDefault", false},
                      {"aiDefault", false},
                      {"consentPolicyVersion", "1"}}
      .dump();
}

// A policy that does not parse is shown as {}, which keeps the answer valid JSON.
ordered_json session_json(const ClassroomSession& session) {
  ordered_json policy = ordered_json::parse(session.policy, nullptr, false);
  if (policy.is_discarded()) policy = ordered_json::object();
  return ordered_json{{"id", session.id},
                      {"tenantId", session.tenant},
                      {"lessonId", session.lesson_id},
                      {"status", session.status},
                      {"version", "1"},
                      {"recording", false},
                      {"policy", std::move(policy)},
                      {"createdAt", session.created_at}};
}

// Rights follow from the role alone: a role other than "teacher" gets audio and video but no
// screen, board or material rights.
ordered_json participant_json(const ClassroomParticipant& participant) {
  const bool teacher = participant.role == "teacher";
  return ordered_json{{"id", participant.id},
                      {"role", participant.role},
                      {"userId", participant.subject},
                      {"status", participant.status},
                      {"version", "1"},
                      {"canPublishAudio", true},
                      {"canPublishVideo", true},
                      {"canShareScreen", teacher},
                      {"canWriteBoard", teacher},
                      {"canEditMaterials", teacher}};
}

ordered_json media_plan_json(const ClassroomSession& session) {
  ordered_json bindings = ordered_json::array();
  for (const ClassroomParticipant& participant : session.participants) {
    // The publish flags are taken from the participant's own record, so the plan and the
    // participant list cannot disagree about rights.
    const ordered_json record = participant_json(participant);
    bindings.push_back(ordered_json{{"participantId", participant.id},
                                    {"vendorUserId", participant.vendor_user_id},
                                    {"publishAudio", record["canPublishAudio"]},
                                    {"publishVideo", record["canPublishVideo"]},
                                    {"publishScreen", record["canShareScreen"]}});
  }
  // A room name is at most 32 characters (the id without hyphens is 32): a
  // rotated room replaces its tail with "r" and the rotation's number.
  std::string room = without_hyphens(session.id);
  if (session.media_rotations > 0) {
    // After one rotation the tail is "r1" and 30 characters of the id remain; after ten it is
    // "r10" and 29 remain. As "r" is no hexadecimal digit, a rotated name never equals a plain id.
    const std::string tail = "r" + std::to_string(session.media_rotations);
    room = room.substr(0, 32 - tail.size()) + tail;
  }
  return ordered_json{{"provider", "trtc"},
                      {"providerRoomId", std::move(room)},
                      {"mediaEpoch", session.media_epoch},
                      {"status", "active"},
                      {"bindings", std::move(bindings)}};
}

void rotate_media(ClassroomSession& session) {
  // Epochs are decimal texts of at most 19 digits, so the next one fits.
  std::uint64_t epoch = 0;
  const char* end = session.media_epoch.data() + session.media_epoch.size();
  const auto [stop, error] = std::from_chars(session.media_epoch.data(), end, epoch);
  // Text that is empty, too large or not wholly digits counts as 0, so its next epoch is "1"; "41"
  // becomes "42".
  if (error != std::errc() || stop != end) epoch = 0;
  session.media_epoch = std::to_string(epoch + 1);
  session.media_rotations += 1;
  // Participants stay, so whoever joins again gets the same participant and vendor user id with a
  // new connection.
  session.connections.clear();
  ++session.drops;
}

Reply classroom_refusal(int status, std::string_view code, std::string_view message) {
  return json_reply(status, ordered_json{{"code", std::string(code)}, {"message", std::string(message)}});
}

std::string classroom_public_key(ClassroomState& state) {
  KeyPointer key = signing_key(state);
  std::string bytes(32, '\0');
  std::size_t length = bytes.size();
  if (EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(bytes.data()), &length) != 1 ||
      length != bytes.size()) {
    throw std::runtime_error("cannot read the Ed25519 public key");
  }
  return bytes;
}

// A role given by a test wins even over the owner. The empty check keeps an empty subject from
// matching a session without an owner and becoming its teacher.
std::string role_of(const ClassroomState& state, const ClassroomSession& session, const std::string& subject) {
  if (auto given = state.roles.find(subject); given != state.roles.end()) return given->second;
  return !subject.empty() && subject == session.owner ? "teacher" : "student";
}

Reply join_session(ClassroomState& state, ClassroomSession& session, const std::string& subject,
                   const std::string& device) {
  // There is one participant per subject, so a second device or a rejoin reuses the record,
  // including the role fixed at the first join.
  auto known = std::find_if(session.participants.begin(), session.participants.end(),
                            [&](const ClassroomParticipant& participant) { return participant.subject == subject; });
  if (known == session.participants.end()) {
    // Only newcomers are counted against the limit: with a maximum of 2, a third subject is
    // refused before anything changes, while the first two can still rejoin.
    if (auto max = max_participants(session); max && session.participants.size() >= *max) {
      return classroom_refusal(409, "SESSION_FULL", "课堂人数已满");
    }
    ClassroomParticipant participant;
    participant.id = classroom_id();
    participant.subject = subject;
    participant.role = role_of(state, session, subject);
    participant.vendor_user_id = without_hyphens(participant.id);
    session.participants.push_back(std::move(participant));
    // Adding to the vector may move its elements, so the iterator is taken anew.
    known = std::prev(session.participants.end());
  }
  const ClassroomParticipant& participant = *known;
  // A teacher's every join takes over the class's saving with a new term;
  // checkpoints of older terms are refused from then on.
  if (participant.role == "teacher") ++session.lease_term;
  // If the teacher joins first the term is "1", and a student then gets "1" too; the teacher's
  // next join makes it "2", while the student's stored connection keeps "1".
  const std::string term = std::to_string(session.lease_term);
  const std::string connection = classroom_id();
  session.connections[connection] = ClassroomConnection{participant.id, term, device};

  const auto expires = std::chrono::duration_cast<std::chrono::seconds>(
                           (std::chrono::system_clock::now() + kIdentityLifetime).time_since_epoch())
                           .count();
  // Serialised once, because the signature covers these exact bytes; both the encoded payload and
  // the signature below must use this same text.
  const std::string payload = ordered_json{{"sender", participant.vendor_user_id},
                                           {"room", session.id},
                                           {"epoch", session.media_epoch},
                                           {"expires", expires},
                                           {"participant", participant_json(participant)},
                                           {"connection", {{"id", connection}, {"leaseTerm", term}}}}
                                  .dump();
  ordered_json participants = ordered_json::array();
  for (const ClassroomParticipant& each : session.participants) participants.push_back(participant_json(each));
  // Key, payload and signature travel as Base64, since raw key and signature bytes are not valid
  // JSON text. The snapshot is built after the participant was added, so it includes the one
  // joining.
  ordered_json answer{
      {"publicKey", quro_core::kit::base64_encode(classroom_public_key(state))},
      {"identity",
       {{"payload", quro_core::kit::base64_encode(payload)},
        {"signature", quro_core::kit::base64_encode(sign(state, payload))}}},
      {"snapshot",
       {{"session", session_json(session)},
        {"participants", std::move(participants)},
        {"hands", ordered_json::array()},
        {"rewards", ordered_json::array()},
        {"mediaPlan", media_plan_json(session)}}},
  };
  return json_reply(200, answer);
}

}  // namespace quro_test_service
