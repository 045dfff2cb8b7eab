// Devices during a call, on a PulseAudio server the test starts itself: two
// null sinks as speakers and two virtual sources (each over one sink's
// monitor) as microphones. The host runs on the fake engine, which lists
// and chooses the machine's devices as the real engine does, and captures
// the microphone itself (the own capture with voice processing). Which
// device a capture or playback stream really uses is read from the sound
// server (pactl), and the speaker test's tone is measured at the monitor of
// the sink it should play on.
//
// Both levels are checked: the host's C functions, and the media session's
// device pickers, choices and speaker test over a host of its own, also
// through the classroom's microphone menu.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "media_host_support.h"
#include "native/gst_kit.h"
#include "pulse_server_support.h"
#include "scene/media/media_session.h"
#include "workspace/classroom/classroom_view.h"
#include "testkit/cannot_run.h"

namespace {

using desktop_testing::FakeCloud;
using nlohmann::json;
using namespace std::chrono_literals;

// How long a pump waits for what must come before it calls it lost: the
// sound server and the pipelines answer within moments even on a loaded
// machine, so only a change that never comes lasts this long.
constexpr std::chrono::seconds kNever = std::chrono::minutes(3);

std::string trimmed_line(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  std::string field;
  while (std::getline(in, field, '\t')) fields.push_back(field);
  return fields;
}

// The loudest stretch heard on a sink's monitor while it runs: the peak
// of 20 ms RMS windows, in dBFS.
class MonitorMeter {
 public:
  explicit MonitorMeter(const std::string& sink) {
    GError* error = nullptr;
    const std::string description = "pulsesrc device=" + sink +
                                    ".monitor ! audioconvert ! audioresample ! "
                                    "audio/x-raw,format=S16LE,rate=48000,channels=1 ! appsink name=meter sync=false";
    pipeline_ = native::gst::Pipeline(gst_parse_launch(description.c_str(), &error));
    if (error != nullptr) g_error_free(error);
    if (!pipeline_) return;
    native::gst::ObjectPtr<GstElement> sink_element(gst_bin_get_by_name(pipeline_.bin(), "meter"));
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &MonitorMeter::on_sample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink_element.get()), &callbacks, this, nullptr);
    gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING);
  }
  ~MonitorMeter() { pipeline_.stop(); }
  bool running() const { return static_cast<bool>(pipeline_); }
  // Whether the sound server delivers (silence counts): only then is a
  // sound played from now on sure to be heard.
  bool listening() {
    std::lock_guard guard(mutex_);
    return windows_ > 5;
  }
  double peak_decibels() {
    std::lock_guard guard(mutex_);
    return 10 * std::log10(peak_ + 1e-20);
  }

 private:
  static GstFlowReturn on_sample(GstAppSink* sink, gpointer data) {
    auto* self = static_cast<MonitorMeter*>(data);
    native::gst::SamplePtr sample(gst_app_sink_pull_sample(sink));
    if (!sample) return GST_FLOW_OK;
    GstBuffer* buffer = gst_sample_get_buffer(sample.get());
    GstMapInfo map;
    if (buffer == nullptr || !gst_buffer_map(buffer, &map, GST_MAP_READ)) return GST_FLOW_OK;
    const auto* samples = reinterpret_cast<const std::int16_t*>(map.data);
    const std::size_t count = map.size / 2;
    std::lock_guard guard(self->mutex_);
    for (std::size_t i = 0; i < count; ++i) {
      const double value = samples[i] / 32768.0;
      self->window_ += value * value;
      if (++self->window_samples_ == 960) {
        self->peak_ = std::max(self->peak_, self->window_ / 960.0);
        self->windows_ += 1;
        self->window_ = 0;
        self->window_samples_ = 0;
      }
    }
    gst_buffer_unmap(buffer, &map);
    return GST_FLOW_OK;
  }

  native::gst::Pipeline pipeline_;
  std::mutex mutex_;
  double window_ = 0;
  std::size_t window_samples_ = 0;
  double peak_ = 0;
  std::size_t windows_ = 0;
};

class CallDevicesTest : public desktop_testing::MediaHostTest {
 protected:
  void SetUp() override {
    auto started = desktop_testing::PulseServer::start(
        {"load-module module-null-sink sink_name=speaker_a sink_properties=device.description=SpeakerA",
         "load-module module-null-sink sink_name=speaker_b sink_properties=device.description=SpeakerB",
         "load-module module-virtual-source source_name=mic_a master=speaker_a.monitor "
         "source_properties=device.description=MicA",
         "set-default-sink speaker_a", "set-default-source mic_a"});
    if (!started) QURO_CANNOT_RUN_HERE("pulseaudio is not installed (scripts/setup installs it)");
    server.emplace(std::move(*started));
    ASSERT_TRUE(native::gst::start());
    if (gst_element_factory_find("webrtcdsp") == nullptr) QURO_CANNOT_RUN_HERE("webrtcdsp is missing");
    plug_mic_b();
    // Engines made from now on list the sound server's devices.
    FakeCloud::install(true);
  }
  // The room ends while the sound server still runs.
  void TearDown() override {
    if (!server) return;
    kelu_host_leave(host);
    (void)pump_until([&] { return phase() == 0; });
  }

  void plug_mic_b() {
    auto [status, output] = server->pactl({"load-module", "module-virtual-source", "source_name=mic_b",
                                           "master=speaker_b.monitor", "source_properties=device.description=MicB"});
    ASSERT_EQ(status, 0) << output;
    mic_b_module = trimmed_line(output);
  }
  void unplug_mic_b() { ASSERT_EQ(server->pactl({"unload-module", mic_b_module}).first, 0); }

  // The devices the program's own streams use: "source-outputs" over
  // "sources" or "sink-inputs" over "sinks". Streams of the server's own
  // modules (a virtual source reading its master) have no client.
  std::vector<std::string> stream_devices(const char* streams, const char* devices) {
    std::vector<std::string> used;
    const auto listed = server->pactl({"list", "short", streams});
    const auto names = server->pactl({"list", "short", devices});
    std::stringstream lines(listed.second);
    std::string line;
    while (std::getline(lines, line)) {
      const auto fields = split_tabs(line);
      if (fields.size() < 3 || fields[2] == "-") continue;
      std::stringstream known(names.second);
      std::string entry;
      while (std::getline(known, entry)) {
        const auto device = split_tabs(entry);
        if (device.size() >= 2 && device[0] == fields[1]) used.push_back(device[1]);
      }
    }
    std::sort(used.begin(), used.end());
    return used;
  }
  std::vector<std::string> captures() { return stream_devices("source-outputs", "sources"); }
  std::vector<std::string> playbacks() { return stream_devices("sink-inputs", "sinks"); }

  // Runs the loop while real time passes, its clock kept in step (the
  // speaker test's end and the start limit count on it), until `done`.
  template <class Done>
  bool pump_until(Done done, std::chrono::seconds limit = kNever) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto last = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < deadline) {
      const auto now = std::chrono::steady_clock::now();
      app->advance_clock(std::max(std::chrono::duration_cast<std::chrono::milliseconds>(now - last), 1ms));
      last = now;
      run();
      if (done()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  static std::vector<std::string> ids_of(const json& list) {
    std::vector<std::string> out;
    if (!list.is_array()) return out;
    for (const auto& entry : list) out.push_back(entry.value("id", std::string()) + "=" + entry.value("name", std::string()));
    std::sort(out.begin(), out.end());
    return out;
  }

  std::string tone_file() {
    const std::string path = server->folder() + "/host-tone.wav";
    desktop_testing::write_test_tone(path);
    return path;
  }

  std::optional<desktop_testing::PulseServer> server;
  std::string mic_b_module;
};

TEST_F(CallDevicesTest, TheHostSwitchesAndLosesDevicesWithoutLeavingTheRoom) {
  join(false, true, false);
  ASSERT_EQ(phase(), 2) << status().dump();
  ASSERT_TRUE(pump_until([&] { return captures() == std::vector<std::string>{"mic_a"}; }))
      << status().dump();
  ASSERT_TRUE(pump_until([&] { return status().value("micUnit", "") == "running"; })) << status().dump();
  // The lists follow the capture's probe at the next refresh.
  ASSERT_TRUE(pump_until([&] { return status()["micDevices"].size() == 2; })) << status().dump();

  // The lists: both virtual sources, never a sink's monitor.
  auto now = status();
  EXPECT_EQ(ids_of(now["micDevices"]), (std::vector<std::string>{"mic_a=MicA", "mic_b=MicB"}));
  EXPECT_EQ(ids_of(now["speakerDevices"]), (std::vector<std::string>{"speaker_a=SpeakerA", "speaker_b=SpeakerB"}));
  EXPECT_EQ(now["micSelectedId"], "mic_a");
  EXPECT_EQ(now["speakerSelectedId"], "speaker_a");
  EXPECT_EQ(now["micCapture"], "system");

  // A switch: the capture moves to the other source, the room stays, and
  // the engine keeps getting sound.
  ASSERT_TRUE(pump_until([&] { return cloud().audio_blocks > 10; })) << cloud().audio_blocks << status().dump();
  EXPECT_EQ(kelu_host_select_microphone(host, "mic_b"), 1);
  ASSERT_TRUE(pump_until([&] { return captures() == std::vector<std::string>{"mic_b"}; })) << status().dump();
  ASSERT_TRUE(pump_until([&] { return status()["micSelectedId"] == "mic_b"; })) << status().dump();
  const auto blocks = cloud().audio_blocks;
  ASSERT_TRUE(pump_until([&] { return cloud().audio_blocks > blocks + 10; }));
  EXPECT_EQ(phase(), 2);
  EXPECT_EQ(std::count(cloud().calls.begin(), cloud().calls.end(), "exit_room"), 0);
  EXPECT_EQ(status()["micStarts"], 2);

  // An unknown id is refused and the capture stays where it is.
  EXPECT_EQ(kelu_host_select_microphone(host, "no-such-source"), 0);
  EXPECT_EQ(kelu_host_select_speaker(host, "no-such-sink"), 0);
  // More sound reaches the engine after the refusals, still from mic_b.
  const auto refused_at = cloud().audio_blocks;
  ASSERT_TRUE(pump_until([&] { return cloud().audio_blocks > refused_at + 10; }));
  EXPECT_EQ(captures(), std::vector<std::string>{"mic_b"});
  now = status();
  EXPECT_EQ(now["micSelectedId"], "mic_b");
  EXPECT_EQ(now["speakerSelectedId"], "speaker_a");
  EXPECT_EQ(now.value("micSelectionMissing", true), false);

  // The chosen microphone is unplugged during the call: its capture stops
  // and waits, the room stays; plugged in again, capture resumes on it.
  unplug_mic_b();
  ASSERT_TRUE(pump_until([&] {
    const auto seen = status();
    return seen.value("micSelectionMissing", false) && !seen.value("micStartRequested", true);
  })) << status().dump();
  EXPECT_EQ(ids_of(status()["micDevices"]), (std::vector<std::string>{"mic_a=MicA"}));
  EXPECT_EQ(phase(), 2);
  // The unit refuses a fifth start within 30 s of the program's clock and
  // hands the sound to the engine for good. Under load the unplugging has
  // taken the unit through two more starts than it does on a quiet machine;
  // what this step proves is that plugging back in resumes the capture, so
  // the clock moves past that window first.
  app->advance_clock(31s);
  run();
  plug_mic_b();
  ASSERT_TRUE(pump_until([&] {
    const auto seen = status();
    return !seen.value("micSelectionMissing", true) && seen.value("micStartRequested", false) &&
           captures() == std::vector<std::string>{"mic_b"};
  })) << status().dump();
  EXPECT_EQ(phase(), 2);
  EXPECT_EQ(std::count(cloud().calls.begin(), cloud().calls.end(), "exit_room"), 0);
}

TEST_F(CallDevicesTest, TheHostsSpeakerTestPlaysOnTheChosenSpeakerOnly) {
  join(false, false, false);
  ASSERT_EQ(phase(), 2) << status().dump();
  const std::string tone = tone_file();
  EXPECT_EQ(kelu_host_select_speaker(host, "speaker_b"), 1);
  EXPECT_EQ(status()["speakerSelectedId"], "speaker_b");
  MonitorMeter chosen("speaker_b"), other("speaker_a");
  ASSERT_TRUE(chosen.running() && other.running());
  ASSERT_TRUE(pump_until([&] { return chosen.listening() && other.listening(); }));
  EXPECT_EQ(kelu_host_test_speaker(host, tone.c_str(), 1000), 1);
  EXPECT_EQ(playbacks(), std::vector<std::string>{"speaker_b"});
  ASSERT_TRUE(pump_until([&] { return chosen.peak_decibels() > -30; })) << chosen.peak_decibels();
  EXPECT_LT(other.peak_decibels(), -60) << "the other speaker stays silent";
  // The test ends after its time (media clock), not with the file.
  ASSERT_TRUE(pump_until([&] { return playbacks().empty(); }));

  // A sound that does not decode is refused.
  const std::string garbage = server->folder() + "/garbage.wav";
  std::ofstream(garbage) << "not a sound";
  EXPECT_EQ(kelu_host_test_speaker(host, garbage.c_str(), 1000), 0);
}

// The media session over a host of its own (as a class runs it): pickers,
// choices, the refused unknown id and the test tone.
class SessionDevicesTest : public CallDevicesTest {
 protected:
  template <class F>
  decltype(auto) with(F f) {
    return session.update(*app, [&](scene::media::MediaSession& s, scene::media::MediaSession::Context& cx) {
      return f(s, cx);
    });
  }
  void SetUp() override {
    CallDevicesTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    session = app->new_entity<scene::media::MediaSession>(
        [](scene::media::MediaSession::Context& cx) { return scene::media::MediaSession::create(cx); });
    with([&](scene::media::MediaSession& s, scene::media::MediaSession::Context&) {
      s.report = [](std::string_view, nlohmann::ordered_json) {};
      s.system_sound = [this](bool) { system_sounds += 1; };
    });
  }
  void TearDown() override {
    if (!session) return;
    with([](scene::media::MediaSession& s, scene::media::MediaSession::Context& cx) { s.leave(cx); });
    (void)pump_until([] { return kelu_media::Host::retiring_count() == 0; });
    session.reset();
    run();
    CallDevicesTest::TearDown();
  }
  const scene::media::MediaSession& read() { return session.read(*app); }
  std::vector<std::string> option_texts(scene::media::Device kind) {
    std::vector<std::string> out;
    for (const auto& option : read().device_options(kind)) {
      out.push_back(option.id + "=" + option.name + (option.selected ? "*" : ""));
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  toolkit::Entity<scene::media::MediaSession> session;
  int system_sounds = 0;
};

TEST_F(SessionDevicesTest, PickersChoicesAndTheToneOnTheSoundServer) {
  using scene::media::Device;
  auto joined = with([&](scene::media::MediaSession& s, scene::media::MediaSession::Context& cx) {
    return s.join_with("owner", {.user_id = "me", .user_sig = "sig", .private_map_key = "key", .sdk_app_id = 1},
                       std::nullopt, false, true, false, false, *window(), cx);
  });
  ASSERT_TRUE(joined) << joined.error();
  ASSERT_TRUE(pump_until([&] { return read().phase() == 2 && captures() == std::vector<std::string>{"mic_a"}; }))
      << read().state.dump();
  ASSERT_TRUE(pump_until([&] { return option_texts(Device::Microphone).size() == 2; })) << read().state.dump();
  EXPECT_EQ(option_texts(Device::Microphone), (std::vector<std::string>{"mic_a=MicA*", "mic_b=MicB"}));
  EXPECT_EQ(option_texts(Device::Speaker), (std::vector<std::string>{"speaker_a=SpeakerA*", "speaker_b=SpeakerB"}));
  EXPECT_EQ(read().device_name(Device::Microphone), "MicA（系统默认）");

  // Chosen in the picker: the capture moves, the name loses its suffix.
  with([](scene::media::MediaSession& s, scene::media::MediaSession::Context& cx) { s.select(Device::Microphone, "mic_b", cx); });
  EXPECT_EQ(read().device_notice.text, "");
  ASSERT_TRUE(pump_until([&] { return captures() == std::vector<std::string>{"mic_b"}; })) << read().state.dump();
  ASSERT_TRUE(pump_until([&] { return read().device_name(Device::Microphone) == "MicB"; })) << read().state.dump();
  EXPECT_EQ(option_texts(Device::Microphone), (std::vector<std::string>{"mic_a=MicA", "mic_b=MicB*"}));

  // An id the server does not list: the notice, and nothing moves.
  with([](scene::media::MediaSession& s, scene::media::MediaSession::Context& cx) { s.select(Device::Microphone, "gone", cx); });
  EXPECT_EQ(read().device_notice.text, "麦克风已断开，请重新选择");
  const auto refused_at = cloud().audio_blocks;
  ASSERT_TRUE(pump_until([&] { return cloud().audio_blocks > refused_at + 10; })) << read().state.dump();
  EXPECT_EQ(captures(), std::vector<std::string>{"mic_b"});
  EXPECT_EQ(read().microphone.id, "mic_b");

  // The speaker: chosen, then the test tone plays on it and only on it.
  with([](scene::media::MediaSession& s, scene::media::MediaSession::Context& cx) { s.select(Device::Speaker, "speaker_b", cx); });
  EXPECT_EQ(read().device_notice.text, "");
  EXPECT_EQ(read().device_name(Device::Speaker), "SpeakerB");
  MonitorMeter chosen("speaker_b"), other("speaker_a");
  ASSERT_TRUE(chosen.running() && other.running());
  ASSERT_TRUE(pump_until([&] { return chosen.listening() && other.listening(); }));
  with([](scene::media::MediaSession& s, scene::media::MediaSession::Context&) { s.test_speaker(); });
  EXPECT_EQ(system_sounds, 0) << "the tone plays in the room, not as the system sound";
  ASSERT_TRUE(pump_until([&] { return chosen.peak_decibels() > -30; })) << chosen.peak_decibels();
  EXPECT_LT(other.peak_decibels(), -60);
  EXPECT_EQ(read().phase(), 2);
}

TEST_F(SessionDevicesTest, TheClassroomsMicrophoneMenuMovesTheCapture) {
  using scene::media::Device;
  using workspace::classroom::ClassroomView;
  constexpr const char* kRoom = "classroom-devices";
  auto joined = with([&](scene::media::MediaSession& s, scene::media::MediaSession::Context& cx) {
    return s.join_with(kRoom, {.user_id = "me", .user_sig = "sig", .private_map_key = "key", .sdk_app_id = 1},
                       std::nullopt, false, true, false, false, *window(), cx);
  });
  ASSERT_TRUE(joined) << joined.error();
  ASSERT_TRUE(pump_until([&] {
    return read().phase() == 2 && captures() == std::vector<std::string>{"mic_a"} && option_texts(Device::Microphone).size() == 2;
  })) << read().state.dump();

  toolkit::Entity<ClassroomView> view;
  toolkit::WindowOptions options;
  options.title = "class";
  options.size = {1280, 800};
  auto opened = app->open_window<ClassroomView>(options, [&](toolkit::Window&, toolkit::App& cx) {
    view = cx.new_entity<ClassroomView>([&](ClassroomView::Context& inner) {
      auto made = ClassroomView::create("设备课", session, inner);
      made.room_tag = kRoom;
      made.sound = [](bool) {};
      return made;
    });
    return view;
  });
  ASSERT_TRUE(opened);
  run();
  toolkit::Driver driver(*app, *opened);
  ASSERT_TRUE(driver.click("microphone-devices"));
  run();
  const auto listed = read().device_options(Device::Microphone);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[1].id, "mic_b") << "the server lists the second source second";
  ASSERT_TRUE(driver.click(toolkit::ElementId("microphone-device", 1)));
  run();
  EXPECT_FALSE(view.read(*app).menu);
  ASSERT_TRUE(pump_until([&] { return captures() == std::vector<std::string>{"mic_b"}; })) << read().state.dump();
  EXPECT_EQ(read().device_notice.text, "");
  EXPECT_TRUE(read().microphone_on) << "choosing never mutes";
  // The class window goes first, so that the session and its host end with
  // the fixture, before the engine they use.
  view = {};
  (void)toolkit::AnyWindowHandle(*opened).update(*app, [](toolkit::Window& shown, toolkit::App&) { shown.remove_window(); });
  run();
}

}  // namespace
