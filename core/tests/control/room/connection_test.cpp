// The room connection against the local test service: finding, creating
// and joining a lesson's class session (the create race and the one join
// retry included), the checkpoint handed to the engine, and the running
// connection: commands, the viewport, scene access, pumping and leaving.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "control/room/connection.h"
#include "kit/clock.h"
#include "kit/random.h"
#include "kit/uuid.h"
#include "realtime/document/cache_path.h"
#include "realtime/end_handshake.h"
#include "realtime/engine.h"
#include "realtime/recovery_file.h"
#include "realtime/thread_keeper.h"
#include "testkit/classroom_control.h"
#include "testkit/environment.h"
#include "testkit/eventually.h"
#include "testkit/hub_transport.h"
#include "testkit/results.h"
#include "testkit/service_fixture.h"
#include "transport/solo.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using nlohmann::ordered_json;
using quro_core::Result;
using quro_core::control::Client;
using quro_core::control::room::Absent;
using quro_core::control::room::Connection;
using quro_core::control::room::OtherDevice;
using quro_core::control::room::Seats;
using quro_core::control::room::State;
using quro_test::eventually;
using quro_test::Fault;
using quro_test::message_of;

namespace room = quro_core::control::room;

const std::string kRoomTenant = "5b0c8f7e-3d7a-4c2b-9a61-0f4e2d9c1a77";
const std::string kRoomTenantPath = "/v1/tenants/" + kRoomTenant + "/";

std::string new_id() { return quro_core::kit::Uuid::v4(quro_core::kit::system_random()).to_string(); }

// Engines of these tests keep their diagnostics to themselves and give up
// waiting for writes soon.
quro_core::realtime::StartOptions quiet_engine() {
  quro_core::realtime::StartOptions options;
  options.record = [](std::string_view, ordered_json) {};
  options.write_wait = 2s;
  return options;
}

std::string session_id(const State& state) {
  const ordered_json& id = state.room["session"]["id"];
  return id.is_string() ? id.get<std::string>() : std::string();
}


class ConnectionTest : public quro_test::ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    lesson_ = new_id();
  }
  // What dropped connections still send belongs to this test.
  void TearDown() override { quro_core::realtime::keeper::join_all(); }

  Result<Connection> open_as(Client client, Absent absent, Seats seats = Seats::Tutoring,
                             OtherDevice other = OtherDevice::Keep) {
    return Connection::open(std::move(client), kRoomTenant, lesson_, absent, "device-" + new_id(), seats, other,
                            quiet_engine());
  }
  Result<Connection> teacher_opens() { return open_as(signed_in(), Absent::Create); }

  // The requests of opening under the tenant, oldest first, in short form:
  // "GET active", "POST create", "POST join {session}", "GET checkpoint
  // {session}", "POST free-board". What running engines send is left out.
  std::vector<std::string> opening_steps() {
    std::vector<std::string> steps;
    const std::string sessions = kRoomTenantPath + "sessions/";
    for (const quro_test::LoggedRequest& request : control().requests(kRoomTenantPath)) {
      const std::string& target = request.target;
      const auto ends = [&](std::string_view tail) { return target.ends_with(tail); };
      const auto session = [&](std::string_view tail) {
        return target.substr(sessions.size(), target.size() - sessions.size() - tail.size());
      };
      if (ends("/active-session")) {
        steps.push_back(request.method + " active");
      } else if (target == kRoomTenantPath + "sessions") {
        steps.push_back(request.method + " create");
      } else if (target == kRoomTenantPath + "free-board") {
        steps.push_back(request.method + " free-board");
      } else if (ends("/realtime/join")) {
        steps.push_back(request.method + " join " + session("/realtime/join"));
      } else if (ends("/realtime/checkpoint") && request.method == "GET") {
        steps.push_back("GET checkpoint " + session("/realtime/checkpoint"));
      }
    }
    return steps;
  }

  std::vector<quro_test::LoggedRequest> requests_ending(std::string_view tail) {
    std::vector<quro_test::LoggedRequest> found;
    for (quro_test::LoggedRequest& request : control().requests(kRoomTenantPath)) {
      if (request.target.ends_with(tail)) found.push_back(std::move(request));
    }
    return found;
  }

  // The service restarts with each run of the suite, so the control is
  // made for every test.
  quro_test::ClassroomControl& classroom() {
    if (!classroom_) classroom_.emplace(service().url());
    return *classroom_;
  }

  std::string active_path() const { return kRoomTenantPath + "lessons/" + lesson_ + "/active-session"; }

  std::string lesson_;
  std::optional<quro_test::ClassroomControl> classroom_;
};

// ---- Opening ---------------------------------------------------------------

TEST_F(ConnectionTest, GuestWithoutActiveSessionWaitsAfterOneRequest) {
  EXPECT_EQ(message_of(open_as(signed_in(), Absent::WaitForTeacher)), room::kNotOpenedYet);
  EXPECT_EQ(opening_steps(), std::vector<std::string>{"GET active"});
}

TEST_F(ConnectionTest, TenantThatIsNoUuidFailsBeforeAnyRequest) {
  Client client = signed_in();
  const std::string expected = message_of(client.tenant_path("not-a-tenant", ""));
  ASSERT_NE(expected, "(succeeded)");
  EXPECT_EQ(message_of(Connection::enter(client, "not-a-tenant", lesson_, Absent::Create, "device", quiet_engine())),
            expected);
  EXPECT_EQ(message_of(Connection::free_board(client, "not-a-tenant", "device", quiet_engine())), expected);
  EXPECT_TRUE(control().requests("/v1/").empty());
}

TEST_F(ConnectionTest, TeacherCreatesJoinsAndStartsTheEngine) {
  Result<Connection> opened = teacher_opens();
  ASSERT_TRUE(opened) << opened.error();
  const State state = opened->state();
  const std::string session = session_id(state);
  ASSERT_FALSE(session.empty());
  EXPECT_TRUE(state.live);
  EXPECT_FALSE(state.closing);
  EXPECT_EQ(state.role(), "teacher");
  EXPECT_FALSE(state.solo());
  EXPECT_FALSE(state.connection_id.empty());
  EXPECT_FALSE(state.lease_term.empty());
  EXPECT_EQ(opening_steps(), (std::vector<std::string>{"GET active", "POST create", "POST join " + session,
                                                      "GET checkpoint " + session}));
  const auto [base, tenant] = opened->origin();
  EXPECT_EQ(base, service().url());
  EXPECT_EQ(tenant, kRoomTenant);
}

// Which bodies each way in sends: the class size and whether another device
// is pushed out.
TEST_F(ConnectionTest, EachWayInSendsItsCreateAndJoinBodies) {
  struct Row {
    const char* name;
    std::function<Result<Connection>(Client, const std::string& lesson)> enter;
    int seats;
    bool take_over;
  };
  const Row rows[] = {
      {"enter",
       [](Client client, const std::string& lesson) {
         return Connection::enter(std::move(client), kRoomTenant, lesson, Absent::Create, "device-a", quiet_engine());
       },
       2, false},
      {"open taking over",
       [](Client client, const std::string& lesson) {
         return Connection::open(std::move(client), kRoomTenant, lesson, Absent::Create, "device-a", Seats::Tutoring,
                                 OtherDevice::TakeOver, quiet_engine());
       },
       2, true},
      {"free board",
       [](Client client, const std::string&) -> Result<Connection> {
         QURO_TRY(Connection::FreeBoard made,
                  Connection::free_board(std::move(client), kRoomTenant, "device-a", quiet_engine()));
         EXPECT_EQ(made.lesson.title, "自由白板");
         return std::move(made.connection);
       },
       1, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    control().clear_requests();
    const std::string lesson = new_id();
    Result<Connection> opened = row.enter(signed_in(), lesson);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(opened->state().solo(), row.seats == 1);

    const auto creates = requests_ending("/sessions");
    ASSERT_EQ(creates.size(), 1u);
    const json create = json::parse(creates[0].body);
    const std::string created_lesson = create["lessonId"];
    if (row.seats == 2) {
      EXPECT_EQ(created_lesson, lesson);
    }
    EXPECT_EQ(creates[0].body,
              R"({"lessonId":")" + created_lesson + R"(","policy":{"maxParticipants":)" + std::to_string(row.seats) +
                  R"(,"provider":"trtc","allowStudentBoard":false,"allowStudentScreen":false,)"
                  R"("recordingDefault":false,"aiDefault":false,"consentPolicyVersion":"1"}})");
    const auto joins = requests_ending("/realtime/join");
    ASSERT_EQ(joins.size(), 1u);
    EXPECT_EQ(joins[0].body, std::string(R"({"deviceId":"device-a","takeOver":)") +
                                 (row.take_over ? "true" : "false") + "}");
    EXPECT_TRUE(joins[0].idempotency_key.has_value());
  }
}

TEST_F(ConnectionTest, StudentJoinsTheTeachersSessionWithoutCreating) {
  Result<Connection> teacher = teacher_opens();
  ASSERT_TRUE(teacher) << teacher.error();
  const std::string session = session_id(teacher->state());
  control().clear_requests();

  Result<Connection> student = open_as(signed_in(), Absent::WaitForTeacher);
  ASSERT_TRUE(student) << student.error();
  EXPECT_EQ(session_id(student->state()), session);
  EXPECT_EQ(student->state().role(), "student");
  EXPECT_NE(student->state().connection_id, teacher->state().connection_id);
  EXPECT_EQ(opening_steps(),
            (std::vector<std::string>{"GET active", "POST join " + session, "GET checkpoint " + session}));
}

// Two teachers' clients open the same lesson at once: the one whose create
// is refused looks again and joins the session the other made.
TEST_F(ConnectionTest, LosingTheCreateRaceJoinsTheOtherSession) {
  Result<Connection> first = teacher_opens();
  ASSERT_TRUE(first) << first.error();
  const std::string session = session_id(first->state());
  control().clear_requests();
  // The second client looked a moment before the first one created.
  control().add_fault(Fault(active_path()).method("GET").times(1).status(200).body(R"({"session":null})"));

  Result<Connection> second = teacher_opens();
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(session_id(second->state()), session);
  EXPECT_EQ(opening_steps(), (std::vector<std::string>{"GET active", "POST create", "GET active",
                                                      "POST join " + session, "GET checkpoint " + session}));
}

// The same race as the service plays it: this user's other device created
// the session a moment before.
TEST_F(ConnectionTest, CreateRefusedBecauseAnotherDeviceWasQuickerJoinsItsSession) {
  classroom().lose_next_create();
  Result<Connection> opened = teacher_opens();
  ASSERT_TRUE(opened) << opened.error();
  const std::string session = session_id(opened->state());
  EXPECT_EQ(opening_steps(), (std::vector<std::string>{"GET active", "POST create", "GET active",
                                                      "POST join " + session, "GET checkpoint " + session}));
}

struct CreateFailure {
  const char* name;
  std::vector<Fault> faults;
  std::string message;
  std::vector<std::string> steps;
};

TEST_F(ConnectionTest, FailedCreateWithoutAnotherSessionGivesItsMessage) {
  const std::string create = kRoomTenantPath + "sessions";
  const CreateFailure rows[] = {
      {"no session after all",
       {Fault(create).method("POST").times(1).status(503).message("创建失败")},
       "创建失败",
       {"GET active", "POST create", "GET active"}},
      {"looking again fails",
       {Fault(create).method("POST").times(1).status(503).message("创建失败"),
        Fault(active_path()).method("GET").times(1).status(200).body(R"({"session":null})"),
        Fault(active_path()).method("GET").times(1).status(500).message("查询失败")},
       "查询失败",
       {"GET active", "POST create", "GET active"}},
  };
  for (const CreateFailure& row : rows) {
    SCOPED_TRACE(row.name);
    control().clear_requests();
    control().clear_faults();
    for (const Fault& fault : row.faults) control().add_fault(fault);
    EXPECT_EQ(message_of(teacher_opens()), row.message);
    EXPECT_EQ(opening_steps(), row.steps);
  }
}

// A join refused because the session was replaced meanwhile joins the new
// one, once.
TEST_F(ConnectionTest, JoinRefusedForAReplacedSessionJoinsTheNewOneOnce) {
  const std::string gone = new_id();
  control().add_fault(
      Fault(active_path()).method("GET").times(1).status(200).body(R"({"session":{"id":")" + gone + R"("}})"));

  Result<Connection> opened = teacher_opens();
  ASSERT_TRUE(opened) << opened.error();
  const std::string session = session_id(opened->state());
  EXPECT_NE(session, gone);
  EXPECT_EQ(opening_steps(), (std::vector<std::string>{"GET active", "POST join " + gone, "GET active",
                                                      "POST create", "POST join " + session,
                                                      "GET checkpoint " + session}));
}

TEST_F(ConnectionTest, JoinRefusedWhileTheTeacherRestartedTheClassJoinsTheRestartedOne) {
  Result<Connection> teacher = teacher_opens();
  ASSERT_TRUE(teacher) << teacher.error();
  const std::string first = session_id(teacher->state());
  control().clear_requests();
  classroom().fail_next_join(409, quro_test::SessionReplacement::Replace);

  Result<Connection> student = open_as(signed_in(), Absent::WaitForTeacher);
  ASSERT_TRUE(student) << student.error();
  const std::string second = session_id(student->state());
  EXPECT_NE(second, first);
  EXPECT_EQ(opening_steps(), (std::vector<std::string>{"GET active", "POST join " + first, "GET active",
                                                      "POST join " + second, "GET checkpoint " + second}));
}

TEST_F(ConnectionTest, JoinRefusedWhileTheSessionStaysGivesTheJoinMessage) {
  Result<Connection> teacher = teacher_opens();
  ASSERT_TRUE(teacher) << teacher.error();
  const std::string session = session_id(teacher->state());
  control().clear_requests();
  control().add_fault(Fault(kRoomTenantPath + "sessions/" + session + "/realtime/join")
                          .method("POST")
                          .times(1)
                          .status(409)
                          .message("课堂人数已满"));

  EXPECT_EQ(message_of(open_as(signed_in(), Absent::WaitForTeacher)), "课堂人数已满");
  EXPECT_EQ(opening_steps(), (std::vector<std::string>{"GET active", "POST join " + session, "GET active"}));
}

struct RetryFailure {
  const char* name;
  std::string second_answer;  // the active-session answer after the refused join
  Fault after;                // what the service does next
  std::string message;
  std::vector<std::string> tail;  // the steps after "GET active", "POST join {gone}", "GET active"
};

// The retry is the last try: whatever fails on its way is the answer.
TEST_F(ConnectionTest, FailureDuringTheJoinRetryIsTheAnswer) {
  const std::string gone = new_id();
  const std::string other = new_id();
  const RetryFailure rows[] = {
      {"second join refused", R"({"session":{"id":")" + other + R"("}})",
       Fault(kRoomTenantPath + "sessions/" + other + "/realtime/join").status(409).message("再次加入失败"), "再次加入失败",
       {"POST join " + other}},
      {"looking again fails", "",
       Fault(kRoomTenantPath + "lessons/").method("GET").times(1).status(500).message("查询失败"), "查询失败", {}},
      {"nothing to join and no create", R"({"session":null})", Fault("/never"), std::string(room::kNotOpenedYet),
       {}},
      {"replacement without text id", R"({"session":{"id":7}})", Fault("/never"),
       std::string(room::kInvalidSessionId), {}},
  };
  for (const RetryFailure& row : rows) {
    SCOPED_TRACE(row.name);
    control().clear_requests();
    control().clear_faults();
    lesson_ = new_id();
    control().add_fault(
        Fault(active_path()).method("GET").times(1).status(200).body(R"({"session":{"id":")" + gone + R"("}})"));
    if (!row.second_answer.empty()) {
      control().add_fault(Fault(active_path()).method("GET").times(1).status(200).body(row.second_answer));
    }
    control().add_fault(row.after);
    EXPECT_EQ(message_of(open_as(signed_in(), Absent::WaitForTeacher)), row.message);
    std::vector<std::string> expected{"GET active", "POST join " + gone, "GET active"};
    expected.insert(expected.end(), row.tail.begin(), row.tail.end());
    EXPECT_EQ(opening_steps(), expected);
  }
}

TEST_F(ConnectionTest, SessionWithoutTextIdIsRefusedBeforeJoining) {
  for (const char* answer : {R"({"session":{"id":7}})", R"({"session":{"title":"x"}})", R"({"session":"s-1"})"}) {
    SCOPED_TRACE(answer);
    control().clear_requests();
    control().add_fault(Fault(active_path()).method("GET").times(1).status(200).body(answer));
    EXPECT_EQ(message_of(teacher_opens()), room::kInvalidSessionId);
    EXPECT_EQ(opening_steps(), std::vector<std::string>{"GET active"});
  }
}

struct CheckpointCase {
  const char* name;
  std::string answer;
  std::string message;  // "(succeeded)" when the engine starts
};

TEST_F(ConnectionTest, CheckpointAnswerReachesTheEngine) {
  const CheckpointCase rows[] = {
      {"no checkpoint member", R"({"leaseTerm":null})", "(succeeded)"},
      {"null checkpoint", R"({"checkpoint":null,"leaseTerm":null})", "(succeeded)"},
      {"not a room document", R"({"checkpoint":{"sequence":"3"},"leaseTerm":"1"})",
       "云端课堂恢复点无效，请勿创建空白课堂覆盖"},
      {"answer not an object", R"([])", "服务返回的数据格式不正确"},
  };
  for (const CheckpointCase& row : rows) {
    SCOPED_TRACE(row.name);
    lesson_ = new_id();
    control().clear_faults();
    control().add_fault(Fault(kRoomTenantPath + "sessions/").method("GET").times(1).status(200).body(row.answer));
    Result<Connection> opened = teacher_opens();
    EXPECT_EQ(message_of(opened), row.message);
  }
}

// What the teacher's engine saved to the service is where the next
// connection starts: a student without a local copy sees the chat.
TEST_F(ConnectionTest, SavedCheckpointStartsTheNextConnection) {
  std::string session;
  {
    Result<Connection> teacher = teacher_opens();
    ASSERT_TRUE(teacher) << teacher.error();
    session = session_id(teacher->state());
    const ordered_json chat = {{"messageId", new_id()},
                               {"audience", {{"kind", "room"}, {"participantIds", ordered_json::array()}}},
                               {"text", "下课前请交作业"},
                               {"attachmentIds", ordered_json::array()}};
    ASSERT_TRUE(teacher->command("chat.send", chat));
    ASSERT_TRUE(eventually([&] { return !teacher->state().messages.empty(); }));
  }
  quro_core::realtime::keeper::join_all();  // the final save and the leave
  ASSERT_TRUE(classroom().read(session).checkpoint.has_value());

  Result<Connection> student = open_as(signed_in(), Absent::WaitForTeacher);
  ASSERT_TRUE(student) << student.error();
  EXPECT_EQ(session_id(student->state()), session);
  const State state = student->state();
  ASSERT_EQ(state.messages.size(), 1u);
  EXPECT_EQ(state.messages[0]["text"], "下课前请交作业");
}

// The service's checkpoint answer may carry the "checkpoint" alone. A local
// recovery copy with a lower sequence must then not win over it, whatever
// term the copy was saved under.
TEST_F(ConnectionTest, ACheckpointAnswerWithoutItsTermKeepsTheNewerCheckpoint) {
  quro_test::TempDir home;
  quro_test::ScopedEnvironment environment;
  environment.set("HOME", home.path().string());
  const auto chat = [](std::string text) {
    return ordered_json{{"messageId", new_id()},
                        {"audience", {{"kind", "room"}, {"participantIds", ordered_json::array()}}},
                        {"text", std::move(text)},
                        {"attachmentIds", ordered_json::array()}};
  };
  const Client teacher = signed_in();
  std::string session;
  std::filesystem::path recovery_path;
  std::optional<quro_core::realtime::recovery::Copy> older;
  {
    Result<Connection> opened = open_as(teacher.clone(), Absent::Create);
    ASSERT_TRUE(opened) << opened.error();
    session = session_id(opened->state());
    const std::string participant = opened->state().participant["id"];
    recovery_path = quro_core::realtime::cache_path(service().url(), kRoomTenant, session, participant);
    ASSERT_TRUE(opened->command("chat.send", chat("第一句")));
    ASSERT_TRUE(eventually([&] { return opened->state().messages.size() == 1; }));
    older = quro_core::realtime::recovery::load(recovery_path, session);
    ASSERT_TRUE(older.has_value());
    ASSERT_GE(older->term, 1u);
    ASSERT_TRUE(opened->command("chat.send", chat("第二句")));
    ASSERT_TRUE(eventually([&] { return opened->state().messages.size() == 2; }));
  }
  quro_core::realtime::keeper::join_all();  // the final save and the leave
  const std::optional<ordered_json> saved = classroom().read(session).checkpoint;
  ASSERT_TRUE(saved.has_value());
  ASSERT_EQ((*saved)["sequence"], "2");
  // This device kept only the class at its first message.
  ASSERT_TRUE(quro_core::realtime::recovery::save(recovery_path, older->document, older->term));
  control().add_fault(Fault(kRoomTenantPath + "sessions/" + session + "/realtime/checkpoint")
                          .method("GET")
                          .times(1)
                          .status(200)
                          .body(R"({"checkpoint":)" + saved->dump() + "}"));

  Result<Connection> again = open_as(teacher.clone(), Absent::Create);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(session_id(again->state()), session);
  EXPECT_EQ(again->state().messages.size(), 2u);
}

TEST_F(ConnectionTest, ServiceFailuresArriveUnchanged) {
  struct Row {
    const char* name;
    Fault fault;
  };
  const Row rows[] = {
      {"active session", Fault(kRoomTenantPath + "lessons/").status(502).message("课次查询失败")},
      {"join", Fault(kRoomTenantPath + "sessions/").method("POST").status(502).message("课次查询失败")},
      {"checkpoint", Fault(kRoomTenantPath + "sessions/").method("GET").status(502).message("课次查询失败")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    lesson_ = new_id();
    control().clear_faults();
    control().add_fault(row.fault);
    EXPECT_EQ(message_of(teacher_opens()), "课次查询失败");
  }
  control().clear_faults();
  control().add_fault(Fault(kRoomTenantPath + "free-board").status(503).message("白板创建失败"));
  EXPECT_EQ(message_of(Connection::free_board(signed_in(), kRoomTenant, "device", quiet_engine())), "白板创建失败");
}

// ---- The running connection ------------------------------------------------

TEST_F(ConnectionTest, CommandsReachTheEngineAndShowInTheState) {
  Result<Connection> opened = teacher_opens();
  ASSERT_TRUE(opened) << opened.error();
  quro_core::transport::Solo solo;
  const ordered_json chat = {{"messageId", new_id()},
                             {"audience", {{"kind", "room"}, {"participantIds", ordered_json::array()}}},
                             {"text", "大家好"},
                             {"attachmentIds", ordered_json::array()}};
  ASSERT_TRUE(opened->command("chat.send", chat));
  EXPECT_TRUE(eventually([&] { return !opened->state().messages.empty(); }, [&] { opened->pump(&solo); }));
  const State state = opened->state();
  ASSERT_EQ(state.messages.size(), 1u);
  EXPECT_EQ(state.messages[0]["text"], "大家好");
  EXPECT_GT(state.version, 1u);
}

// The media user id under which `state`'s own participant sends, from the
// room's media bindings.
std::string sender_of(const State& state) {
  for (const ordered_json& binding : state.room["mediaPlan"]["bindings"]) {
    if (binding["participantId"] == state.participant["id"]) return binding["vendorUserId"].get<std::string>();
  }
  return {};
}

// Two connections of one class, each pumped with its own member of one
// in-memory transport: what one commits reaches the other through frames.
TEST_F(ConnectionTest, PumpCarriesFramesBetweenTwoConnections) {
  Result<Connection> teacher = teacher_opens();
  ASSERT_TRUE(teacher) << teacher.error();
  Result<Connection> student = open_as(signed_in(), Absent::WaitForTeacher);
  ASSERT_TRUE(student) << student.error();
  const std::string student_id = student->state().participant["id"];

  const auto hub = quro_test::Hub::create();
  const auto teacher_transport = hub->join(sender_of(teacher->state()));
  const auto student_transport = hub->join(sender_of(student->state()));
  ASSERT_FALSE(teacher_transport->sender().empty());
  ASSERT_FALSE(student_transport->sender().empty());
  const auto pump_both = [&] {
    teacher->pump(teacher_transport.get());
    student->pump(student_transport.get());
  };

  const ordered_json chat = {{"messageId", new_id()},
                             {"audience", {{"kind", "room"}, {"participantIds", ordered_json::array()}}},
                             {"text", "请打开第三页"},
                             {"attachmentIds", ordered_json::array()}};
  ASSERT_TRUE(teacher->command("chat.send", chat));
  EXPECT_TRUE(eventually([&] { return !student->state().messages.empty(); }, pump_both));
  EXPECT_FALSE(teacher_transport->sent(quro_core::transport::Channel::Frames).empty());

  // A student's command travels to the teacher, who commits it for both.
  const auto raised = [&](const Result<Connection>& connection) {
    return connection->state().room["hands"].dump().find(student_id) != std::string::npos;
  };
  ASSERT_TRUE(student->command("hand.set", {{"raised", true}}));
  EXPECT_TRUE(eventually([&] { return raised(teacher) && raised(student); }, pump_both));
  EXPECT_EQ(student->state().publish_permissions(), (room::PublishPermissions{true, true, false}));
  EXPECT_EQ(student->state().role(), "student");
}

TEST_F(ConnectionTest, TeacherViewportReachesTheBoard) {
  Result<Connection> opened = teacher_opens();
  ASSERT_TRUE(opened) << opened.error();
  quro_core::transport::Solo solo;
  const quro_core::realtime::viewport::Viewport view{10, 20, 800, 600};
  opened->pump(&solo);
  opened->viewport(quro_core::realtime::viewport::Viewport{0, 0, 0, 0});  // invalid: ignored
  opened->viewport(view);
  const auto shown = [&] {
    const State state = opened->state();
    return state.scene.is_object() && state.scene.contains("viewport") &&
           state.scene["viewport"].value("view", ordered_json()) == view.to_json();
  };
  EXPECT_TRUE(eventually(shown, [&] { opened->pump(&solo); }));
}

TEST_F(ConnectionTest, SceneAccessCarriesTheSessionAndTheIdentity) {
  Result<Connection> opened = teacher_opens();
  ASSERT_TRUE(opened) << opened.error();
  const State state = opened->state();
  Result<quro_core::control::scene::Access> access = opened->scene_access();
  ASSERT_TRUE(access) << access.error();
  EXPECT_EQ(access->session_id, session_id(state));
  EXPECT_EQ(access->tenant, kRoomTenant);
  EXPECT_EQ(access->connection_id, state.connection_id);
  EXPECT_EQ(access->lease_term, state.lease_term);
  EXPECT_EQ(access->client.base_text(), service().url());
  EXPECT_FALSE(access->engine.closed());
}

TEST_F(ConnectionTest, SceneAccessNeedsALiveClass) {
  Result<Connection> opened = teacher_opens();
  ASSERT_TRUE(opened) << opened.error();
  quro_core::transport::Solo solo;
  ASSERT_TRUE(opened->command("session.end", ordered_json::object()));
  // The teacher's end handshake settles a moment after the end is committed.
  EXPECT_TRUE(eventually([&] { return opened->state().ended(); }, [&] { opened->pump(&solo); }));
  EXPECT_EQ(message_of(opened->scene_access()), room::kConnectFirst);
  EXPECT_TRUE(opened->state().live);
}

// The teacher's end on virtual time, pumped the way the room's loop pumps
// it, each pump 10 ms after the last until the time the end may take has
// passed, and then with the clock standing still. With nobody to tell (no
// transport, one that does not connect, or one that reaches no other
// client) the end is over a little after it settled; a student that greeted
// and then fell silent holds it until the give-up.
TEST_F(ConnectionTest, TheTeacherEndsOnceSettledWithNobodyToTellAndWaitsForASilentStudent) {
  enum class Others { NoTransport, NotConnected, TransportAlone, SilentStudent };
  const struct {
    const char* name;
    Others others;
    bool gives_up;  // ended only by the 30 s give-up
  } cases[] = {
      {"no transport", Others::NoTransport, false},
      {"a transport that never connects", Others::NotConnected, false},
      {"a transport that reaches nobody", Others::TransportAlone, false},
      {"a student that greeted, then fell silent", Others::SilentStudent, true},
  };
  // Outlives every engine of the test: their threads read it until they end.
  quro_core::kit::VirtualClock clock{quro_core::kit::SleepMode::Advance, std::chrono::system_clock::now()};
  quro_core::realtime::StartOptions engine = quiet_engine();
  engine.clock = &clock;
  const auto open = [&](Absent absent) {
    return Connection::open(signed_in(), kRoomTenant, lesson_, absent, "device-" + new_id(), Seats::Tutoring,
                            OtherDevice::Keep, engine);
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    lesson_ = new_id();
    Result<Connection> teacher = open(Absent::Create);
    ASSERT_TRUE(teacher) << teacher.error();
    const auto hub = quro_test::Hub::create();
    std::shared_ptr<quro_test::HubTransport> transport;
    if (row.others != Others::NoTransport) transport = hub->join(sender_of(teacher->state()));
    if (row.others == Others::NotConnected) transport->set_state(quro_core::transport::ConnectionState::Connecting);
    const auto pump = [&] {
      clock.advance(10ms);
      teacher->pump(transport.get());
    };

    std::optional<Result<Connection>> student;
    if (row.others == Others::SilentStudent) {
      student.emplace(open(Absent::WaitForTeacher));
      ASSERT_TRUE(*student) << student->error();
      const auto student_transport = hub->join(sender_of((*student)->state()));
      // The teacher has heard the student once it lists the student's binding.
      ASSERT_TRUE(eventually([&] { return teacher->state().room["mediaPlan"]["bindings"].size() == 2; }, [&] {
        pump();
        (*student)->pump(student_transport.get());
      }));
      // From here on the student reads nothing and says nothing.
    }

    ASSERT_TRUE(teacher->command("session.end", ordered_json::object()));
    ASSERT_TRUE(eventually([&] { return teacher->state().room["session"]["status"] == "ended"; },
                           [&] { teacher->pump(transport.get()); }));
    EXPECT_TRUE(teacher->state().ending);
    const quro_core::kit::MonotonicTime shown = clock.now();
    const std::chrono::nanoseconds wait =
        row.gives_up ? quro_core::realtime::kEndGiveUp : quro_core::realtime::kEndSettle;
    ASSERT_TRUE(eventually([&] { return teacher->state().ended(); }, [&] {
      if (clock.now() - shown > wait + 200ms) {
        teacher->pump(transport.get());
      } else {
        pump();
      }
    }));
    EXPECT_GT(clock.now() - shown, wait)
        << std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - shown).count() << " ms";
  }
  // The dropped engines' last save and leave go on reading the clock.
  quro_core::realtime::keeper::join_all();
}

// Closing leaves the session once, however often it is asked for and
// whether or not the connection is dropped afterwards.
TEST_F(ConnectionTest, DisconnectLeavesOnce) {
  struct Row {
    const char* name;
    int disconnects;
  };
  for (const Row row : {Row{"dropped only", 0}, Row{"disconnected", 1}, Row{"disconnected twice", 2}}) {
    SCOPED_TRACE(row.name);
    lesson_ = new_id();
    control().clear_requests();
    std::string session;
    {
      Result<Connection> opened = teacher_opens();
      ASSERT_TRUE(opened) << opened.error();
      session = session_id(opened->state());
      for (int time = 0; time < row.disconnects; ++time) opened->disconnect();
      if (row.disconnects > 0) {
        const State state = opened->state();
        EXPECT_FALSE(state.live);
        EXPECT_TRUE(state.closing);
        EXPECT_EQ(state.publish_permissions(), room::PublishPermissions{});
        EXPECT_EQ(message_of(opened->scene_access()), room::kConnectFirst);
        // The engine stops taking commands once its thread has ended.
        EXPECT_TRUE(eventually([&] {
          return message_of(opened->command("hand.set", {{"raised", true}})) == quro_core::realtime::kQueueFull;
        }));
      }
    }
    quro_core::realtime::keeper::join_all();  // the leave
    const auto leaves = requests_ending(session + "/realtime/leave");
    EXPECT_EQ(leaves.size(), 1u);
  }
}

// Dropping a connection happens on the UI thread: it must not wait for the
// network, yet the engine's final save and its leave still reach the
// service. The service holds both requests until the test lets them go, so
// a drop that waited for either would return only after the client's own
// time limits, with the engine's threads already ended.
TEST_F(ConnectionTest, DroppingReturnsAtOnceWhileTheLastSaveAndTheLeaveGoOn) {
  quro_core::realtime::keeper::join_all();
  Result<Connection> opened = teacher_opens();
  ASSERT_TRUE(opened) << opened.error();
  const std::string session = session_id(opened->state());
  const std::string realtime_path = kRoomTenantPath + "sessions/" + session + "/realtime/";
  control().add_fault(Fault(realtime_path + "checkpoint").method("PUT").held());
  control().add_fault(Fault(realtime_path + "leave").method("POST").held());
  const ordered_json chat = {{"messageId", new_id()},
                             {"audience", {{"kind", "room"}, {"participantIds", ordered_json::array()}}},
                             {"text", "下课"},
                             {"attachmentIds", ordered_json::array()}};
  ASSERT_TRUE(opened->command("chat.send", chat));
  ASSERT_TRUE(eventually([&] { return !opened->state().messages.empty(); }));

  auto dropping = std::async(std::launch::async, [connection = std::move(*opened)]() mutable {
    const Connection dropped = std::move(connection);
  });
  // Minutes: only a drop that never returns reaches this.
  const bool returned = dropping.wait_for(5min) == std::future_status::ready;
  quro_core::realtime::keeper::join_finished();
  const std::size_t still_running = quro_core::realtime::keeper::kept();
  control().clear_faults();
  ASSERT_TRUE(returned) << "the drop never returned";
  // The engine's threads still wait for the held save or leave.
  EXPECT_GE(still_running, 1u);

  quro_core::realtime::keeper::join_all();
  const quro_test::SessionRecord record = classroom().read(session);
  ASSERT_TRUE(record.checkpoint.has_value());
  EXPECT_EQ((*record.checkpoint)["sequence"], "1");
  EXPECT_EQ(requests_ending(session + "/realtime/leave").size(), 1u);
}

TEST_F(ConnectionTest, FullEngineQueueRefusesCommandsAtOnce) {
  Result<Connection> opened = teacher_opens();
  ASSERT_TRUE(opened) << opened.error();
  // Commands go in far faster than the engine commits them, so the queue
  // fills long before this many.
  Result<void> sent;
  for (std::size_t count = 0; count < 4 * quro_core::realtime::kInputCapacity && sent; ++count) {
    sent = opened->command("hand.set", {{"raised", count % 2 == 0}});
  }
  EXPECT_EQ(message_of(sent), quro_core::realtime::kQueueFull);
}

// The room loop pumps while views poll the state, send commands and ask
// for scene access from other threads.
TEST_F(ConnectionTest, CallsFromSeveralThreadsAtOnce) {
  Result<Connection> opened = teacher_opens();
  ASSERT_TRUE(opened) << opened.error();
  Connection& connection = *opened;
  std::atomic<bool> stop{false};
  std::thread loop([&] {
    quro_core::transport::Solo solo;
    while (!stop) {
      connection.pump(&solo);
      std::this_thread::sleep_for(1ms);
    }
  });
  std::thread views([&] {
    for (int round = 0; round < 50; ++round) {
      (void)connection.state();
      (void)connection.scene_access();
      (void)connection.command("hand.set", {{"raised", round % 2 == 0}});
      connection.viewport({0, static_cast<float>(round), 800, 600});
    }
  });
  views.join();
  EXPECT_TRUE(eventually([&] { return !connection.state().busy; }));
  stop = true;
  loop.join();
  connection.disconnect();
  EXPECT_FALSE(connection.state().live);
}

// A transport that fails in the middle of a pump, as a broken one would.
class ThrowingTransport final : public quro_core::transport::EventTransport {
 public:
  quro_core::transport::ConnectionState state() override { throw std::runtime_error("transport broke"); }
  std::optional<std::size_t> max_payload(quro_core::transport::Channel, quro_core::transport::Order) override {
    return std::nullopt;
  }
  quro_core::transport::SendResult send(quro_core::transport::Channel, quro_core::transport::Order,
                                        std::string_view) override {
    return std::unexpected(quro_core::transport::SendError::Failed);
  }
  std::optional<quro_core::transport::EventMessage> receive(quro_core::transport::Channel) override {
    return std::nullopt;
  }
  void set_enabled(bool) override {}
};

// A pump that ended abnormally leaves the connection lock unusable: nobody
// acts on the engine any more, and the views hear why.
TEST_F(ConnectionTest, BrokenLockIsReportedNotUsed) {
  Result<Connection> opened = teacher_opens();
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(opened->version(), std::optional(opened->state().version));
  ThrowingTransport broken;
  opened->pump(&broken);

  EXPECT_EQ(message_of(opened->scene_access()), room::kConnectionUnusable);
  EXPECT_EQ(message_of(opened->command("hand.set", {{"raised", true}})), room::kConnectionUnusable);
  const State state = opened->state();
  EXPECT_FALSE(state.live);
  EXPECT_EQ(state.error, room::kConnectionUnusable);
  // No version either: a reader comparing versions would keep its last
  // live copy and never hear of the broken lock.
  EXPECT_EQ(opened->version(), std::nullopt);
  opened->disconnect();  // does nothing; dropping still closes the engine
}

TEST_F(ConnectionTest, MovedConnectionKeepsTheEngine) {
  Result<Connection> opened = teacher_opens();
  ASSERT_TRUE(opened) << opened.error();
  Connection moved = std::move(*opened);
  EXPECT_TRUE(moved.state().live);
  EXPECT_TRUE(moved.scene_access());
  EXPECT_FALSE(moved.sign_in_lost());
  // The one moved from answers every reader as a connection without its
  // engine, the sign-in check too: a class window whose connection a test
  // dropped still runs its state tick, which asks it.
  EXPECT_FALSE(opened->state().live);  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(opened->version(), std::nullopt);
  EXPECT_FALSE(opened->sign_in_lost());
}

}  // namespace
