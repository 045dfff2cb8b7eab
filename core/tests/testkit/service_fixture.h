// A gtest fixture for tests of the service client against the local test
// service: one service per test suite, reset before every test, a temporary
// login folder per test, and signed-in clients on demand.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string_view>

#include "control/client.h"
#include "testkit/environment.h"
#include "testkit/service_control.h"
#include "testkit/test_service.h"

namespace quro_test {

class ServiceFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;

  static TestService& service();
  static ServiceControl& control();

  // A signed-out client of the service whose login folder is this test's
  // temporary one (unless `options` names another).
  quro_core::control::Client client(quro_core::control::ClientOptions options = {});
  // A client with a freshly minted session installed, expiring an hour from
  // the client's clock.
  quro_core::control::Client signed_in(quro_core::control::ClientOptions options = {},
                                       const MintOptions& mint = {});
  // A client signed in as a new user who is a member of `tenant` only, in
  // `role`, its session expiring an hour from the client's clock.
  quro_core::control::Client member_of(std::string_view tenant, quro_core::control::ClientOptions options = {},
                                       std::string_view role = "teacher");

  // This test's login folder (not created until something saves there).
  std::filesystem::path login_folder() const { return folder_.path() / "login"; }

 private:
  TempDir folder_;
};

}  // namespace quro_test
