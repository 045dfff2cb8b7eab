// The study roster against the local service (its path, its reading, its
// messages) and the addresses of the study pages on the product's web site.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "control/client.h"
#include "control/study/links.h"
#include "control/study/roster.h"
#include "testkit/catalog_control.h"
#include "testkit/classroom_control.h"
#include "testkit/environment.h"
#include "testkit/results.h"
#include "testkit/service_fixture.h"

namespace study_test {

using namespace std::chrono_literals;
using nlohmann::json;
using quro_core::control::Client;
using quro_core::control::study::Roster;
using quro_core::control::study::StudyPage;
using quro_test::Fault;
using quro_test::message_of;

// Rosters are fetched through a signed-in client from a local service, and page addresses are
// built from a site address and ids without any request. The roster tests first give the service a
// roster or a fault, then call the client, then look at both the result and the requests the
// service received. The recorded requests and faults outlive a call, so loops clear them before
// each row. The link tests compare either the finished address or the message of the failure. This
// function builds one student in the service's JSON form, with no last class.
json roster_student(const std::string& id) {
  return json{{"userId", id},
              {"displayName", "学生 " + id},
              {"courses", json::array({json{{"id", "c"}, {"title", "识字"}, {"teachers", json::array()}}})},
              {"nextLesson", {{"lessonId", "l"}, {"title", "第二课"}, {"startsAt", 1893456000000}}},
              {"homework", {{"toReview", 1}, {"open", 2}, {"overdue", 0}, {"givenSince", 3}, {"givenSinceHandedIn", 1}}},
              {"stars", 12}};
}

// Each test gets its own fixture, and with it a new tenant, so a roster stored by one test isn't
// found under another's tenant.
class StudyRoster : public quro_test::ServiceFixture {
 protected:
  // The base must be set up first, because the member is made with what it prepares. That is also
  // why teacher_ is an optional and not built with the other members.
  void SetUp() override {
    ServiceFixture::SetUp();
    teacher_ = member_of(tenant_);
  }

  // The path has no query: faults are registered under it as it is, and the request check adds the
  // since part itself.
  std::string path() const { return "/v1/tenants/" + tenant_ + "/study/students"; }

  quro_test::CatalogControl catalog_{service().url()};
  std::string tenant_ = quro_test::new_tenant();
  std::optional<Client> teacher_;
};

TEST_F(StudyRoster, AsksSinceAMomentAndReadsTheRoster) {
  // The stored roster has no since of its own, yet the result must carry the moment that was asked
  // for.
  catalog_.set_roster(tenant_, json{{"week", {{"classes", 4}, {"attended", 7}, {"missed", 1}}},
                                    {"students", json::array({roster_student("s1"), roster_student("s2")})}});
  struct Since {
    std::int64_t since;
    const char* query;
  };
  // The moment goes into the query as plain decimal text, whether negative, zero or too large for
  // 32 bits.
  for (const Since& since : {Since{42, "42"}, Since{-1, "-1"}, Since{0, "0"}, Since{1893456000000, "1893456000000"}}) {
    SCOPED_TRACE(since.query);
    // Without this the requests of earlier rows would be counted too, and the size check below
    // would fail from the second row on.
    control().clear_requests();
    auto roster = teacher_->study_roster(tenant_, since.since);
    ASSERT_TRUE(roster) << roster.error();
    EXPECT_EQ(roster->since, since.since);
    const auto requests = control().requests("/v1/");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, path() + "?since=" + since.query);
    EXPECT_TRUE(requests[0].authorization);
    // Reading the roster changes nothing, so the request carries no idempotency key.
    EXPECT_FALSE(requests[0].idempotency_key);
  }
  const Roster roster = teacher_->study_roster(tenant_, 0).value();
  EXPECT_EQ(roster.week.attended, 7u);
  ASSERT_EQ(roster.students.size(), 2u);
  EXPECT_EQ(roster.students[1].user_id, "s2");
  ASSERT_TRUE(roster.students[0].next_lesson);
  EXPECT_EQ(roster.students[0].next_lesson->starts_at, 1893456000000);
  EXPECT_EQ(roster.students[0].homework.open, 2u);
  // The student was sent without a last class, and a missing one is no failure.
  EXPECT_FALSE(roster.students[0].last_class);
}

TEST_F(StudyRoster, MessagesOfEveryWayItFails) {
  // A complete roster in object form. The rows append text to it, so what follows the value is the
  // only thing that can make them fail.
  const std::string kind_of_roster = R"({"since":1,"week":{"classes":0,"attended":0,"missed":0},"students":[]})";
  // A row without a fault is one that must fail before a request is sent. The outcome is the
  // message of the failure, or "(succeeded)".
  struct Failure {
    const char* name;
    std::optional<Fault> fault;
    std::string tenant;
    std::string outcome;
  };
  // White space after the value is accepted, but a second value or a stray character makes the
  // answer invalid. A message from the service is cut to 200 characters, so 201 of them lose one;
  // without a message the status decides the text. The last tenant has 32 hexadecimal digits but
  // no hyphens, and that form is refused.
  const Failure failures[] = {
      {"roster in array form", Fault(path()).status(200).body(R"([5,{"classes":0,"attended":0,"missed":0},[]])"), tenant_,
       "(succeeded)"},
      {"a second value after it", Fault(path()).status(200).body(kind_of_roster + " {}"), tenant_,
       "服务返回的数据格式不正确"},
      {"a character after it", Fault(path()).status(200).body(kind_of_roster + ";"), tenant_, "服务返回的数据格式不正确"},
      {"white space after it", Fault(path()).status(200).body(kind_of_roster + " \r\n\t"), tenant_, "(succeeded)"},
      {"403 with message", Fault(path()).status(403).message(std::string(201, 'x')), tenant_, std::string(200, 'x')},
      {"403 without message", Fault(path()).status(403), tenant_, "没有此操作权限"},
      {"500 without JSON", Fault(path()).status(500).body("oops").content_type("text/plain"), tenant_,
       "服务暂时无法完成请求"},
      {"tenant no UUID", std::nullopt, "tenant", "机构编号无效"},
      {"tenant in the plain UUID form", std::nullopt, std::string(32, 'a'), "机构编号无效"},
  };
  for (const Failure& failure : failures) {
    SCOPED_TRACE(failure.name);
    // A fault left from the row before could answer in place of this row's own.
    control().clear_faults();
    control().clear_requests();
    if (failure.fault) control().add_fault(*failure.fault);
    EXPECT_EQ(message_of(teacher_->study_roster(failure.tenant, 5)), failure.outcome);
    // The message alone would not show where the tenant was refused. The empty list shows that it
    // never reached the service.
    if (!failure.fault) {
      EXPECT_TRUE(control().requests("/v1/").empty());
    }
  }
  // A valid tenant stands in the path exactly as given, upper case included.
  std::string upper = tenant_;
  // The cast matters because std::toupper is undefined for a negative char. Digits and hyphens
  // stay as they are.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  control().clear_requests();
  (void)teacher_->study_roster(upper, 5);
  ASSERT_EQ(control().requests("/v1/").size(), 1u);
  EXPECT_EQ(control().requests("/v1/")[0].target, "/v1/tenants/" + upper + "/study/students?since=5");
  // This client has not signed in as teacher_ has, so a valid tenant isn't enough.
  EXPECT_EQ(message_of(client().study_roster(tenant_, 5)), "请先登录");
}

TEST(StudyLinks, WebsiteComesFromTheEnvironmentUnchanged) {
  quro_test::ScopedEnvironment environment;
  environment.unset("KELU_WEBSITE_URL");
  EXPECT_EQ(quro_core::control::study::website(), quro_core::control::study::kBuiltInWebsite);
  EXPECT_TRUE(quro_core::control::study::website().starts_with("https://"));
  environment.set("KELU_WEBSITE_URL", "  https://site.example/app/ ");
  // The spaces and the final slash are kept here. It is study_link that trims the spaces, as the
  // table of pages shows.
  EXPECT_EQ(quro_core::control::study::website(), "  https://site.example/app/ ");
  environment.set("KELU_WEBSITE_URL", "");
  // A variable set to nothing differs from one that is unset: it gives an empty site, which
  // study_link then answers with a message.
  EXPECT_EQ(quro_core::control::study::website(), "");
  // The byte 0xff cannot occur in UTF-8, and a value that holds it gives the built-in site as if
  // nothing were set.
  environment.set("KELU_WEBSITE_URL", "https://site.example/\xff");
  EXPECT_EQ(quro_core::control::study::website(), quro_core::control::study::kBuiltInWebsite);
}

TEST(StudyLinks, PagesOnTheSite) {
  using Kind = StudyPage::Kind;
  struct Link {
    const char* site;
    Kind kind;
    const char* id;
    const char* address;  // or the message
  };
  // The page is resolved against the site like a relative link: "/app/" keeps its folder, while
  // "/app" without the slash loses its last part. Ids are encoded as form values, so a space
  // becomes "+", "&" becomes "%26" and "~" becomes "%7E", while "*-._" stay. Plain http is
  // accepted for the two local hosts only, and a site may not bring a query, a fragment or a user
  // name.
  const Link links[] = {
      {"https://site.example", Kind::Student, "s1", "https://site.example/study/student/?student=s1&assign=1#homework"},
      {"  https://site.example/ \n", Kind::Homework, "h 1", "https://site.example/study/homework/?id=h+1"},
      {"https://site.example/app/", Kind::Bank, "s&1", "https://site.example/app/study/bank/?student=s%261"},
      {"https://site.example/app", Kind::Bank, "s", "https://site.example/study/bank/?student=s"},
      {"https://site.example", Kind::Student, "小明 *-._~", 
       "https://site.example/study/student/?student=%E5%B0%8F%E6%98%8E+*-._%7E&assign=1#homework"},
      {"https://site.example", Kind::Homework, "", "https://site.example/study/homework/?id="},
      {"http://localhost:8080", Kind::Bank, "s", "http://localhost:8080/study/bank/?student=s"},
      {"http://127.0.0.1", Kind::Bank, "s", "http://127.0.0.1/study/bank/?student=s"},
      {"http://site.example", Kind::Bank, "s", "远程服务必须使用 HTTPS"},
      {"ftp://site.example", Kind::Bank, "s", "远程服务必须使用 HTTPS"},
      {"https://site.example/?x=1", Kind::Bank, "s", "服务地址格式无效"},
      {"https://site.example/#top", Kind::Bank, "s", "服务地址格式无效"},
      {"https://me@site.example/", Kind::Bank, "s", "服务地址格式无效"},
      {"", Kind::Bank, "s", "请输入有效服务地址"},
      {"site.example", Kind::Bank, "s", "请输入有效服务地址"},
  };
  for (const Link& link : links) {
    auto url = quro_core::control::study::study_link(link.site, StudyPage{link.kind, link.id});
    EXPECT_EQ(url ? url->serialize() : url.error(), link.address) << link.site << " " << link.id;
  }
}

TEST(StudyLinks, CharacterPractice) {
  struct Link {
    const char* site;
    const char* student;
    std::optional<std::string_view> bank;
    const char* address;  // or the message
  };
  // No bank leaves the parameter out, while an empty bank still writes "bank=". The student and
  // the bank are encoded separately, so "&" and "#" inside them cannot start a new parameter or a
  // fragment.
  const Link links[] = {
      {"https://site.example", "s1", "b1", "https://site.example/study/learn/?student=s1&bank=b1"},
      {"https://site.example", "s1", std::nullopt, "https://site.example/study/learn/?student=s1"},
      {"https://site.example/app/", "s&1 #x", "b &#2", "https://site.example/app/study/learn/?student=s%261+%23x&bank=b+%26%232"},
      {"https://site.example", "s", "", "https://site.example/study/learn/?student=s&bank="},
      {"http://127.0.0.1:8080", "s", "b", "http://127.0.0.1:8080/study/learn/?student=s&bank=b"},
      {"http://site.example", "s", "b", "远程服务必须使用 HTTPS"},
      {"https://site.example/?x=1", "s", "b", "服务地址格式无效"},
      {"", "s", "b", "请输入有效服务地址"},
  };
  for (const Link& link : links) {
    // The site goes through the same checks as for the other pages and gives the same messages.
    auto url = quro_core::control::study::learn_link(link.site, link.student, link.bank);
    EXPECT_EQ(url ? url->serialize() : url.error(), link.address) << link.site << " " << link.student;
  }
}

}  // namespace study_test
