/*
 * Shares one running test service among the tests of a suite and builds clients for it. The suite
 * hooks create and destroy the shared instance, and `SetUp` clears the service's state before each
 * test, so what a failed test left behind does not reach the next. `signed_in` and `member_of`
 * both mint a session on the service and install it into a client made by `client`.
 */
#include "testkit/service_fixture.h"

#include <stdexcept>

#include "testkit/catalog_control.h"

namespace quro_test {
namespace {

// The order of members matters: `control` is built from the address of `service`, so the service
// must come first, and it is destroyed last.
struct Running {
  TestService service;
  ServiceControl control{service.url()};
};

// Null outside a suite. `service` and `control` dereference it unchecked, so they may be called
// only between the suite's set-up and tear-down.
std::unique_ptr<Running>& running() {
  static std::unique_ptr<Running> instance;
  return instance;
}

}  // namespace

void ServiceFixture::SetUpTestSuite() {
  if (!running()) running() = std::make_unique<Running>();
}

void ServiceFixture::TearDownTestSuite() { running().reset(); }

void ServiceFixture::SetUp() {
  if (!running()) throw std::runtime_error("the test service is not running");
  control().reset();
}

TestService& ServiceFixture::service() { return running()->service; }
ServiceControl& ServiceFixture::control() { return running()->control; }

quro_core::control::Client ServiceFixture::client(quro_core::control::ClientOptions options) {
  if (!options.login_folder) options.login_folder = std::optional(login_folder());
  auto made = quro_core::control::Client::create(service().url(), std::move(options));
  if (!made) throw std::runtime_error("cannot create a client: " + made.error());
  return std::move(*made);
}

quro_core::control::Client ServiceFixture::signed_in(quro_core::control::ClientOptions options,
                                                     const MintOptions& mint) {
  quro_core::control::Client made = client(std::move(options));
  const MintedSession minted = control().mint_session(mint);
  // Counting from the client's own clock keeps the session an hour from expiry even when the
  // options give the client a different time from the system's.
  auto installed = made.install(session_from(minted, made.clock().wall() + std::chrono::hours(1)));
  if (!installed) throw std::runtime_error("cannot install a session: " + installed.error());
  return made;
}

quro_core::control::Client ServiceFixture::member_of(std::string_view tenant, quro_core::control::ClientOptions options,
                                                     std::string_view role) {
  const MintedSession minted = control().mint_session();
  // Membership is tied to the minted subject, so the session has to be minted before the join.
  CatalogControl(service().url()).join(minted.subject, tenant, role);
  quro_core::control::Client made = client(std::move(options));
  auto installed = made.install(session_from(minted, made.clock().wall() + std::chrono::hours(1)));
  if (!installed) throw std::runtime_error("cannot install a session: " + installed.error());
  return made;
}

}  // namespace quro_test
