#include "control/checks/classroom_check.h"

#include <cstdio>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "control/checks/memory_events.h"
#include "control/room/connection.h"
#include "kit/random.h"
#include "kit/uuid.h"

namespace quro_core::control::checks {

namespace {

using nlohmann::ordered_json;

constexpr std::string_view kGreeting = "欢迎来到课堂，我们开始吧 🪴";

std::string fresh_room_id() { return kit::Uuid::v4(kit::system_random()).to_string(); }

Result<room::Connection> open_room(const Client& client, std::string_view tenant, std::string_view lesson,
                                   room::Absent absent, std::string device) {
  return room::Connection::open(client.clone(), std::string(tenant), std::string(lesson), absent, std::move(device),
                                room::Seats::Tutoring, room::OtherDevice::Keep);
}

bool lease_back(const room::State& state, const std::string& lease) { return state.live && state.lease_term == lease; }

// The forced network drop: the service must report the connections it
// dropped, and both connections must be open again with their old leases
// and the chat kept.
Result<void> recover_from_drop(Client& teacher, room::Connection& teacher_room, room::Connection& student_room,
                               const RoomPumps& pumps, const std::string& message_id) {
  const std::string teacher_lease = teacher_room.state().lease_term;
  const std::string student_lease = student_room.state().lease_term;
  QURO_TRY(nlohmann::json answer, teacher.request<nlohmann::json>("POST", "v1/_test/disconnect", ordered_json::object()));
  // The step proves a recovery only when something was dropped.
  const auto dropped = answer.is_object() ? answer.find("dropped") : answer.end();
  if (dropped == answer.end() || !dropped->is_number_unsigned() || dropped->get<std::uint64_t>() < 2) {
    return fail("断网测试没有断开课堂连接");
  }
  QURO_TRY_VOID(wait_room(teacher_room, pumps, [&](const room::State& state) { return lease_back(state, teacher_lease); }));
  QURO_TRY_VOID(wait_room(student_room, pumps, [&](const room::State& state) { return lease_back(state, student_lease); }));
  if (!has_message(student_room.state(), message_id)) return fail("断网恢复丢失消息");
  std::fputs("ROOM_NETWORK_RECOVERY_OK forced_tcp_close=true unchanged_event_lease=true history_preserved=true\n",
             stdout);
  std::fflush(stdout);
  return ok();
}

}  // namespace

Result<void> classroom_smoke(Client teacher, Client student, std::string_view tenant, std::string_view lesson) {
  // 1. The student may not start the class.
  if (auto early = open_room(student, tenant, lesson, room::Absent::WaitForTeacher, fresh_room_id())) {
    return fail("学生创建了课堂");
  }
  // 2-4. Teacher, then student, linked in memory.
  QURO_TRY(room::Connection teacher_room, open_room(teacher, tenant, lesson, room::Absent::Create, fresh_room_id()));
  const std::string device = fresh_room_id();
  QURO_TRY(room::Connection first_student, open_room(student, tenant, lesson, room::Absent::WaitForTeacher, device));
  auto student_room = std::make_unique<room::Connection>(std::move(first_student));
  QURO_TRY(auto pair, memory_pair(teacher_room, *student_room));
  auto teacher_events = std::make_unique<MemoryEvents>(std::move(pair.first));
  auto student_events = std::make_unique<MemoryEvents>(std::move(pair.second));
  auto pumps = std::make_unique<RoomPumps>(RoomPumps{teacher_room, *student_room, *teacher_events, *student_events});

  // 5-6. Both in class, two participants.
  QURO_TRY_VOID(wait_room(teacher_room, *pumps, [](const room::State& state) {
    const auto participants = state.room.is_object() ? state.room.find("participants") : state.room.end();
    return state.in_class() && participants != state.room.end() && participants->is_array() &&
           participants->size() == 2;
  }));
  QURO_TRY_VOID(wait_room(*student_room, *pumps, [](const room::State& state) { return state.in_class(); }));

  // 7-9. Chat from the teacher reaches the student.
  const std::string message_id = fresh_room_id();
  QURO_TRY_VOID(teacher_room.command("chat.send", ordered_json{{"messageId", message_id},
                                                               {"audience", {{"kind", "room"}, {"participantIds", ordered_json::array()}}},
                                                               {"text", kGreeting},
                                                               {"attachmentIds", ordered_json::array()}}));
  QURO_TRY_VOID(wait_room(teacher_room, *pumps, [](const room::State& state) { return !state.busy; }));
  QURO_TRY_VOID(wait_room(*student_room, *pumps,
                          [&](const room::State& state) { return has_message(state, message_id); }));

  // 10-12. A raised hand reaches the teacher.
  QURO_TRY_VOID(student_room->command("hand.set", ordered_json{{"raised", true}}));
  QURO_TRY_VOID(wait_room(*student_room, *pumps, [](const room::State& state) { return !state.busy; }));
  QURO_TRY_VOID(wait_room(teacher_room, *pumps, [](const room::State& state) {
    const auto hands = state.room.is_object() ? state.room.find("hands") : state.room.end();
    if (hands == state.room.end() || !hands->is_array()) return false;
    for (const auto& hand : *hands) {
      if (hand.is_object() && hand.value("raised", nlohmann::ordered_json()) == true) return true;
    }
    return false;
  }));

  // 13. The forced network drop, when asked for.
  if (disconnect_test_enabled()) {
    QURO_TRY_VOID(recover_from_drop(teacher, teacher_room, *student_room, *pumps, message_id));
  }

  // 14. The student leaves.
  student_room->disconnect();
  QURO_TRY_VOID(wait_room(*student_room, *pumps, [](const room::State& state) { return !state.live; }));
  pumps.reset();
  student_room.reset();
  student_events.reset();
  teacher_events.reset();

  // 15-17. The student comes back on the same device and still has the chat.
  QURO_TRY(room::Connection rejoined, open_room(student, tenant, lesson, room::Absent::WaitForTeacher, device));
  QURO_TRY(auto second_pair, memory_pair(teacher_room, rejoined));
  RoomPumps second_pumps{teacher_room, rejoined, second_pair.first, second_pair.second};
  QURO_TRY_VOID(wait_room(rejoined, second_pumps,
                          [&](const room::State& state) { return has_message(state, message_id); }));

  // 18-19. The teacher ends the class; both see it ended.
  QURO_TRY_VOID(teacher_room.command("session.end", ordered_json::object()));
  QURO_TRY_VOID(wait_room(rejoined, second_pumps, [](const room::State& state) { return state.ended(); }));
  QURO_TRY_VOID(wait_room(teacher_room, second_pumps, [](const room::State& state) { return state.ended(); }));

  std::fputs("ROOM_SMOKE_OK event_transport=true teacher_student=true chat=true hands=true leave_rejoin=true ended=true\n",
             stdout);
  std::fflush(stdout);
  return ok();
}

}  // namespace quro_core::control::checks
