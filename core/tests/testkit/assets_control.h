// Setting up and reading back the local test service's material area over
// its "/_test/assets/..." routes (see tools/test-service/assets.h), and
// files of known bytes for uploads.
//
// Calls use their own HTTP agent, never a client's; a control call that
// fails throws std::runtime_error (test code only).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "testkit/control_call.h"

namespace quro_test {

class AssetsControl {
 public:
  // `base_url` is the service's address ("http://127.0.0.1:PORT/").
  explicit AssetsControl(std::string base_url);

  // Forgets every asset, upload, preparation and script of the area.
  void reset();
  // What the next uploads do (see the service's header for the members).
  void script(const nlohmann::json& script);
  // Assets and preparation records (any JSON) listed for a course first.
  // Members keep the order written.
  void seed(std::string_view tenant, std::string_view course, const nlohmann::ordered_json& assets,
            const nlohmann::ordered_json& preparations = nlohmann::ordered_json::array());
  // {"assets","uploads","preparations","snapshots"} of the tenant.
  nlohmann::ordered_json state(std::string_view tenant);

 private:
  ControlCall control_;
};

}  // namespace quro_test
