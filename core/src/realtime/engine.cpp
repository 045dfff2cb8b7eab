// Start-up of one engine: checks, the start document, the shared objects,
// the two threads and the bridge.
#include "realtime/engine.h"

#include <exception>
#include <system_error>
#include <utility>

#include "app.h"
#include "kit/base64.h"
#include "kit/json.h"
#include "kit/json_access.h"
#include "kit/random.h"
#include "media_diagnostics.h"
#include "realtime/bridge_parts.h"
#include "realtime/checkpoint_thread.h"
#include "realtime/core.h"
#include "realtime/document/cache_path.h"
#include "realtime/document/document.h"
#include "realtime/document/number.h"
#include "realtime/document/shape.h"
#include "realtime/document/values.h"
#include "realtime/engine_thread.h"
#include "realtime/handle_link.h"
#include "realtime/proof.h"
#include "realtime/recovery_file.h"
#include "realtime/recovery_keeper.h"

namespace quro_core::realtime {

namespace {

using kit::json_access::member_or_null;

constexpr std::string_view kMissingPublicKey = "缺少同步身份公钥";
constexpr std::string_view kBadPublicKey = "同步身份公钥无效";
constexpr std::string_view kMissingIdentity = "缺少同步身份";
constexpr std::string_view kBadIdentity = "同步身份无效";
constexpr std::string_view kMissingMediaSession = "缺少媒体会话";
constexpr std::string_view kIdentityNotVerified = "同步身份验证失败";
constexpr std::string_view kBadCheckpoint = "云端课堂恢复点无效，请勿创建空白课堂覆盖";
constexpr std::string_view kNoThread = "无法启动课堂同步";

std::optional<std::string> text_at(const ordered_json& object, std::string_view key) {
  const auto text = kit::json_access::text_member(object, key);
  if (!text) return std::nullopt;
  return std::string(*text);
}

// What the checks of the joined session give.
struct Joined {
  std::string public_key;  // raw bytes
  ordered_json identity;   // the verified payload
  ordered_json proof;
  ordered_json snapshot;
  std::string epoch;
};

Result<Joined> check_join(ordered_json join, kit::WallTime now) {
  Joined joined;
  const auto key_text = kit::json_access::text_member(join, "publicKey");
  if (!key_text) return fail(std::string(kMissingPublicKey));
  Result<std::string> key = kit::base64_decode(*key_text);
  if (!key) return fail(std::string(kBadPublicKey));
  joined.public_key = std::move(*key);

  joined.proof = member_or_null(join, "identity");
  const auto payload_text = kit::json_access::text_member(joined.proof, "payload");
  if (!payload_text) return fail(std::string(kMissingIdentity));
  Result<std::string> payload = kit::base64_decode(*payload_text);
  if (!payload) return fail(std::string(kBadIdentity));
  Result<ordered_json> payload_json = kit::parse_strict_ordered(*payload);
  if (!payload_json) return fail(std::string(kBadIdentity));

  joined.snapshot = member_or_null(join, "snapshot");
  const auto epoch = kit::json_access::text_member(member_or_null(joined.snapshot, "mediaPlan"), "mediaEpoch");
  if (!epoch) return fail(std::string(kMissingMediaSession));
  joined.epoch = std::string(*epoch);

  const std::string sender = text_at(*payload_json, "sender").value_or("");
  const ordered_json& room = member_or_null(member_or_null(joined.snapshot, "session"), "id");
  auto verified = verify(joined.proof, joined.public_key, sender, room, joined.epoch, now);
  if (!verified) return fail(std::string(kIdentityNotVerified));
  joined.identity = std::move(*verified);
  return joined;
}

// The room state that the application sees before the first publication.
control::room::State initial_state(const Joined& joined, std::string connection_id,
                                   std::string lease_term) {
  control::room::State state;
  state.connection_id = std::move(connection_id);
  state.lease_term = std::move(lease_term);
  state.room = joined.snapshot;
  state.participant = member_or_null(joined.identity, "participant");
  state.version = 1;
  // Random, so that no reader takes one engine's chat or scene for the same
  // edition of another's; from the system's source, so that an injected
  // stream stays as its tests expect it. Halved and odd: counting up from it
  // never reaches zero ("unknown").
  const std::uint64_t first = (kit::system_random().next_u64() >> 1U) | 1U;
  state.messages_edition = first;
  state.scene_edition = first;
  state.live = true;
  state.closing = false;
  return state;
}

// Whether the local recovery copy replaces the start document, whose
// sequence was reached under `term` when that is known. Terms order lines:
// the same sequence may name other content under another term. Without a
// term to compare, and within one term, a copy with a lower sequence is
// ignored (on equal sequences the local copy wins).
bool copy_wins(const recovery::Copy& copy, const ordered_json& document, std::optional<std::uint64_t> term) {
  if (term && copy.term != *term) return copy.term > *term;
  return document::Document::seq(copy.document) >= document::Document::seq(document);
}

messages::Recorder recorder_of(const StartOptions& options) {
  if (options.record) return options.record;
  return [](std::string_view name, ordered_json data) { media_diagnostics::event(name, std::move(data)); };
}

}  // namespace

Result<std::unique_ptr<Bridge>> start(control::Client client, std::string tenant,
                                      std::string session_path, ordered_json join,
                                      ordered_json checkpoint, StartOptions options) {
  kit::Clock& clock = options.clock ? *options.clock : kit::system_clock();
  kit::Random& random = options.random ? *options.random : kit::system_random();
  const messages::Recorder record = recorder_of(options);

  QURO_TRY(Joined joined, check_join(std::move(join), clock.wall()));

  ordered_json document = document::Document::create(joined.snapshot);
  const auto room_text = text_at(document, "room");
  const ordered_json& participant = member_or_null(joined.identity, "participant");
  const ordered_json& connection = member_or_null(joined.identity, "connection");
  const auto participant_id = text_at(participant, "id");
  const auto connection_id = text_at(connection, "id");
  const auto lease_term = text_at(connection, "leaseTerm");
  if (!room_text || !participant_id || !connection_id || !lease_term) {
    return fail(std::string(kBadIdentity));
  }
  const ordered_json room = document["room"];
  const std::filesystem::path recovery_path =
      cache_path(client.base_text(), tenant, *room_text, *participant_id);

  std::uint64_t checkpoint_sequence = 0;
  // The term the start document's sequence was reached under, when known.
  std::optional<std::uint64_t> known_term;
  if (!checkpoint.is_null()) {
    if (!valid_document(checkpoint, room)) return fail(std::string(kBadCheckpoint));
    document = std::move(checkpoint);
    checkpoint_sequence = document::Document::seq(document);
    known_term = options.checkpoint_term;
  }

  recovery::prune(app::recovery(), clock.wall());
  if (std::optional<recovery::Copy> copy = recovery::load(recovery_path, *room_text)) {
    if (copy_wins(*copy, document, known_term)) {
      document = std::move(copy->document);
      known_term = copy->term;
    }
  }
  const std::uint64_t document_term = known_term.value_or(0);
  // Taken before this client adds itself, so that every client that took
  // the same document names it the same.
  std::string document_digest = messages::content_digest(document);

  const bool teacher = kit::json_access::text_member_is(participant, "role", "teacher");
  if (document::Document::person(document, *participant_id) == nullptr) {
    document::upsert(document["participants"], participant, "id");
  }

  auto published = std::make_shared<Published>();
  published->document = DocumentCopy::of(document);
  published->state = initial_state(joined, *connection_id, *lease_term);

  auto [input_sender, input_receiver] = make_channel<Input>(kInputCapacity);
  auto [frames_sender, frames_receiver] = make_channel<std::string>(kFramesCapacity);
  auto [checkpoint_sender, checkpoint_receiver] = make_channel<CheckpointDocument>(1);
  auto link = std::make_shared<HandleLink>(HandleLink{published, std::move(input_sender), options.write_wait});
  const Handle handle(link);
  auto checkpoint_channel = std::make_shared<Sender<CheckpointDocument>>(std::move(checkpoint_sender));

  Hooks hooks;
  // Commits are appended to the recovery file's journal; the file is
  // written whole off the engine thread.
  auto keeper = std::make_shared<recovery::Keeper>(recovery_path, *room_text);
  hooks.save_local = [keeper](const ordered_json& saved, std::uint64_t term, const ordered_json* commit) {
    return keeper->save(saved, term, commit);
  };
  hooks.durability = [keeper](bool wait) { return keeper->durability(wait); };
  auto checkpoint_due = std::make_shared<CheckpointDue>();
  hooks.offer_checkpoint = [checkpoint_channel, checkpoint_due, &clock](const ordered_json& offered,
                                                                        const std::function<std::string()>& text) {
    // The text is made only for a thread that can take it and will save it
    // at once: the engine offers it on every tick while the checkpoint is
    // owed, and text made sooner would only be replaced. It goes over as
    // text, the body the thread sends, so that no thread copies, writes
    // out or frees the whole document for it.
    if (!checkpoint_due->reached(clock.now()) || !checkpoint_channel->has_room()) return false;
    CheckpointDocument handed{text(), kit::json_access::member_or_null(offered, "sequence")};
    return checkpoint_channel->try_send(std::move(handed)) == SendStatus::Sent;
  };
  hooks.record = record;

  Setup setup;
  setup.identity = joined.identity;
  setup.proof = std::move(joined.proof);
  setup.public_key = std::move(joined.public_key);
  setup.epoch = std::move(joined.epoch);
  setup.teacher_newer = teacher && checkpoint_sequence < document::Document::seq(document);
  setup.document = std::move(document);
  setup.document_term = document_term;
  setup.document_digest = std::move(document_digest);
  auto core = std::make_unique<Core>(std::move(setup), published, clock, random, std::move(hooks));
  core->publish();

  CheckpointParts checkpoint_parts{std::move(checkpoint_receiver),
                                   handle,
                                   client.clone(),
                                   session_path,
                                   ordered_json{{"connectionId", *connection_id}, {"leaseTerm", *lease_term}},
                                   &clock,
                                   record,
                                   checkpoint_due};
  EngineParts engine_parts{std::move(core),          published, std::move(input_receiver),
                           std::move(frames_sender), std::move(checkpoint_channel), &clock, record};

  Bridge::Parts bridge_parts{handle, std::move(frames_receiver), &clock, record, {}, {}};
  try {
    bridge_parts.checkpoint = start_checkpoint_thread(std::move(checkpoint_parts));
    bridge_parts.engine =
        start_worker([parts = std::move(engine_parts)]() mutable { run_engine(std::move(parts)); });
  } catch (const std::system_error&) {
    // A checkpoint thread that did start ends once its channel closes with
    // the engine parts (its final save and leave included); the bridge
    // closes the handle and hands it to the thread keeper.
    engine_parts = EngineParts{};
    Bridge failed(std::move(bridge_parts));
    return fail(std::string(kNoThread));
  }
  return std::make_unique<Bridge>(std::move(bridge_parts));
}

}  // namespace quro_core::realtime
