// The board's video player over files made in the test: sizes and
// orientation, its actions and their limits, exact seeks, the error texts
// of files it cannot play, and the program's own recordings, with the
// length the local test service gives them on a class board.
#include "native/player/video_player.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "media_fixtures_support.h"
#include "native/gst_kit.h"
#include "native/recording/recorder.h"
#include "pulse_server_support.h"
#include "test-service/mp4_duration.h"
#include "testkit/cannot_run.h"

namespace {

using media_fixtures::Clip;
using nlohmann::json;

struct PlayerHandle {
  void* player = nullptr;
  ~PlayerHandle() { kelu_video_release(player); }
  json status() const { return json::parse(kelu_video_status(player)); }
  // Polls the status until `done` holds, as the board's 33 ms loop does.
  json wait(const std::function<bool(const json&)>& done, std::chrono::seconds limit = std::chrono::seconds(20)) const {
    const auto until = std::chrono::steady_clock::now() + limit;
    json last = status();
    while (!done(last) && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      last = status();
    }
    return last;
  }
  json ready() const {
    return wait([](const json& s) { return s["ready"].get<bool>() || !s["error"].get<std::string>().empty(); });
  }
  json settled() const {
    return wait([](const json& s) { return !s["seeking"].get<bool>(); });
  }
};

class VideoPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    media_fixtures::start_gstreamer();
    folder_ = media_fixtures::scratch(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  std::filesystem::path folder_;
};

TEST(VideoPlayerSize, ScalesToTheLimitWithEvenSides) {
  struct Case {
    double width, height;
    std::int32_t expect_width, expect_height;
  };
  for (const Case& c : std::vector<Case>{{1920, 1080, 1280, 720},
                                         {1080, 1920, 720, 1280},
                                         {100, 51, 100, 50},
                                         {1, 1, 2, 2},
                                         {3, 3, 2, 2},
                                         {2560, 1, 1280, 2},
                                         {641, 481, 640, 480}}) {
    native::VideoSize size;
    ASSERT_TRUE(native::video_size_for(c.width, c.height, size)) << c.width;
    EXPECT_EQ(size.width, c.expect_width) << c.width << "x" << c.height;
    EXPECT_EQ(size.height, c.expect_height) << c.width << "x" << c.height;
  }
  native::VideoSize size;
  EXPECT_FALSE(native::video_size_for(0.5, 10, size));
  EXPECT_FALSE(native::video_size_for(INFINITY, 10, size));
  EXPECT_FALSE(native::video_size_for(NAN, 10, size));
}

TEST_F(VideoPlayerTest, PicturesAreUprightScaledAndEven) {
  struct Case {
    Clip clip;
    std::int32_t width, height;
  };
  Clip portrait;
  portrait.width = 1920;
  portrait.height = 1080;
  portrait.frames = 4;
  portrait.quarter_turns = 1;
  Clip odd;
  odd.container = "webm";
  odd.width = 100;
  odd.height = 51;
  odd.frames = 4;
  int index = 0;
  for (const Case& c : std::vector<Case>{{portrait, 720, 1280}, {odd, 100, 50}}) {
    const auto path = folder_ / ("clip" + std::to_string(index++) + "." + c.clip.container);
    media_fixtures::make_clip(path, c.clip);
    PlayerHandle handle{kelu_video_create(path.c_str(), 0)};
    ASSERT_NE(handle.player, nullptr);
    const json status = handle.ready();
    ASSERT_TRUE(status["ready"].get<bool>()) << status.dump();
    EXPECT_EQ(status["width"], c.width) << path;
    EXPECT_EQ(status["height"], c.height) << path;
    std::vector<std::uint8_t> buffer(1280 * 1280 * 4);
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint32_t copied = 0;
    for (int i = 0; i < 200 && copied == 0; ++i) {
      copied = kelu_video_frame(handle.player, buffer.data(), static_cast<std::uint32_t>(buffer.size()), &width, &height);
      if (copied == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(copied, static_cast<std::uint32_t>(c.width * 4 * c.height)) << path;
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    // The same picture is not handed out twice.
    EXPECT_EQ(kelu_video_frame(handle.player, buffer.data(), static_cast<std::uint32_t>(buffer.size()), &width, &height), 0u);
  }
}

TEST_F(VideoPlayerTest, ActionsKeepTheirLimits) {
  const auto path = folder_ / "two-seconds.mp4";
  Clip clip;
  clip.frames = 30;  // 2 s at 15 frames a second
  media_fixtures::make_clip(path, clip);
  PlayerHandle handle{kelu_video_create(path.c_str(), 1.5)};
  ASSERT_NE(handle.player, nullptr);
  // Before the file is ready: the start position shows, and actions are dropped.
  json status = handle.status();
  EXPECT_EQ(status.size(), 10u);
  EXPECT_FALSE(status["ready"].get<bool>());
  EXPECT_EQ(status["position"], 1.5);
  EXPECT_EQ(status["volume"], 1);
  EXPECT_EQ(status["duration"], 0);
  kelu_video_action(handle.player, native::VideoPlayer::Play, 0);
  kelu_video_action(handle.player, native::VideoPlayer::Volume, 0.25);
  status = handle.ready();
  ASSERT_TRUE(status["ready"].get<bool>()) << status.dump();
  EXPECT_FALSE(status["playing"].get<bool>());
  EXPECT_EQ(status["volume"], 1);
  EXPECT_NEAR(status["duration"].get<double>(), 2.0, 0.05);
  // The first status after ready applied the start position.
  status = handle.settled();
  EXPECT_NEAR(status["position"].get<double>(), 1.5, 0.01);
  const double duration = status["duration"].get<double>();

  struct Step {
    std::uint32_t action;
    double value;
    const char* key;
    json expect;
  };
  for (const Step& step : std::vector<Step>{{native::VideoPlayer::Seek, 1e9, "position", duration},
                                            {native::VideoPlayer::Seek, -5, "position", 0.0},
                                            {native::VideoPlayer::Seek, 0.8, "position", 0.8},
                                            {native::VideoPlayer::Seek, NAN, "position", 0.8},
                                            {native::VideoPlayer::Mute, 0.5, "muted", true},
                                            {native::VideoPlayer::Mute, 0, "muted", false},
                                            {native::VideoPlayer::Volume, 1.7, "volume", 1.0},
                                            {native::VideoPlayer::Volume, 0.3, "volume", 0.3},
                                            {native::VideoPlayer::Volume, INFINITY, "volume", 0.3},
                                            {native::VideoPlayer::Volume, -2, "volume", 0.0},
                                            {99, 1, "volume", 0.0}}) {
    kelu_video_action(handle.player, step.action, step.value);
    status = handle.settled();
    if (step.expect.is_number_float()) {
      EXPECT_NEAR(status[step.key].get<double>(), step.expect.get<double>(), 0.01) << step.action << " " << step.value;
    } else {
      EXPECT_EQ(status[step.key], step.expect) << step.action << " " << step.value;
    }
  }

  // Play within 0.04 s of the end starts again from 0 and runs to the end,
  // where the player pauses.
  kelu_video_action(handle.player, native::VideoPlayer::Seek, duration - 0.03);
  handle.settled();
  kelu_video_action(handle.player, native::VideoPlayer::Play, 0);
  status = handle.wait([](const json& s) { return !s["seeking"].get<bool>() && s["position"].get<double>() > 0.2; });
  EXPECT_TRUE(status["playing"].get<bool>());
  EXPECT_LT(status["position"].get<double>(), 1.5);
  status = handle.wait([](const json& s) { return !s["playing"].get<bool>(); }, std::chrono::seconds(10));
  EXPECT_FALSE(status["playing"].get<bool>()) << status.dump();
  EXPECT_NEAR(status["position"].get<double>(), duration, 0.01);
  // Play at the very end restarts too.
  kelu_video_action(handle.player, native::VideoPlayer::Play, 0);
  status = handle.wait([](const json& s) { return !s["seeking"].get<bool>(); });
  EXPECT_LT(status["position"].get<double>(), 0.5);
  kelu_video_action(handle.player, native::VideoPlayer::Pause, 0);
  EXPECT_FALSE(handle.status()["playing"].get<bool>());
  EXPECT_EQ(handle.status()["error"], "");
}

// The lab's and the board's own sequence: play, pause, seek and play at
// once or a few ticks later, while the seek may still preroll. The play
// must not strand the seek: the position moves on from the seek's target,
// with the sound clocked by itself and through a sound server alike.
TEST_F(VideoPlayerTest, PlayRightAfterASeekPlaysOnFromThere) {
  const auto path = folder_ / "four-seconds.mp4";
  Clip clip;
  clip.frames = 60;  // 4 s at 15 frames a second
  media_fixtures::make_clip(path, clip);
  auto play_seek_play = [&](const char* sound) {
    PlayerHandle handle{kelu_video_create(path.c_str(), 0)};
    ASSERT_TRUE(handle.ready()["ready"].get<bool>()) << sound;
    handle.settled();
    for (const int delay_ms : {0, 3, 8, 15, 25, 35, 50, 70}) {
      kelu_video_action(handle.player, native::VideoPlayer::Play, 0);
      json status = handle.wait([](const json& s) { return s["position"].get<double>() > 0.3; });
      ASSERT_GT(status["position"].get<double>(), 0.3) << sound << " " << delay_ms << " " << status.dump();
      kelu_video_action(handle.player, native::VideoPlayer::Pause, 0);
      kelu_video_action(handle.player, native::VideoPlayer::Seek, 2.0);
      std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
      kelu_video_action(handle.player, native::VideoPlayer::Play, 0);
      status = handle.wait([](const json& s) { return !s["seeking"].get<bool>() && s["position"].get<double>() > 2.2; });
      EXPECT_TRUE(status["playing"].get<bool>()) << sound << " " << delay_ms << " " << status.dump();
      ASSERT_GT(status["position"].get<double>(), 2.2) << sound << " " << delay_ms << " " << status.dump();
      kelu_video_action(handle.player, native::VideoPlayer::Pause, 0);
      kelu_video_action(handle.player, native::VideoPlayer::Seek, 0);
      handle.settled();
    }
  };
  play_seek_play("no sound server");
  auto server = desktop_testing::PulseServer::start({"load-module module-null-sink sink_name=speaker"});
  if (!server) QURO_CANNOT_RUN_HERE("pulseaudio is not installed (scripts/setup installs it)");
  play_seek_play("sound server");
}

// What a PulseAudio source carries, counted in samples (48 kHz mono): the
// sound's own time, so a loaded machine does not move the figures.
class MonitorTone {
 public:
  static constexpr std::uint64_t kRate = 48000;
  static constexpr std::uint64_t kBlock = 960;  // 20 ms

  bool start(const std::string& source) {
    GError* error = nullptr;
    pipeline_ = native::gst::Pipeline(gst_parse_launch(
        ("pulsesrc device=" + source +
         " ! audioconvert ! audioresample ! audio/x-raw,format=S16LE,rate=48000,channels=1 ! appsink name=tone sync=false")
            .c_str(),
        &error));
    if (error != nullptr) g_error_free(error);
    if (!pipeline_) return false;
    native::gst::ObjectPtr<GstElement> sink(gst_bin_get_by_name(pipeline_.bin(), "tone"));
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &MonitorTone::collect;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink.get()), &callbacks, this, nullptr);
    return gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
  }
  ~MonitorTone() { pipeline_.stop(); }

  std::uint64_t heard() {
    std::lock_guard guard(mutex_);
    return heard_;
  }
  // The first sample at or after `from` of a 20 ms block that is loud (the
  // tone) or quiet (silence), once the source has carried it; none when
  // 10 s of sound pass without one, or the source stops carrying for 20 s.
  std::optional<std::uint64_t> loud_from(std::uint64_t from) { return first(from, true); }
  std::optional<std::uint64_t> quiet_from(std::uint64_t from) { return first(from, false); }
  bool carries(std::uint64_t samples) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return heard_ >= samples; });
  }

 private:
  std::optional<std::uint64_t> first(std::uint64_t from, bool loud) {
    std::unique_lock lock(mutex_);
    std::size_t looked = 0;
    for (;;) {
      for (; looked < blocks_.size(); ++looked) {
        const auto& [start, decibels] = blocks_[looked];
        if (start >= from && (loud ? decibels > -30 : decibels < -60)) return start;
      }
      if (heard_ > from + 10 * kRate) return std::nullopt;
      const std::uint64_t before = heard_;
      if (!changed_.wait_for(lock, std::chrono::seconds(20), [&] { return heard_ != before; })) return std::nullopt;
    }
  }
  static GstFlowReturn collect(GstAppSink* sink, gpointer data) {
    auto* self = static_cast<MonitorTone*>(data);
    native::gst::SamplePtr sample(gst_app_sink_pull_sample(sink));
    if (!sample) return GST_FLOW_OK;
    GstBuffer* buffer = gst_sample_get_buffer(sample.get());
    GstMapInfo map;
    if (buffer == nullptr || !gst_buffer_map(buffer, &map, GST_MAP_READ)) return GST_FLOW_OK;
    const auto* samples = reinterpret_cast<const std::int16_t*>(map.data);
    const std::size_t count = map.size / 2;
    {
      std::lock_guard guard(self->mutex_);
      for (std::size_t i = 0; i < count; ++i) {
        const double value = samples[i] / 32768.0;
        self->energy_ += value * value;
        if (++self->in_block_ == kBlock) {
          const double decibels = 10 * std::log10(self->energy_ / kBlock + 1e-20);
          self->blocks_.emplace_back(self->heard_ + i + 1 - kBlock, decibels);
          self->energy_ = 0;
          self->in_block_ = 0;
        }
      }
      self->heard_ += count;
    }
    gst_buffer_unmap(buffer, &map);
    self->changed_.notify_all();
    return GST_FLOW_OK;
  }

  native::gst::Pipeline pipeline_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t heard_ = 0;
  double energy_ = 0;
  std::uint64_t in_block_ = 0;
  std::vector<std::pair<std::uint64_t, double>> blocks_;  // start sample, dBFS
};

// The board's own sequence around a pause: play, pause, seek to where the
// class's clock now stands, play. Each time the tone comes back on the
// speaker within a second of the play, as the pictures do.
TEST_F(VideoPlayerTest, SoundResumesWithThePicturesAfterAPause) {
  auto server = desktop_testing::PulseServer::start({"load-module module-null-sink sink_name=speaker"});
  if (!server) QURO_CANNOT_RUN_HERE("pulseaudio is not installed (scripts/setup installs it)");
  const auto path = folder_ / "tone.mp4";
  Clip clip;
  clip.frames = 150;  // 10 s at 15 frames a second, with its tone all through
  media_fixtures::make_clip(path, clip);
  MonitorTone monitor;
  ASSERT_TRUE(monitor.start("speaker.monitor"));
  ASSERT_TRUE(monitor.carries(MonitorTone::kRate / 10)) << "the test's sound server answers";
  PlayerHandle handle{kelu_video_create(path.c_str(), 0)};
  ASSERT_TRUE(handle.ready()["ready"].get<bool>());
  handle.settled();
  double at = 0;
  for (int round = 0; round < 5; ++round) {
    const std::uint64_t played = monitor.heard();
    kelu_video_action(handle.player, native::VideoPlayer::Play, 0);
    const auto loud = monitor.loud_from(played);
    ASSERT_TRUE(loud) << "round " << round << ": no sound at all";
    EXPECT_LT(*loud - played, MonitorTone::kRate) << "round " << round << ": the sound came "
                                                  << static_cast<double>(*loud - played) / MonitorTone::kRate
                                                  << " s after play";
    const json status = handle.wait([&](const json& s) { return s["position"].get<double>() > at + 0.2; });
    ASSERT_GT(status["position"].get<double>(), at + 0.2) << round << " " << status.dump();
    kelu_video_action(handle.player, native::VideoPlayer::Pause, 0);
    ASSERT_TRUE(monitor.quiet_from(monitor.heard())) << "round " << round << ": the pause silenced the speaker";
    at = status["position"].get<double>() + 0.5;
    kelu_video_action(handle.player, native::VideoPlayer::Seek, at);
    handle.settled();
  }
  EXPECT_EQ(handle.status()["error"], "");
}

// The BGRA picture at `seconds`, decoded from the first picture on.
std::vector<std::uint8_t> picture_decoded_from_start(const std::filesystem::path& path, double seconds) {
  const std::string description = "filesrc location=\"" + path.string() +
                                   "\" ! decodebin ! videoconvert ! video/x-raw,format=BGRA ! appsink name=out sync=false";
  GstElement* pipeline = gst_parse_launch(description.c_str(), nullptr);
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  std::vector<std::uint8_t> found;
  const auto at = static_cast<GstClockTime>(std::llround(seconds * GST_SECOND));
  while (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 10 * GST_SECOND)) {
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    const GstClockTime end = GST_BUFFER_PTS(buffer) + GST_BUFFER_DURATION(buffer);
    if (found.empty() && end > at) {
      GstVideoInfo info;
      gst_video_info_from_caps(&info, gst_sample_get_caps(sample));
      GstVideoFrame frame;
      gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ);
      const auto* pixels = static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
      for (int y = 0; y < GST_VIDEO_INFO_HEIGHT(&info); ++y) {
        const auto* row = pixels + static_cast<std::ptrdiff_t>(GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0)) * y;
        found.insert(found.end(), row, row + GST_VIDEO_INFO_WIDTH(&info) * 4);
      }
      gst_video_frame_unmap(&frame);
    }
    gst_sample_unref(sample);
  }
  gst_object_unref(sink);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  return found;
}

TEST_F(VideoPlayerTest, SeekIsExact) {
  for (const char* container : {"mp4", "webm"}) {
    const auto path = folder_ / (std::string("ball.") + container);
    Clip clip;
    clip.container = container;
    clip.frames = 45;
    media_fixtures::make_clip(path, clip);
    PlayerHandle handle{kelu_video_create(path.c_str(), 0)};
    ASSERT_TRUE(handle.ready()["ready"].get<bool>());
    std::vector<std::uint8_t> buffer(1280 * 1280 * 4);
    for (double at : {2.2, 0.7, 1.3}) {  // backwards too, between key pictures
      kelu_video_action(handle.player, native::VideoPlayer::Seek, at);
      std::int32_t width = 0;
      std::int32_t height = 0;
      std::uint32_t copied = 0;
      for (int i = 0; i < 500 && copied == 0; ++i) {
        copied = kelu_video_frame(handle.player, buffer.data(), static_cast<std::uint32_t>(buffer.size()), &width, &height);
        if (copied == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      ASSERT_EQ(copied, 320u * 240 * 4) << container << " " << at;
      const auto expected = picture_decoded_from_start(path, at);
      ASSERT_EQ(expected.size(), copied);
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffer.begin())) << container << " at " << at;
    }
  }
}

// While one lives, every pipeline made loses the errors its demuxers post
// before they reach the pipeline's owner, as decodebin drops them now and
// then: when a demuxer fails at once on a cut file, its streaming thread
// may post the error in the moment before decodebin stops filtering the
// errors of the element it is plugging, which a loaded machine meets in
// about one load in fifty. The pipeline then goes quiet. GStreamer's
// tracer hooks stay for the process once installed; they act only while
// an instance lives.
class DemuxerErrorsLost {
 public:
  DemuxerErrorsLost() {
    Shared& shared = state();
    std::lock_guard guard(shared.mutex);
    shared.armed = true;
    shared.failed = 0;
  }
  ~DemuxerErrorsLost() {
    Shared& shared = state();
    std::lock_guard guard(shared.mutex);
    shared.armed = false;
  }
  DemuxerErrorsLost(const DemuxerErrorsLost&) = delete;
  DemuxerErrorsLost& operator=(const DemuxerErrorsLost&) = delete;

  // How many errors demuxers have posted so far, each of them lost.
  int failed() {
    Shared& shared = state();
    std::lock_guard guard(shared.mutex);
    return shared.failed;
  }

 private:
  struct Shared {
    std::mutex mutex;
    bool armed = false;
    int failed = 0;
  };
  struct Tracer {
    GstTracer parent;
  };
  struct TracerClass {
    GstTracerClass parent;
  };

  static Shared& state() {
    static Shared shared;
    static const bool installed = [] {
      GTypeInfo info{};
      info.class_size = sizeof(TracerClass);
      info.instance_size = sizeof(Tracer);
      const GType type = g_type_register_static(GST_TYPE_TRACER, "QuroDemuxerErrorsLost", &info, GTypeFlags{});
      auto* tracer = static_cast<GstTracer*>(g_object_new(type, nullptr));
      gst_tracing_register_hook(tracer, "element-new", G_CALLBACK(&DemuxerErrorsLost::made));
      gst_tracing_register_hook(tracer, "element-post-message-pre", G_CALLBACK(&DemuxerErrorsLost::posting));
      return true;
    }();
    (void)installed;
    return shared;
  }

  static void made(GObject*, GstClockTime, GstElement* element) {
    if (!GST_IS_PIPELINE(element)) return;
    {
      Shared& shared = state();
      std::lock_guard guard(shared.mutex);
      if (!shared.armed) return;
    }
    native::gst::ObjectPtr<GstBus> bus(gst_element_get_bus(element));
    if (bus) gst_bus_set_sync_handler(bus.get(), &DemuxerErrorsLost::filter, nullptr, nullptr);
  }
  static bool demuxer_error(GstMessage* message) {
    if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_ERROR || !GST_IS_ELEMENT(GST_MESSAGE_SRC(message))) return false;
    GstElementFactory* factory = gst_element_get_factory(GST_ELEMENT(GST_MESSAGE_SRC(message)));
    const char* klass = factory == nullptr ? nullptr : gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
    return klass != nullptr && std::string_view(klass).find("Demux") != std::string_view::npos;
  }
  // Counted where the demuxer posts it: the player may stop the pipeline
  // first, whose bus then takes no message at all.
  static void posting(GObject*, GstClockTime, GstElement* element, GstMessage* message) {
    if (GST_MESSAGE_SRC(message) != GST_OBJECT(element) || !demuxer_error(message)) return;
    Shared& shared = state();
    std::lock_guard guard(shared.mutex);
    if (shared.armed) ++shared.failed;
  }
  static GstBusSyncReply filter(GstBus*, GstMessage* message, gpointer) {
    if (!demuxer_error(message)) return GST_BUS_PASS;
    // Dropped here, owned here.
    gst_message_unref(message);
    return GST_BUS_DROP;
  }
};

// Cut files whose demuxer fails at once, with its error lost: inside the
// file type, just into the data, in the data before the index (written at
// the end), and inside the index. The pipeline then stays quiet; the
// player still tells, within moments rather than at its load limit, that
// the file cannot be read.
TEST_F(VideoPlayerTest, ACutFileWhoseErrorIsDroppedIsUnreadableAtOnce) {
  const auto good = folder_ / "good.mp4";
  Clip clip;
  clip.frames = 60;
  media_fixtures::make_clip(good, clip);
  const auto size = std::filesystem::file_size(good);
  for (const std::uintmax_t bytes : {std::uintmax_t{16}, std::uintmax_t{48}, std::uintmax_t{300}, size / 2, size - 400}) {
    const auto cut = folder_ / ("cut-" + std::to_string(bytes) + ".mp4");
    media_fixtures::truncate_copy(good, cut, bytes);
    DemuxerErrorsLost lost;
    // A load limit far beyond the wait: only the player's own reading of
    // the quiet pipeline can end the load in time.
    PlayerHandle handle{native::VideoPlayer::open(cut, 0, std::chrono::hours(1)).release()};
    ASSERT_NE(handle.player, nullptr) << cut;
    const json status = handle.wait(
        [](const json& s) { return s["ready"].get<bool>() || !s["error"].get<std::string>().empty(); },
        std::chrono::seconds(40));
    EXPECT_GE(lost.failed(), 1) << cut << ": the demuxer posted no error, so this case proves nothing";
    EXPECT_FALSE(status["ready"].get<bool>()) << cut;
    EXPECT_EQ(status["error"], native::kVideoUnreadable) << cut << " " << status.dump();
  }
}

// Where the last sample of the file's longest stream ends, in seconds, as
// the demuxer hands them out: a file cut short ends at the last sample it
// plays. Each stream the demuxer offers goes into a sink of its own that
// does not wait for the others' first sample (one thread feeds them all),
// and a file cut short may offer only some of its streams.
double demuxed_end(const std::filesystem::path& path) {
  struct Reach {
    std::mutex mutex;
    GstClockTime end = 0;
  };
  const std::string description = "filesrc location=\"" + path.string() + "\" ! qtdemux name=demux";
  GstElement* made = gst_parse_launch(description.c_str(), nullptr);
  if (made == nullptr) return 0;
  native::gst::Pipeline pipeline(GST_ELEMENT(gst_object_ref_sink(made)));
  Reach reach;
  native::gst::ObjectPtr<GstElement> demux(gst_bin_get_by_name(pipeline.bin(), "demux"));
  auto offered = +[](GstElement* element, GstPad* pad, gpointer data) {
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
    GstObject* bin = gst_element_get_parent(element);
    gst_bin_add(GST_BIN(bin), sink);
    gst_object_unref(bin);
    native::gst::ObjectPtr<GstPad> input(gst_element_get_static_pad(sink, "sink"));
    gst_pad_link(pad, input.get());
    gst_element_sync_state_with_parent(sink);
    gst_pad_add_probe(
        pad, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo* info, gpointer into) {
          GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
          if (!GST_BUFFER_PTS_IS_VALID(buffer)) return GST_PAD_PROBE_OK;
          const GstClockTime duration = GST_BUFFER_DURATION_IS_VALID(buffer) ? GST_BUFFER_DURATION(buffer) : 0;
          auto& found = *static_cast<Reach*>(into);
          std::lock_guard guard(found.mutex);
          found.end = std::max(found.end, GST_BUFFER_PTS(buffer) + duration);
          return GST_PAD_PROBE_OK;
        },
        data, nullptr);
  };
  g_signal_connect(demux.get(), "pad-added", G_CALLBACK(offered), &reach);
  gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
  // A file cut short may end in the demuxer's error rather than the end of the stream.
  (void)pipeline.pop(static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR), std::chrono::seconds(60));
  pipeline.stop();
  std::lock_guard guard(reach.mutex);
  return static_cast<double>(reach.end) / GST_SECOND;
}

// Files made by the program's recorder: a finished one, a copy taken while
// it was still being written (as a crash leaves it: the movie's header
// without a length, and the fragments written so far) and its first three
// quarters.
struct Recordings {
  std::filesystem::path whole, crashed, cut;
};

void record_lesson(const std::filesystem::path& folder, Recordings& made) {
  made = {folder / "lesson.mp4", folder / "crashed.mp4", folder / "cut.mp4"};
  auto recorder = native::Recorder::start(made.whole.string(), 720);
  ASSERT_TRUE(recorder) << recorder.error();
  // Pictures at the captures' pace, a new shade each, until a copy of
  // the file holds three seconds; the recorder repeats the last one and
  // keeps the sound going meanwhile.
  std::vector<std::uint8_t> picture(320 * 180 * 4);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (int index = 0; std::chrono::steady_clock::now() < until; ++index) {
    for (std::size_t i = 0; i < picture.size(); i += 4) {
      picture[i] = static_cast<std::uint8_t>(index * 5);
      picture[i + 1] = 0x80;
      picture[i + 2] = static_cast<std::uint8_t>(255 - index * 5);
      picture[i + 3] = 0xff;
    }
    (*recorder)->picture(picture.data(), 320, 180, 320 * 4);
    std::this_thread::sleep_for(std::chrono::milliseconds(66));
    if (index % 15 != 14) continue;
    std::filesystem::copy_file(made.whole, made.crashed, std::filesystem::copy_options::overwrite_existing);
    if (demuxed_end(made.crashed) >= 3) break;
  }
  // Two seconds more after the copy, so that the copy is really cut short.
  for (int index = 0; index < 30; ++index) {
    (*recorder)->picture(picture.data(), 320, 180, 320 * 4);
    std::this_thread::sleep_for(std::chrono::milliseconds(66));
  }
  (*recorder)->finish();
  ASSERT_TRUE((*recorder)->finished_whole());
  media_fixtures::truncate_copy(made.whole, made.cut, std::filesystem::file_size(made.whole) * 3 / 4);
}

// The program's own recordings, finished and cut short, play on the board:
// ready with a picture, and the position moves on with play.
TEST_F(VideoPlayerTest, RecordingsPlayWholeAndCut) {
  Recordings made;
  ASSERT_NO_FATAL_FAILURE(record_lesson(folder_, made));
  for (const auto& path : {made.whole, made.crashed, made.cut}) {
    PlayerHandle handle{kelu_video_create(path.c_str(), 0)};
    ASSERT_NE(handle.player, nullptr) << path;
    json status = handle.ready();
    ASSERT_TRUE(status["ready"].get<bool>()) << path << " " << status.dump();
    EXPECT_EQ(status["width"], 1280) << path;
    EXPECT_EQ(status["height"], 720) << path;
    EXPECT_GT(status["duration"].get<double>(), 1.5) << path << " " << status.dump();
    std::vector<std::uint8_t> buffer(1280 * 1280 * 4);
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint32_t copied = 0;
    for (int i = 0; i < 1000 && copied == 0; ++i) {
      copied = kelu_video_frame(handle.player, buffer.data(), static_cast<std::uint32_t>(buffer.size()), &width, &height);
      if (copied == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(copied, 1280u * 4 * 720) << path;
    kelu_video_action(handle.player, native::VideoPlayer::Play, 0);
    status = handle.wait([](const json& s) { return s["position"].get<double>() > 1.0 || !s["error"].get<std::string>().empty(); });
    EXPECT_TRUE(status["playing"].get<bool>()) << path << " " << status.dump();
    EXPECT_GT(status["position"].get<double>(), 1.0) << path << " " << status.dump();
    EXPECT_EQ(status["error"], "") << path;
  }
}

// A class board plays a shared video only up to the length the class's
// service gives it, and a length of 0 holds it paused at the start. The
// local test service measures an uploaded video as a media service does:
// the program's recordings, whose movie header names no length, last as
// long as they play, finished or cut short.
TEST_F(VideoPlayerTest, TheServiceGivesARecordingTheLengthItPlays) {
  Recordings made;
  ASSERT_NO_FATAL_FAILURE(record_lesson(folder_, made));
  auto measure = [](const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return quro_test_service::mp4_duration_ms(std::string(std::istreambuf_iterator<char>(in), {}));
  };
  struct Case {
    std::filesystem::path path;
    double at_least;  // seconds it plays
  };
  std::vector<Case> cases{{made.whole, 4}, {made.crashed, 3}, {made.cut, 0}};
  // Cut anywhere: in a fragment's media, its index, between fragments.
  const auto size = std::filesystem::file_size(made.whole);
  for (const std::uintmax_t bytes : {size / 4, size / 2, size / 2 + 700, size - 1000, size - 1}) {
    cases.push_back({folder_ / ("cut-" + std::to_string(bytes) + ".mp4"), 0});
    media_fixtures::truncate_copy(made.whole, cases.back().path, bytes);
  }
  for (const Case& c : cases) {
    const auto measured = measure(c.path);
    ASSERT_TRUE(measured) << c.path;
    const double played = demuxed_end(c.path);
    EXPECT_GT(played, c.at_least) << c.path;
    EXPECT_NEAR(static_cast<double>(*measured) / 1000, played, 0.002) << c.path;
  }
  // Files with a length in their header keep it.
  const auto clip = folder_ / "clip.mp4";
  Clip three;
  three.frames = 45;
  media_fixtures::make_clip(clip, three);
  EXPECT_EQ(measure(clip), std::optional<std::uint64_t>(3000));
}

TEST_F(VideoPlayerTest, FilesItCannotPlayEndInTheirTexts) {
  const auto good = folder_ / "good.mp4";
  media_fixtures::make_clip(good, Clip{});
  const auto empty = folder_ / "empty.mp4";
  std::ofstream(empty).close();
  const auto text = folder_ / "notes.mp4";
  std::ofstream(text) << "这不是视频。\n";
  const auto head = folder_ / "head.mp4";
  media_fixtures::truncate_copy(good, head, 300);
  const auto sound_only = folder_ / "sound.mp4";
  {
    // Sound alone, written by the muxer without a picture track.
    GstElement* pipeline = gst_parse_launch(("audiotestsrc num-buffers=20 ! audioconvert ! voaacenc ! aacparse ! mp4mux ! "
                                             "filesink location=\"" + sound_only.string() + "\"").c_str(),
                                            nullptr);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    gst_message_unref(gst_bus_timed_pop_filtered(bus, 30 * GST_SECOND,
                                                 static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
  }
  struct Case {
    std::filesystem::path path;
    const char* error;
  };
  for (const Case& c : std::vector<Case>{{empty, native::kVideoUnreadable},
                                         {text, native::kVideoUnreadable},
                                         {head, native::kVideoUnreadable},
                                         {sound_only, native::kVideoNoTrack}}) {
    PlayerHandle handle{kelu_video_create(c.path.c_str(), 0)};
    ASSERT_NE(handle.player, nullptr) << c.path;
    const json status = handle.ready();
    EXPECT_FALSE(status["ready"].get<bool>()) << c.path;
    EXPECT_EQ(status["error"], c.error) << c.path;
    EXPECT_EQ(status["volume"], 1);
    EXPECT_EQ(status["duration"], 0);
    kelu_video_action(handle.player, native::VideoPlayer::Play, 0);
    std::vector<std::uint8_t> buffer(64);
    EXPECT_EQ(kelu_video_frame(handle.player, buffer.data(), 64, nullptr, nullptr), 0u);
  }
  EXPECT_EQ(kelu_video_create((folder_ / "missing.mp4").c_str(), 0), nullptr);
  EXPECT_EQ(kelu_video_create(nullptr, 0), nullptr);
  EXPECT_EQ(kelu_video_create("\xff\xfe.mp4", 0), nullptr);

  // A picture larger than the caller's buffer is refused with its text.
  PlayerHandle handle{kelu_video_create(good.c_str(), 0)};
  ASSERT_TRUE(handle.ready()["ready"].get<bool>());
  std::vector<std::uint8_t> small(100);
  std::uint32_t copied = 0;
  for (int i = 0; i < 100 && handle.status()["error"] == ""; ++i) {
    copied += kelu_video_frame(handle.player, small.data(), 100, nullptr, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(copied, 0u);
  EXPECT_EQ(handle.status()["error"], native::kVideoFrameTooLarge);
}

}  // namespace
