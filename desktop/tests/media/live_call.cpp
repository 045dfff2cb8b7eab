// Two processes hold a live call through the test service's own Janus: each
// enters, receives the other's pictures and tone, and the custom messages
// of every command arrive (the ordered ones once each and in order); then
// one leaves and the other sees it go.
//
// Runs only inside the private network that scripts/private-network makes
// (KELU_MEDIA_ADDRESS names its address); elsewhere it is skipped. The
// first process ("alice") starts the service and a second process of this
// program as "bob" with the grant in its environment.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "kit/clock.h"
#include "rtc_auth.h"
#include "testkit/cannot_run.h"
#include "testkit/environment.h"
#include "testkit/test_service.h"
#include "toolkit/toolkit.h"
#include "transport/event_transport.h"
#include "transport/trtc_media.h"
#include "media_grant.h"
#include "peer_window.h"

extern char** environ;

namespace {

using quro_core::transport::Channel;
using quro_core::transport::Order;
using Clock = std::chrono::steady_clock;

constexpr int kOrderedMessages = 20;

// What one peer saw of the other.
struct PeerReport {
  int frames = 0;
  double frames_per_second = 0;
  double first_frame_ms = -1;
  std::uint64_t audio_frames = 0;
  std::uint32_t loudest = 0;
  std::vector<int> ordered;  // numbers of the ordered messages, as read
  std::set<int> unordered_channels;
  std::vector<double> latencies_ms;
  bool saw_leave = false;
};

// How far the sender of a message is: it hears nothing of this peer yet,
// it receives this peer's messages, or it has seen all it waits for.
enum class Progress : char { Deaf = '0', Hears = '1', Done = '2' };

// "<number> <sent at, us> <progress>" padded to the channel's size.
std::string payload_for(Channel channel, int number, std::int64_t sent_us, Progress progress = Progress::Deaf) {
  std::size_t length = 0;
  switch (channel) {
    case Channel::Ink: length = 118; break;
    case Channel::Pdf: length = 136; break;
    case Channel::Frames: length = 40; break;
    case Channel::Text: length = 135; break;
    case Channel::Pen: length = 57; break;
  }
  std::string text = std::to_string(number) + " " + std::to_string(sent_us) + " " + static_cast<char>(progress) + " ";
  text.resize(length, '.');
  return text;
}

std::int64_t now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Runs one side of the call until it has seen everything; `limit` only ends
// a hang (on a loaded machine the first pictures took over 40 s).
// `leaves_first`: this side leaves once both sides have seen everything;
// else it waits to see the other side go.
PeerReport run_peer(const std::string& me, const std::string& other, const MediaGrant& grant, bool leaves_first,
                    std::chrono::seconds limit) {
  setenv("KELU_MEDIA_SERVER", grant.server.c_str(), 1);
  auto [app, window] = open_peer_window(me);
  PeerReport report;
  if (!window) return report;
  quro_core::rtc_auth::Credentials credentials{
      .user_id = me, .user_sig = grant.token, .private_map_key = grant.key, .sdk_app_id = 1400000000};
  auto session = transport::trtc::create(*window, credentials, std::nullopt);
  const auto joined_at = Clock::now();
  session.media->join("live", {.microphone = true, .camera = true, .synthetic = true});

  std::vector<std::uint8_t> buffer;
  transport::Picture picture;
  std::uint64_t sequence = 0;
  int sent_ordered = 0;
  int round = 0;
  Clock::time_point first_frame{};
  Clock::time_point last_send{};
  // Messages reach only a peer whose subscription is up, as a call's
  // messages reach only those in it: the ordered ones start once the other
  // side says it hears this one.
  bool heard = false;
  bool other_hears = false;
  bool other_done = false;
  bool done_at = false;
  Clock::time_point done_time{};
  const auto deadline = Clock::now() + limit;
  const Channel unordered[] = {Channel::Ink, Channel::Pdf, Channel::Text, Channel::Pen};
  while (Clock::now() < deadline) {
    app->run_until_idle();
    if (session.media->frame(other, sequence, buffer, picture)) {
      sequence = picture.sequence;
      if (report.frames == 0) {
        first_frame = Clock::now();
        report.first_frame_ms =
            std::chrono::duration<double, std::milli>(first_frame - joined_at).count();
      }
      report.frames += 1;
    }
    const auto status = session.media->diagnostics();
    if (status.is_object()) {
      report.audio_frames = status.value("decodedAudioFrames", std::uint64_t{0});
      report.loudest = std::max(report.loudest, status.value("remoteVolume", std::uint32_t{0}));
      if (report.frames > 0 && status.value("remotePresent", true) == false) report.saw_leave = true;
    }
    if (session.media->state() == 2 && Clock::now() - last_send > std::chrono::milliseconds(100)) {
      last_send = Clock::now();
      if (other_hears && sent_ordered < kOrderedMessages &&
          session.events->send(Channel::Frames, Order::Ordered, payload_for(Channel::Frames, sent_ordered, now_us()))) {
        sent_ordered += 1;
      }
      const Channel channel = unordered[round++ % 4];
      const Progress progress = done_at ? Progress::Done : heard ? Progress::Hears : Progress::Deaf;
      (void)session.events->send(channel, Order::Unordered, payload_for(channel, round, now_us(), progress));
    }
    for (Channel channel : quro_core::transport::kAllChannels) {
      while (auto message = session.events->receive(channel)) {
        if (message->sender != other) continue;
        const int number = std::atoi(message->payload.c_str());
        const auto space = message->payload.find(' ');
        const std::int64_t sent = std::atoll(message->payload.c_str() + space + 1);
        const auto flag = message->payload.find(' ', space + 1);
        heard = true;
        const char progress = flag != std::string::npos && flag + 1 < message->payload.size()
                                  ? message->payload[flag + 1]
                                  : static_cast<char>(Progress::Deaf);
        if (progress != static_cast<char>(Progress::Deaf)) other_hears = true;
        if (progress == static_cast<char>(Progress::Done)) other_done = true;
        report.latencies_ms.push_back(static_cast<double>(now_us() - sent) / 1000.0);
        if (channel == Channel::Frames) {
          report.ordered.push_back(number);
        } else {
          report.unordered_channels.insert(static_cast<int>(channel));
        }
      }
    }
    const bool seen_all = report.frames >= 30 && report.audio_frames > 0 && report.loudest > 0 &&
                          static_cast<int>(report.ordered.size()) >= kOrderedMessages &&
                          report.unordered_channels.size() == 4 && sent_ordered == kOrderedMessages;
    if (seen_all && !done_at) {
      done_at = true;
      done_time = Clock::now();
      const double seconds = std::chrono::duration<double>(done_time - first_frame).count();
      report.frames_per_second = seconds > 0 ? (report.frames - 1) / seconds : 0;
    }
    // The first to leave stays until the other side has seen everything
    // too: its pictures may start long after this side's did.
    if (done_at && leaves_first && other_done) break;
    if (done_at && !leaves_first && report.saw_leave) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
  }
  std::fprintf(stderr, "MEDIA_STATUS %s %s\n", me.c_str(), session.media->diagnostics().dump().c_str());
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

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

void expect_complete(const PeerReport& report, const char* who) {
  SCOPED_TRACE(who);
  EXPECT_GE(report.frames, 30);
  EXPECT_GT(report.audio_frames, 0u);
  EXPECT_GT(report.loudest, 0u) << "the tone is heard";
  std::vector<int> expected;
  for (int i = 0; i < kOrderedMessages; ++i) expected.push_back(i);
  EXPECT_EQ(report.ordered, expected) << "each ordered message once, in order";
  EXPECT_EQ(report.unordered_channels.size(), 4u);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  std::fprintf(stderr,
               "MEDIA_FIGURES peer=%s first_frame_ms=%.0f fps=%.1f frames=%d latency_p50_ms=%.2f latency_p95_ms=%.2f "
               "cpu_s=%.1f max_rss_mb=%.0f\n",
               who, report.first_frame_ms, report.frames_per_second, report.frames,
               percentile(report.latencies_ms, 0.5), percentile(report.latencies_ms, 0.95), cpu,
               static_cast<double>(usage.ru_maxrss) / 1024.0);
}

// Round trips of one small UDP datagram on the private network's address:
// the floor the data-message latency is read against.
std::vector<double> udp_round_trips(const char* address, int count) {
  std::vector<double> trips;
  int a = socket(AF_INET, SOCK_DGRAM, 0);
  int b = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in where{};
  where.sin_family = AF_INET;
  inet_pton(AF_INET, address, &where.sin_addr);
  sockaddr_in a_at = where, b_at = where;
  socklen_t length = sizeof where;
  if (bind(a, reinterpret_cast<sockaddr*>(&a_at), sizeof a_at) == 0 &&
      bind(b, reinterpret_cast<sockaddr*>(&b_at), sizeof b_at) == 0) {
    getsockname(a, reinterpret_cast<sockaddr*>(&a_at), &length);
    getsockname(b, reinterpret_cast<sockaddr*>(&b_at), &length);
    char byte[64] = {};
    for (int i = 0; i < count; ++i) {
      const auto start = Clock::now();
      sendto(a, byte, sizeof byte, 0, reinterpret_cast<sockaddr*>(&b_at), sizeof b_at);
      recv(b, byte, sizeof byte, 0);
      sendto(b, byte, sizeof byte, 0, reinterpret_cast<sockaddr*>(&a_at), sizeof a_at);
      recv(a, byte, sizeof byte, 0);
      trips.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
  }
  close(a);
  close(b);
  return trips;
}

TEST(MediaLiveCall, TwoProcessesHoldACall) {
  const char* address = std::getenv("KELU_MEDIA_ADDRESS");
  const char* interface = std::getenv("KELU_MEDIA_INTERFACE");
  if (address == nullptr || interface == nullptr) QURO_CANNOT_RUN_HERE("runs only in the test's private network");

  if (const char* role = std::getenv("KELU_MEDIA_ROLE"); role != nullptr && std::string(role) == "bob") {
    MediaGrant grant{std::getenv("KELU_MEDIA_GRANT_SERVER"), std::getenv("KELU_MEDIA_GRANT_TOKEN"),
                std::getenv("KELU_MEDIA_GRANT_KEY")};
    const PeerReport report = run_peer("bob", "alice", grant, false, std::chrono::seconds(240));
    expect_complete(report, "bob");
    EXPECT_TRUE(report.saw_leave) << "alice's leave is seen";
    return;
  }

  quro_test::TestService service({"--media-address", address, "--media-interface", interface});
  const MediaGrant alice = ask_media_grant(service.url(), "live");
  const MediaGrant bob = ask_media_grant(service.url(), "live");
  ASSERT_FALSE(alice.server.empty()) << "the service runs no media server";

  setenv("KELU_MEDIA_ROLE", "bob", 1);
  setenv("KELU_MEDIA_GRANT_SERVER", bob.server.c_str(), 1);
  setenv("KELU_MEDIA_GRANT_TOKEN", bob.token.c_str(), 1);
  setenv("KELU_MEDIA_GRANT_KEY", bob.key.c_str(), 1);
  std::string self = "/proc/self/exe";
  std::string filter = "--gtest_filter=MediaLiveCall.TwoProcessesHoldACall";
  char* child_argv[] = {self.data(), filter.data(), nullptr};
  pid_t child = -1;
  ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, child_argv, environ), 0);
  unsetenv("KELU_MEDIA_ROLE");

  const PeerReport report = run_peer("alice", "bob", alice, true, std::chrono::seconds(240));
  expect_complete(report, "alice");
  const auto trips = udp_round_trips(address, 200);
  std::fprintf(stderr, "MEDIA_FIGURES udp_round_trip_p50_ms=%.3f p95_ms=%.3f\n", percentile(trips, 0.5),
               percentile(trips, 0.95));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "bob's side failed (see above)";
}

// A grant that names an app id and a user id carries a UserSig for them:
// the program's development credentials take it from a fresh file (and
// nothing of TRTC_* from the environment), and a host joins the service's
// media server with it, which knows that UserSig as its token. One of the
// two alone is refused.
TEST(MediaGrantUserSig, PassesTheCredentialCheckAndJoins) {
  const char* address = std::getenv("KELU_MEDIA_ADDRESS");
  const char* interface = std::getenv("KELU_MEDIA_INTERFACE");
  if (address == nullptr || interface == nullptr) QURO_CANNOT_RUN_HERE("runs only in the test's private network");

  quro_test::TestService service({"--media-address", address, "--media-interface", interface});
  for (const nlohmann::json& half : {nlohmann::json{{"room", "signed"}, {"sdkAppId", 1400000001}},
                                     nlohmann::json{{"room", "signed"}, {"userId", "host"}}}) {
    auto refused = post_media_grant(service.url(), half);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400) << half.dump();
  }
  const MediaGrant grant =
      ask_media_grant(service.url(), "signed", {{"sdkAppId", 1400000001}, {"userId", "host"}});
  ASSERT_FALSE(grant.server.empty()) << "the service granted nothing";

  quro_test::TempDir folder;
  {
    std::ofstream file(folder / "trtc.env");
    file << "TRTC_SDK_APP_ID=1400000001\nTRTC_USER_ID=host\nTRTC_USER_SIG=" << grant.token
         << "\nTRTC_PRIVATE_MAP_KEY=" << grant.key << "\n";
  }
  quro_test::ScopedEnvironment environment;
  environment.set("KELU_TRTC_ENV", (folder / "trtc.env").string());
  for (const char* key : {"TRTC_SDK_APP_ID", "TRTC_SECRET_KEY", "TRTC_USER_ID", "TRTC_USER_SIG",
                          "TRTC_PRIVATE_MAP_KEY"}) {
    environment.unset(key);
  }
  environment.set("KELU_MEDIA_SERVER", grant.server);
  auto credentials = quro_core::rtc_auth::load();
  ASSERT_TRUE(credentials) << credentials.error();
  EXPECT_EQ(credentials->user_id, "host");
  EXPECT_EQ(credentials->sdk_app_id, 1400000001u);
  EXPECT_EQ(credentials->user_sig, grant.token);
  EXPECT_EQ(credentials->private_map_key, grant.key);

  auto [app, window] = open_peer_window("host");
  ASSERT_NE(window, nullptr);
  auto session = transport::trtc::create(*window, *credentials, std::nullopt);
  session.media->join("signed", {.microphone = true, .camera = true, .synthetic = true});
  // The host's own enter time-out ends a join that never comes (phase 0 with
  // an error); the outer limit only ends a hang.
  nlohmann::json status;
  const auto limit = Clock::now() + std::chrono::seconds(120);
  while (session.media->state() != 2 && Clock::now() < limit) {
    app->run_until_idle();
    status = session.media->diagnostics();
    if (status.is_object() && status.contains("error") && !status["error"].is_null()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
  }
  EXPECT_EQ(session.media->state(), 2) << status.dump();
  session.media->leave();
  while (session.media->state() != 0 && Clock::now() < limit) {
    app->run_until_idle();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  session = {};
  app->run_until_idle();
}

}  // namespace
