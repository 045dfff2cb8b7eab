// A course's members against the local service: the list page by page, the
// guards against looping and endless lists, the course id as one path
// segment, and a student taken out and back in under the enrolment's
// version.
#include "control/members.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "control/client.h"
#include "testkit/catalog_control.h"
#include "testkit/classroom_control.h"
#include "testkit/results.h"
#include "testkit/service_fixture.h"

namespace members_test {

using namespace std::chrono_literals;
using nlohmann::json;
using quro_core::Result;
using quro_core::control::Client;
using quro_core::control::members::CourseMember;
using quro_core::control::members::Enrollment;
using quro_core::control::members::Standing;
using quro_test::Fault;
using quro_test::message_of;

// The version is text, as the service sends it. Every row has all the fields a valid row needs, so
// a test spoils one by changing the result. For example, row("s", "active", "41") is an active
// student at version "41".
json row(const std::string& user, const std::string& status = "active", const std::string& version = "1",
         const std::string& role = "student") {
  return json{{"enrollment", {{"userId", user}, {"role", role}, {"status", status}, {"version", version}}},
              {"displayName", "学生 " + user},
              {"accountAvailable", true}};
}

// Order, repeats and status all show in one string, so a single comparison checks the three
// together. Rows b active and a removed give "b:active,a:removed,", with a comma after the last
// one too.
std::string users_of(const std::vector<CourseMember>& members) {
  std::string text;
  for (const CourseMember& member : members) text += member.enrollment.user_id + ":" + member.enrollment.status + ",";
  return text;
}

class CourseMembers : public quro_test::ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    teacher_ = member_of(tenant_);
  }

  // Serves as the path a fault answers on and as the filter for recorded requests. It carries no
  // query, yet requests with a cursor still match it, which the count of one hundred below relies
  // on.
  std::string path() const { return "/v1/tenants/" + tenant_ + "/courses/" + course_ + "/enrollments"; }

  // The base class is built before this member, so service() can already be called here.
  quro_test::CatalogControl catalog_{service().url()};
  std::string tenant_ = quro_test::new_tenant();
  std::string course_ = quro_test::new_tenant();
  // Empty until SetUp has run, since the client can only be made once the base fixture is set up.
  std::optional<Client> teacher_;
};

TEST_F(CourseMembers, ReadsEveryPageInTheServicesOrder) {
  // Four rows at two a page make two pages. The second b shows that repeats are not merged, b
  // before a that nothing is sorted, and the removed row that no status is filtered out.
  catalog_.set_members(tenant_, course_, json::array({row("b"), row("a", "removed"), row("b"), row("c")}), 2);
  Result<std::vector<CourseMember>> members = teacher_->course_members(tenant_, course_);
  ASSERT_TRUE(members) << members.error();
  EXPECT_EQ(users_of(*members), "b:active,a:removed,b:active,c:active,");
  std::vector<std::string> targets;
  for (const auto& request : control().requests("/v1/")) targets.push_back(request.target);
  // The first request has no cursor at all, and the second passes on the one the first page
  // returned. There is no third, because the last page ends the list.
  EXPECT_EQ(targets, (std::vector<std::string>{path(), path() + "?cursor=after-2"}));

  // An empty course is a success with no members, not an error.
  catalog_.set_members(tenant_, course_, json::array());
  EXPECT_TRUE(teacher_->course_members(tenant_, course_).value().empty());
}

TEST_F(CourseMembers, ListFailuresComeBackWhole) {
  struct Failure {
    const char* name;
    // Added in this order. A fault with times(1) answers once and then gives way to the next,
    // while one without a count goes on answering.
    std::vector<Fault> faults;
    std::string message;
  };
  const std::string page_a = R"({"items":[],"nextCursor":"A"})";
  const std::string page_b = R"({"items":[],"nextCursor":"B"})";
  // Puts the changed row into an otherwise valid page, so only that change can cause the failure.
  // One bad row fails the whole list instead of being left out.
  auto with_row = [](json changed) { return json{{"items", json::array({changed})}}.dump(); };
  json without_available = row("x");
  without_available.erase("accountAvailable");
  json name_null = row("x");
  name_null["displayName"] = nullptr;
  // A bare 4 is refused although "4" would be a fair version: the field is read as a string and
  // not converted.
  json version_number = row("x");
  version_number["enrollment"]["version"] = 4;
  // In the first case the cursors arrive as A, B, A. The third differs from the one just before
  // it, so the guard has to remember all cursors seen, not only the last. In the second case the
  // repeat already shows on the second page.
  const Failure failures[] = {
      {"cursors A, B, A",
       {Fault(path()).times(1).status(200).body(page_a), Fault(path()).times(1).status(200).body(page_b),
        Fault(path()).times(1).status(200).body(page_a)},
       "服务返回了重复分页"},
      {"one cursor over and over", {Fault(path()).status(200).body(R"({"items":[],"nextCursor":"again"})")}, "服务返回了重复分页"},
      {"row without accountAvailable", {Fault(path()).status(200).body(with_row(without_available))}, "服务返回的数据格式不正确"},
      {"row with displayName null", {Fault(path()).status(200).body(with_row(name_null))}, "服务返回的数据格式不正确"},
      {"row with a numeric version", {Fault(path()).status(200).body(with_row(version_number))}, "服务返回的数据格式不正确"},
      {"refused", {Fault(path()).status(403)}, "没有此操作权限"},
  };
  for (const Failure& failure : failures) {
    SCOPED_TRACE(failure.name);
    // Faults without a count are still in force after their case and would answer the next one.
    control().clear_faults();
    for (const Fault& fault : failure.faults) control().add_fault(fault);
    EXPECT_EQ(message_of(teacher_->course_members(tenant_, course_)), failure.message);
  }
}

TEST_F(CourseMembers, AnEndlessListIsAskedOneHundredTimes) {
  json rows = json::array();
  // At one row a page this makes 150 pages with differing cursors, so the guard against repeated
  // pages stays quiet and only the page limit can stop the reading.
  for (int index = 0; index < 150; ++index) rows.push_back(row(fmt::format("u{}", index)));
  catalog_.set_members(tenant_, course_, rows, 1);
  EXPECT_EQ(message_of(teacher_->course_members(tenant_, course_)), "列表超过当前加载上限，请按课程查看");
  // The limit is exact: the hundredth page still names a next one, and no further request follows.
  // The rows already read are not returned.
  EXPECT_EQ(control().requests(path()).size(), 100u);
}

TEST_F(CourseMembers, IdsAreCheckedAndTheCourseIsOnePathSegment) {
  struct Id {
    const char* tenant;
    const char* course;
    std::string outcome;
    // Empty means that the id must be turned down before any request leaves the client.
    std::string target;
  };
  const std::string tenant = tenant_;
  // Dots and slashes are refused outright, not escaped. Other characters are escaped byte by byte:
  // 课 becomes %E8%AF%BE, the space %20, ? becomes %3F and # becomes %23, so none of them can start
  // a query or a fragment.
  const Id ids[] = {
      {"not-a-tenant", "c", "机构编号无效", ""},
      {tenant.c_str(), "", "请求路径无效", ""},
      {tenant.c_str(), "..", "请求路径无效", ""},
      {tenant.c_str(), ".", "请求路径无效", ""},
      {tenant.c_str(), "a/../../records", "请求路径无效", ""},
      {tenant.c_str(), "课 1?x#y", "(succeeded)",
       "/v1/tenants/" + tenant + "/courses/%E8%AF%BE%201%3Fx%23y/enrollments"},
  };
  for (const Id& id : ids) {
    SCOPED_TRACE(id.course);
    control().clear_requests();
    EXPECT_EQ(message_of(teacher_->course_members(id.tenant, id.course)), id.outcome);
    // Reading and changing must apply the same id checks. For the valid id the user u is not
    // enrolled, so the service's own refusal shows that the change did reach it.
    EXPECT_EQ(message_of(teacher_->set_student(id.tenant, id.course, Enrollment{"u", "student", "active", "1"},
                                               Standing::Removed)),
              id.outcome == "(succeeded)" ? "该用户没有选这门课" : id.outcome);
    const auto requests = control().requests("/v1/");
    if (id.target.empty()) {
      EXPECT_TRUE(requests.empty());
    } else {
      ASSERT_EQ(requests.size(), 2u);
      EXPECT_EQ(requests[0].target, id.target);
    }
  }
}

TEST_F(CourseMembers, ChangesAStudentUnderTheEnrolmentsVersion) {
  catalog_.set_members(tenant_, course_, json::array({row("t", "active", "1", "teacher"), row("s", "active", "41")}));
  const std::vector<CourseMember> before = teacher_->course_members(tenant_, course_).value();
  ASSERT_EQ(before.size(), 2u);
  // Holds version "41" for the rest of the test. It is reused after the change on purpose, as the
  // stale copy.
  const Enrollment student = before[1].enrollment;

  ASSERT_TRUE(teacher_->set_student(tenant_, course_, student, Standing::Removed));
  const auto sent = control().requests(path());
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back().method, "PUT");
  // Compared as text, so the key order counts too. The version goes back as the same string that
  // was read, under expectedVersion.
  EXPECT_EQ(sent.back().body, R"({"userId":"s","role":"student","status":"removed","expectedVersion":"41"})");
  EXPECT_TRUE(sent.back().idempotency_key);
  // Taking a student out keeps the row and its place in the list; only the status changes.
  EXPECT_EQ(users_of(teacher_->course_members(tenant_, course_).value()), "t:active,s:removed,");

  // The version read before the change is stale now.
  EXPECT_EQ(message_of(teacher_->set_student(tenant_, course_, student, Standing::Active)), "数据已改变，请刷新后重试");
  // One accepted change moved the version from 41 to 42, and the refused one did not move it
  // further. Reading again is what makes the next change possible.
  const Enrollment fresh = teacher_->course_members(tenant_, course_).value()[1].enrollment;
  EXPECT_EQ(fresh.version, "42");
  ASSERT_TRUE(teacher_->set_student(tenant_, course_, fresh, Standing::Active));
  EXPECT_EQ(control().requests(path()).back().body,
            R"({"userId":"s","role":"student","status":"active","expectedVersion":"42"})");
  EXPECT_EQ(users_of(teacher_->course_members(tenant_, course_).value()), "t:active,s:active,");
  // Whatever role the enrolment holds, the change is written for a student.
  EXPECT_EQ(message_of(teacher_->set_student(tenant_, course_, before[0].enrollment, Standing::Removed)),
            "只能修改学生的选课");
  // The enrolment read was a teacher's, but the body still says student. The request is sent, and
  // the refusal comes from the service.
  EXPECT_EQ(control().requests(path()).back().body,
            R"({"userId":"t","role":"student","status":"removed","expectedVersion":"1"})");
}

TEST_F(CourseMembers, ChangeAnswersAreReadAsAnyJson) {
  // No such row is stored for the course. The faults answer every PUT, so the stored members play
  // no part.
  const Enrollment student{"s", "student", "active", "1"};
  struct Answer {
    const char* name;
    Fault fault;
    std::string outcome;
  };
  // A success needs a body that parses, whatever its shape: an array will do, an empty body will
  // not. For a 409 the service's message replaces the standard one and is cut at 200 characters,
  // so 250 letters come back as 200.
  const Answer answers[] = {
      {"any JSON", Fault(path()).method("PUT").status(200).body("[1,\"x\"]"), "(succeeded)"},
      {"empty body", Fault(path()).method("PUT").status(200).body(""), "服务返回的数据格式不正确"},
      {"409 without message", Fault(path()).method("PUT").status(409), "数据已改变，请刷新后重试"},
      {"409 with message", Fault(path()).method("PUT").status(409).message(std::string(250, 'm')), std::string(200, 'm')},
  };
  for (const Answer& answer : answers) {
    SCOPED_TRACE(answer.name);
    control().clear_faults();
    control().add_fault(answer.fault);
    EXPECT_EQ(message_of(teacher_->set_student(tenant_, course_, student, Standing::Active)), answer.outcome);
  }
}

}  // namespace members_test
