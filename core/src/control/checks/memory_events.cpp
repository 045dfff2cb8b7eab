/*
 * Links two room connections inside one process through a pair of in-memory event transports, and
 * gives the checks helpers to wait on a room state, look facts up in it and stop. memory_pair
 * reads both media user ids and crosses two shared inboxes, so that what one transport sends the
 * other receives. wait_room drives both connections and transports by hand, because nothing moves
 * here without pumping. The lookups test the JSON type before they read a value, so an incomplete
 * room state gives an empty or failed answer.
 */
#include "control/checks/memory_events.h"

#include <cstdio>
#include <cstdlib>

#include "kit/text.h"

namespace quro_core::control::checks {

namespace {

std::size_t memory_channel_index(transport::Channel channel) {
  // Numbers past the last queue share it: channel number 7 lands in queue 4, while 0 to 4 keep
  // their own. Sending and receiving both map through here, so they agree on the queue.
  const auto index = static_cast<std::size_t>(transport::number_of(channel));
  return index < 5 ? index : 4;
}

}  // namespace

MemoryEvents::MemoryEvents(std::string sender, std::shared_ptr<MemoryInbox> own, std::shared_ptr<MemoryInbox> peer)
    : sender_(std::move(sender)), own_(std::move(own)), peer_(std::move(peer)) {}

transport::ConnectionState MemoryEvents::state() { return transport::ConnectionState::Connected; }

std::optional<std::size_t> MemoryEvents::max_payload(transport::Channel, transport::Order) {
  return kMemoryPayloadLimit;
}

transport::SendResult MemoryEvents::send(transport::Channel channel, transport::Order, std::string_view payload) {
  if (payload.size() > kMemoryPayloadLimit) return std::unexpected(transport::SendError::Size);
  // The message is queued before the arrival function runs, so a callback that receives at once
  // finds it.
  peer_->channels[memory_channel_index(channel)].push_back(
      transport::EventMessage{sender_, std::string(payload)});
  if (peer_->arrived) peer_->arrived();
  return {};
}

std::optional<transport::EventMessage> MemoryEvents::receive(transport::Channel channel) {
  auto& queue = own_->channels[memory_channel_index(channel)];
  if (queue.empty()) return std::nullopt;
  // The message is moved out first, since pop_front destroys the element that front refers to.
  transport::EventMessage message = std::move(queue.front());
  queue.pop_front();
  return message;
}

void MemoryEvents::set_enabled(bool) {}

void MemoryEvents::on_arrival(std::function<void()> arrived) { own_->arrived = std::move(arrived); }

Result<std::string> media_user_id(const room::State& state) {
  constexpr std::string_view kNoBinding = "课堂媒体计划缺少本人绑定";
  const auto& room = state.room;
  const auto plan = room.is_object() ? room.find("mediaPlan") : room.end();
  if (plan == room.end() || !plan->is_object()) return fail(std::string(kNoBinding));
  const auto bindings = plan->find("bindings");
  if (bindings == plan->end() || !bindings->is_array()) return fail(std::string(kNoBinding));
  const auto own = state.participant.is_object() ? state.participant.find("id") : state.participant.end();
  // A participant that is no object was mapped to end() above, so this one test covers both a
  // wrong type and a missing id.
  if (own == state.participant.end()) return fail(std::string(kNoBinding));
  for (const auto& binding : *bindings) {
    if (!binding.is_object()) continue;
    const auto participant = binding.find("participantId");
    // JSON values are compared, not their text, so the number 7 does not match the string "7".
    if (participant == binding.end() || *participant != *own) continue;
    const auto vendor = binding.find("vendorUserId");
    // The first binding that matches decides: without a text vendorUserId the lookup fails here
    // and does not go on to later bindings.
    if (vendor == binding.end() || !vendor->is_string()) return fail(std::string(kNoBinding));
    return vendor->get<std::string>();
  }
  return fail(std::string(kNoBinding));
}

Result<std::pair<MemoryEvents, MemoryEvents>> memory_pair(room::Connection& first, room::Connection& second) {
  auto first_inbox = std::make_shared<MemoryInbox>();
  auto second_inbox = std::make_shared<MemoryInbox>();
  QURO_TRY(std::string first_id, media_user_id(first.state()));
  QURO_TRY(std::string second_id, media_user_id(second.state()));
  return std::pair<MemoryEvents, MemoryEvents>{MemoryEvents(std::move(first_id), first_inbox, second_inbox),
                                               MemoryEvents(std::move(second_id), second_inbox, first_inbox)};
}

std::string session_status(const room::State& state) {
  if (!state.room.is_object()) return {};
  const auto session = state.room.find("session");
  if (session == state.room.end() || !session->is_object()) return {};
  const auto status = session->find("status");
  if (status == session->end() || !status->is_string()) return {};
  return status->get<std::string>();
}

bool has_message(const room::State& state, std::string_view id) {
  for (const auto& message : state.messages) {
    if (!message.is_object()) continue;
    const auto found = message.find("id");
    if (found != message.end() && found->is_string() && found->get_ref<const std::string&>() == id) return true;
  }
  return false;
}

Result<room::State> wait_room(room::Connection& watched, const RoomPumps& pumps, const RoomCondition& condition,
                              WaitLimits limits) {
  for (int round = 0; round < limits.rounds; ++round) {
    pumps.first.pump(&pumps.first_events);
    pumps.second.pump(&pumps.second_events);
    room::State state = watched.state();
    // Tested before the pause, so a condition that already holds costs one round of pumping and no
    // sleep. With the default limits a wait that fails sleeps 300 times 50 ms, 15 seconds in all.
    if (condition(state)) return state;
    limits.clock->sleep(limits.pause);
  }
  const room::State last = watched.state();
  return fail("课堂测试超时: " + session_status(last) + " / " + last.error);
}

void stop_check(std::string_view sentence, const std::function<void()>& cleanup) {
  if (cleanup) cleanup();
  // The view need not end in a zero byte, hence the explicit length.
  std::fprintf(stderr, "%.*s\n", static_cast<int>(sentence.size()), sentence.data());
  std::fflush(stdout);
  std::fflush(stderr);
  // _Exit runs no destructors or exit handlers and need not flush streams, which is why both are
  // flushed just before.
  std::_Exit(101);
}

std::optional<std::string> environment_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !kit::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

bool disconnect_test_enabled() { return environment_text("KELU_CONTROL_DISCONNECT_TEST") == "1"; }

}  // namespace quro_core::control::checks
