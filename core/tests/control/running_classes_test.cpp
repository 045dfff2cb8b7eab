// Which lessons' classes run, as the local test service tells through each
// lesson's active session: a class made on the service, one the teacher's
// last save ended, ids that make no path segment, and answers of the wrong
// shape or refused, which fail the whole look.
#include "control/running_classes.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "control/client.h"
#include "control/decode.h"
#include "kit/random.h"
#include "kit/uuid.h"
#include "testkit/classroom_control.h"
#include "testkit/service_fixture.h"

namespace running_classes_test {

using nlohmann::json;
using quro_core::control::running_classes;
using quro_test::Fault;

const std::string kTenant = "7c1d2e3f-4a5b-4c6d-8e7f-0a1b2c3d4e5f";

std::string new_id() { return quro_core::kit::Uuid::v4(quro_core::kit::system_random()).to_string(); }

class RunningClasses : public quro_test::ServiceFixture {
 protected:
  // The look's ids, or its message after "failed: ".
  std::vector<std::string> look(quro_core::control::Client& client, std::vector<std::string> lessons,
                                const std::string& tenant = kTenant) {
    auto found = running_classes(client, tenant, lessons);
    if (!found) return {"failed: " + found.error()};
    return *found;
  }
  // The next active-session answer is `body`.
  void answer_next(std::string body) {
    control().add_fault(Fault("/v1/tenants/").suffix("/active-session").times(1).status(200).content_type("application/json").body(std::move(body)));
  }

  quro_test::ClassroomControl classroom{service().url()};
};

TEST_F(RunningClasses, AreTheLessonsWithAnActiveSessionThatHasNotEnded) {
  auto client = signed_in();
  const std::string running = new_id();
  const std::string ended = new_id();
  const std::string never = new_id();
  classroom.create_session({.tenant = kTenant, .lesson = running, .teacher = "someone"});
  const json closing = classroom.create_session({.tenant = kTenant, .lesson = ended, .teacher = "someone"});
  EXPECT_EQ(look(client, {never, ended, running}), (std::vector<std::string>{ended, running}));

  // The teacher's last save of an ended class closes its session.
  auto saved = client.request<json>(
      "PUT", quro_test::session_path(kTenant, closing["id"].get<std::string>()) + "/realtime/checkpoint",
      nlohmann::ordered_json{{"connectionId", "c"}, {"leaseTerm", "1"}, {"checkpoint", {{"session", {{"status", "ended"}}}}}});
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(look(client, {never, ended, running}), (std::vector<std::string>{running}));

  // Ids that make no path segment are never asked about.
  control().clear_requests();
  EXPECT_EQ(look(client, {"", ".", ".."}), std::vector<std::string>{});
  EXPECT_TRUE(control().requests("/v1/tenants/").empty());
  EXPECT_EQ(look(client, {}), std::vector<std::string>{});
}

TEST_F(RunningClasses, AnAnswerOfAnotherShapeOrARefusalFailsTheWholeLook) {
  auto client = signed_in();
  const std::string first = new_id();
  const std::string second = new_id();
  classroom.create_session({.tenant = kTenant, .lesson = first, .teacher = "someone"});
  const std::string bad_format = "failed: " + std::string(quro_core::control::kBadAnswerFormat);
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::string> found;
  };
  const Case cases[] = {
      {"an array", "[]", {bad_format}},
      {"a session that is a number", R"({"session": 5})", {bad_format}},
      {"a session the service has just closed", R"({"session": {"id": "s", "status": "ended"}})", {}},
      {"no session member", "{}", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answer_next(c.body);  // about the first lesson; the second has no session
    EXPECT_EQ(look(client, {first, second}), c.found);
  }
  control().add_fault(Fault("/v1/tenants/").suffix("/active-session").times(1).status(500));
  EXPECT_TRUE(look(client, {second, first}).front().starts_with("failed: "));
  EXPECT_TRUE(look(client, {first}, "no-uuid").front().starts_with("failed: "));
  EXPECT_EQ(look(client, {second, first}), (std::vector<std::string>{first}));
}

}  // namespace running_classes_test
