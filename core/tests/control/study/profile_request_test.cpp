// A student's profile read from the local test service: the profile it
// builds from its own courses, enrolments, class sessions, recordings and
// the homework a test gave; the request on the wire; every message; the
// 9 MiB limit; and a token that runs out between two reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "control/client.h"
#include "control/study/profile.h"
#include "kit/clock.h"
#include "testkit/catalog_control.h"
#include "testkit/classroom_control.h"
#include "testkit/closed_port.h"
#include "testkit/profile_control.h"
#include "testkit/results.h"
#include "testkit/service_fixture.h"

namespace study_profile_request_test {

using namespace std::chrono_literals;
using nlohmann::json;
using quro_core::control::Client;
using quro_core::control::ClientOptions;
using quro_core::control::study::HeldClass;
using quro_core::control::study::Homework;
using quro_core::control::study::HomeworkStatus;
using quro_core::control::study::Kind;
using quro_core::control::study::Person;
using quro_core::control::study::Profile;
using quro_test::Fault;
using quro_test::message_of;

// 9 * 1048576 = 9437184 bytes, the longest success body that is still read.
constexpr std::size_t kSuccessLimit = 0x900000;
// 16384 bytes. Beyond this the message inside an error body is not used.
constexpr std::size_t kErrorLimit = 0x4000;
// The one message expected for each 200 answer that cannot be read as a profile, whatever is wrong
// with it.
constexpr const char* kBad = quro_test::kBadFormat;

// Gives each test a tenant, a student id and a signed-in teacher whose client runs on a virtual
// clock. The catalogue, classroom and profile helpers put data into the same service that the
// client reads from.
class StudyProfileRequest : public quro_test::ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    // Minting comes first because it yields the subject under which the teacher is then registered
    // as a member of the tenant.
    teacher_minted_ = control().mint_session();
    catalog_.set_user(teacher_minted_.subject,
                      json{{"displayName", "王老师"},
                           {"memberships", json::array({json{{"tenantId", tenant_}, {"role", "teacher"}}})}});
    teacher_.emplace(client(options()));
    // The session ends one hour ahead on clock_, not on the real clock, so a test can bring it
    // close to its end by advancing clock_.
    ASSERT_TRUE(teacher_->install(quro_test::session_from(teacher_minted_, clock_.wall() + 1h)));
  }

  // The student is inserted as given, without escaping. A test that expects an escaped path must
  // pass the escaped text, as with %7B for a brace.
  std::string path(std::string_view student) const {
    return "/v1/tenants/" + tenant_ + "/study/students/" + std::string(student);
  }

  // A client signed in as `subject`, a member of the tenant in `role`.
  Client member(const std::string& subject, const std::string& name, const std::string& role) {
    catalog_.set_user(subject, json{{"displayName", name},
                                    {"memberships", json::array({json{{"tenantId", tenant_}, {"role", role}}})}});
    // The session is minted for the same subject that was just registered, which makes the client
    // act as that user.
    quro_test::MintOptions mint;
    mint.subject = subject;
    // This client gets no options, so the expiry is counted on the client's own clock; clock_ has
    // no part in it.
    Client signed_in = client();
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot be used
    // in a function that returns one.
    EXPECT_TRUE(signed_in.install(quro_test::session_from(control().mint_session(mint), signed_in.clock().wall() + 1h)));
    return signed_in;
  }

  // Passes the address of clock_, so advancing clock_ later is seen by a client made with these
  // options.
  ClientOptions options() {
    ClientOptions options;
    options.clock = &clock_;
    return options;
  }

  // The smallest profile the service could answer.
  static std::string smallest_profile() {
    // Tests rely on the text starting with a brace and put extra members in front by way of
    // substr(1). stars is 1 and not 0, so a profile that was really read can be told from a
    // default one.
    return R"({"student":{"userId":"u","displayName":"小明"},"courses":[],"lessons":[],"homework":[],"stars":1})";
  }

  // Declared before teacher_, whose client is given its address. Members are destroyed in reverse
  // order, so the clock outlives the client.
  quro_core::kit::VirtualClock clock_;
  quro_test::CatalogControl catalog_{service().url()};
  quro_test::ClassroomControl classroom_{service().url()};
  quro_test::ProfileControl profiles_{service().url()};
  std::string tenant_ = quro_test::new_tenant();
  // new_tenant() serves here simply as a source of fresh ids. The value must have the form of a
  // UUID, since the client refuses any other student id before sending.
  std::string student_ = quro_test::new_tenant();
  quro_test::MintedSession teacher_minted_;
  // Optional because the client can only be made in SetUp(), once the session is minted and the
  // user registered.
  std::optional<Client> teacher_;
};

// Finds a class by its session and gives nullptr when it is not listed. The pointer leads into the
// profile's own list, so it is good only while that profile lives unchanged.
const HeldClass* held_in(const Profile& profile, const std::string& session) {
  auto found = std::ranges::find(profile.lessons, session, &HeldClass::session_id);
  return found == profile.lessons.end() ? nullptr : &*found;
}

// Works like held_in(), with the homework's id as the key.
const Homework* homework_in(const Profile& profile, const std::string& id) {
  auto found = std::ranges::find(profile.homework, id, &Homework::id);
  return found == profile.homework.end() ? nullptr : &*found;
}

// Sets up courses, classes, recordings and homework through the service, then checks that the
// teacher and the student read the same profile from them.
TEST_F(StudyProfileRequest, ProfileBuiltFromTheServiceOwnData) {
  const std::string teacher = teacher_minted_.subject;
  // Two courses with one lesson each. Only c1 has a teacher, and the student will be active in c1
  // and removed from c2, so whatever belongs to c2 must stay out of the profile.
  catalog_.set_tenant(
      tenant_,
      json::array({json{{"id", "c1"}, {"title", "识字"}, {"teacherIds", json::array({teacher})}, {"status", "active"},
                        {"version", "1"}},
                   json{{"id", "c2"}, {"title", "写字"}, {"teacherIds", json::array()}, {"status", "active"},
                        {"version", "1"}}}),
      json::array({json{{"id", "l1"}, {"courseId", "c1"}, {"title", "第一课"}},
                   json{{"id", "l2"}, {"courseId", "c2"}, {"title", "别的课"}}}));
  Client student = member(student_, "小明", "student");
  // A member list with the student as its single entry. The status is the one thing that differs
  // between the two courses.
  const auto row = [&](const std::string& status) {
    return json::array({json{{"enrollment", {{"userId", student_}, {"role", "student"}, {"status", status}, {"version", "1"}}},
                             {"displayName", "小明"},
                             {"accountAvailable", true}}});
  };
  catalog_.set_members(tenant_, "c1", row("active"));
  catalog_.set_members(tenant_, "c2", row("removed"));

  // Two classes of the first lesson (the student took part in the first
  // only), one of a lesson of no course that the student joined, and one
  // of the course the student left.
  const auto join = [&](const std::string& session) {
    // Joining is what marks a class as attended; the class that is created without a join must
    // come back with attended false.
    auto joined = student.request<json>("POST", quro_test::session_path(tenant_, session) + "/realtime/join",
                                        json{{"deviceId", "d1"}, {"takeOver", false}});
    // Inside a lambda a failed ASSERT leaves only the lambda, not the test, though the failure is
    // still recorded.
    ASSERT_TRUE(joined) << joined.error();
  };
  const auto create = [&](const std::string& lesson) {
    return classroom_.create_session({.tenant = tenant_, .lesson = lesson, .teacher = teacher}).at("id").get<std::string>();
  };
  const std::string attended = create("l1");
  join(attended);
  const std::string missed = create("l1");
  // No lesson "free" exists in the catalogue, so this class can reach the profile only because the
  // student joins it. Its course id is then expected to be empty.
  const std::string loose = create("free");
  join(loose);
  // A class of c2 that the student never joins. Neither enrolment nor attendance speaks for it, so
  // it must be missing from the list.
  const std::string elsewhere = create("l2");

  // Recordings of the attended class: one whole (an empty file needs no
  // part), one whose parts never came, one still being made.
  const std::string recordings = quro_test::session_path(tenant_, attended) + "/recordings";
  const std::string whole = quro_test::new_tenant();
  const std::string partial = quro_test::new_tenant();
  // Announced with 0 bytes and then completed with the same size, which makes it the one recording
  // that gets a url.
  ASSERT_TRUE(teacher_->request<json>("POST", recordings,
                                      json{{"recordingId", whole}, {"bytes", 0}, {"startedAt", 1700000000000},
                                           {"endedAt", 1700000060000}}));
  ASSERT_TRUE(teacher_->request<json>("POST", recordings + "/" + whole + "/complete",
                                      json{{"bytes", 0}, {"endedAt", 1700000060000}}));
  // The times are written as text with an offset here and as milliseconds above, since both must
  // come out as milliseconds. The recording is never completed.
  ASSERT_TRUE(teacher_->request<json>("POST", recordings,
                                      json{{"recordingId", partial}, {"bytes", 10},
                                           {"startedAt", "2026-12-13T10:00:00+08:00"},
                                           {"endedAt", "2026-12-13T10:05:00.5+08:00"}}));
  // A live recording has neither a size nor an end yet, and it must not appear among the
  // recordings of the class.
  ASSERT_TRUE(teacher_->request<json>(
      "POST", recordings, json{{"recordingId", quro_test::new_tenant()}, {"live", true}, {"startedAt", 5}}));

  // One homework for each state, with parts left out on purpose: "open" names no kind and must
  // read as Kind::Read, "submitted" has no teacher, and "reviewed" gives no stars of its own. No
  // literacy is given, so the profile must have none.
  profiles_.give(
      tenant_, student_,
      json{{"homework",
            json::array({json{{"id", "open"}, {"title", "读"}, {"chars", json::array({"山"})}, {"status", "open"},
                              {"courseId", "c1"}, {"lessonId", "l1"}, {"dueAt", 1700000000000}, {"teacher", teacher},
                              {"exampleMs", 4000}},
                         json{{"id", "submitted"}, {"kind", "write"}, {"title", "写"}, {"status", "submitted"}},
                         json{{"id", "reviewed"}, {"kind", "speak"}, {"title", "说"}, {"chars", json::array({"山", "水", "火"})},
                              {"status", "reviewed"}, {"teacher", teacher}, {"comment", "很好"}, {"wrong", json::array({"水"})}},
                         json{{"id", "returned"}, {"kind", "free"}, {"title", "录"}, {"status", "returned"},
                              {"teacher", teacher}},
                         json{{"id", "practice"}, {"kind", "interactive"}, {"title", "练"}, {"chars", json::array({"日", "月"})},
                              {"status", "reviewed"}, {"stars", 5}}})},
           {"file", {{"englishName", "Amy"}, {"status", "paused"}}}});

  // Both readers pass -1 as the since value and must pass the same checks.
  for (Client* reader : {&*teacher_, &student}) {
    auto read = reader->study_profile(tenant_, student_, -1);
    ASSERT_TRUE(read) << read.error();
    const Profile& profile = *read;
    EXPECT_EQ(profile.student, (Person{student_, "小明"}));
    ASSERT_EQ(profile.courses.size(), 1u) << "the course the student left is not one of theirs";
    EXPECT_EQ(profile.courses[0].id, "c1");
    EXPECT_EQ(profile.courses[0].title, "识字");
    EXPECT_EQ(profile.courses[0].teachers, (std::vector<Person>{{teacher, "王老师"}}));

    // The attended class, the missed one and the one outside any course.
    EXPECT_EQ(profile.lessons.size(), 3u);
    // Compared with greater over started_at, so equal times pass. The classes are created right
    // after one another and may share a millisecond.
    EXPECT_TRUE(std::ranges::is_sorted(profile.lessons, std::ranges::greater(), &HeldClass::started_at))
        << "newest first";
    EXPECT_EQ(held_in(profile, elsewhere), nullptr);
    const HeldClass* first = held_in(profile, attended);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->lesson_id, "l1");
    EXPECT_EQ(first->course_id, "c1");
    EXPECT_EQ(first->title, "第一课");
    EXPECT_TRUE(first->attended);
    // The service sets the start when the class is created, so only a lower bound can be checked.
    EXPECT_GT(first->started_at, 1700000000000);
    ASSERT_EQ(first->recordings.size(), 2u) << "a recording still being made is not listed";
    EXPECT_EQ(first->recordings[0].recording_id, whole);
    EXPECT_EQ(first->recordings[0].started_at, 1700000000000);
    EXPECT_EQ(first->recordings[0].ended_at, 1700000060000);
    // The path is joined without a slash of its own, as the service's url already ends in one.
    EXPECT_EQ(first->recordings[0].url, service().url() + "storage/recordings/" + whole);
    EXPECT_EQ(first->recordings[1].recording_id, partial);
    // 10:00 at +08:00 is 02:00 UTC, which gives 1797127200000. The end lies 5 minutes and 0.5
    // seconds later, so 300500 is added and the half second must survive.
    EXPECT_EQ(first->recordings[1].started_at, 1797127200000);
    EXPECT_EQ(first->recordings[1].ended_at, 1797127500500);
    EXPECT_FALSE(first->recordings[1].url) << "an unfinished upload plays from nowhere";
    const HeldClass* second = held_in(profile, missed);
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(second->attended);
    EXPECT_TRUE(second->recordings.empty());
    const HeldClass* free = held_in(profile, loose);
    ASSERT_NE(free, nullptr);
    EXPECT_TRUE(free->attended);
    EXPECT_EQ(free->course_id, "");

    ASSERT_EQ(profile.homework.size(), 5u);
    const Homework* open = homework_in(profile, "open");
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->status, HomeworkStatus::Open);
    EXPECT_EQ(open->kind, Kind::Read);
    EXPECT_EQ(open->course_id, "c1");
    EXPECT_EQ(open->due_at, 1700000000000);
    EXPECT_EQ(open->created_by, (Person{teacher, "王老师"}));
    // Homework that is still open has no hand-in, yet the example recording given by exampleMs is
    // there.
    EXPECT_FALSE(open->latest);
    ASSERT_TRUE(open->example);
    EXPECT_EQ(open->example->duration_ms, 4000);
    const Homework* submitted = homework_in(profile, "submitted");
    ASSERT_NE(submitted, nullptr);
    EXPECT_EQ(submitted->created_by, Person{}) << "no giver: the empty person";
    ASSERT_TRUE(submitted->latest);
    // Handed in but not looked at: there is a time of submission and no review.
    EXPECT_TRUE(submitted->latest->submitted_at);
    EXPECT_FALSE(submitted->latest->review);
    const Homework* reviewed = homework_in(profile, "reviewed");
    ASSERT_NE(reviewed, nullptr);
    // Both levels are optional and are checked before the reference below is taken; an ASSERT
    // stops the test here instead of reading through an empty one.
    ASSERT_TRUE(reviewed->latest && reviewed->latest->review);
    const auto& review = *reviewed->latest->review;
    // No stars were given for this homework, and the service is expected to answer 3. They count
    // in the total below.
    EXPECT_EQ(review.stars, 3);
    EXPECT_EQ(review.comment, "很好");
    EXPECT_EQ(review.notes, 1u);
    EXPECT_EQ(review.reviewer.display_name, "王老师");
    // One mark for each character, in the order 山, 水, 火. Only 水 is in the wrong list, so only the
    // mark at index 1 is incorrect.
    ASSERT_EQ(review.marks.size(), 3u);
    EXPECT_TRUE(review.marks[0].correct);
    EXPECT_FALSE(review.marks[1].correct);
    EXPECT_EQ(review.marks[1].hanzi, "水");
    const Homework* returned = homework_in(profile, "returned");
    ASSERT_NE(returned, nullptr);
    EXPECT_EQ(returned->status, HomeworkStatus::Returned);
    ASSERT_TRUE(returned->latest && returned->latest->review);
    // Returned work carries a review, but with 0 stars, so it adds nothing to the total.
    EXPECT_EQ(returned->latest->review->stars, 0);
    const Homework* practice = homework_in(profile, "practice");
    ASSERT_NE(practice, nullptr);
    // Interactive practice keeps its result in work and leaves latest empty. Both of its
    // characters, 日 and 月, count as answered.
    EXPECT_FALSE(practice->latest);
    ASSERT_TRUE(practice->work && practice->work->review);
    EXPECT_EQ(practice->work->answered, 2u);
    EXPECT_EQ(practice->work->review->stars, 5);
    // 3 from "reviewed" and 5 from "practice" make 8.
    EXPECT_EQ(profile.stars, 8) << "the stars of the reviewed homework";

    EXPECT_FALSE(profile.literacy);
    ASSERT_TRUE(profile.file);
    EXPECT_EQ(profile.file->english_name, "Amy");
  }

  // Another student sees only their own profile; outsiders nothing.
  Client classmate = member(quro_test::new_tenant(), "小红", "student");
  // The classmate belongs to the same tenant, so the refusal comes from asking for somebody else's
  // profile, not from missing membership.
  EXPECT_EQ(message_of(classmate.study_profile(tenant_, student_, 0)), "只能查看自己的学习档案");
  // A fresh tenant id is well formed but the teacher is no member of it. The next line does the
  // same with a student id, so both get past the client's own checks and are refused by the
  // service.
  EXPECT_EQ(message_of(teacher_->study_profile(quro_test::new_tenant(), student_, 0)), "你不是该机构的成员");
  EXPECT_EQ(message_of(teacher_->study_profile(tenant_, quro_test::new_tenant(), 0)), "学生不存在");
}

// Checks what is sent: the query, the headers, the student id as it stands in the path, and the
// cases where nothing may be sent at all.
TEST_F(StudyProfileRequest, RequestOnTheWire) {
  // A fixed profile is enough here, because the test looks at the request. Its single star shows
  // that the answer was read.
  catalog_.set_profile(tenant_, student_, json::parse(smallest_profile()));
  struct Since {
    std::int64_t since;
    const char* query;
  };
  // The since value goes out in decimal, minus sign included and with no special case for 0. The
  // last value does not fit into 32 bits.
  for (const Since& since : {Since{-1, "-1"}, Since{0, "0"}, Since{1893456000000, "1893456000000"}}) {
    SCOPED_TRACE(since.query);
    // Without this the requests of the setup and of the previous round would be counted too.
    control().clear_requests();
    auto profile = teacher_->study_profile(tenant_, student_, since.since);
    ASSERT_TRUE(profile) << profile.error();
    EXPECT_EQ(profile->stars, 1);
    const auto requests = control().requests("/v1/");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, path(student_) + "?since=" + since.query);
    EXPECT_EQ(requests[0].authorization, "Bearer " + teacher_minted_.access_token);
    // A read carries no idempotency key and no body.
    EXPECT_FALSE(requests[0].idempotency_key);
    EXPECT_EQ(requests[0].body_bytes, 0u);
  }

  // Every UUID form passes and goes out as written, never rewritten.
  std::string upper = student_;
  // The cast to unsigned char is needed because toupper() is undefined for negative values other
  // than EOF.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string plain = student_;
  std::erase(plain, '-');
  struct Written {
    std::string student;
    std::string in_path;
  };
  // Braces are not allowed in a path and go out as %7B and %7D, while the colons of the URN form
  // stay as they are.
  for (const Written& written : {Written{upper, upper}, Written{"{" + student_ + "}", "%7B" + student_ + "%7D"},
                                 Written{plain, plain}, Written{"urn:uuid:" + student_, "urn:uuid:" + student_}}) {
    SCOPED_TRACE(written.student);
    control().clear_requests();
    (void)teacher_->study_profile(tenant_, written.student, 5);
    // The result of the read was dropped on purpose. Only the target matters here, whatever the
    // service makes of these spellings.
    const auto requests = control().requests("/v1/");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, path(written.in_path) + "?since=5");
  }

  // Ids refused before anything is sent; the student's check comes first.
  struct Refused {
    std::string tenant;
    std::string student;
    const char* message;
  };
  // The row with both ids bad settles the order: it must give the student's message. A missing
  // first digit and a leading space show that the id is neither completed nor trimmed.
  const Refused refused[] = {
      {tenant_, "", "学生编号无效"},
      {tenant_, "abc", "学生编号无效"},
      {tenant_, student_.substr(1), "学生编号无效"},
      {tenant_, " " + student_, "学生编号无效"},
      {"bad", "abc", "学生编号无效"},
      {"", student_, "机构编号无效"},
      {"bad", student_, "机构编号无效"},
  };
  // Cleared once for the whole block, so that the final check covers every refused call together.
  control().clear_requests();
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.student + " in " + r.tenant);
    EXPECT_EQ(message_of(teacher_->study_profile(r.tenant, r.student, 0)), r.message);
  }
  // This client has no session. It must answer by itself, without asking the service.
  EXPECT_EQ(message_of(client().study_profile(tenant_, student_, 0)), "请先登录");
  // No path filter this time, so a token request would fail the check as well.
  EXPECT_TRUE(control().requests().empty());

  quro_test::ClosedPort closed;
  auto nowhere = Client::create(closed.url());
  ASSERT_TRUE(nowhere);
  // The session has to be in place, or the answer would be the request to sign in and the
  // connection would not be tried.
  ASSERT_TRUE(nowhere->install(quro_test::session_from(control().mint_session(), nowhere->clock().wall() + 1h)));
  EXPECT_EQ(message_of(nowhere->study_profile(tenant_, student_, 0)), "无法连接课堂服务，请检查网络后重试");
}

// Pairs each kind of answer with the message the caller gets. An error answer shows the service's
// own message if it is usable text and otherwise a message chosen by status; a 200 that cannot be
// read gives kBad.
TEST_F(StudyProfileRequest, MessagesOfStatusesAndBodies) {
  const std::string at = path(student_);
  // Each character takes 3 bytes in UTF-8, so this is 750 bytes. The cut must count characters:
  // 200 of them remain, or 600 bytes, whereas a cut at 200 bytes would fall inside the 67th.
  const std::string chinese_250 = [] {
    std::string text;
    for (int i = 0; i < 250; ++i) text += "错";
    return text;
  }();
  std::string chinese_200;
  for (int i = 0; i < 200; ++i) chinese_200 += "错";
  // The outcome is what message_of() gives: the error's text, or "(succeeded)" when the read
  // worked.
  struct Answer {
    const char* name;
    Fault fault;
    std::string outcome;
  };
  // In the row beyond 16 KiB the padding alone fills kErrorLimit, so the body is too long and its
  // message "x" gives way to the text for 403. Among the 200 rows only white space may follow the
  // document, and unknown keys are passed over. The held class lacks recordings, which is enough
  // to fail the whole profile.
  const Answer answers[] = {
      {"401 with a message", Fault(at).status(401).message("请重新登录学生账号"), "请重新登录学生账号"},
      {"401 without one", Fault(at).status(401), "登录已过期，请重新登录"},
      {"403", Fault(at).status(403).body("{}"), "没有此操作权限"},
      {"409", Fault(at).status(409).body("[]"), "数据已改变，请刷新后重试"},
      {"500 not JSON", Fault(at).status(500).body("oops").content_type("text/plain"), "服务暂时无法完成请求"},
      {"404 message a number", Fault(at).status(404).body(R"({"message":5})"), "服务暂时无法完成请求"},
      {"404 message null", Fault(at).status(404).body(R"({"message":null})"), "服务暂时无法完成请求"},
      {"404 message an object", Fault(at).status(404).body(R"({"message":{"text":"x"}})"), "服务暂时无法完成请求"},
      {"502 long message cut to 200 characters", Fault(at).status(502).message(chinese_250), chinese_200},
      {"403 error body beyond 16 KiB",
       Fault(at).status(403).padded_body(R"({"message":"x","pad":")", "p", kErrorLimit, R"("})"), "没有此操作权限"},
      {"302 redirect", Fault(at).status(302).header("Location", "/v1/elsewhere"), "服务暂时无法完成请求"},
      {"200 empty body", Fault(at).status(200).body("").content_type("application/json"), kBad},
      {"200 text after the document", Fault(at).status(200).body(smallest_profile() + " x"), kBad},
      {"200 second document", Fault(at).status(200).body(smallest_profile() + "{}"), kBad},
      {"200 white space after it", Fault(at).status(200).body(smallest_profile() + " \r\n\t"), "(succeeded)"},
      {"200 extra keys", Fault(at).status(200).body(R"({"extra":{"x":[1]},)" + smallest_profile().substr(1)),
       "(succeeded)"},
      {"200 without stars",
       Fault(at).status(200).body(R"({"student":{"userId":"u","displayName":"x"},"courses":[],"lessons":[],"homework":[]})"),
       kBad},
      {"200 a held class lacking a key",
       Fault(at).status(200).body(R"({"student":["u","x"],"courses":[],"homework":[],"stars":0,)"
                                  R"("lessons":[{"lessonId":"l","title":"","sessionId":"s","startedAt":1,"attended":true}]})"),
       kBad},
      {"200 stars given twice",
       Fault(at).status(200).body(R"({"stars":1,)" + smallest_profile().substr(1)), kBad},
  };
  for (const Answer& answer : answers) {
    SCOPED_TRACE(answer.name);
    // The fault of the previous row has to go first, so that only this row's answer can be met.
    control().clear_faults();
    control().clear_requests();
    control().add_fault(answer.fault);
    EXPECT_EQ(message_of(teacher_->study_profile(tenant_, student_, 0)), answer.outcome);
    // Holds for the redirect too: following it to /v1/elsewhere would show up as a second request.
    EXPECT_EQ(control().requests("/v1/").size(), 1u) << "one exchange, no retry";
  }
}

// Tries the size limit on both sides with a document that is valid JSON each time, so that length
// alone decides.
TEST_F(StudyProfileRequest, SuccessBodyUpToNineMebibytes) {
  // A profile padded with an unknown member to exactly the limit reads; one
  // byte more fails however valid the document is.
  const std::string start = R"({"student":{"userId":"u","displayName":"x"},"courses":[],"lessons":[],"homework":[],)"
                            R"("stars":9,"pad":")";
  const std::string end = R"("})";
  for (const std::size_t size : {kSuccessLimit, kSuccessLimit + 1}) {
    SCOPED_TRACE(size);
    control().clear_faults();
    // Start and end are subtracted from the wanted size and the rest is filled with the one-byte
    // "x", so the body is exactly `size` bytes long.
    control().add_fault(Fault(path(student_)).status(200).padded_body(start, "x", size - start.size() - end.size(), end));
    auto profile = teacher_->study_profile(tenant_, student_, 0);
    if (size == kSuccessLimit) {
      ASSERT_TRUE(profile) << profile.error();
      EXPECT_EQ(profile->stars, 9);
    } else {
      // An answer that is too long gives the same message as one that cannot be read.
      EXPECT_EQ(message_of(profile), kBad);
    }
  }
}

// Moves the virtual clock close to the end of the session and checks that renewal comes before the
// read, and that a failed renewal stops it.
TEST_F(StudyProfileRequest, TokenRunningOutBetweenTwoReadsIsRenewedFirst) {
  catalog_.set_profile(tenant_, student_, json::parse(smallest_profile()));
  // With the full hour left the read must not ask for a token. This is the counterpart to the
  // renewal below.
  ASSERT_TRUE(teacher_->study_profile(tenant_, student_, 0));
  EXPECT_TRUE(control().requests("/oidc/token").empty());

  // Twenty seconds left: the session is renewed before the read, which
  // carries the new token.
  clock_.advance(1h - 20s);
  control().clear_requests();
  auto profile = teacher_->study_profile(tenant_, student_, 0);
  ASSERT_TRUE(profile) << profile.error();
  // Exactly one renewal and one read: the read is not first tried with the old token and then
  // repeated.
  EXPECT_EQ(control().requests("/oidc/token").size(), 1u);
  const auto reads = control().requests("/v1/");
  ASSERT_EQ(reads.size(), 1u);
  // The renewed token is taken from the client's own session, which shows that it was stored and
  // not just used for one request.
  const std::string renewed = teacher_->session().value().value().access_token;
  // Without this difference the check of the header below would also pass with the old token.
  EXPECT_NE(renewed, teacher_minted_.access_token);
  EXPECT_EQ(reads[0].authorization, "Bearer " + renewed);

  // A renewal that fails is the answer, and the profile is never asked for.
  quro_test::MintOptions no_refresh;
  // With no refresh token the session cannot be renewed, and with ten seconds left a renewal is
  // due.
  no_refresh.refresh_token = false;
  const quro_test::MintedSession minted = control().mint_session(no_refresh);
  // The new subject is made a member of the tenant, so a refusal cannot come from missing
  // membership.
  catalog_.join(minted.subject, tenant_);
  Client expiring = client(options());
  ASSERT_TRUE(expiring.install(quro_test::session_from(minted, clock_.wall() + 10s)));
  control().clear_requests();
  EXPECT_EQ(message_of(expiring.study_profile(tenant_, student_, 0)), "登录已过期，请重新登录");
  // The old token would still be good for ten seconds, but the client must not fall back on it.
  EXPECT_TRUE(control().requests("/v1/").empty());
}

}  // namespace study_profile_request_test
