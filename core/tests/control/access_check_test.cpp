// Whether the service has taken a class away from the user: only a 403
// whose JSON body carries the code "FORBIDDEN" counts.
#include <gtest/gtest.h>

#include <string>

#include "testkit/classroom_control.h"
#include "testkit/closed_port.h"
#include "testkit/service_fixture.h"

namespace {

using quro_test::ClassroomControl;
using quro_test::Fault;
using quro_test::SessionAccess;

class AccessCheckTest : public quro_test::ServiceFixture {
 protected:
  ClassroomControl classroom{service().url()};
};

TEST_F(AccessCheckTest, OnlyForbiddenCodeOnForbiddenStatusMeansRevoked) {
  struct Case {
    const char* name;
    int status;
    const char* body;
    bool revoked;
  };
  const char* forbidden = R"({"code":"FORBIDDEN","message":"no access"})";
  const Case cases[] = {
      {"forbidden", 403, forbidden, true},
      {"forbidden without message", 403, R"({"code":"FORBIDDEN"})", true},
      {"forbidden among other members", 403, R"({"a":[1,{"b":null}],"code":"FORBIDDEN"})", true},
      {"another code", 403, R"({"code":"NOT_MEMBER"})", false},
      {"code in lower case", 403, R"({"code":"forbidden"})", false},
      {"code not a text", 403, R"({"code":403})", false},
      {"no code", 403, R"({"message":"FORBIDDEN"})", false},
      {"code given twice", 403, R"({"code":"FORBIDDEN","code":"FORBIDDEN"})", false},
      {"array body", 403, R"(["FORBIDDEN"])", false},
      {"text body", 403, R"("FORBIDDEN")", false},
      {"cut JSON", 403, R"({"code":"FORBIDDEN")", false},
      {"bytes after the JSON", 403, R"({"code":"FORBIDDEN"} x)", false},
      {"empty body", 403, "", false},
      {"not found", 404, forbidden, false},
      {"unauthorized", 401, forbidden, false},
      {"server error", 500, forbidden, false},
      {"success", 200, forbidden, false},
  };
  auto client = signed_in();
  const std::string path = quro_test::session_path(quro_test::new_tenant(), "some-session");
  for (const Case& c : cases) {
    control().clear_faults();
    control().add_fault(Fault("/" + path).method("GET").times(1).status(c.status).body(c.body));
    EXPECT_EQ(client.room_access_revoked(path), c.revoked) << c.name;
  }
}

TEST_F(AccessCheckTest, FollowsTheSessionsAccessSwitch) {
  auto client = signed_in();
  const std::string tenant = quro_test::new_tenant();
  const std::string session = classroom.create_session({.tenant = tenant}).at("id").get<std::string>();
  const std::string path = quro_test::session_path(tenant, session);

  EXPECT_FALSE(client.room_access_revoked(path));
  classroom.set_access(session, SessionAccess::Revoked);
  EXPECT_TRUE(client.room_access_revoked(path));
  classroom.set_access(session, SessionAccess::Allowed);
  EXPECT_FALSE(client.room_access_revoked(path));
  // An unknown session is a 404, not a withdrawn class.
  EXPECT_FALSE(client.room_access_revoked(quro_test::session_path(tenant, "unknown")));
}

TEST_F(AccessCheckTest, PathsOutsideTheTenantsAreNeverAsked) {
  const std::string tenant = quro_test::new_tenant();
  const std::string paths[] = {
      "v1/records/x",
      "v1/tenants/not-a-uuid/sessions/x",
      "v1/tenants/" + tenant,
      "v1/tenants/" + tenant + "/",
      "v1/tenants/" + tenant + "x/sessions/s",
      "/v1/tenants/" + tenant + "/sessions/s",
      "asset-api/v1/tenants/" + tenant + "/sessions/s",
      "V1/tenants/" + tenant + "/sessions/s",
      "v1/tenants/" + tenant + "/sessions/../../x",
      "v1/tenants/" + tenant + "/sessions/s?from=..",
      "",
  };
  auto client = signed_in();
  control().add_fault(Fault("/").status(403).body(R"({"code":"FORBIDDEN"})"));
  for (const std::string& path : paths) EXPECT_FALSE(client.room_access_revoked(path)) << path;
  EXPECT_TRUE(control().requests().empty());
}

TEST_F(AccessCheckTest, FailedRequestsCountAsAccessKept) {
  const std::string path = quro_test::session_path(quro_test::new_tenant(), "s");
  control().add_fault(Fault("/").status(403).body(R"({"code":"FORBIDDEN"})"));

  // Signed out: no token, nothing sent.
  auto signed_out = client();
  EXPECT_FALSE(signed_out.room_access_revoked(path));
  EXPECT_TRUE(control().requests().empty());

  // Nobody listens at the address.
  quro_test::ClosedPort closed;
  quro_core::control::ClientOptions options;
  options.login_folder = std::optional(login_folder());
  auto unreachable = quro_core::control::Client::create(closed.url(), options);
  ASSERT_TRUE(unreachable);
  const auto minted = control().mint_session();
  ASSERT_TRUE(unreachable->install(quro_test::session_from(minted, unreachable->clock().wall() + std::chrono::hours(1))));
  EXPECT_FALSE(unreachable->room_access_revoked(path));
}

}  // namespace
