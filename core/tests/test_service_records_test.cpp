// The records the local test service takes from its writers, against its own
// process with the demo data: what it refuses (roles, teachers, titles and
// names, addresses, time zones and lengths, bodies that are not JSON), each
// with a message of its own, and what a student of the studio is shown of
// its courses (what the rolls say, nothing more).
#include "testkit/test_service.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

// Named apart: the unity build puts this file beside other service tests
// with helpers of the same names.
namespace service_records {
namespace {

using nlohmann::json;
using quro_test::TestService;

// These ids name records that are used here without being made here, so they have to match what
// the service loads with --demo. The tests also lean on how those records relate: kTeacher writes
// in kStudio, kStudent is on the rolls of kReading and kWriting, and kArchived is listed for the
// teacher but not for the student.
constexpr const char* kStudio = "00000000-0000-4000-8000-00000000a001";
constexpr const char* kTeacher = "00000000-0000-4000-8000-00000000d001";
constexpr const char* kStudent = "00000000-0000-4000-8000-00000000d002";
constexpr const char* kReading = "00000000-0000-4000-8000-00000000c001";
constexpr const char* kWriting = "00000000-0000-4000-8000-00000000c002";
constexpr const char* kArchived = "00000000-0000-4000-8000-00000000c003";

// The body is kept as raw text, so a failed check can print what came back even when it is not
// JSON. Status 0 stands for no answer at all, which no expected status equals.
struct Answer {
  int status = 0;
  std::string body;

  // Parsing is told not to throw: text that is not JSON gives a discarded value, for which
  // is_object() is false. Callers that go on to read members have to allow for that.
  json object() const { return json::parse(body, nullptr, false); }
  std::string message() const {
    const json parsed = object();
    // Every step down to the string is checked first, since the const operator[] needs the key to
    // exist. The fallback carries the first 200 bytes of the body, so a mismatch in EXPECT_EQ
    // shows the actual answer instead of an empty string.
    return parsed.is_object() && parsed.contains("message") && parsed["message"].is_string()
               ? parsed["message"].get<std::string>()
               : "(no message in " + body.substr(0, 200) + ")";
  }
};

// A refusal row: the request and what the service must answer. An empty
// message takes any success.
struct Case {
  const char* name;
  std::string method;
  std::string path;
  // Sent byte for byte, so a row can hold text that is not valid JSON.
  std::string body;
  // Compared exactly, in rows with an empty message too; the empty message only skips the
  // comparison of the text.
  int status;
  std::string message;
};

// One service process and two sessions are shared by the whole suite, so what a test writes is
// still there for the tests after it. A test that counts versions therefore makes records of its
// own, and one that compares a whole list relies on the others leaving that list as it was.
class ServiceRecords : public testing::Test {
 protected:
  // The service has to come first: mint() asks it for its port. An exception from mint() leaves
  // the later pointers null, and deleting a null pointer does nothing.
  static void SetUpTestSuite() {
    service_ = new TestService({"--demo"});
    teacher_ = new std::string(mint(kTeacher));
    student_ = new std::string(mint(kStudent));
  }
  static void TearDownTestSuite() {
    delete student_;
    delete teacher_;
    delete service_;
  }

  // Gets an access token for a subject from the service's test route, which is called without
  // credentials. It throws instead of recording a failure, because it has to return a token and no
  // test could go on without one; an answer lacking a string accessToken ends in an exception as
  // well.
  static std::string mint(const char* subject) {
    httplib::Client control("127.0.0.1", service_->port());
    const auto minted = control.Post("/_test/session", json{{"subject", subject}}.dump(), "application/json");
    if (!minted || minted->status != 200) throw std::runtime_error("no session for " + std::string(subject));
    return json::parse(minted->body)["accessToken"].get<std::string>();
  }

  // One API exchange; writes carry a fresh idempotency key.
  static Answer call(const std::string& method, const std::string& path, const std::string& body = {},
                     const std::string& token = *teacher_) {
    // Static, so the count runs on across all tests of the process: records-1, records-2 and so
    // on. A key used twice could have the service take a new write for a repeat of an earlier one.
    static int key = 0;
    httplib::Client client("127.0.0.1", service_->port());
    client.set_read_timeout(60);
    httplib::Request request;
    request.method = method;
    request.path = path;
    request.headers = {{"Authorization", "Bearer " + token}, {"Idempotency-Key", "records-" + std::to_string(++key)}};
    // Set for each method but GET, whatever the body holds, so the rows with broken JSON are still
    // announced as JSON and are refused for their content.
    if (method != "GET") request.set_header("Content-Type", "application/json");
    request.body = body;
    const httplib::Result result = client.send(request);
    // No answer becomes status 0 with an empty body, so the caller's own status check fails and
    // names the row.
    if (!result) return {};
    return Answer{result->status, result->body};
  }

  // Sends the rows in order as the demo teacher, the default token of call(). The checks are
  // EXPECTs, so one wrong row does not hide the rest, and the trace puts the row's name in each
  // failure. Rows that change the same record depend on their order.
  static void run(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const Answer answer = call(c.method, c.path, c.body);
      EXPECT_EQ(answer.status, c.status) << answer.body;
      if (!c.message.empty()) {
        EXPECT_EQ(answer.message(), c.message);
      }
    }
  }

  // The suffix goes without a leading slash, and may itself be a path such as
  // courses/<id>/enrollments.
  static std::string tenant(const std::string& suffix) { return std::string("/v1/tenants/") + kStudio + "/" + suffix; }

  // The ids of a list of the studio as `token` reads it.
  static std::vector<std::string> listed(const std::string& list, const std::string& token) {
    const Answer answer = call("GET", tenant(list), {}, token);
    std::vector<std::string> ids;
    const json page = answer.object();
    // A failed read has to be reported here: the empty list returned would otherwise satisfy every
    // EXPECT_FALSE(holds(...)) and pass for a record being hidden.
    if (answer.status != 200 || !page.is_object()) {
      ADD_FAILURE() << list << ": " << answer.status << " " << answer.body;
      return ids;
    }
    for (const json& item : page["items"]) ids.push_back(item.value("id", ""));
    return ids;
  }

  static bool holds(const std::vector<std::string>& ids, const std::string& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  }

  // Static because GoogleTest builds a new fixture object for each test, while these last for the
  // suite. They are pointers so that the process starts in SetUpTestSuite and not while the
  // program's globals are being initialised.
  static TestService* service_;
  static std::string* teacher_;
  static std::string* student_;
};

TestService* ServiceRecords::service_ = nullptr;
std::string* ServiceRecords::teacher_ = nullptr;
std::string* ServiceRecords::student_ = nullptr;

// Both parts are json and not typed values, so a row can pass teachers that are numbers, null or
// objects. A title with a NUL inside survives too: dump() writes it as an escape.
json course_body(json title, json teachers) { return json{{"title", std::move(title)}, {"teacherIds", std::move(teachers)}}; }

TEST_F(ServiceRecords, RefusesCoursesWithTeachersOrTitlesItCannotKeep) {
  const std::string courses = tenant("courses");
  const json one = json::array({kTeacher});
  // The first row is the measure for the others: the same shape of body is taken, so a refusal
  // comes from the one part changed. The title with a NUL is given its length, 3 + 1 + 3 = 7
  // bytes, as a plain literal would end at the NUL. Ten thousand equal ids break both the limit of
  // 20 and the rule on repeats; the expected message pins that the limit is told first. The lone
  // surrogate is written by hand because dump() cannot produce one from a string.
  std::vector<Case> cases{
      {"a course of the demo teacher", "POST", courses, course_body("口语", one).dump(), 201, ""},
      {"no teacher", "POST", courses, course_body("口语", json::array()).dump(), 400, "课程至少需要一位老师"},
      {"teachers that are no ids", "POST", courses, course_body("口语", json::parse(R"([1, null, {}])")).dump(), 400,
       "老师编号无效"},
      {"an empty id", "POST", courses, course_body("口语", json::array({""})).dump(), 400, "老师编号无效"},
      {"an id nobody has", "POST", courses, course_body("口语", json::array({"not-a-uuid"})).dump(), 400,
       "只能选择本机构的老师"},
      {"a student as the teacher", "POST", courses, course_body("口语", json::array({kStudent})).dump(), 400,
       "只能选择本机构的老师"},
      {"the teacher twice", "POST", courses, course_body("口语", json::array({kTeacher, kTeacher})).dump(), 400,
       "老师不能重复"},
      {"ten thousand copies of one id", "POST", courses,
       course_body("口语", json(std::vector<std::string>(10'000, kTeacher))).dump(), 400, "一门课程最多 20 位老师"},
      {"a title with a NUL", "POST", courses, course_body(std::string("口\0语", 7), one).dump(), 400,
       "课程名称不能包含控制字符"},
      {"a title with a C1 control", "POST", courses, course_body("口\u0085语", one).dump(), 400, "课程名称不能包含控制字符"},
      {"a title with a right-to-left override", "POST", courses, course_body("口语\u202Etxt.exe", one).dump(), 400,
       "课程名称不能包含改变文字方向的控制字符"},
      {"a title with an isolate", "POST", courses, course_body("\u2067口语", one).dump(), 400,
       "课程名称不能包含改变文字方向的控制字符"},
      {"a title sent as a lone surrogate escape", "POST", courses,
       R"({"title":"\ud800","teacherIds":[")" + std::string(kTeacher) + R"("]})", 400, "请求内容不是有效的 JSON"},
      {"a body that is not JSON", "POST", courses, "title=口语", 400, "请求内容不是有效的 JSON"},
      {"a body cut short", "POST", courses, R"({"title":"口语")", 400, "请求内容不是有效的 JSON"},
      {"a studio named with a bidi override", "POST", "/v1/account/bootstrap",
       json{{"name", "工作室\u202E"}, {"homeRegion", "cn"}}.dump(), 400, "机构名称不能包含改变文字方向的控制字符"},
  };
  run(cases);

  // A change keeps the stored teachers and title without a word; a new
  // list or title is checked as a new course's.
  const json reading = json::parse(R"({"title":"小明的中文阅读","status":"active","expectedVersion":"1"})");
  // Works on a copy of the stored course, so each row differs from it only in the teachers and
  // title it passes.
  auto change = [&](json teachers, json title) {
    json body = reading;
    body["teacherIds"] = std::move(teachers);
    body["title"] = std::move(title);
    return body.dump();
  };
  run({
      {"a change to an unknown teacher", "PUT", courses + "/" + kReading, change(json::array({"nobody"}), "小明的中文阅读"),
       400, "只能选择本机构的老师"},
      {"a change to a title with a NUL", "PUT", courses + "/" + kReading, change(one, std::string("阅\0读", 7)), 400,
       "课程名称不能包含控制字符"},
      {"a change that keeps both", "PUT", courses + "/" + kReading, change(one, "小明的中文阅读"), 200, ""},
  });
}

// The two accepted invitations come first and share their shape with the refused ones, which vary
// either the role or the address. Student with a capital is refused, so roles are compared by
// exact case.
TEST_F(ServiceRecords, RefusesInvitationsOfUnknownRolesAndAddressesWithMarkup) {
  const std::string invitations = tenant("invitations");
  // Each invitation names the same demo course, teachers' included, so the course is never what a
  // refusal is about.
  auto invitation = [](const std::string& email, const std::string& role) {
    return json{{"email", email}, {"role", role}, {"courseId", kReading}}.dump();
  };
  const std::string email_message = "请输入有效的邮箱地址，例如 name@example.com";
  const std::string role_message = "邀请的身份只能是老师（teacher）或学生（student）";
  run({
      {"a student", "POST", invitations, invitation("pupil@example.com", "student"), 201, ""},
      {"a teacher", "POST", invitations, invitation("colleague@example.com", "teacher"), 201, ""},
      {"an admin", "POST", invitations, invitation("boss@example.com", "admin"), 400, role_message},
      {"an owner", "POST", invitations, invitation("boss@example.com", "owner"), 400, role_message},
      {"a role in capitals", "POST", invitations, invitation("pupil@example.com", "Student"), 400, role_message},
      {"an empty role", "POST", invitations, invitation("pupil@example.com", ""), 400, role_message},
      {"an address with markup and format text", "POST", invitations, invitation("<b>x</b>%s%n{0}@example.com", "student"),
       400, email_message},
      {"an address with a quote", "POST", invitations, invitation("a\"b@example.com", "student"), 400, email_message},
      {"a domain with an empty label", "POST", invitations, invitation("a@example..com", "student"), 400, email_message},
      {"a domain label with an underscore", "POST", invitations, invitation("a@ex_ample.com", "student"), 400,
       email_message},
  });
}

// Two rules are checked against one fixed start: the zone has to be a known name in its exact
// case, and the lesson may last 24 hours at most, with the limit itself allowed.
TEST_F(ServiceRecords, RefusesLessonsInNoTimeZoneOrOfMoreThanADay) {
  const std::string lessons = tenant("lessons");
  // The start stays at 09:00 on 1 January, so the end alone sets the length: 10:00 is one hour,
  // 09:00 the next day is exactly 24 hours and is taken, and 09:00:01 is one second more and is
  // refused. The zone is independent of the +08:00 offset in the times, as the accepted UTC row
  // shows.
  auto lesson = [](const std::string& zone, const char* ends, const std::string& title = "第一课") {
    return json{{"courseId", kReading}, {"title", title}, {"startsAt", "2030-01-01T09:00:00+08:00"}, {"endsAt", ends},
                {"timeZone", zone}}
        .dump();
  };
  const std::string zone_message = "时区无效，请使用时区数据库中的名称，例如 Asia/Shanghai";
  run({
      {"an hour in Shanghai", "POST", lessons, lesson("Asia/Shanghai", "2030-01-01T10:00:00+08:00"), 201, ""},
      {"an hour in UTC", "POST", lessons, lesson("UTC", "2030-01-01T10:00:00+08:00"), 201, ""},
      {"a whole day", "POST", lessons, lesson("Asia/Shanghai", "2030-01-02T09:00:00+08:00"), 201, ""},
      {"a day and a second", "POST", lessons, lesson("Asia/Shanghai", "2030-01-02T09:00:01+08:00"), 400,
       "一节课不能超过 24 小时"},
      {"ten years", "POST", lessons, lesson("Asia/Shanghai", "2040-01-01T09:00:00+08:00"), 400, "一节课不能超过 24 小时"},
      {"a zone on Mars", "POST", lessons, lesson("Mars/Base", "2030-01-01T10:00:00+08:00"), 400, zone_message},
      {"a zone going up", "POST", lessons, lesson("../../etc/passwd", "2030-01-01T10:00:00+08:00"), 400, zone_message},
      {"a zone in lower case", "POST", lessons, lesson("asia/shanghai", "2030-01-01T10:00:00+08:00"), 400, zone_message},
      {"no zone", "POST", lessons, lesson("", "2030-01-01T10:00:00+08:00"), 400, zone_message},
      {"a title with a line feed", "POST", lessons, lesson("UTC", "2030-01-01T10:00:00+08:00", "第一\n课"), 400,
       "课次主题不能包含控制字符"},
      {"a title with a pop directional formatting", "POST", lessons,
       lesson("UTC", "2030-01-01T10:00:00+08:00", "第一课\u202C"), 400, "课次主题不能包含改变文字方向的控制字符"},
  });
}

// This route answers differently from the others in these tests: 200 for a new record and 422 for
// a refused name, where those give 201 and 400. The override row shows what is at stake: after
// U+202E the text gnp.exe is drawn from right to left and reads exe.png, so a program would look
// like an image.
TEST_F(ServiceRecords, RefusesMaterialNamesThatDoNotShowAsStored) {
  const std::string assets = std::string("/asset-api/v1/tenants/") + kStudio + "/assets";
  auto named = [](const std::string& name) { return json{{"courseId", kReading}, {"name", name}, {"kind", "image"}}.dump(); };
  run({
      {"a plain name", "POST", assets, named("桃花.png"), 200, ""},
      {"a right-to-left override", "POST", assets, named("照片\u202Egnp.exe"), 422, "素材名称不能包含改变文字方向的控制字符"},
      {"a C1 next line", "POST", assets, named("桃\u0085花.png"), 422, "素材名称不能包含控制字符"},
      {"a DEL", "POST", assets, named("桃\x7F花.png"), 422, "素材名称不能包含控制字符"},
  });
}

// Three bodies share one message although only the first is broken as text: a repeated member and
// a top-level array are refused the same way. A number for the name gets past that step and meets
// the check of the members' types, which has its own message.
TEST_F(ServiceRecords, ADiagnosticsBodyThatIsNotJsonIsRefusedInWords) {
  const std::string diagnostics = tenant("diagnostics");
  // Written as raw text because a json object holds each key once, so the repeated member could
  // not be built with the library.
  run({
      {"not JSON", "POST", diagnostics, "name=a.log", 400, "请求内容不是有效的 JSON"},
      {"a member twice", "POST", diagnostics, R"({"name":"a","name":"b","device":"d","data":""})", 400,
       "请求内容不是有效的 JSON"},
      {"an array", "POST", diagnostics, "[]", 400, "请求内容不是有效的 JSON"},
      {"a number for the name", "POST", diagnostics, R"({"name":1,"device":"d","data":""})", 400,
       "上传日志需要文本形式的 name、device 和 data"},
  });
}

// A change of a course or a lesson sets what a writer may set: the record's
// own members (its id, version, a lesson's course) only as they are stored,
// members it does not have never, and a status of the record's own set.
TEST_F(ServiceRecords, AChangeSetsOnlyWhatAWriterMaySet) {
  // A course and a lesson of the test's own, so the versions counted at the end come from the rows
  // below and from no other test. These are ASSERTs because each later path is built from the ids
  // returned.
  const Answer made = call("POST", tenant("courses"), course_body("改动的课", json::array({kTeacher})).dump());
  ASSERT_EQ(made.status, 201) << made.body;
  const std::string course = made.object().value("id", "");
  const Answer scheduled = call("POST", tenant("lessons"),
                                json{{"courseId", course}, {"title", "改动的课次"}, {"startsAt", "2030-02-01T09:00:00+08:00"},
                                     {"endsAt", "2030-02-01T10:00:00+08:00"}, {"timeZone", "Asia/Shanghai"}}
                                    .dump());
  ASSERT_EQ(scheduled.status, 201) << scheduled.body;
  const std::string lesson = scheduled.object().value("id", "");

  // The record as the studio's list holds it now.
  auto stored = [&](const std::string& list, const std::string& id) {
    // value() returns a copy of the list, which the loop keeps alive while it runs; the answer it
    // was read from is already gone by then. An answer that is not an object makes value() throw.
    for (const json& item : call("GET", tenant(list)).object().value("items", json::array())) {
      if (item.value("id", "") == id) return item;
    }
    // The empty object lets the caller go on without a crash, with the failure already recorded. A
    // body built from it carries an empty expectedVersion.
    ADD_FAILURE() << id << " is not listed in " << list;
    return json::object();
  };
  // A writer's body for the record as stored, changed by `edit`.
  auto change = [&](const std::string& list, const std::string& id, std::initializer_list<const char*> members,
                    const std::function<void(json&)>& edit) {
    const json record = stored(list, id);
    // The version is read just before each change, so a row need not know how many changes landed
    // before it, and a refusal is not owed to a stale version.
    json body{{"expectedVersion", record.value("version", "")}};
    for (const char* member : members) body[member] = record.value(member, json());
    // Runs last, so an edit can replace a copied member as well as add one the writer should not
    // send.
    edit(body);
    return body.dump();
  };
  const auto course_change = [&](const std::function<void(json&)>& edit) {
    return change("courses", course, {"title", "teacherIds", "status"}, edit);
  };
  const auto lesson_change = [&](const std::function<void(json&)>& edit) {
    // courseId is left out of the copied members; the rows that test it add it themselves, once
    // with another course and once with the lesson's own.
    return change("lessons", lesson, {"title", "startsAt", "endsAt", "timeZone", "status"}, edit);
  };
  const std::string course_path = tenant("courses/" + course);
  const std::string lesson_path = tenant("lessons/" + lesson);
  const std::string course_status = "课程状态只能是进行中（active）或已归档（archived）";
  const std::string lesson_status = "课次状态只能是已排课（scheduled）或已取消（cancelled）";
  // Unlike Case, the body is a function. Were it a string made with the table, every course row
  // would carry version 1, and the rows after the first accepted change would send an outdated
  // one.
  struct Row {
    const char* name;
    std::string path;
    std::function<std::string()> body;  // made when the row runs, from the record as it is then
    int status;
    std::string message;
  };
  // The order decides the final state checked below: the course is archived and then made active
  // again, and the lesson is cancelled in the last row. The accepted rows that send id, version or
  // courseId give the stored value, which shows that a record can be sent back as it was read. The
  // lambdas hold references to locals of this test, so the table must not outlive it.
  const Row rows[] = {
      {"the course as read back", course_path, [&] { return course_change([&](json& b) { b["id"] = course; b["version"] = stored("courses", course)["version"]; }); }, 200, ""},
      {"the course under another id", course_path, [&] { return course_change([](json& b) { b["id"] = kReading; }); }, 400,
       "课程的“id”由服务设定，不能修改"},
      {"a version of the writer's", course_path, [&] { return course_change([](json& b) { b["version"] = "99"; }); }, 400,
       "课程的“version”由服务设定，不能修改"},
      {"a member courses do not have", course_path, [&] { return course_change([](json& b) { b["owner"] = kTeacher; }); },
       400, "课程没有“owner”这一项，不能写入"},
      {"a member named with a direction override", course_path,
       [&] { return course_change([](json& b) { b["a\u202Eb"] = 1; }); }, 400, "更新内容包含课程没有的项，不能写入"},
      {"archived", course_path, [&] { return course_change([](json& b) { b["status"] = "archived"; }); }, 200, ""},
      {"active again", course_path, [&] { return course_change([](json& b) { b["status"] = "active"; }); }, 200, ""},
      {"a course status of the writer's", course_path, [&] { return course_change([](json& b) { b["status"] = "deleted"; }); },
       400, course_status},
      {"an empty course status", course_path, [&] { return course_change([](json& b) { b["status"] = ""; }); }, 400,
       course_status},
      {"a lesson status in capitals", lesson_path, [&] { return lesson_change([](json& b) { b["status"] = "Cancelled"; }); },
       400, lesson_status},
      {"a lesson status of a course", lesson_path, [&] { return lesson_change([](json& b) { b["status"] = "archived"; }); },
       400, lesson_status},
      {"the lesson moved to another course", lesson_path,
       [&] { return lesson_change([](json& b) { b["courseId"] = kReading; }); }, 400, "课次的“courseId”由服务设定，不能修改"},
      {"the lesson's own course", lesson_path, [&] { return lesson_change([&](json& b) { b["courseId"] = course; }); }, 200,
       ""},
      {"a member lessons do not have", lesson_path, [&] { return lesson_change([](json& b) { b["room"] = "101"; }); }, 400,
       "课次没有“room”这一项，不能写入"},
      {"cancelled", lesson_path, [&] { return lesson_change([](json& b) { b["status"] = "cancelled"; }); }, 200, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // row.body() reads the record from the service before the PUT goes out, so each row costs at
    // least two exchanges.
    const Answer answer = call("PUT", row.path, row.body());
    EXPECT_EQ(answer.status, row.status) << answer.body;
    if (!row.message.empty()) {
      EXPECT_EQ(answer.message(), row.message);
    }
  }
  // Three changes of the course and two of the lesson landed, nothing else.
  const json course_now = stored("courses", course);
  // The whole object is compared, so a member slipped in by a refused row would show. The version
  // goes from 1 to 4 by the rows read back, archived and active again; a refusal that still
  // counted as a change would push it higher.
  EXPECT_EQ(course_now, (json{{"id", course}, {"title", "改动的课"}, {"teacherIds", json::array({kTeacher})},
                              {"status", "active"}, {"version", "4"}}));
  const json lesson_now = stored("lessons", lesson);
  EXPECT_EQ(lesson_now.value("courseId", ""), course);
  EXPECT_EQ(lesson_now.value("status", ""), "cancelled");
  // From 1 to 3: once for the row that sends the lesson's own course, once for the cancelling.
  EXPECT_EQ(lesson_now.value("version", ""), "3");
  EXPECT_FALSE(lesson_now.contains("room"));

  // Records a studio holds from before this rule, with statuses outside
  // the sets: a change that keeps the status is taken, one to another
  // unknown status is not.
  const std::string legacy = "00000000-0000-4000-8000-00000000a0ff";
  const std::string keeper = "legacy-teacher";
  // The old records go in through the test routes, which take statuses such as draft and live that
  // the API's own routes refuse in a change.
  httplib::Client control("127.0.0.1", service_->port());
  ASSERT_EQ(control.Put("/_test/catalog/users/" + keeper,
                        json{{"memberships", json::array({{{"tenantId", legacy}, {"role", "teacher"}}})}}.dump(),
                        "application/json")->status,
            204);
  // The one teacher listed is the user added above, whose membership is in this studio and whose
  // token makes the changes below.
  const json old_course{{"id", "legacy-course"}, {"title", "旧课"}, {"teacherIds", json::array({keeper})},
                        {"status", "draft"}, {"version", "1"}};
  const json old_lesson{{"id", "legacy-lesson"}, {"courseId", "legacy-course"}, {"title", "旧课次"},
                        {"startsAt", "2030-03-01T09:00:00+08:00"}, {"endsAt", "2030-03-01T10:00:00+08:00"},
                        {"timeZone", "Asia/Shanghai"}, {"status", "live"}, {"version", "1"}};
  ASSERT_EQ(control.Put("/_test/catalog/tenants/" + legacy,
                        json{{"courses", json::array({old_course})}, {"lessons", json::array({old_lesson})}}.dump(),
                        "application/json")->status,
            204);
  // A session of its own: the suite's two tokens belong to users of the demo studio, while this
  // user was given the teacher's role in the old one.
  const std::string token = mint(keeper.c_str());
  const std::string legacy_lessons = "/v1/tenants/" + legacy + "/lessons/legacy-lesson";
  // Turns a stored record into a writer's body: the members set by the service are dropped, and
  // erasing a courseId that a course does not have does nothing. The version is fixed at 1, so
  // only one accepted change per record fits this helper.
  auto kept = [&](const json& record, const char* title, const char* status) {
    json body = record;
    body.erase("id");
    body.erase("version");
    body.erase("courseId");
    body["title"] = title;
    body["status"] = status;
    body["expectedVersion"] = "1";
    return body.dump();
  };
  const Answer renamed = call("PUT", "/v1/tenants/" + legacy + "/courses/legacy-course", kept(old_course, "旧课改名", "draft"), token);
  EXPECT_EQ(renamed.status, 200) << renamed.body;
  // From live to ended: neither is in the allowed set, and ended is not what is stored, so the
  // exception for kept statuses does not apply.
  const Answer ended = call("PUT", legacy_lessons, kept(old_lesson, "旧课次", "ended"), token);
  EXPECT_EQ(ended.status, 400) << ended.body;
  EXPECT_EQ(ended.message(), lesson_status);
  // Still sends version 1 and is taken, so the refusal just before left the lesson's version
  // alone.
  const Answer moved = call("PUT", legacy_lessons, kept(old_lesson, "旧课次改名", "live"), token);
  EXPECT_EQ(moved.status, 200) << moved.body;
  EXPECT_EQ(moved.object().value("status", ""), "live");
}

// A student sees the courses whose roll lists them as active, and those
// courses' lessons; what a teacher makes without them stays the teacher's.
TEST_F(ServiceRecords, AStudentSeesOnlyTheCoursesTheRollListsThemOn) {
  // Compared as a whole and in order, so any further course on the student's list fails here. That
  // holds beside the other tests because the courses they make never put this student on a roll.
  EXPECT_EQ(listed("courses", *student_), (std::vector<std::string>{kReading, kWriting}));
  EXPECT_TRUE(holds(listed("courses", *teacher_), kArchived));

  const Answer made = call("POST", tenant("courses"), course_body("新开的课", json::array({kTeacher})).dump());
  ASSERT_EQ(made.status, 201) << made.body;
  const std::string course = made.object().value("id", "");
  const Answer lesson = call("POST", tenant("lessons"),
                             json{{"courseId", course}, {"title", "新课第一讲"}, {"startsAt", "2030-01-01T09:00:00+08:00"},
                                  {"endsAt", "2030-01-01T10:00:00+08:00"}, {"timeZone", "Asia/Shanghai"}}
                                 .dump());
  ASSERT_EQ(lesson.status, 201) << lesson.body;
  const std::string lesson_id = lesson.object().value("id", "");
  // The teacher's list is checked first, so that the course missing from the student's list means
  // it is hidden and not that it was never stored.
  EXPECT_TRUE(holds(listed("courses", *teacher_), course));
  EXPECT_FALSE(holds(listed("courses", *student_), course));
  EXPECT_FALSE(holds(listed("lessons", *student_), lesson_id));
  // A lesson from the demo data is still shown, so the check above did not pass merely because the
  // student's list of lessons was empty.
  EXPECT_TRUE(holds(listed("lessons", *student_), "00000000-0000-4000-8000-00000000b001"));

  // On the roll, then taken off it again.
  const std::string roll = tenant("courses/" + course + "/enrollments");
  // One PUT serves for adding, changing and removing an entry, told apart by the status. The
  // version is the entry's own and not the course's: 0 while the student has none, 1 after the
  // first write.
  auto enrol = [&](const char* status, const std::string& version) {
    return call("PUT", roll, json{{"userId", kStudent}, {"role", "student"}, {"status", status}, {"expectedVersion", version}}.dump());
  };
  ASSERT_EQ(enrol("active", "0").status, 200);
  // The student's token is the one minted before the suite began, so what is shown follows the
  // roll as it is at each read and not as it was when the session was made.
  EXPECT_TRUE(holds(listed("courses", *student_), course));
  EXPECT_TRUE(holds(listed("lessons", *student_), lesson_id));
  ASSERT_EQ(enrol("removed", "1").status, 200);
  // Removal has to hide the lesson as well as the course. It also leaves the student's list as the
  // test found it, which the exact comparison at the top depends on.
  EXPECT_FALSE(holds(listed("courses", *student_), course));
  EXPECT_FALSE(holds(listed("lessons", *student_), lesson_id));
}

}  // namespace
}  // namespace service_records
