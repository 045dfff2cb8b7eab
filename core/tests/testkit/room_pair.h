// Two clients of one tutoring class on the local test service, a teacher's
// and a student's, each with its room connection and an event transport
// through the service's relay made from its own media grant, as a class's
// clients have them. The teacher lets the student write on the board.
//
// `pump` moves both connections' frames one step, as their room loops do
// every 16 ms. Tests whose own thread blocks on a background write call
// `pump_in_background` instead: a thread of the pair then pumps every 5 ms
// until the pair is dropped, and the transports are its alone.
//
// A pair whose clients live on hosts of a test network of their own is given
// `Within`: each side's network work (opening, joining, its relay, pumping
// and dropping it) runs inside it, so that the side's sockets and the
// threads its connection starts belong to that side's host.
//
// `open` throws std::runtime_error when a step fails (test code only).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "control/client.h"
#include "control/room/connection.h"
#include "realtime/engine.h"
#include "transport/relay.h"

namespace quro_test {

class RoomPair {
 public:
  enum class Side { Teacher, Student };
  // Runs the work given for one side; without it the work runs as it is.
  using Within = std::function<void(Side, const std::function<void()>&)>;

  // Opens a new lesson's class with `teacher` (or the class of `lesson`,
  // whose session a test made beforehand with a board of its own), joins it
  // with `student` and waits until the student may write on the board.
  RoomPair(quro_core::control::Client teacher, quro_core::control::Client student, const std::string& tenant,
           quro_core::realtime::StartOptions engine = {}, Within sides = {},
           std::optional<std::string> lesson = std::nullopt);
  RoomPair(const RoomPair&) = delete;
  RoomPair& operator=(const RoomPair&) = delete;
  // Stops the pumping and drops both connections.
  ~RoomPair();

  void pump();
  void pump_in_background();

  quro_core::control::room::Connection& teacher() { return *teacher_; }
  quro_core::control::room::Connection& student() { return *student_; }
  const std::shared_ptr<quro_core::transport::relay::RelayEvents>& teacher_events() const { return teacher_events_; }
  const std::shared_ptr<quro_core::transport::relay::RelayEvents>& student_events() const { return student_events_; }

  // The room's ink heads' ids of a connection's published scene.
  static std::vector<std::string> ink_ids(quro_core::control::room::Connection& connection);

 private:
  std::optional<quro_core::control::room::Connection> teacher_;
  std::optional<quro_core::control::room::Connection> student_;
  std::shared_ptr<quro_core::transport::relay::RelayEvents> teacher_events_;
  std::shared_ptr<quro_core::transport::relay::RelayEvents> student_events_;
  void within(Side side, const std::function<void()>& work);

  Within within_;
  std::jthread pumping_;
};

}  // namespace quro_test
