// Device lists, choices and the speaker test against a PulseAudio server
// the test starts itself: two null sinks as speakers and a virtual source
// over the other sink's monitor as the microphone. Devices are added and removed
// with pactl while the manager holds a choice.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <thread>

#include "native/devices/device_list.h"
#include "native/devices/device_manager.h"
#include "pulse_server_support.h"
#include "testkit/cannot_run.h"

namespace {

using native::devices::Device;
using native::devices::DeviceKind;

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// The kept monitors learn of a change from the sound server's event, a
// moment after pactl returned: the listing is read again until it shows.
template <class Probe>
bool eventually(Probe probe) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!probe()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::vector<std::string> ids(const std::vector<Device>& devices) {
  std::vector<std::string> out;
  for (const auto& device : devices) out.push_back(device.id);
  std::sort(out.begin(), out.end());
  return out;
}

class PulseDevicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = desktop_testing::PulseServer::start({});
    if (!started) QURO_CANNOT_RUN_HERE("pulseaudio is not installed (scripts/setup installs it)");
    server.emplace(std::move(*started));
    speaker_a = load({"module-null-sink", "sink_name=speaker_a", "sink_properties=device.description=SpeakerA"});
    speaker_b = load({"module-null-sink", "sink_name=speaker_b", "sink_properties=device.description=SpeakerB"});
    mic = load({"module-virtual-source", "source_name=mic_v", "master=speaker_b.monitor",
                "source_properties=device.description=VirtualMic"});
    ASSERT_EQ(server->pactl({"set-default-sink", "speaker_b"}).first, 0);
    ASSERT_EQ(server->pactl({"set-default-source", "mic_v"}).first, 0);
  }

  std::string load(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "load-module");
    auto [status, output] = server->pactl(arguments);
    EXPECT_EQ(status, 0) << output;
    return trimmed(output);
  }

  std::optional<desktop_testing::PulseServer> server;
  std::string speaker_a, speaker_b, mic;
};

TEST_F(PulseDevicesTest, ListsSpeakersAndMicrophonesButNoMonitors) {
  const auto speakers = native::devices::list_devices(DeviceKind::Speaker);
  EXPECT_EQ(ids(speakers), (std::vector<std::string>{"speaker_a", "speaker_b"}));
  for (const auto& speaker : speakers) EXPECT_EQ(speaker.system_default, speaker.id == "speaker_b") << speaker.id;
  const auto microphones = native::devices::list_devices(DeviceKind::Microphone);
  ASSERT_EQ(ids(microphones), (std::vector<std::string>{"mic_v"}));
  EXPECT_EQ(microphones[0].name, "VirtualMic");
  EXPECT_TRUE(microphones[0].system_default);
  // No camera on a test machine: an empty list, not a failure.
  (void)native::devices::list_devices(DeviceKind::Camera);
}

// Kept monitors list what a fresh listing lists, and follow the sound
// server: a speaker unplugged and plugged in again.
TEST_F(PulseDevicesTest, KeptMonitorsFollowDevicesUnpluggedAndPluggedIn) {
  native::devices::DeviceMonitors monitors;
  EXPECT_EQ(monitors.list(DeviceKind::Speaker), native::devices::list_devices(DeviceKind::Speaker));
  EXPECT_EQ(monitors.list(DeviceKind::Microphone), native::devices::list_devices(DeviceKind::Microphone));
  const auto speakers = [&] { return ids(monitors.list(DeviceKind::Speaker)); };
  ASSERT_EQ(server->pactl({"unload-module", speaker_a}).first, 0);
  EXPECT_TRUE(eventually([&] { return speakers() == std::vector<std::string>{"speaker_b"}; }));
  speaker_a = load({"module-null-sink", "sink_name=speaker_a", "sink_properties=device.description=SpeakerA"});
  EXPECT_TRUE(eventually([&] { return speakers() == std::vector<std::string>{"speaker_a", "speaker_b"}; }));
  // No camera on a test machine: an empty list, kept monitor or not.
  EXPECT_EQ(monitors.list(DeviceKind::Camera), native::devices::list_devices(DeviceKind::Camera));
}

TEST_F(PulseDevicesTest, ChoiceHoldsRefusesUnknownIdsAndFallsBackWhenRemoved) {
  native::devices::SystemDeviceManager manager;
  std::vector<std::string> moves;
  manager.set_observer([&](DeviceKind kind, const std::string& id) {
    if (kind == DeviceKind::Speaker) moves.push_back(id);
  });
  const auto current = [&](DeviceKind kind) {
    const auto device = manager.current(kind);
    return device ? device->id : std::string();
  };
  ASSERT_EQ(current(DeviceKind::Speaker), "speaker_b");
  EXPECT_EQ(manager.set_current(DeviceKind::Speaker, "speaker_a"), 0);
  EXPECT_EQ(manager.set_current(DeviceKind::Speaker, "no-such-sink"), native::devices::kDeviceUnknown);
  EXPECT_EQ(current(DeviceKind::Speaker), "speaker_a");

  ASSERT_EQ(server->pactl({"unload-module", speaker_a}).first, 0);
  EXPECT_TRUE(eventually([&] { return current(DeviceKind::Speaker) == "speaker_b"; }));
  // Plugged in again: the choice still holds.
  speaker_a = load({"module-null-sink", "sink_name=speaker_a", "sink_properties=device.description=SpeakerA"});
  EXPECT_TRUE(eventually([&] { return current(DeviceKind::Speaker) == "speaker_a"; }));
  EXPECT_EQ(moves, (std::vector<std::string>{"speaker_a", "speaker_b", "speaker_a"}));

  ASSERT_EQ(server->pactl({"unload-module", mic}).first, 0);
  EXPECT_TRUE(eventually([&] { return manager.devices(DeviceKind::Microphone).empty(); }));
  EXPECT_FALSE(manager.current(DeviceKind::Microphone).has_value());
}

TEST_F(PulseDevicesTest, SpeakerTestPlaysOnTheChosenSpeaker) {
  native::devices::SystemDeviceManager manager;
  const std::string tone = server->folder() + "/tone.wav";
  desktop_testing::write_test_tone(tone);
  ASSERT_EQ(manager.set_current(DeviceKind::Speaker, "speaker_a"), 0);
  ASSERT_EQ(manager.start_speaker_test(tone), 0);
  EXPECT_TRUE(manager.speaker_test_playing());
  const auto sink_of_stream = [&] {
    auto [status, inputs] = server->pactl({"list", "short", "sink-inputs"});
    auto [ignored, sinks] = server->pactl({"list", "short", "sinks"});
    // "index<TAB>sink-index<TAB>..." and "index<TAB>name<TAB>...".
    if (status != 0 || inputs.empty()) return std::string();
    const std::string sink_index = inputs.substr(inputs.find('\t') + 1, inputs.find('\t', inputs.find('\t') + 1) -
                                                                         inputs.find('\t') - 1);
    const auto at = sinks.find(sink_index + "\t");
    if (at == std::string::npos) return std::string();
    const auto name_at = at + sink_index.size() + 1;
    return sinks.substr(name_at, sinks.find('\t', name_at) - name_at);
  };
  EXPECT_EQ(sink_of_stream(), "speaker_a");
  manager.stop_speaker_test();
  EXPECT_FALSE(manager.speaker_test_playing());

  const std::string garbage = server->folder() + "/garbage.wav";
  std::ofstream(garbage) << "not a sound";
  EXPECT_EQ(manager.start_speaker_test(garbage), native::devices::kSoundUnplayable);
  EXPECT_EQ(manager.start_speaker_test(server->folder() + "/missing.wav"), native::devices::kSoundUnplayable);
}

}  // namespace
