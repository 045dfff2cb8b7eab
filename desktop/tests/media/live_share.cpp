// Two processes in a call through the test service's own Janus, with a
// PulseAudio server of the test's own: "alice" (synthetic media) shares the
// synthetic test screen, and "bob" (the machine's media path: remote sound
// played through the sound server) receives it on the sub stream into his
// frame store and plays alice's tone into his own null sink.
//
// Bob checks the pictures against the synthetic picture rule (stripes on
// two gradients with a moving bar; lossy video, so within a tolerance) and
// measures the level on his sink's monitor, then picks another speaker and
// hears the tone move there without leaving. Alice checks that her share was
// reported started and, after her stop, stopped without a stop reason.
//
// Runs only inside the private network that scripts/private-network makes;
// elsewhere it is skipped, as it is without pulseaudio.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "media_grant.h"
#include "native/gst_kit.h"
#include "pulse_server_support.h"
#include "testkit/cannot_run.h"
#include "testkit/test_service.h"
#include "toolkit/toolkit.h"
#include "transport/event_transport.h"
#include "transport/trtc_media.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// One class window's media in a headless application.
struct SharePeer {
  std::unique_ptr<toolkit::App> app;
  transport::RealtimeSession session;

  SharePeer(const std::string& me, const MediaGrant& grant) {
    setenv("KELU_MEDIA_SERVER", grant.server.c_str(), 1);
    toolkit::AppOptions options;
    options.background_threads = 1;
    options.text.system_fonts = toolkit::TextSystemOptions::SystemFonts::Exclude;
    app = toolkit::App::create(toolkit::headless_platform({}), options);
    toolkit::WindowOptions window_options;
    window_options.title = me;
    window_options.size = {320, 200};
    struct Empty {
      toolkit::AnyElement render(toolkit::Window&, toolkit::Context<Empty>&) { return toolkit::div(); }
    };
    auto window = app->open_window<Empty>(window_options, [](toolkit::Window&, toolkit::App& cx) {
      return cx.new_entity<Empty>([](toolkit::Context<Empty>&) { return Empty{}; });
    });
    if (!window) return;
    quro_core::rtc_auth::Credentials credentials{
        .user_id = me, .user_sig = grant.token, .private_map_key = grant.key, .sdk_app_id = 1400000000};
    session = transport::trtc::create(*app->window(window->id()), credentials, std::nullopt);
  }

  void pump() {
    app->run_until_idle();
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
  }

  void leave() {
    if (!session.media) return;
    session.media->leave();
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (session.media->state() != 0 && Clock::now() < deadline) pump();
    session = {};
    app->run_until_idle();
  }
};

// The synthetic screen's rule away from the moving bar: eight stripes
// (red 30 or 90) over a blue gradient down and a green one across.
struct Bgr {
  int blue, green, red;
};

Bgr synthetic_background(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) {
  return {static_cast<int>(y * 120 / height + 60), static_cast<int>(x * 128 / width + 70),
          (x * 8 / width) % 2 == 1 ? 90 : 30};
}

constexpr Bgr kBarColour{50, 210, 245};

bool near(const std::uint8_t* pixel, Bgr want, int tolerance) {
  return std::abs(pixel[0] - want.blue) <= tolerance && std::abs(pixel[1] - want.green) <= tolerance &&
         std::abs(pixel[2] - want.red) <= tolerance;
}

// How one received picture compares with the rule: every sampled point is
// either the background or the bar, and the bar is found.
struct PictureVerdict {
  int background = 0;
  int bar = 0;
  int neither = 0;
};

PictureVerdict judge_share_picture(const transport::ScreenPicture& picture) {
  PictureVerdict verdict;
  const std::uint32_t w = picture.width, h = picture.height;
  if (w == 0 || h == 0 || picture.bytes.size() < std::size_t{w} * h * 4) {
    verdict.neither = 1;
    return verdict;
  }
  const std::uint32_t stripe = w / 8;
  for (std::uint32_t row = 1; row < 8; ++row) {
    const std::uint32_t y = h * row / 8;
    // Inside each stripe, 16 pixels clear of its edges (the video's
    // chroma is shared between neighbouring pixels).
    for (std::uint32_t x = 16; x + 16 < w; x += 24) {
      const std::uint32_t within = x % stripe;
      if (within < 16 || within + 16 > stripe) continue;
      const std::uint8_t* pixel = picture.bytes.data() + (std::size_t{y} * w + x) * 4;
      if (near(pixel, synthetic_background(x, y, w, h), 20)) {
        verdict.background += 1;
      } else if (near(pixel, kBarColour, 28)) {
        verdict.bar += 1;
      } else {
        verdict.neither += 1;
      }
    }
  }
  return verdict;
}

// The level on a PulseAudio source, over the last second.
class MonitorLevel {
 public:
  bool start(const std::string& source) {
    if (!native::gst::start()) return false;
    GError* error = nullptr;
    pipeline_ = native::gst::Pipeline(gst_parse_launch(
        ("pulsesrc device=" + source +
         " ! audioconvert ! audioresample ! audio/x-raw,format=S16LE,rate=48000,channels=1 ! appsink name=level "
         "sync=false")
            .c_str(),
        &error));
    if (error != nullptr) g_error_free(error);
    if (!pipeline_) return false;
    native::gst::ObjectPtr<GstElement> sink(gst_bin_get_by_name(pipeline_.bin(), "level"));
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &MonitorLevel::collect;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink.get()), &callbacks, this, nullptr);
    return gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
  }
  ~MonitorLevel() { pipeline_.stop(); }

  // dBFS of the last second heard (−200 for silence or nothing).
  double last_second() {
    std::lock_guard guard(mutex_);
    if (window_.empty()) return -200;
    double energy = 0;
    for (const double block : window_) energy += block;
    const double mean = energy / static_cast<double>(window_samples_);
    return mean > 0 ? 10 * std::log10(mean) : -200;
  }
  // Samples heard in all, for a failure's report: a meter that stopped
  // hearing is told apart from a sink that stayed silent.
  std::uint64_t samples_heard() {
    std::lock_guard guard(mutex_);
    return heard_;
  }

 private:
  static GstFlowReturn collect(GstAppSink* sink, gpointer data) {
    auto* self = static_cast<MonitorLevel*>(data);
    native::gst::SamplePtr sample(gst_app_sink_pull_sample(sink));
    if (!sample) return GST_FLOW_OK;
    GstBuffer* buffer = gst_sample_get_buffer(sample.get());
    GstMapInfo map;
    if (buffer == nullptr || !gst_buffer_map(buffer, &map, GST_MAP_READ)) return GST_FLOW_OK;
    const auto* samples = reinterpret_cast<const std::int16_t*>(map.data);
    const std::size_t count = map.size / 2;
    double energy = 0;
    for (std::size_t i = 0; i < count; ++i) energy += (samples[i] / 32768.0) * (samples[i] / 32768.0);
    gst_buffer_unmap(buffer, &map);
    std::lock_guard guard(self->mutex_);
    self->window_.push_back(energy);
    self->sizes_.push_back(count);
    self->window_samples_ += count;
    self->heard_ += count;
    while (self->window_samples_ > 48000 && self->sizes_.size() > 1) {
      self->window_samples_ -= self->sizes_.front();
      self->window_.pop_front();
      self->sizes_.pop_front();
    }
    return GST_FLOW_OK;
  }

  native::gst::Pipeline pipeline_;
  std::mutex mutex_;
  std::deque<double> window_;
  std::deque<std::size_t> sizes_;
  std::size_t window_samples_ = 0;
  std::uint64_t heard_ = 0;
};

// The sink's monitor is digital silence (−200 here) until the tone plays;
// the tone (about −38 dBFS) measured −43 to −49 dBFS over one-second
// windows in runs under load, with playback starting partway through.
constexpr double kToneHeard = -60.0;

// Bob: receives the share and plays the sound; returns after both were
// seen or the limit passed.
void run_receiver(const MediaGrant& grant) {
  MonitorLevel level, other_level;
  ASSERT_TRUE(level.start("bob_sink.monitor")) << "the test's sound server answers";
  ASSERT_TRUE(other_level.start("bob_other.monitor"));
  SharePeer bob("bob", grant);
  ASSERT_TRUE(bob.session.media);
  bob.session.media->join("live", {.microphone = false, .camera = false, .synthetic = false});
  std::vector<std::uint8_t> buffer;
  transport::ScreenPicture picture;
  std::uint64_t sequence = 0;
  int pictures = 0, matching = 0;
  PictureVerdict last;
  std::uint32_t width = 0, height = 0;
  double loudest = -200;
  // Once heard, bob picks his other speaker during the call: the sound
  // moves there.
  bool switched = false, moved = false;
  double moved_level = -200;
  bool seen_both = false;
  Clock::time_point seen_at{};
  const auto deadline = Clock::now() + std::chrono::seconds(70);
  while (Clock::now() < deadline) {
    bob.pump();
    if (bob.session.media->screen_frame(sequence, buffer, picture)) {
      sequence = picture.sequence;
      pictures += 1;
      width = picture.width;
      height = picture.height;
      last = judge_share_picture(picture);
      if (last.neither == 0 && last.bar > 0 && last.background > 100) matching += 1;
    }
    loudest = std::max(loudest, level.last_second());
    if (loudest > kToneHeard && !switched) {
      switched = true;
      EXPECT_TRUE(bob.session.media->select_speaker("bob_other"));
    }
    if (switched) {
      moved_level = std::max(moved_level, other_level.last_second());
      moved = moved_level > kToneHeard;
    }
    // Once all were seen, two more seconds for the level's figure.
    if (matching >= 5 && moved && !seen_both) {
      seen_both = true;
      seen_at = Clock::now();
    }
    if (seen_both && Clock::now() - seen_at > std::chrono::seconds(2)) break;
  }
  const auto status = bob.session.media->diagnostics();
  // What the sound server plays for bob, for a failure's report.
  std::string playing;
  if (FILE* pipe = ::popen("pactl list short sink-inputs 2>&1", "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) playing += line;
    ::pclose(pipe);
  }
  // "firstAudio" tells that alice's sound was decoded; "decodedAudioFrames"
  // would not: the host counts frames only while it taps the sound (for a
  // recording or a synthetic frame-mode room), so it stays 0 for bob.
  std::fprintf(stderr, "SHARE_SOUND remoteAudio=%s firstAudio=%s sink-inputs:\n%s\n",
               status.value("remoteAudio", nlohmann::json()).dump().c_str(),
               status.value("firstAudio", nlohmann::json()).dump().c_str(), playing.c_str());
  std::fprintf(stderr,
               "SHARE_FIGURES bob pictures=%d matching=%d size=%ux%u last_background=%d last_bar=%d "
               "last_neither=%d loudest_dbfs=%.1f other_speaker_dbfs=%.1f metered_samples=%llu/%llu remoteScreen=%s\n",
               pictures, matching, width, height, last.background, last.bar, last.neither, loudest, moved_level,
               static_cast<unsigned long long>(level.samples_heard()),
               static_cast<unsigned long long>(other_level.samples_heard()),
               status.value("remoteScreen", nlohmann::json()).dump().c_str());
  EXPECT_EQ(width, 1280u);
  EXPECT_EQ(height, 720u);
  EXPECT_GE(matching, 5) << "the shared test screen arrives as the rule draws it";
  EXPECT_GT(loudest, kToneHeard) << "alice's tone plays into bob's sink";
  EXPECT_TRUE(moved) << "and follows bob's choice of speaker during the call";
  bob.leave();
}

TEST(MediaLiveShare, TheTestScreenAndTheToneReachTheOtherHost) {
  const char* address = std::getenv("KELU_MEDIA_ADDRESS");
  const char* interface = std::getenv("KELU_MEDIA_INTERFACE");
  if (address == nullptr || interface == nullptr) QURO_CANNOT_RUN_HERE("runs only in the test's private network");

  if (const char* role = std::getenv("KELU_SHARE_ROLE"); role != nullptr && std::string(role) == "bob") {
    run_receiver({std::getenv("KELU_SHARE_GRANT_SERVER"), std::getenv("KELU_SHARE_GRANT_TOKEN"),
                  std::getenv("KELU_SHARE_GRANT_KEY")});
    return;
  }

  // Each process plays into its own null sink (PULSE_SINK names it).
  auto sound = desktop_testing::PulseServer::start({"load-module module-null-sink sink_name=alice_sink",
                                                    "load-module module-null-sink sink_name=bob_sink",
                                                    "load-module module-null-sink sink_name=bob_other"});
  if (!sound) QURO_CANNOT_RUN_HERE("pulseaudio is not installed (scripts/setup installs it)");
  quro_test::TestService service({"--media-address", address, "--media-interface", interface});
  const MediaGrant alice_grant = ask_media_grant(service.url(), "live");
  const MediaGrant bob_grant = ask_media_grant(service.url(), "live");
  ASSERT_FALSE(alice_grant.server.empty()) << "the service runs no media server";

  setenv("KELU_SHARE_ROLE", "bob", 1);
  setenv("KELU_SHARE_GRANT_SERVER", bob_grant.server.c_str(), 1);
  setenv("KELU_SHARE_GRANT_TOKEN", bob_grant.token.c_str(), 1);
  setenv("KELU_SHARE_GRANT_KEY", bob_grant.key.c_str(), 1);
  setenv("PULSE_SINK", "bob_sink", 1);
  // Bob's microphone is the engine's (no own capture to start).
  setenv("KELU_SDK_MIC", "1", 1);
  std::string self = "/proc/self/exe";
  std::string filter = "--gtest_filter=MediaLiveShare.TheTestScreenAndTheToneReachTheOtherHost";
  char* child_argv[] = {self.data(), filter.data(), nullptr};
  pid_t child = -1;
  ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, child_argv, environ), 0);
  unsetenv("KELU_SHARE_ROLE");
  unsetenv("KELU_SDK_MIC");
  setenv("PULSE_SINK", "alice_sink", 1);

  SharePeer alice("alice", alice_grant);
  ASSERT_TRUE(alice.session.media);
  alice.session.media->join("live", {.microphone = true, .camera = true, .synthetic = true, .synthetic_screen = true});
  bool shared = false, started = false;
  int status = 0;
  bool child_done = false;
  const auto deadline = Clock::now() + std::chrono::seconds(90);
  while (Clock::now() < deadline) {
    alice.pump();
    if (!shared && alice.session.media->state() == 2) shared = alice.session.media->share_screen(0);
    if (shared && !started) started = alice.session.media->diagnostics().value("screenStarted", false);
    if (waitpid(child, &status, WNOHANG) == child) {
      child_done = true;
      break;
    }
  }
  EXPECT_TRUE(shared);
  EXPECT_TRUE(started) << "the engine reports the share started";
  alice.session.media->stop_screen();
  const auto stop_deadline = Clock::now() + std::chrono::seconds(5);
  nlohmann::json after;
  while (Clock::now() < stop_deadline) {
    alice.pump();
    after = alice.session.media->diagnostics();
    if (after.value("screenStarted", true) == false) break;
  }
  EXPECT_FALSE(after.value("screenStarted", true)) << "and stopped";
  EXPECT_FALSE(after.value("sharing", true));
  EXPECT_FALSE(after.contains("screenStopReason")) << "a stop on purpose is no engine stop";
  alice.leave();
  if (!child_done) {
    ASSERT_EQ(waitpid(child, &status, 0), child);
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "bob's side failed (see above)";
}

}  // namespace
