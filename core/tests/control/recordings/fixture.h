// What the recording upload tests share: the local service with its
// recordings area reset, a client signed in on a virtual clock, a folder
// for the recordings, and the notes of one recording.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "control/client.h"
#include "kit/clock.h"
#include "testkit/environment.h"
#include "testkit/recordings_control.h"
#include "testkit/service_fixture.h"

namespace recordings_testing {

class RecordingsFixture : public quro_test::ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    recordings_control().reset();
  }

  // One per test: each suite has a service of its own.
  quro_test::RecordingsControl& recordings_control() {
    if (!recordings_control_) recordings_control_.emplace(service().url());
    return *recordings_control_;
  }

  quro_core::control::Client& client() {
    if (!client_) {
      quro_core::control::ClientOptions options;
      options.clock = &clock_;
      client_.emplace(signed_in(options));
    }
    return *client_;
  }

  // The notes of a recording of `session` started at a fixed time, with
  // `id` as its "recordingId" when given.
  nlohmann::ordered_json notes_of(std::string_view tenant, std::string_view session,
                                  std::optional<std::string> id) {
    nlohmann::ordered_json notes{{"server", client().base_text()},
                                 {"tenantId", tenant},
                                 {"classSessionId", session},
                                 {"startedAt", "2026-12-12T03:00:00+00:00"}};
    if (id) notes["recordingId"] = *id;
    return notes;
  }

  quro_core::kit::VirtualClock clock_;
  quro_test::TempDir folder_;
  std::optional<quro_core::control::Client> client_;
  std::optional<quro_test::RecordingsControl> recordings_control_;
};

}  // namespace recordings_testing
