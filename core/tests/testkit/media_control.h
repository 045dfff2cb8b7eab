// Setting up the local test service's media credentials area from a test
// (see tools/test-service/media.h): joining a class session so that it has
// a connection to ask for, bending the service's answers one member at a
// time, and reading back the grants it gave.
//
// Calls use their own HTTP agent, never a client's. A control call that
// fails throws std::runtime_error (test code only: gtest reports it).
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "control/client.h"
#include "control/http.h"
#include "testkit/control_call.h"

namespace quro_test {

// How every later answer of one session differs from the honest one.
struct AnswerChange {
  // JSON pointer → value, e.g. {"/appId", "0"}, {"/relay/key", "..."}.
  nlohmann::ordered_json set = nlohmann::ordered_json::object();
  // JSON pointers of members to leave out, e.g. "/relay".
  std::vector<std::string> remove;
  // "expiresAt" from the service's clock: a participant's n-th grant lasts
  // the n-th lifetime, the last one repeating.
  std::vector<std::chrono::seconds> lifetimes{std::chrono::seconds(300)};
};

// One participant's realtime connection in a class session, as a join
// answered it.
struct JoinedParticipant {
  std::string tenant;
  std::string session_id;
  std::string participant_id;
  std::string connection_id;
  std::string lease_term;
  nlohmann::ordered_json plan;  // the snapshot's "mediaPlan"
};

class MediaControl {
 public:
  // `base_url` is the service's address ("http://127.0.0.1:PORT/").
  explicit MediaControl(std::string base_url);

  // Every later credentials answer of `session` gets `change` ({} in
  // `set`, nothing in `remove`: the honest answer again).
  void change_answers(std::string_view session, const AnswerChange& change);
  // The answers the service gave for `session`, oldest first.
  std::vector<nlohmann::ordered_json> issued(std::string_view session);
  // Moves the session's media to a new epoch and room and drops its
  // realtime connections; {"mediaEpoch", "providerRoomId"} of the new plan.
  nlohmann::ordered_json rotate(std::string_view session);
  // Forgets every change and grant.
  void reset();

 private:
  nlohmann::ordered_json call(std::string_view method, std::string_view path, const nlohmann::json* body);

  ControlCall control_;
};

// Joins `session` of `tenant` with `client` (signed in) through the
// service's realtime join and reads the connection from the signed
// identity; throws std::runtime_error when the join fails.
JoinedParticipant join_class(quro_core::control::Client& client, std::string_view tenant,
                             std::string_view session);

}  // namespace quro_test
