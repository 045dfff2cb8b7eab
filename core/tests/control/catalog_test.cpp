// Loading the catalog against the local service: choosing the tenant, the
// course and lesson lists page by page, every way a load fails as a whole,
// and answering invitations.
#include "control/catalog.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "control/client.h"
#include "testkit/catalog_control.h"
#include "testkit/classroom_control.h"
#include "testkit/results.h"
#include "testkit/service_fixture.h"

namespace catalog_test {

using nlohmann::json;
using quro_core::Result;
using quro_core::control::Catalog;
using quro_core::control::Client;
using quro_test::Fault;
using quro_test::message_of;

// The message expected when an answer arrives with status 200 but its JSON lacks a member or has
// one of the wrong type.
constexpr const char* kCatalogBadFormat = "服务返回的数据格式不正确";

// A complete course record as the service sends it, so a test that wants a malformed one has to
// write it out itself.
json course(const std::string& id, json teachers = json::array()) {
  return json{{"id", id}, {"title", "课程 " + id}, {"teacherIds", std::move(teachers)}, {"status", "active"}, {"version", "1"}};
}

// The times are the same for each lesson, since loading is checked by id and order and not by
// date.
json lesson(const std::string& id, const std::string& course_id, const std::string& status = "scheduled") {
  return json{{"id", id},
              {"courseId", course_id},
              {"title", "课次 " + id},
              {"startsAt", "2030-03-01T09:00:00+08:00"},
              {"endsAt", "2030-03-01T10:00:00+08:00"},
              {"timeZone", "Asia/Shanghai"},
              {"status", status},
              {"version", "1"}};
}

// Courses, a bar, then lessons, each id followed by a comma: two courses and one lesson give
// "c1,c2,|l1,", and an empty catalog gives "|". Order and duplicates stay visible in a single
// comparison.
std::string ids_of(const Catalog& catalog) {
  std::string text;
  for (const auto& record : catalog.courses) text += record.id + ",";
  text += "|";
  for (const auto& record : catalog.lessons) text += record.id + ",";
  return text;
}

// Shared setup for the load tests: a client signed in against the local service, the data that
// service holds, and a view of the requests it received. Tests set tenants and user first, then
// load, then compare catalog and requests.
class CatalogLoad : public quro_test::ServiceFixture {
 protected:
  // A signed-in client whose user is set up by `user` (memberships,
  // invitations); `subject_` names the user.
  Client user_with(const json& user) {
    // The session is minted first because its subject is the key under which the user is stored.
    // Storing the user under another name would leave the account answer without these
    // memberships.
    const quro_test::MintedSession minted = control().mint_session();
    subject_ = minted.subject;
    catalog_.set_user(subject_, user);
    Client made = client();
    // The hour of validity is measured on the client's own clock, so the session is current from
    // the client's point of view. EXPECT is needed here: a fatal assertion returns without a
    // value, which doesn't compile in a function returning a Client.
    EXPECT_TRUE(made.install(quro_test::session_from(minted, made.clock().wall() + std::chrono::hours(1))));
    return made;
  }

  // Returns a user with memberships in the given order, which matters because the first is the
  // fallback choice. Invitations aren't included; a test that needs them adds that member.
  static json memberships(std::initializer_list<std::string> tenants) {
    json list = json::array();
    for (const std::string& tenant : tenants) list.push_back(json{{"tenantId", tenant}, {"role", "teacher"}});
    return json{{"memberships", list}};
  }

  // Targets include the query string, so later pages can be told apart by cursor. The prefix
  // narrows the record to one list or tenant.
  std::vector<std::string> targets(std::string_view prefix = "/v1/") {
    std::vector<std::string> seen;
    for (const auto& request : control().requests(prefix)) seen.push_back(request.target);
    return seen;
  }

  // Initialized from service(), which the base class provides; base classes are constructed before
  // members, so the call is possible here.
  quro_test::CatalogControl catalog_{service().url()};
  // The subject of the latest user_with call; calling it again within a test replaces this.
  std::string subject_;
};

// With no membership to choose, the wanted tenant is ignored and no list is requested. The load
// still succeeds, with the account filled in, no tenant and empty lists.
TEST_F(CatalogLoad, AnAccountWithoutMembershipsAsksNothingMore) {
  Client client = user_with(json{{"displayName", "李雷"}});
  Result<Catalog> loaded = client.catalog(quro_test::new_tenant());
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_FALSE(loaded->tenant);
  EXPECT_TRUE(loaded->courses.empty());
  EXPECT_TRUE(loaded->lessons.empty());
  EXPECT_EQ(loaded->account.user.id, subject_);
  EXPECT_EQ(loaded->account.user.display_name, "李雷");
  EXPECT_EQ(targets(), std::vector<std::string>{"/v1/account"});
}

TEST_F(CatalogLoad, ChoosesTheWantedMembershipElseTheFirst) {
  const std::string a = quro_test::new_tenant();
  const std::string b = quro_test::new_tenant();
  catalog_.set_tenant(a, json::array({course("ca")}), json::array());
  catalog_.set_tenant(b, json::array({course("cb")}), json::array());
  Client client = user_with(memberships({a, b}));
  std::string upper_b = b;
  // toupper is undefined for negative values other than EOF, hence the detour through unsigned
  // char.
  for (char& c : upper_b) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Choice {
    const char* name;
    std::optional<std::string> wanted;
    std::string tenant;
  };
  // The wanted tenant is compared exactly, so tenant B written in capitals counts as unknown and
  // falls back to A, the first membership, with no error.
  const Choice choices[] = {
      {"wanted B", b, b},
      {"unknown tenant", quro_test::new_tenant(), a},
      {"none wanted", std::nullopt, a},
      {"B in other case", upper_b, a},
  };
  for (const Choice& choice : choices) {
    SCOPED_TRACE(choice.name);
    Result<Catalog> loaded = client.catalog(choice.wanted);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded->tenant, choice.tenant);
    ASSERT_EQ(loaded->courses.size(), 1u);
    // Checking the course as well as the tenant field proves that the lists were requested for the
    // chosen tenant.
    EXPECT_EQ(loaded->courses[0].id, choice.tenant == a ? "ca" : "cb");
  }
}

TEST_F(CatalogLoad, ReadsEveryPageOfBothListsInOrder) {
  const std::string tenant = quro_test::new_tenant();
  // The trailing 2 is the page size: five courses take three pages, with cursors after-2 and
  // after-4, while two lessons fit on one.
  catalog_.set_tenant(tenant, json::array({course("c1"), course("c2"), course("c3"), course("c4"), course("c1")}),
                      json::array({lesson("l1", "c1"), lesson("l2", "c2")}), 2);
  Client client = user_with(memberships({tenant}));
  Result<Catalog> loaded = client.catalog(std::nullopt);
  ASSERT_TRUE(loaded) << loaded.error();
  // A course two pages deliver is held twice: nothing is merged.
  EXPECT_EQ(ids_of(*loaded), "c1,c2,c3,c4,c1,|l1,l2,");
  const std::string base = "/v1/tenants/" + tenant;
  // The exact request order is part of the check: the account first, as it supplies the tenant,
  // then the course pages to the end, then the lessons.
  EXPECT_EQ(targets(), (std::vector<std::string>{"/v1/account", base + "/courses", base + "/courses?cursor=after-2",
                                                 base + "/courses?cursor=after-4", base + "/lessons"}));
  for (const auto& request : control().requests("/v1/")) EXPECT_TRUE(request.authorization) << request.target;
}

TEST_F(CatalogLoad, AnEmptyCourseListDoesNotStopTheLessons) {
  const std::string tenant = quro_test::new_tenant();
  catalog_.set_tenant(tenant, json::array(), json::array({lesson("l1", "c1")}));
  Client client = user_with(memberships({tenant}));
  Result<Catalog> loaded = client.catalog(tenant);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(ids_of(*loaded), "|l1,");
}

// An error on any of the three requests fails the load, and no partial catalog is returned. A
// message sent by the service is passed on, and a status without one gets a general text.
TEST_F(CatalogLoad, FailsAsAWholeWithTheFirstMessage) {
  const std::string tenant = quro_test::new_tenant();
  const std::string courses = "/v1/tenants/" + tenant + "/courses";
  const std::string lessons = "/v1/tenants/" + tenant + "/lessons";
  // A well-formed user fragment for splicing into the account body, so that row fails for its
  // missing invitations and nothing else.
  const std::string valid_user = R"("user":{"id":"u","displayName":"n"})";
  struct Failure {
    const char* name;
    Fault fault;
    std::string message;
  };
  // One bad lesson between two good ones fails the load; it isn't skipped. In the repeated cursor
  // row the first page hands out "again", and the page fetched with it hands out "again" once
  // more, which would loop forever if it weren't detected.
  const Failure failures[] = {
      {"lesson list refused", Fault(lessons).status(503).message("课次暂时不可用"), "课次暂时不可用"},
      {"course page without message", Fault(courses).status(500), "服务暂时无法完成请求"},
      {"account without invitations",
       Fault("/v1/account").status(200).body("{" + valid_user + R"(,"memberships":[]})"), kCatalogBadFormat},
      {"display name null",
       Fault("/v1/account").status(200).body(R"({"user":{"id":"u","displayName":null},"memberships":[],"invitations":[]})"),
       kCatalogBadFormat},
      {"account 401", Fault("/v1/account").status(401), "登录已过期，请重新登录"},
      {"bad lesson among good ones",
       Fault(lessons).status(200).body(json{{"items", json::array({lesson("l1", "c"), json{{"id", "l2"}}, lesson("l3", "c")})}}.dump()),
       kCatalogBadFormat},
      {"repeated cursor", Fault(courses).status(200).body(R"({"items":[],"nextCursor":"again"})"), "服务返回了重复分页"},
      {"cursor number", Fault(courses).status(200).body(R"({"items":[],"nextCursor":7})"), kCatalogBadFormat},
  };
  // Valid data for both lists, so the fault alone decides how a row ends.
  catalog_.set_tenant(tenant, json::array({course("c1")}), json::array({lesson("l1", "c1")}));
  Client client = user_with(memberships({tenant}));
  for (const Failure& failure : failures) {
    SCOPED_TRACE(failure.name);
    // The previous row's fault has to go first, or it could still answer and hide the new one.
    control().clear_faults();
    control().add_fault(failure.fault);
    EXPECT_EQ(message_of(client.catalog(tenant)), failure.message);
  }
  control().clear_faults();
  // The same client went through the failures, the 401 included, and loads again once the faults
  // are gone, so a failed load doesn't end its session.
  EXPECT_TRUE(client.catalog(tenant));
  // The local variable hides the fixture's method, hence this->. The new client has no session
  // installed, and so it's told to sign in.
  EXPECT_EQ(message_of(this->client().catalog(tenant)), "请先登录");
}

TEST_F(CatalogLoad, TheSameCursorInTheOtherListIsNoRepetition) {
  const std::string tenant = quro_test::new_tenant();
  const std::string base = "/v1/tenants/" + tenant;
  // This answers the first course request only: an empty page that points to after-1. The next
  // page comes from the stored data and holds c2, so c1 is missing from the result. The lessons
  // then use after-1 too, which would count as repeated if both lists shared one record of seen
  // cursors.
  control().add_fault(Fault(base + "/courses").times(1).status(200).body(R"({"items":[],"nextCursor":"after-1"})"));
  catalog_.set_tenant(tenant, json::array({course("c1"), course("c2")}),
                      json::array({lesson("l1", "c1"), lesson("l2", "c1")}), 1);
  Client client = user_with(memberships({tenant}));
  Result<Catalog> loaded = client.catalog(tenant);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(ids_of(*loaded), "c2,|l1,l2,");
}

TEST_F(CatalogLoad, StopsAtOneHundredPages) {
  const std::string tenant = quro_test::new_tenant();
  struct Limit {
    std::size_t courses;
    std::string outcome;
  };
  // At one course per page, 100 courses end exactly at the limit. With 101, the hundredth page
  // still names a cursor, and the load fails without fetching another page, so both rounds make
  // 100 requests. "(succeeded)" is the text message_of gives for a result without an error.
  for (const Limit& limit : {Limit{100, "(succeeded)"}, Limit{101, "列表超过当前加载上限，请按课程查看"}}) {
    SCOPED_TRACE(limit.courses);
    json courses = json::array();
    for (std::size_t index = 0; index < limit.courses; ++index) courses.push_back(course(fmt::format("c{}", index)));
    catalog_.set_tenant(tenant, courses, json::array(), 1);
    Client client = user_with(memberships({tenant}));
    // Both rounds use the same tenant, so without this the second would count the first round's
    // requests too and find 200.
    control().clear_requests();
    EXPECT_EQ(message_of(client.catalog(tenant)), limit.outcome);
    EXPECT_EQ(targets("/v1/tenants/" + tenant + "/courses").size(), 100u);
  }
}

// Tenant ids come from the account answer and become path segments. An id holding slashes and dots
// would change which path is requested, so it's refused after the account request and before a
// list request is sent.
TEST_F(CatalogLoad, ATenantThatIsNoUuidNeverReachesAPath) {
  Client client = user_with(memberships({"../../records"}));
  EXPECT_EQ(message_of(client.catalog(std::nullopt)), "机构编号无效");
  EXPECT_EQ(targets(), std::vector<std::string>{"/v1/account"});
}

TEST_F(CatalogLoad, AnsweredInvitationsChangeTheNextLoad) {
  const std::string joined = quro_test::new_tenant();
  const std::string declined = quro_test::new_tenant();
  const std::string home = quro_test::new_tenant();
  auto invitation = [](const std::string& id, const std::string& tenant) {
    return json{{"id", id}, {"tenantId", tenant}, {"title", "学堂"}, {"inviterName", "王老师"}, {"role", "student"}};
  };
  json user = memberships({home});
  // memberships() leaves this member out, so it's added here before the user is stored.
  user["invitations"] = json::array({invitation("i1", joined), invitation("i2", declined)});
  catalog_.set_tenant(joined, json::array({course("joined")}), json::array());
  Client client = user_with(user);

  Result<Catalog> before = client.catalog(std::nullopt);
  ASSERT_TRUE(before) << before.error();
  ASSERT_EQ(before->account.invitations.size(), 2u);
  // Both references point into before, which must therefore stay alive until accept.tenant_id is
  // used for the second load.
  const auto& accept = before->account.invitations[0];
  const auto& decline = before->account.invitations[1];
  // Sends one answer: the inviting tenant goes into the path and the invitation id into the body.
  // The return type is written out so the error from tenant_path and the request's result share
  // one type.
  auto answer = [&](const quro_core::control::PendingInvitation& pending, const char* suffix) -> Result<json> {
    QURO_TRY(const std::string path, client.tenant_path(pending.tenant_id, suffix));
    return client.request<json>("POST", path, nlohmann::ordered_json{{"id", pending.id}});
  };
  ASSERT_TRUE(answer(accept, "invitations/accept"));
  ASSERT_TRUE(answer(decline, "invitations/decline"));
  // An answered invitation is gone, so declining it a second time is an error and not a silent
  // success.
  EXPECT_EQ(message_of(answer(decline, "invitations/decline")), "邀请不存在或已处理");

  // The joined tenant is now the second membership, after home, so it's loaded because it was
  // asked for and not as the fallback.
  Result<Catalog> after = client.catalog(accept.tenant_id);
  ASSERT_TRUE(after) << after.error();
  EXPECT_TRUE(after->account.invitations.empty());
  EXPECT_EQ(after->tenant, joined);
  EXPECT_EQ(ids_of(*after), "joined,|");
  // One membership became two: accepting added the tenant with the invitation's role, and
  // declining added nothing.
  ASSERT_EQ(after->account.memberships.size(), 2u);
  EXPECT_EQ(after->account.memberships[1].role, "student");
}

}  // namespace catalog_test
