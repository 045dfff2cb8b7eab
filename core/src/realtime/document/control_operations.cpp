// Class control in the room document: raised hands, chat, rewards,
// recording, the end of the class, the teacher's board viewport and the
// students' permissions. Each accepted operation stamps "sequence" and
// "session" → "version" with the new version and leaves "scene" →
// "revision" alone.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "kit/json_access.h"
#include "kit/text.h"
#include "kit/uuid.h"
#include "realtime/document/document.h"
#include "realtime/document/number.h"
#include "realtime/document/reduction.h"
#include "realtime/document/values.h"
#include "realtime/document/viewport.h"

namespace quro_core::realtime::document {

using kit::json_access::member;
using kit::json_access::text_member;
using nlohmann::ordered_json;

namespace {

// Length of "messages" that chat_send keeps; beyond it the entry at the front goes.
constexpr std::size_t kMaxMessages = 500;
// Counted in UTF-8 bytes, not characters: 8192 bytes hold 2730 Chinese characters of three bytes
// each.
constexpr std::size_t kMaxMessageBytes = 8192;
// The ceiling of a student's "count"; further rewards succeed but leave it at 999.
constexpr std::uint64_t kMaxReward = 999;

Result<void> refuse(std::string_view text) { return fail(std::string(text)); }

// A member that must be a JSON boolean.
std::optional<bool> flag(const ordered_json& body, std::string_view key) {
  const ordered_json* value = member(body, key);
  if (value == nullptr || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

// Open to teacher and students alike. The record's id is the operation's author and nothing in the
// body can name another participant, so clients change only their own hand.
Result<void> hand_set(ordered_json& document, const Reduction& operation) {
  const auto raised = flag(operation.body, "raised");
  if (!raised) return refuse("举手状态无效");
  ordered_json hand = ordered_json::object();
  hand["participantId"] = operation.author;
  hand["raised"] = *raised;
  hand["version"] = operation.version;
  upsert(operation.journal, document, "hands", std::move(hand), "participantId");
  return {};
}

// Every refusal comes before the first write. The sender and the time come from the operation, not
// from the body, so a client can't post under another name.
Result<void> chat_send(ordered_json& document, const Reduction& operation) {
  const auto message_id = text_member(operation.body, "messageId");
  if (!message_id) return refuse("缺少消息 ID");
  if (!kit::Uuid::parse(*message_id)) return refuse("消息 ID 无效");
  const auto text = text_member(operation.body, "text");
  // Trimming serves only this test: a text of nothing but white space is refused, while "  hi " is
  // stored below with its spaces.
  if (!text || text->size() > kMaxMessageBytes || kit::trim_unicode_white_space(*text).empty()) {
    return refuse("消息长度无效");
  }
  Journal& journal = operation.journal;
  ordered_json& messages = journal.array_member(document, "messages");
  // A message id already in the list makes the send a repeat: nothing is appended and the stored
  // text stays, but the operation still succeeds and control_operation stamps the new version.
  const bool known = std::any_of(messages.begin(), messages.end(), [&](const ordered_json& message) {
    return kit::json_access::text_member_is(message, "id", *message_id);
  });
  if (!known) {
    ordered_json message = ordered_json::object();
    message["id"] = *message_id;  // as sent: any UUID form is kept
    message["senderParticipantId"] = operation.author;
    message["text"] = *text;
    message["createdAt"] = operation.at;
    message["status"] = "visible";
    message["version"] = "1";
    journal.push(messages, std::move(message));
  }
  // One removal is enough because an operation adds at most one message: 500 grow to 501 and
  // shrink back to 500. Both steps go through the journal, so a later refusal restores the dropped
  // message too.
  if (messages.size() > kMaxMessages) journal.erase(messages, 0);
  return {};
}

Result<void> session_end(ordered_json& document, const Reduction& operation) {
  if (!operation.teacher) return refuse("只有老师可以下课");
  Journal& journal = operation.journal;
  journal.set(journal.object_member(document, "session"), "status", "ended");
  return {};
}

// The body names only the student. The new count is worked out from the stored one, so a client
// can't choose it.
Result<void> reward_give(ordered_json& document, const Reduction& operation) {
  if (!operation.teacher) return refuse("只有老师可以奖励");
  const ordered_json* participant_id = member(operation.body, "participantId");
  if (participant_id == nullptr || !participant_id->is_string()) return refuse("缺少学生");
  const ordered_json* student =
      Document::person(document, participant_id->get_ref<const std::string&>());
  if (student == nullptr || !kit::json_access::text_member_is(*student, "role", "student")) {
    return refuse("学生不存在");
  }
  std::uint64_t previous = 0;
  const ordered_json* rewards = member(document, "rewards");
  if (rewards != nullptr && rewards->is_array()) {
    for (const auto& reward : *rewards) {
      const ordered_json* key = member(reward, "participantId");
      // Compares whole JSON values; the id was checked to be a string above, so a record whose id
      // is missing or of another type never matches.
      if (key != nullptr && *key == *participant_id) {
        const ordered_json* count = member(reward, "count");
        previous = count ? number(*count) : 0;
        break;
      }
    }
  }
  ordered_json reward = ordered_json::object();
  reward["participantId"] = *participant_id;
  // Clamping before adding keeps the count at the ceiling and rules out overflow whatever was
  // stored: 0 gives 1, 998 gives 999, and 999 is first lowered to 998 and gives 999 again.
  reward["count"] = decimal(std::min(previous, kMaxReward - 1) + 1);
  reward["version"] = operation.version;
  reward["at"] = operation.at;
  upsert(operation.journal, document, "rewards", std::move(reward), "participantId");
  return {};
}

Result<void> recording_set(ordered_json& document, const Reduction& operation) {
  if (!operation.teacher) return refuse("只有老师可以开关录制");
  const auto recording = flag(operation.body, "recording");
  if (!recording) return refuse("录制状态无效");
  Journal& journal = operation.journal;
  journal.set(journal.object_member(document, "session"), "recording", *recording);
  return {};
}

// A viewport that can't be read and one that reads but fails its range check get different
// refusals; only one that passes both replaces the shared view.
Result<void> board_viewport(ordered_json& document, const Reduction& operation) {
  if (!operation.teacher) return refuse("只有老师可以同步白板视口");
  const auto view = viewport::Viewport::read(operation.body);
  if (!view) return refuse("白板视口无效");
  if (!view->valid()) return refuse("白板视口超出范围");
  ordered_json shared = ordered_json::object();
  // The view carries its own revision because control operations don't raise the scene's.
  shared["revision"] = operation.version;
  shared["view"] = view->to_json();
  Journal& journal = operation.journal;
  journal.set(journal.object_member(document, "scene"), "viewport", std::move(shared));
  return {};
}

// Sets all five permissions at once: a body lacking one of them is refused, not read as "leave
// unchanged". Only a participant whose role is "student" can be the target, so a teacher's record
// is out of reach here.
Result<void> participant_permissions(ordered_json& document, const Reduction& operation) {
  if (!operation.teacher) return refuse("只有老师可以授权");
  const auto participant_id = text_member(operation.body, "participantId");
  ordered_json* student = nullptr;
  if (participant_id) {
    for (auto& participant : operation.journal.array_member(document, "participants")) {
      if (kit::json_access::text_member_is(participant, "id", *participant_id) &&
          kit::json_access::text_member_is(participant, "role", "student")) {
        student = &participant;
        break;
      }
    }
  }
  if (student == nullptr) return refuse("学生不存在");
  struct Grant {
    const char* body_key;
    const char* record_key;
  };
  static constexpr Grant kGrants[] = {
      {"audio", "canPublishAudio"}, {"video", "canPublishVideo"},   {"screen", "canShareScreen"},
      {"board", "canWriteBoard"},   {"materials", "canEditMaterials"},
  };
  // All values are read before any is written. With "audio" valid and "screen" missing, the
  // refusal comes while the student's record is still untouched.
  bool values[std::size(kGrants)] = {};
  for (std::size_t i = 0; i < std::size(kGrants); ++i) {
    const auto value = flag(operation.body, kGrants[i].body_key);
    if (!value) return refuse("权限值无效");
    values[i] = *value;
  }
  const ordered_json* old_version = member(*student, "version");
  // This counter belongs to the participant's record and is separate from the operation's version;
  // a record without one starts at 0 and gets "1".
  const std::uint64_t version = old_version ? number(*old_version) : 0;
  // Tested before the permissions are written and before the addition, so the counter can't pass
  // its limit.
  if (version >= kMaxCounter) return refuse(kVersionExhausted);
  for (std::size_t i = 0; i < std::size(kGrants); ++i) {
    operation.journal.set(*student, kGrants[i].record_key, values[i]);
  }
  operation.journal.set(*student, "version", decimal(version + 1));
  return {};
}

using Handler = Result<void> (*)(ordered_json&, const Reduction&);

struct Route {
  std::string_view path;
  Handler handler;
};

// Paths are compared whole, so a new operation needs its own row here as well as a handler of the
// same signature.
constexpr Route kRoutes[] = {
    {"control/hand.set", hand_set},
    {"control/chat.send", chat_send},
    {"control/session.end", session_end},
    {"control/reward.give", reward_give},
    {"control/recording.set", recording_set},
    {"control/board.viewport", board_viewport},
    {"control/participant.permissions", participant_permissions},
};

}  // namespace

// Finds the handler by path, lets it check and write, then stamps the document. A refusal returns
// before the stamps; whatever the handler had journaled by then is left for the caller to undo.
Result<ordered_json> control_operation(ordered_json& document, const Reduction& operation) {
  const auto route = std::find_if(std::begin(kRoutes), std::end(kRoutes),
                                  [&](const Route& candidate) { return candidate.path == operation.path; });
  if (route == std::end(kRoutes)) return fail("未知课堂操作");
  QURO_TRY_VOID(route->handler(document, operation));
  Journal& journal = operation.journal;
  // The same version goes to both places, also when the handler changed nothing, as with a
  // repeated chat message, so each accepted operation moves the sequence on.
  journal.set(document, "sequence", operation.version);
  journal.set(journal.object_member(document, "session"), "version", operation.version);
  return ordered_json{{"status", "committed"}};
}

}  // namespace quro_core::realtime::document
