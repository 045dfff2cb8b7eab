// Sending queued literacy marks to the local service: tests in the order of
// their first marks, posts of at most 500 marks, what a refusal and a
// failure leave in the queue, a retry that continues the test the service
// already created, and the request path of its own that the uploads take.
#include "control/literacy/upload.h"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "control/client.h"
#include "testkit/catalog_control.h"
#include "testkit/classroom_control.h"
#include "testkit/environment.h"
#include "testkit/eventually.h"
#include "testkit/results.h"
#include "testkit/service_fixture.h"

namespace literacy_upload_test {

using namespace std::chrono_literals;
using nlohmann::json;
using nlohmann::ordered_json;
using quro_core::control::Client;
using quro_core::control::ClientOptions;
using namespace quro_core::control::literacy;
using quro_test::Fault;
using quro_test::message_of;

class LiteracyUpload : public quro_test::ServiceFixture {
 protected:
  // Each call mints a new session and builds a new client, so a test may call it again to start
  // over with a teacher who is freshly signed in. The tenant ids are made with the fixture and
  // stay the same.
  void SetUp() override {
    ServiceFixture::SetUp();
    const quro_test::MintedSession minted = control().mint_session();
    // The teacher belongs to both tenants, so when marks of the other tenant stay behind, a lack
    // of membership is not the reason.
    catalog_.set_user(minted.subject,
                      json{{"memberships", json::array({json{{"tenantId", tenant_}, {"role", "teacher"}},
                                                        json{{"tenantId", other_tenant_}, {"role", "teacher"}}})}});
    teacher_ = client();
    // The end of the session is counted from the client's own clock, the one it is judged by.
    ASSERT_TRUE(teacher_->install(quro_test::session_from(minted, teacher_->clock().wall() + 1h)));
  }

  // Queues `count` marks (seq from `first_seq`) of one test. A single mark
  // goes in by a push, as a class makes it; many at once are written in one
  // go, since a push rewrites and syncs the whole file every time.
  void push_test(const std::string& tenant, const std::string& student, std::int64_t started_at, std::uint32_t count,
                 bool shuffled = false, std::uint32_t first_seq = 1) {
    // The write at the end replaces the file, so it has to start from what is already queued. A
    // change made by a running send between this read and that write would be lost, so a test that
    // queues during a send has to use a count of 1.
    std::vector<Pending> entries = Queue::read(queue_.path());
    for (std::uint32_t seq = first_seq; seq < first_seq + count; ++seq) {
      Pending pending;
      pending.tenant = tenant;
      pending.student = student;
      pending.started_at = started_at;
      pending.shuffled = shuffled;
      // The values follow from seq, which makes each mark recognisable on the service's side: seq
      // 1201 is odd, so correct is false, ms is 1201 and `at` is the start plus 1201.
      pending.mark = Mark{seq, "学", seq % 2 == 0, seq, 1, false, started_at + seq};
      if (count == 1) {
        ASSERT_TRUE(queue_.push(pending));
        return;
      }
      entries.push_back(std::move(pending));
    }
    ASSERT_TRUE(Queue::write(queue_.path(), entries));
  }

  // What the service itself holds for the first tenant, as opposed to what the queue reports.
  ordered_json service_tests() { return catalog_.literacy(tenant_).at("tests"); }

  std::vector<std::string> literacy_targets() {
    std::vector<std::string> targets;
    const ordered_json tests = service_tests();
    for (const auto& request : control().requests("/v1/tenants/")) {
      std::string target = request.target;
      // Test ids are the service's own; name them by their place.
      for (const auto& test : tests) {
        const std::string id = test.at("id").get<std::string>();
        if (auto at = target.find(id); at != std::string::npos) target.replace(at, id.size(), "{id}");
      }
      // The prefix is cut off by its length and not compared, so this suits tests whose requests
      // all go to tenant_.
      targets.push_back(target.substr(("/v1/tenants/" + tenant_).size()));
    }
    return targets;
  }

  quro_test::CatalogControl catalog_{service().url()};
  std::string tenant_ = quro_test::new_tenant();
  std::string other_tenant_ = quro_test::new_tenant();
  // Optional because the client can be made only in SetUp, after the base fixture has been set up.
  std::optional<Client> teacher_;
  quro_test::TempDir temp_;
  QueueLock lock_;
  // Built from temp_ and lock_, which therefore have to be declared before it.
  Queue queue_{temp_ / ".quroclass" / "literacy-marks.json", lock_};
};

TEST_F(LiteracyUpload, OneTestOf1201MarksGoesOutAs500And500And201) {
  // 1201 is two full posts and a rest: 500 + 500 + 201. It checks that the rest is sent and that a
  // second full post follows the first.
  push_test(tenant_, "s1", 1700000000000, 1201, true);
  const Sent sent = queue_.send(*teacher_, tenant_);
  EXPECT_EQ(sent.error, std::nullopt);
  EXPECT_EQ(sent.sent, 1201u);
  EXPECT_EQ(sent.refused, 0u);
  EXPECT_EQ(sent.waiting, 0u);
  EXPECT_EQ(quro_test::read_file(queue_.path()), "[]");

  const ordered_json tests = service_tests();
  ASSERT_EQ(tests.size(), 1u);
  EXPECT_EQ(tests[0].at("student"), "s1");
  EXPECT_EQ(tests[0].at("startedAt"), 1700000000000);
  EXPECT_EQ(tests[0].at("shuffled"), true);
  EXPECT_EQ(tests[0].at("source"), "app");
  EXPECT_EQ(tests[0].at("posts"), ordered_json::array({500, 500, 201}));
  ASSERT_EQ(tests[0].at("marks").size(), 1201u);
  // Index 1200 is the last mark of the third post, so its exact text shows that order and values
  // survived the split.
  EXPECT_EQ(tests[0].at("marks")[1200].dump(),
            R"({"seq":1201,"hanzi":"学","correct":false,"ms":1201,"attempt":1,"flipped":false,"at":1700000001201})");

  const auto requests = control().requests("/v1/tenants/");
  // One creation and three posts of marks.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].body, R"({"startedAt":1700000000000,"shuffled":true,"source":"app"})");
  for (const auto& request : requests) {
    EXPECT_EQ(request.method, "POST");
    EXPECT_TRUE(request.authorization);
    // These posts carry no idempotency key. What guards against a second test on a retry is the
    // test id kept in the queue.
    EXPECT_FALSE(request.idempotency_key) << request.target;
  }
  EXPECT_EQ(literacy_targets(), (std::vector<std::string>{"/literacy/students/s1/tests", "/literacy/tests/{id}/marks",
                                                          "/literacy/tests/{id}/marks", "/literacy/tests/{id}/marks"}));
}

TEST_F(LiteracyUpload, TestsGoInTheOrderOfTheirFirstMarksAndOtherTenantsWait) {
  // Marks with the same student and start form one test even when queued apart: the seq 1 here and
  // the seq 2 three lines below meet in the test started at 200. That test goes first because its
  // first mark was queued first, although its start is the later one.
  push_test(tenant_, "s1", 200, 1);
  push_test(other_tenant_, "s1", 100, 2);
  push_test(tenant_, "s1", 100, 1);
  push_test(tenant_, "s1", 200, 1, false, 2);
  const Sent sent = queue_.send(*teacher_, tenant_);
  EXPECT_EQ(sent.error, std::nullopt);
  // Two marks of the test started at 200 and one of the test started at 100. The other tenant's
  // two count neither as sent nor as waiting here.
  EXPECT_EQ(sent.sent, 3u);
  EXPECT_EQ(sent.waiting, 0u);
  const ordered_json tests = service_tests();
  ASSERT_EQ(tests.size(), 2u);
  EXPECT_EQ(tests[0].at("startedAt"), 200);
  EXPECT_EQ(tests[0].at("marks").size(), 2u);
  EXPECT_EQ(tests[1].at("startedAt"), 100);
  EXPECT_EQ(queue_.waiting(other_tenant_), 2u);
  EXPECT_TRUE(catalog_.literacy(other_tenant_).at("tests").empty());

  control().clear_requests();
  const Sent nothing = queue_.send(*teacher_, tenant_);
  EXPECT_EQ(nothing.error, std::nullopt);
  // The counts are unsigned, so a sum of zero checks all three at once.
  EXPECT_EQ(nothing.sent + nothing.refused + nothing.waiting, 0u);
  // With nothing queued for the tenant, a send makes no request at all.
  EXPECT_TRUE(control().requests("/v1/").empty());
}

TEST_F(LiteracyUpload, ScriptedAnswersDecideWhatLeavesTheQueue) {
  // The two prefixes tell creations from posts of marks: a creation goes to
  // /literacy/students/…/tests, which does not begin with /literacy/tests/.
  const std::string create = "/v1/tenants/" + tenant_ + "/literacy/students/";
  const std::string marks = "/v1/tenants/" + tenant_ + "/literacy/tests/";
  struct Script {
    const char* name;
    std::uint32_t marks;  // of the first test; the second has one
    std::vector<Fault> faults;
    std::optional<std::string> error;
    std::size_t sent;
    std::size_t refused;
    std::size_t waiting;
  };
  // The statuses 400, 403, 404 and 422 are refusals: the whole test leaves the queue. With 501
  // marks and a refused second post, all 501 count as refused although the first 500 were taken.
  // Other failures keep the whole test waiting, as with 1001 marks and a failing third post. In
  // both cases the next test is still tried, which is where the 1 under sent comes from.
  const Script scripts[] = {
      {"creation 404", 3, {Fault(create).times(1).status(404)}, std::nullopt, 1, 3, 0},
      // A fault without a status lets its request through once.
      {"second post 422", 501, {Fault(marks).times(1), Fault(marks).times(1).status(422)}, std::nullopt, 1, 501, 0},
      {"creation 400, then 403", 3, {Fault(create).times(1).status(400), Fault(create).times(1).status(403)},
       std::nullopt, 0, 4, 0},
      {"creation 401 without message", 3, {Fault(create).times(1).status(401)}, "登录已过期，请重新登录", 1, 0, 3},
      {"creation 2xx without body", 3, {Fault(create).times(1).status(201).body("")}, "服务返回的数据格式不正确", 1, 0, 3},
      {"creation id a number", 3, {Fault(create).times(1).status(201).body(R"({"id":42})")}, "服务返回的数据格式不正确",
       1, 0, 3},
      {"creation id empty", 3, {Fault(create).times(1).status(201).body(R"({"id":""})")}, "服务返回的数据格式不正确", 1,
       0, 3},
      {"creation 409 with message", 3, {Fault(create).times(1).status(409).message("测试已存在")}, "测试已存在", 1, 0, 3},
      {"third post 503", 1001, {Fault(marks).times(2), Fault(marks).times(1).status(503)}, "服务暂时无法完成请求", 1, 0,
       1001},
      {"both tests fail, the last message wins", 3,
       {Fault(create).times(1).status(503), Fault(create).times(1).status(429).message("太频繁")}, "太频繁", 0, 0, 4},
  };
  for (const Script& script : scripts) {
    SCOPED_TRACE(script.name);
    // Called again so that each row has a newly signed-in teacher, whatever the row before, such
    // as the 401, did to the session.
    SetUp();
    // Rows that end in a failure leave marks waiting, and these would add to the counts of the
    // next row.
    std::filesystem::remove(queue_.path());
    // Queued first, so the test of s1 is sent first and meets the first fault.
    push_test(tenant_, "s1", 100, script.marks);
    push_test(tenant_, "s2", 200, 1);
    for (const Fault& fault : script.faults) control().add_fault(fault);
    const Sent sent = queue_.send(*teacher_, tenant_);
    EXPECT_EQ(sent.error, script.error);
    EXPECT_EQ(sent.sent, script.sent);
    EXPECT_EQ(sent.refused, script.refused);
    EXPECT_EQ(sent.waiting, script.waiting);
    // The reported number must agree with what the file really holds.
    EXPECT_EQ(queue_.waiting(tenant_), script.waiting);
  }
}

TEST_F(LiteracyUpload, ARetryContinuesTheTestTheServiceCreated) {
  push_test(tenant_, "s1", 100, 1201);
  const std::string marks = "/v1/tenants/" + tenant_ + "/literacy/tests/";
  // The service takes the creation and the first 500 marks, then fails.
  control().add_fault(Fault(marks).times(1));
  control().add_fault(Fault(marks).times(1).status(503));
  const Sent first = queue_.send(*teacher_, tenant_);
  EXPECT_EQ(first.error, "服务暂时无法完成请求");
  // The service already has 500 marks, but none count as sent before their whole test is through.
  EXPECT_EQ(first.sent, 0u);
  EXPECT_EQ(first.waiting, 1201u);
  const ordered_json created = service_tests();
  ASSERT_EQ(created.size(), 1u);
  const std::vector<Pending> queued = Queue::read(queue_.path());
  ASSERT_EQ(queued.size(), 1201u);
  // The id given by the service is stored with the queued marks, so a retry can find the same
  // test, even from a queue read anew from disk.
  EXPECT_EQ(queued[0].test_id, created[0].at("id").get<std::string>());
  // Index 499 is the last mark of the post that went through and 500 the first of the one that
  // failed.
  EXPECT_TRUE(queued[499].posted);
  EXPECT_FALSE(queued[500].posted);

  control().clear_requests();
  const Sent second = queue_.send(*teacher_, tenant_);
  EXPECT_EQ(second.error, std::nullopt);
  EXPECT_EQ(second.sent, 1201u);
  EXPECT_EQ(second.waiting, 0u);
  // No second test: the remaining 701 marks went to the first one.
  const ordered_json tests = service_tests();
  ASSERT_EQ(tests.size(), 1u);
  // The first 500 came with the first send, the 500 and 201 with the second. No mark was posted
  // twice, or the total would exceed 1201.
  EXPECT_EQ(tests[0].at("posts"), ordered_json::array({500, 500, 201}));
  EXPECT_EQ(tests[0].at("marks").size(), 1201u);
  // Two posts of marks and no creation.
  EXPECT_EQ(literacy_targets(), (std::vector<std::string>{"/literacy/tests/{id}/marks", "/literacy/tests/{id}/marks"}));
}

TEST_F(LiteracyUpload, MarksCountOnlyOnceTheyLeftTheQueue) {
  push_test(tenant_, "s1", 100, 3);
  // The lock file cannot be taken: the service takes the test, but the
  // queue cannot let its marks go.
  const std::filesystem::path lock_file = queue_.path().parent_path() / "literacy-marks.lock";
  std::filesystem::remove(lock_file);
  // As a directory, the lock file cannot be taken. The requests still go out, but the queue can no
  // longer be changed.
  std::filesystem::create_directory(lock_file);
  const Sent sent = queue_.send(*teacher_, tenant_);
  EXPECT_EQ(sent.error, "无法保存识字记录");
  // Marks that are still in the file would be sent again, so counting them now would count them
  // twice.
  EXPECT_EQ(sent.sent, 0u);
  EXPECT_EQ(sent.refused, 0u);
  EXPECT_EQ(sent.waiting, 3u);
  EXPECT_EQ(service_tests().size(), 1u);

  // Refused tests count the same way.
  std::filesystem::remove(lock_file);
  // Two marks are written straight to the file, where a single one would be pushed and need the
  // lock.
  push_test(tenant_, "s2", 200, 2);
  // Removing a path that does not exist is no error, so this holds whether or not the write left a
  // lock file.
  std::filesystem::remove(lock_file);
  std::filesystem::create_directory(lock_file);
  // Without a number of times the fault answers each literacy request, those of both students
  // included.
  control().add_fault(Fault("/v1/tenants/" + tenant_ + "/literacy/").status(404));
  const Sent refused = queue_.send(*teacher_, tenant_);
  EXPECT_EQ(refused.refused, 0u);
  // The three marks of s1 and the two of s2. Though refused, none could leave the queue.
  EXPECT_EQ(refused.waiting, 5u);
}

TEST_F(LiteracyUpload, AMarkPushedDuringASendWaitsForTheNext) {
  push_test(tenant_, "s1", 100, 2);
  // Holds back the first creation, so the push below falls into the middle of the send.
  control().add_fault(Fault("/v1/tenants/" + tenant_ + "/literacy/students/").times(1).delay(400ms));
  // Written by the sending thread and read only after the join, so it needs no lock.
  Sent sent{};
  std::jthread sender([&] { sent = queue_.send(*teacher_, tenant_); });
  // A logged creation shows that the send has already picked its marks from the queue. A mark
  // pushed from here on cannot be part of it.
  ASSERT_TRUE(quro_test::eventually([&] { return !control().requests("/v1/tenants/").empty(); }));
  // The same student and start as the marks on their way, with seq 3. The count of 1 makes it a
  // true push, which does not overwrite what the send writes.
  push_test(tenant_, "s1", 100, 1, false, 3);
  sender.join();
  EXPECT_EQ(sent.error, std::nullopt);
  EXPECT_EQ(sent.sent, 2u);
  EXPECT_EQ(sent.waiting, 1u);
  const std::vector<Pending> left = Queue::read(queue_.path());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].mark.seq, 3u);
  // The late mark must not take over the id of the test being sent. That is why the next send
  // creates a second test with the same start.
  EXPECT_FALSE(left[0].test_id);

  const Sent next = queue_.send(*teacher_, tenant_);
  EXPECT_EQ(next.sent, 1u);
  const ordered_json tests = service_tests();
  ASSERT_EQ(tests.size(), 2u);
  EXPECT_EQ(tests[1].at("startedAt"), 100);
  EXPECT_EQ(tests[1].at("marks").size(), 1u);
}

TEST_F(LiteracyUpload, IdsNeverReshapeThePaths) {
  struct Ids {
    std::string tenant;
    std::string student;
  };
  // Ids that would climb out of the path, leave a segment empty, or, like the plain word "tenant",
  // do not have the form that a tenant id must have.
  const Ids ids[] = {{"../" + tenant_, "s"}, {tenant_ + "/..", "s"}, {"tenant", "s"}, {tenant_, ".."}, {tenant_, ""}};
  for (const Ids& id : ids) {
    // A queue file of its own keeps these marks out of queue_, which the second half of the test
    // uses.
    Queue queue(temp_ / "other" / "literacy-marks.json", lock_);
    Pending pending;
    pending.tenant = id.tenant;
    pending.student = id.student;
    pending.started_at = 1;
    pending.mark = Mark{1, "学", true, 1, 1, false, 1};
    ASSERT_TRUE(queue.push(pending));
    const Sent sent = queue.send(*teacher_, id.tenant);
    EXPECT_EQ(sent.error, "请求路径无效") << id.tenant << " " << id.student;
    // A path turned down by the client is a failure and not a refusal by the service, so the mark
    // stays queued.
    EXPECT_EQ(sent.waiting, 1u);
    std::filesystem::remove(queue.path());
  }
  // A student id is one segment of the path, whatever it holds.
  push_test(tenant_, "学生 1?x#y", 1, 1);
  EXPECT_EQ(queue_.send(*teacher_, tenant_).sent, 1u);
  // In a path segment a space becomes %20, and the question mark and the hash are escaped too, or
  // they would end the path early.
  EXPECT_EQ(control().requests("/v1/tenants/" + tenant_ + "/literacy/students/%E5%AD%A6%E7%94%9F%201%3Fx%23y/tests").size(),
            1u);
  // One creation and one post, both for the student above. So the five bad ids sent nothing.
  EXPECT_EQ(control().requests("/v1/tenants/").size(), 2u);
}

TEST_F(LiteracyUpload, PostsTakeARequestPathOfTheirOwn) {
  const ordered_json body{{"x", 1}};
  struct PathRow {
    std::string path;
    const char* message;
  };
  // The path must be that of a tenant's literacy data. Two dots are refused even in the query,
  // where they would not climb.
  const PathRow paths[] = {
      {"v1/records", "请求路径无效"},
      {"asset-api/v1/tenants/" + tenant_ + "/literacy", "请求路径无效"},
      {"v1/tenants/" + tenant_ + "/../records", "请求路径无效"},
      {"v1/tenants/" + tenant_ + "/literacy?x=..", "请求路径无效"},
  };
  for (const PathRow& row : paths) EXPECT_EQ(message_of(teacher_->literacy_post(row.path, body)), row.message) << row.path;
  // The path is a valid one, so the missing session is the sole reason for the message.
  EXPECT_EQ(message_of(client().literacy_post("v1/tenants/" + tenant_ + "/literacy", body)), "请先登录");
  EXPECT_TRUE(control().requests("/").empty());

  const std::string path = "v1/tenants/" + tenant_ + "/literacy/x";
  struct StatusRow {
    int status;
    std::string body;
    std::string outcome;  // "refused", "accepted" or the message
  };
  // A refusal is a successful result with a verdict, and the text sent with it is not passed on.
  // Failures carry the service's message if there is one, as with 408, else a text chosen by
  // status. A 2xx answer needs a JSON body: the empty 201 is a failure. The rows after 401 still
  // reach the service, so that answer does not sign the client out.
  const StatusRow statuses[] = {
      {400, "", "refused"},
      {403, R"({"message":"不行"})", "refused"},
      {404, "", "refused"},
      {422, "", "refused"},
      {200, R"({"a":1})", "accepted"},
      {201, "", "服务返回的数据格式不正确"},
      {200, "not json", "服务返回的数据格式不正确"},
      {401, "", "登录已过期，请重新登录"},
      {409, "", "数据已改变，请刷新后重试"},
      {408, R"({"message":"超时"})", "超时"},
      {500, "", "服务暂时无法完成请求"},
  };
  for (const StatusRow& row : statuses) {
    // The faults have no limit of times, so the one of the row before would go on answering.
    control().clear_faults();
    control().add_fault(Fault("/" + path).status(row.status).body(row.body));
    auto posted = teacher_->literacy_post(path, body);
    // The error has to be ruled out first, as a failed post has no verdict to read.
    const std::string outcome =
        !posted ? posted.error() : posted->verdict == Verdict::Refused ? "refused" : "accepted";
    EXPECT_EQ(outcome, row.outcome) << row.status << " " << row.body;
  }
  // None of these posts, whether accepted, refused or failed, leaves an idempotency key behind.
  EXPECT_EQ(teacher_->pending_keys().value_or(99), 0u);
}

TEST_F(LiteracyUpload, NoAnswerIsAFailureOfItsOwn) {
  ClientOptions options;
  // The client waits 200 ms and the service takes a second, so the timeout comes first by a wide
  // margin even on a slow machine.
  options.agent = quro_core::control::HttpAgent::create({.timeout = 200ms});
  Client impatient = signed_in(options);
  control().add_fault(Fault("/v1/tenants/").delay(1s));
  // No answer at all gets a message of its own, distinct from the one for a service that answers
  // with a 5xx status.
  EXPECT_EQ(message_of(impatient.literacy_post("v1/tenants/" + tenant_ + "/literacy/x", ordered_json::object())),
            "网络请求未完成");
}

}  // namespace literacy_upload_test
