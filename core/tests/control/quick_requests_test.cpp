// Quick classes and free boards against the local service: opening a class,
// looking a code up and joining it with an account or as a guest (a client
// of its own), the keys of repeated writes, and every message on the way.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "control/account.h"
#include "control/client.h"
#include "control/quick.h"
#include "testkit/catalog_control.h"
#include "testkit/classroom_control.h"
#include "testkit/closed_port.h"
#include "testkit/environment.h"
#include "testkit/results.h"
#include "testkit/service_fixture.h"

namespace quick_requests_test {

using namespace std::chrono_literals;
using nlohmann::json;
using quro_core::Result;
using quro_core::control::Client;
using quro_core::control::quick::Guest;
using quro_core::control::quick::QuickClass;
using quro_test::Fault;
using quro_test::message_of;

// Well-formed, so it passes the client's own check and reaches the service, which answers that
// there is no such class.
constexpr const char* kUnknownCode = "ABCDEFGH23";

// GoogleTest builds a new fixture object for each test, so `tenant_` is requested anew per test.
// `catalog_` is initialized in the constructor, before SetUp, so `service()` must already be
// usable at that point.
class QuickRequests : public quro_test::ServiceFixture {
 protected:
  // A signed-in client of a new user who is a member of `tenant_`.
  Client member(const std::string& role = "teacher") {
    // The membership is arranged on the service before the client is signed in, so the client's
    // first request already finds it. The session expires an hour ahead by the client's own clock,
    // not the system's.
    const quro_test::MintedSession minted = control().mint_session();
    catalog_.join(minted.subject, tenant_, role);
    Client made = client();
    EXPECT_TRUE(made.install(quro_test::session_from(minted, made.clock().wall() + 1h)));
    // Holds the user of the latest call only: a second `member()` in the same test replaces the
    // first one's subject.
    subject_ = minted.subject;
    return made;
  }

  // The class code of a quick class's link.
  static std::string code_of(const QuickClass& quick) {
    // A link without a readable code gives a text that is no code, so the test goes on and fails
    // at its next lookup or join, with that text showing.
    return quro_core::control::quick::code(quick.link).value_or("(no code)");
  }

  std::vector<quro_test::LoggedRequest> sent(std::string_view prefix = "/v1/") { return control().requests(prefix); }

  quro_test::CatalogControl catalog_{service().url()};
  std::string tenant_ = quro_test::new_tenant();
  std::string subject_;
};

TEST_F(QuickRequests, TeacherOpensAndEveryoneFindsTheClass) {
  Client teacher = member();
  // The teacher opens the class, an unsigned client looks it up, the teacher joins by code, then
  // one student does. The order matters: `taken` must be false before the student's join and true
  // after it.
  Result<QuickClass> opened = teacher.quick_class(tenant_);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_TRUE(opened->link.starts_with(service().url() + "site/j/?c="));
  EXPECT_FALSE(opened->student);
  EXPECT_EQ(opened->lesson.title, "快速上课");
  const std::string code = code_of(*opened);

  auto about = client().quick_about(code);
  ASSERT_TRUE(about) << about.error();
  EXPECT_TRUE(about->open);
  EXPECT_FALSE(about->taken);
  // Looking up is done without sign-in: no token, no key.
  const auto lookup = sent("/v1/quick-classes/" + code);
  // Counted here because the second lookup further down goes to the same path and would make it
  // two.
  ASSERT_EQ(lookup.size(), 1u);
  EXPECT_FALSE(lookup[0].authorization);
  EXPECT_FALSE(lookup[0].idempotency_key);

  // The teacher's own join does not take the student's place: if it did, the student's join below
  // would be refused with the message that ends this test.
  auto again = teacher.quick_join(code);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->role, "teacher");
  EXPECT_EQ(again->tenant_id, tenant_);
  EXPECT_EQ(again->lesson, opened->lesson);

  Client student = member("student");
  auto entry = student.quick_join(code);
  ASSERT_TRUE(entry) << entry.error();
  EXPECT_EQ(entry->role, "student");
  EXPECT_TRUE(client().quick_about(code)->taken);
  // `member()` makes another new user here, so this is a second student and not the first one
  // coming back.
  EXPECT_EQ(message_of(member("student").quick_join(code)), "课堂已有学生加入");
}

TEST_F(QuickRequests, TenantAndCodeAreCheckedBeforeAnythingIsSent) {
  Client teacher = member();
  struct Refusal {
    const char* name;
    std::function<std::string()> call;
    const char* message;
  };
  // The calls are kept as functions and run in the loop, so that a failure names its row. A
  // malformed code has a different message in each call: the join speaks of the request path, the
  // lookup of the address, the guest entry of the class link. The signed-out join uses a
  // well-formed code, so that the missing sign-in is what refuses it.
  const Refusal refusals[] = {
      {"quick class, tenant no UUID", [&] { return message_of(teacher.quick_class("not-a-tenant")); }, "机构编号无效"},
      {"free board, tenant no UUID", [&] { return message_of(teacher.free_board("../records")); }, "机构编号无效"},
      {"join, code with ..", [&] { return message_of(teacher.quick_join("../../records")); }, "请求路径无效"},
      {"join, code in lower case", [&] { return message_of(teacher.quick_join("abcdefgh23")); }, "请求路径无效"},
      {"join, signed out", [&] { return message_of(client().quick_join(kUnknownCode)); }, "请先登录"},
      {"about, code with a slash", [&] { return message_of(client().quick_about("ABCDE/GH23")); }, "地址无效"},
      {"guest, code too short", [&] { return message_of(client().quick_guest("ABC", "访客", "d")); }, "课堂链接无效"},
  };
  for (const Refusal& refusal : refusals) EXPECT_EQ(refusal.call(), refusal.message) << refusal.name;
  // Holds for the whole table at once. It also relies on the setup in `member()` leaving no
  // request under /v1/.
  EXPECT_TRUE(sent().empty());
}

// A write counts as settled once an answer has been read successfully. Until then the client
// cannot tell whether the class was opened, so a repeat must carry the same key for the service to
// recognize it.
TEST_F(QuickRequests, AWriteKeepsItsKeyUntilItSettles) {
  Client teacher = member();
  const std::string path = "/v1/tenants/" + tenant_ + "/quick-class";
  struct Unsettled {
    const char* name;
    Fault fault;
  };
  // Each fault applies once: the first call meets it and the second reaches the service. The last
  // row has a success status but a body without the lesson, so it leaves the write as open as an
  // error does.
  const Unsettled outcomes[] = {
      {"503", Fault(path).times(1).status(503)},
      {"429", Fault(path).times(1).status(429)},
      {"408", Fault(path).times(1).status(408)},
      {"2xx that does not decode", Fault(path).times(1).status(201).body(R"({"link":"x"})")},
  };
  for (const Unsettled& outcome : outcomes) {
    SCOPED_TRACE(outcome.name);
    // Leaves just this case's three requests to be counted below.
    control().clear_requests();
    control().add_fault(outcome.fault);
    EXPECT_FALSE(teacher.quick_class(tenant_));
    ASSERT_TRUE(teacher.quick_class(tenant_));
    ASSERT_TRUE(teacher.quick_class(tenant_));
    const auto requests = sent(path);
    ASSERT_EQ(requests.size(), 3u);
    // The failed call and its repeat share a key; the third call is a new write after a settled
    // one and gets a new key. Were the keys simply absent, the second check would fail, since all
    // three would compare equal.
    EXPECT_EQ(requests[0].idempotency_key, requests[1].idempotency_key);
    EXPECT_NE(requests[1].idempotency_key, requests[2].idempotency_key);
  }
  // If the count cannot be read, 99 stands in for it and the check fails instead of passing as
  // zero.
  EXPECT_EQ(teacher.pending_keys().value_or(99), 0u);
}

TEST_F(QuickRequests, LookupMessagesFollowTheDecodeRules) {
  const std::string path = std::string("/v1/quick-classes/") + kUnknownCode;
  const std::string long_message(300, 'x');
  struct Lookup {
    const char* name;
    // With none, the test service itself answers the lookup.
    std::optional<Fault> fault;
    std::string message;
  };
  // The service's message is shown when there is one, cut to 200 characters: 300 go in and 200
  // come out. Without one, a 401 has a text of its own and the 404 gets the general one. A 200
  // must hold the complete record and nothing after it.
  const Lookup lookups[] = {
      {"unknown code", std::nullopt, "课堂不存在"},
      {"404 without body", Fault(path).status(404), "服务暂时无法完成请求"},
      {"401 without message", Fault(path).status(401), "登录已过期，请重新登录"},
      {"long message", Fault(path).status(404).message(long_message), std::string(200, 'x')},
      {"200 without taken", Fault(path).status(200).body(R"({"teacherName":"王","open":true})"), quro_test::kBadFormat},
      {"200 with text after", Fault(path).status(200).body(R"({"teacherName":"王","open":true,"taken":false} x)"),
       quro_test::kBadFormat},
  };
  for (const Lookup& lookup : lookups) {
    SCOPED_TRACE(lookup.name);
    // These faults have no limit on their uses, so one left in place would also answer the next
    // case.
    control().clear_faults();
    if (lookup.fault) control().add_fault(*lookup.fault);
    EXPECT_EQ(message_of(client().quick_about(kUnknownCode)), lookup.message);
  }
}

TEST_F(QuickRequests, NoAnswerHasAMessageOfEachCall) {
  quro_test::ClosedPort closed;
  auto nowhere = Client::create(closed.url());
  // Creating a client does not connect, so it succeeds even for an address where nothing listens.
  ASSERT_TRUE(nowhere);
  // The same failure is worded per call: the lookup also asks the user to check the service
  // address, the guest entry just the network.
  EXPECT_EQ(message_of(nowhere->quick_about(kUnknownCode)), "无法连接课堂服务，请检查服务地址和网络");
  EXPECT_EQ(message_of(nowhere->quick_guest(kUnknownCode, "访客", "device")), "无法连接课堂服务，请检查网络");
}

TEST_F(QuickRequests, AGuestGetsAClientOfItsOwn) {
  Client teacher = member();
  Result<QuickClass> opened = teacher.quick_class(tenant_);
  ASSERT_TRUE(opened) << opened.error();
  const std::string code = code_of(*opened);
  // Taken before the guest joins, to compare the token with afterwards.
  const auto teacher_session = teacher.session();

  Client anonymous = client();
  // The spaces around the name are deliberate: it must be sent as typed and come back the same as
  // the account's display name.
  Result<Guest> guest = anonymous.quick_guest(code, "  小 Ming ", "device-1");
  ASSERT_TRUE(guest) << guest.error();
  EXPECT_EQ(guest->entry.role, "student");
  EXPECT_EQ(guest->entry.tenant_id, tenant_);
  EXPECT_EQ(guest->entry.lesson, opened->lesson);

  const auto request = sent("/v1/quick-classes/" + code + "/guest");
  ASSERT_EQ(request.size(), 1u);
  EXPECT_EQ(request[0].body, R"({"name":"  小 Ming ","deviceId":"device-1"})");
  EXPECT_FALSE(request[0].authorization);
  EXPECT_FALSE(request[0].idempotency_key);

  // The guest's requests carry the guest's token; the client it came from
  // stays signed out, and the teacher's session is untouched.
  auto account = guest->client.request<quro_core::control::Account>("GET", "v1/account");
  ASSERT_TRUE(account) << account.error();
  EXPECT_EQ(account->user.display_name, "  小 Ming ");
  EXPECT_EQ(message_of(anonymous.access()), "请先登录");
  EXPECT_EQ(teacher.session()->value().access_token, teacher_session->value().access_token);
  EXPECT_EQ(guest->client.base_text(), anonymous.base_text());
  const auto session = guest->client.session();
  // Two layers: the session could be read, and there is one.
  ASSERT_TRUE(session && *session);
  // Without a refresh token the login ends at its expiry, as the expiry test below shows.
  EXPECT_FALSE((*session)->refresh_token);
  EXPECT_FALSE((*session)->persistent);
  EXPECT_TRUE((*session)->issuer.empty());
  EXPECT_TRUE(client().quick_about(code)->taken);
  // A guest's login is never saved.
  EXPECT_FALSE(std::filesystem::exists(login_folder()));
}

TEST_F(QuickRequests, TheGuestExpiryIsTheAnswersInstantInWholeSeconds) {
  Client teacher = member();
  using std::chrono::seconds;
  using std::chrono::system_clock;
  struct Expiry {
    const char* text;
    std::optional<system_clock::time_point> expires;  // none: the answer is refused
  };
  // In the first row 08:00 at +08:00 is midnight UTC, 4070908800 seconds after the epoch, and the
  // .900 is dropped. The epoch itself is accepted as an instant; one second earlier is refused,
  // like text that is no time.
  const Expiry expiries[] = {
      {"2099-01-01T08:00:00.900+08:00", system_clock::time_point(seconds(4070908800))},
      {"1970-01-01T00:00:00Z", system_clock::time_point(seconds(0))},
      {"1969-12-31T23:59:59Z", std::nullopt},
      {"soon", std::nullopt},
  };
  for (const Expiry& expiry : expiries) {
    SCOPED_TRACE(expiry.text);
    const std::string code = code_of(teacher.quick_class(tenant_).value());
    // Must come before the guest joins, since it sets the expiry in that answer.
    catalog_.script_guest_expiry(expiry.text);
    Result<Guest> guest = client().quick_guest(code, "访客", "d");
    // Ended, so that the next case gets a class of its own.
    catalog_.change_quick_class(code, json{{"open", false}});
    if (!expiry.expires) {
      EXPECT_EQ(message_of(guest), quro_test::kBadFormat);
      continue;
    }
    ASSERT_TRUE(guest) << guest.error();
    EXPECT_EQ(guest->client.session()->value().expires_at, *expiry.expires);
    // Drops the requests that opened and joined the class, so that the empty check below sees the
    // account request alone.
    control().clear_requests();
    // The system clock decides: the 2099 login is still good, while the one from 1970 was over
    // when it was issued.
    if (*expiry.expires > system_clock::now()) {
      EXPECT_TRUE(guest->client.request<json>("GET", "v1/account"));
    } else {
      // Expired: with nothing to refresh it by, the guest must sign in.
      EXPECT_EQ(message_of(guest->client.request<json>("GET", "v1/account")), "登录已过期，请重新登录");
      EXPECT_TRUE(sent().empty());
    }
  }
}

TEST_F(QuickRequests, FreeBoardAnswersALesson) {
  Client teacher = member();
  auto lesson = teacher.free_board(tenant_);
  ASSERT_TRUE(lesson) << lesson.error();
  EXPECT_EQ(lesson->title, "自由白板");
  const auto request = sent("/v1/tenants/" + tenant_ + "/free-board");
  ASSERT_EQ(request.size(), 1u);
  // The write has no fields but still sends an empty JSON object as its body.
  EXPECT_EQ(request[0].body, "{}");
  EXPECT_TRUE(request[0].idempotency_key);
  // Added after the successful call, so it meets the second one. The body lacks `timeZone`, and
  // that alone makes the lesson unreadable despite the 201.
  control().add_fault(Fault("/v1/tenants/" + tenant_ + "/free-board")
                          .status(201)
                          .body(R"({"id":"l","courseId":"c","title":"t","startsAt":"s","endsAt":"e","status":"s","version":"v"})"));
  EXPECT_EQ(message_of(teacher.free_board(tenant_)), quro_test::kBadFormat);
}

}  // namespace quick_requests_test
