// Giving a student homework, a literacy detail and a file on the local test
// service, over its "/_test/profiles/..." route (see
// tools/test-service/profiles.h for the shapes and how the service builds
// the profile from them and from its other areas).
//
// Calls use their own HTTP agent, never a client's. A control call that
// fails throws std::runtime_error (test code only: gtest reports it).
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "testkit/control_call.h"

namespace quro_test {

class ProfileControl {
 public:
  // `base_url` is the service's address ("http://127.0.0.1:PORT/").
  explicit ProfileControl(std::string base_url);

  // Replaces what the student of the tenant was given:
  // {"homework": [assignment, ...], "literacy": any, "file": any}.
  void give(std::string_view tenant, std::string_view student, const nlohmann::json& given);

 private:
  ControlCall control_;
};

}  // namespace quro_test
