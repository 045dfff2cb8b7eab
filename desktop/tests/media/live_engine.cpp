// The realtime engines of two processes converge over the media of a class:
// a teacher and a student each open the class on the test service, ask for
// their media grant (relay part and media server included), build the
// class's media with `transport::trtc::create` and pump their room
// connection with its dual event transport, so every engine frame travels
// both over the service's UDP relay and over the data channels of the
// service's own Janus. The teacher's chat reaches the student, the
// student's raised hand comes back committed, and both end with the same
// room; some messages arrive by both paths.
//
// Runs only inside the private network that scripts/private-network makes
// (KELU_MEDIA_ADDRESS names its address); elsewhere it is skipped. The
// teacher's process starts the service, opens the class and starts a second
// process of this program as the student.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "control/client.h"
#include "control/room/connection.h"
#include "kit/random.h"
#include "kit/uuid.h"
#include "realtime/engine.h"
#include "realtime/thread_keeper.h"
#include "testkit/cannot_run.h"
#include "testkit/service_control.h"
#include "testkit/test_service.h"
#include "toolkit/toolkit.h"
#include "transport/dual.h"
#include "transport/trtc_media.h"

extern char** environ;

namespace {

using nlohmann::ordered_json;
using quro_core::control::Client;
using quro_core::control::room::Absent;
using quro_core::control::room::Connection;
using quro_core::control::room::OtherDevice;
using quro_core::control::room::Seats;
using quro_core::control::room::State;
using Clock = std::chrono::steady_clock;

const std::string kEngineTenant = "7d2e4b1a-6c3f-4e8d-9b20-5a1c7e3f0d64";
constexpr const char* kFirstChat = "请打开第三页";
constexpr const char* kLastChat = "我们下课";

std::string new_engine_id() { return quro_core::kit::Uuid::v4(quro_core::kit::system_random()).to_string(); }

Client signed_in_client(const std::string& service_url) {
  quro_core::control::ClientOptions options;
  options.login_folder = std::optional<std::filesystem::path>();
  auto made = Client::create(service_url, std::move(options));
  if (!made) throw std::runtime_error("cannot create a client: " + made.error());
  const quro_test::MintedSession minted = quro_test::ServiceControl(service_url).mint_session();
  auto installed = made->install(quro_test::session_from(minted, made->clock().wall() + std::chrono::hours(1)));
  if (!installed) throw std::runtime_error("cannot install a session: " + installed.error());
  return std::move(*made);
}

quro_core::realtime::StartOptions quiet_engine_options() {
  quro_core::realtime::StartOptions options;
  options.record = [](std::string_view, ordered_json) {};
  return options;
}

ordered_json chat(const char* text) {
  return {{"messageId", new_engine_id()},
          {"audience", {{"kind", "room"}, {"participantIds", ordered_json::array()}}},
          {"text", text},
          {"attachmentIds", ordered_json::array()}};
}

bool has_chat(const State& state, const char* text) {
  for (const ordered_json& message : state.messages) {
    if (message.value("text", std::string()) == text) return true;
  }
  return false;
}

bool hand_raised(const State& state, const std::string& participant) {
  return state.room.value("hands", ordered_json::array()).dump().find(participant) != std::string::npos;
}

// What one side ends with.
struct SideReport {
  bool converged = false;
  ordered_json room;  // "hands" and the chat texts, as this side ends
  quro_core::transport::dual::PathCounters paths;
  std::string media_server;
};

// One side of the class: joins its media with the grant and pumps the
// connection until `step` (given how many messages came from others so
// far) says it is done (or `limit` passes), then goes on pumping for
// `linger` and until `may_leave` says so (still within `limit`), so the
// other side completes too.
SideReport run_side(Connection& connection, const std::function<bool(Connection&, std::uint64_t)>& step,
                    std::chrono::seconds limit, std::chrono::seconds linger,
                    const std::function<bool()>& may_leave = [] { return true; }) {
  SideReport report;
  State opened = connection.state();
  auto access = connection.scene_access();
  EXPECT_TRUE(access) << access.error();
  if (!access) return report;
  auto timed = access->media_grant(opened.room["mediaPlan"], opened.participant["id"].get<std::string>());
  EXPECT_TRUE(timed) << timed.error();
  if (!timed) return report;
  auto relay = timed->grant.relay_grant();
  EXPECT_TRUE(relay && *relay) << "the grant carries a relay part";
  if (!relay || !*relay) return report;
  const quro_core::rtc_auth::Credentials credentials = timed->grant.credentials();
  report.media_server = credentials.media_server;

  toolkit::AppOptions options;
  options.background_threads = 1;
  options.text.system_fonts = toolkit::TextSystemOptions::SystemFonts::Exclude;
  auto app = toolkit::App::create(toolkit::headless_platform({}), options);
  toolkit::WindowOptions window_options;
  window_options.title = opened.role();
  window_options.size = {320, 200};
  struct Blank {
    toolkit::AnyElement render(toolkit::Window&, toolkit::Context<Blank>&) { return toolkit::div(); }
  };
  auto window = app->open_window<Blank>(window_options, [](toolkit::Window&, toolkit::App& cx) {
    return cx.new_entity<Blank>([](toolkit::Context<Blank>&) { return Blank{}; });
  });
  EXPECT_TRUE(window);
  if (!window) return report;
  auto session = transport::trtc::create(*app->window(window->id()), credentials, std::move(**relay));
  auto dual = std::dynamic_pointer_cast<quro_core::transport::dual::DualEvents>(session.events);
  EXPECT_TRUE(dual && dual->paths() == quro_core::transport::dual::EventPaths::Both);
  session.media->join(timed->grant.provider_room_id, {.microphone = true, .camera = true, .synthetic = true});

  const auto deadline = Clock::now() + limit;
  std::optional<Clock::time_point> done_at;
  while (Clock::now() < deadline) {
    app->run_until_idle();
    connection.pump(session.events.get());
    // Done once this side's part is over and a message came by both paths.
    const auto counters = dual ? dual->counters() : quro_core::transport::dual::PathCounters{};
    if (!done_at && step(connection, counters.first_relay + counters.first_vendor) && counters.duplicates > 0) {
      done_at = Clock::now();
    }
    if (done_at && Clock::now() - *done_at > linger && may_leave()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  report.converged = done_at.has_value();
  if (dual) report.paths = dual->counters();
  State last = connection.state();
  ordered_json texts = ordered_json::array();
  for (const ordered_json& message : last.messages) texts.push_back(message.value("text", std::string()));
  report.room = {{"hands", last.room["hands"]}, {"chat", texts}};
  std::fprintf(stderr, "ENGINE_PATHS role=%s first_relay=%llu first_vendor=%llu duplicates=%llu max_lag_ms=%llu\n",
               opened.role().c_str(), static_cast<unsigned long long>(report.paths.first_relay),
               static_cast<unsigned long long>(report.paths.first_vendor),
               static_cast<unsigned long long>(report.paths.duplicates),
               static_cast<unsigned long long>(report.paths.max_lag_ms));

  session.media->leave();
  const auto leave_deadline = Clock::now() + std::chrono::seconds(5);
  while (session.media->state() != 0 && Clock::now() < leave_deadline) {
    app->run_until_idle();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  session = {};
  app->run_until_idle();
  return report;
}

// The student's process: opens the teacher's class, waits for the first
// chat, raises a hand and waits for the teacher's last chat; then it stays
// in the call until the teacher is done. The teacher needs one of the
// student's messages by the data channels too, and its subscription to
// the student's data comes up only seconds after the student publishes
// (on a loaded machine after the student's hand and last hello went out):
// what the media server gets before a subscriber's data channel is open,
// it never forwards to that subscriber. Staying on, the student's next
// hello (every 3 s) reaches the teacher by both paths.
void run_student() {
  const std::string service_url = std::getenv("KELU_ENGINE_SERVICE");
  auto connection = Connection::open(signed_in_client(service_url), kEngineTenant, std::getenv("KELU_ENGINE_LESSON"),
                                     Absent::WaitForTeacher, "device-" + new_engine_id(), Seats::Tutoring,
                                     OtherDevice::Keep, quiet_engine_options());
  ASSERT_TRUE(connection) << connection.error();
  const std::string me = connection->state().participant["id"].get<std::string>();
  bool raised = false;
  const SideReport report = run_side(
      *connection,
      [&](Connection& c, std::uint64_t) {
        const State state = c.state();
        if (!raised && has_chat(state, kFirstChat)) raised = c.command("hand.set", {{"raised", true}}).has_value();
        return raised && hand_raised(state, me) && has_chat(state, kLastChat);
      },
      std::chrono::seconds(90), std::chrono::seconds(3),
      [done_file = std::filesystem::path(std::getenv("KELU_ENGINE_DONE_FILE"))] {
        return std::filesystem::exists(done_file);
      });
  EXPECT_TRUE(report.converged) << "the student saw both chats and its own hand committed";
  std::ofstream(std::getenv("KELU_ENGINE_ROOM_FILE")) << report.room.dump();
  std::fprintf(stderr, "ENGINE_ROOM student %s\n", report.room.dump().c_str());
  connection->disconnect();
  quro_core::realtime::keeper::join_all();
}

TEST(MediaLiveEngine, TwoProcessesConvergeOverRelayAndDataChannels) {
  const char* address = std::getenv("KELU_MEDIA_ADDRESS");
  const char* interface = std::getenv("KELU_MEDIA_INTERFACE");
  if (address == nullptr || interface == nullptr) QURO_CANNOT_RUN_HERE("runs only in the test's private network");
  // The media server comes from the grant, as in a real class.
  unsetenv("KELU_MEDIA_SERVER");
  unsetenv("KELU_EVENT_PATHS");
  if (const char* role = std::getenv("KELU_ENGINE_ROLE"); role != nullptr && std::string(role) == "student") {
    run_student();
    return;
  }

  quro_test::TestService service({"--media-address", address, "--media-interface", interface});
  const std::string lesson = new_engine_id();
  auto connection = Connection::open(signed_in_client(service.url()), kEngineTenant, lesson, Absent::Create,
                                     "device-" + new_engine_id(), Seats::Tutoring, OtherDevice::Keep,
                                     quiet_engine_options());
  ASSERT_TRUE(connection) << connection.error();

  setenv("KELU_ENGINE_ROLE", "student", 1);
  setenv("KELU_ENGINE_SERVICE", service.url().c_str(), 1);
  setenv("KELU_ENGINE_LESSON", lesson.c_str(), 1);
  const std::string room_file = std::filesystem::temp_directory_path() / ("quro-engine-" + lesson + ".json");
  setenv("KELU_ENGINE_ROOM_FILE", room_file.c_str(), 1);
  const std::string done_file = std::filesystem::temp_directory_path() / ("quro-engine-" + lesson + ".done");
  setenv("KELU_ENGINE_DONE_FILE", done_file.c_str(), 1);
  std::string self = "/proc/self/exe";
  std::string filter = "--gtest_filter=MediaLiveEngine.*";
  char* child_argv[] = {self.data(), filter.data(), nullptr};
  pid_t child = -1;
  ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, child_argv, environ), 0);
  unsetenv("KELU_ENGINE_ROLE");

  // The first chat goes out once the student's engine is heard, so that it
  // travels as a live frame rather than in the student's join.
  bool first_said = false;
  bool closing_said = false;
  const SideReport report = run_side(
      *connection,
      [&](Connection& c, std::uint64_t heard) {
        const State state = c.state();
        if (!first_said && heard > 0) first_said = c.command("chat.send", chat(kFirstChat)).has_value();
        const ordered_json hands = state.room.value("hands", ordered_json::array());
        if (!closing_said && hands.is_array() && !hands.empty()) {
          closing_said = c.command("chat.send", chat(kLastChat)).has_value();
        }
        return closing_said && has_chat(state, kLastChat);
      },
      std::chrono::seconds(90), std::chrono::seconds(6));
  // The student may leave now, whether this side converged or not.
  std::ofstream(done_file) << "done";
  EXPECT_TRUE(report.converged) << "the teacher saw the student's hand";
  EXPECT_FALSE(report.media_server.empty()) << "the grant named the service's media server";
  EXPECT_EQ(report.room["chat"], (ordered_json{kFirstChat, kLastChat}));
  std::fprintf(stderr, "ENGINE_ROOM teacher %s\n", report.room.dump().c_str());

  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the student's side failed (see above)";
  // Both engines hold the same hands and chat.
  std::ifstream student_room(room_file);
  const std::string student_text((std::istreambuf_iterator<char>(student_room)), std::istreambuf_iterator<char>());
  std::filesystem::remove(room_file);
  std::filesystem::remove(done_file);
  EXPECT_EQ(student_text, report.room.dump());
  connection->disconnect();
  quro_core::realtime::keeper::join_all();
}

}  // namespace
