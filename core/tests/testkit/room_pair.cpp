/*
 * Brings two clients into one class and keeps them exchanging frames until a test is done. The
 * constructor runs in a fixed order: the teacher's connection, the student's, a relay transport
 * for each, then the board permission, with `pump` driving both sides while it waits for them to
 * see each other's changes. Work on a connection or its transport is routed through `within`, so a
 * caller's hook can wrap it. Afterwards either the test calls `pump` itself or a background thread
 * does, and the destructor stops that thread before it drops anything.
 */
#include "testkit/room_pair.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <vector>

#include "kit/random.h"
#include "kit/uuid.h"

namespace quro_test {
namespace {

using namespace std::chrono_literals;
using nlohmann::ordered_json;
using quro_core::control::room::Connection;

// Checks `done` before the deadline and before the first `step`, so a state already reached
// returns true without a step, and one reached by the last step still counts. With the 5 ms pause,
// five minutes allow at most 60,000 steps.
bool room_pair_wait(const std::function<bool()>& done, const std::function<void()>& step) {
  const auto until = std::chrono::steady_clock::now() + 5min;  // for a state that never comes
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    step();
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// A relay transport from the connection's own media grant, registered.
std::shared_ptr<quro_core::transport::relay::RelayEvents> room_pair_events(Connection& connection) {
  const auto state = connection.state();
  auto access = connection.scene_access();
  if (!access) throw std::runtime_error("no scene access: " + access.error());
  auto timed = access->media_grant(state.room.value("mediaPlan", ordered_json()),
                                   state.participant.value("id", std::string()));
  if (!timed) throw std::runtime_error("no media grant: " + timed.error());
  auto grant = timed->grant.relay_grant();
  // Two separate cases: the first test catches a relay grant that could not be read, the second a
  // grant that was read but names no relay.
  if (!grant || !*grant) throw std::runtime_error("the grant has no relay");
  auto events = quro_core::transport::relay::RelayEvents::create(**grant);
  if (!events) throw std::runtime_error("no relay transport: " + events.error());
  auto made = *events;
  // The step is empty because no pump can run yet: the pair's transport pointers are set only
  // after this function returns.
  if (!room_pair_wait([&] { return made->state() == quro_core::transport::ConnectionState::Connected; }, [] {})) {
    throw std::runtime_error("the relay did not confirm the registration");
  }
  return made;
}

}  // namespace

RoomPair::RoomPair(quro_core::control::Client teacher, quro_core::control::Client student, const std::string& tenant,
                   quro_core::realtime::StartOptions engine, Within sides, std::optional<std::string> given)
    : within_(std::move(sides)) {
  const std::string lesson = given ? *given : quro_core::kit::Uuid::v4(quro_core::kit::system_random()).to_string();
  // Both sides go through this one lambda with the same tenant, lesson and engine options. Each
  // call makes a fresh device id, so the two clients never present themselves as one device.
  auto open = [&](quro_core::control::Client client, quro_core::control::room::Absent absent) {
    auto opened = Connection::open(std::move(client), tenant, lesson, absent,
                                   "device-" + quro_core::kit::Uuid::v4(quro_core::kit::system_random()).to_string(),
                                   quro_core::control::room::Seats::Tutoring, quro_core::control::room::OtherDevice::Keep,
                                   engine);
    if (!opened) throw std::runtime_error("cannot open the class: " + opened.error());
    return std::move(*opened);
  };
  // The teacher comes first because its open may create the class, while the student's is told to
  // wait for a teacher.
  this->within(Side::Teacher, [&] { teacher_.emplace(open(std::move(teacher), quro_core::control::room::Absent::Create)); });
  this->within(Side::Student,
               [&] { student_.emplace(open(std::move(student), quro_core::control::room::Absent::WaitForTeacher)); });
  this->within(Side::Teacher, [&] { teacher_events_ = room_pair_events(*teacher_); });
  this->within(Side::Student, [&] { student_events_ = room_pair_events(*student_); });
  const std::string student_id = student_->state().participant.value("id", std::string());
  // The teacher's document lists the student once the two clients met.
  const bool met = room_pair_wait(
      [&] {
        const auto listed = teacher_->state().room.value("participants", ordered_json::array());
        return std::ranges::any_of(listed, [&](const ordered_json& each) {
          return each.is_object() && each.value("id", std::string()) == student_id;
        });
      },
      [&] { pump(); });
  if (!met) throw std::runtime_error("the teacher's client never heard the student");
  // Starts as a failure so that a `Within` hook that never runs its work is reported as "not sent"
  // instead of passing for a granted permission.
  quro_core::Result<void> granted = quro_core::fail("not sent");
  this->within(Side::Teacher, [&] {
    granted = teacher_->command("participant.permissions", {{"participantId", student_id},
                                                            {"audio", false},
                                                            {"video", false},
                                                            {"screen", false},
                                                            {"board", true},
                                                            {"materials", false}});
  });
  if (!granted) throw std::runtime_error("cannot grant the board: " + granted.error());
  const bool ready = room_pair_wait(
      [&] {
        const auto state = student_->state();
        // The permission alone is not enough: the student also needs a scene to write into and a
        // connection that is no longer busy.
        return state.participant.value("canWriteBoard", false) && state.scene.is_object() && !state.busy;
      },
      [&] { pump(); });
  if (!ready) {
    const auto state = student_->state();
    throw std::runtime_error("the student never got the board: " + state.participant.dump() + " scene " +
                             std::string(state.scene.is_object() ? "yes" : "no") + (state.busy ? " busy " : " ") + state.error +
                             " / teacher: " + teacher_->state().room.value("participants", ordered_json()).dump());
  }
}

RoomPair::~RoomPair() {
  // Assigning an empty jthread requests a stop and joins the old thread. This must come first,
  // since that thread uses both connections and both transports through `this`. The transports
  // then go before the connections that were pumped with them.
  pumping_ = {};
  within(Side::Student, [&] { student_events_.reset(); });
  within(Side::Teacher, [&] { teacher_events_.reset(); });
  within(Side::Student, [&] { student_.reset(); });
  within(Side::Teacher, [&] { teacher_.reset(); });
}

void RoomPair::pump() {
  within(Side::Teacher, [&] { teacher_->pump(teacher_events_.get()); });
  within(Side::Student, [&] { student_->pump(student_events_.get()); });
}

void RoomPair::within(Side side, const std::function<void()>& work) {
  if (within_) {
    within_(side, work);
  } else {
    work();
  }
}

void RoomPair::pump_in_background() {
  // The thread stays joinable until the destructor, so a second call changes nothing and two
  // background threads never pump the same connections.
  if (pumping_.joinable()) return;
  pumping_ = std::jthread([this](std::stop_token stop) {
    while (!stop.stop_requested()) {
      pump();
      std::this_thread::sleep_for(5ms);
    }
  });
}

// Gives an empty list when the scene is not an object or has no "ink" array. Entries that are not
// objects are skipped, but an object without an id still adds an empty string: [{"id": "a"}, {},
// 3] gives "a" and "".
std::vector<std::string> RoomPair::ink_ids(Connection& connection) {
  std::vector<std::string> ids;
  const auto scene = connection.state().scene;
  const auto found = scene.is_object() ? scene.find("ink") : scene.end();
  if (!scene.is_object() || found == scene.end() || !found->is_array()) return ids;
  for (const auto& head : *found) {
    if (head.is_object()) ids.push_back(head.value("id", std::string()));
  }
  return ids;
}

}  // namespace quro_test
