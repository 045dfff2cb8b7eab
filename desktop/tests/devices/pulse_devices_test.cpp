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
#include <sstream>
#include <thread>

#include "native/devices/device_list.h"
#include "native/devices/device_manager.h"
#include "native/devices/microphone_unit.h"
#include "native/devices/sound_devices.h"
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

  // The index the server gave its newest client: pactl itself, which asks.
  // Clients are numbered in the order they connected, so the difference of
  // two readings, less one, is how many connected in between.
  long newest_client() {
    auto [status, output] = server->pactl({"list", "short", "clients"});
    EXPECT_EQ(status, 0) << output;
    long newest = -1;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty()) newest = std::max(newest, std::stol(line));
    }
    return newest;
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

// The kept connection lists what a fresh monitor lists, in its order, and
// follows the server: a speaker unplugged and plugged in again, a new
// default speaker and microphone.
TEST_F(PulseDevicesTest, KeptConnectionListsAsAFreshMonitorAndFollowsDefaults) {
  native::devices::SoundDevices sound;
  EXPECT_EQ(sound.list(DeviceKind::Speaker), native::devices::list_devices(DeviceKind::Speaker));
  EXPECT_EQ(sound.list(DeviceKind::Microphone), native::devices::list_devices(DeviceKind::Microphone));
  EXPECT_TRUE(sound.list(DeviceKind::Camera).empty());
  const auto speakers = [&] { return ids(sound.list(DeviceKind::Speaker)); };
  ASSERT_EQ(server->pactl({"unload-module", speaker_a}).first, 0);
  EXPECT_TRUE(eventually([&] { return speakers() == std::vector<std::string>{"speaker_b"}; }));
  speaker_a = load({"module-null-sink", "sink_name=speaker_a", "sink_properties=device.description=SpeakerA"});
  EXPECT_TRUE(eventually([&] { return speakers() == std::vector<std::string>{"speaker_a", "speaker_b"}; }));

  const auto default_of = [&](DeviceKind kind) {
    for (const auto& device : sound.list(kind)) {
      if (device.system_default) return device.id;
    }
    return std::string();
  };
  ASSERT_EQ(server->pactl({"set-default-sink", "speaker_a"}).first, 0);
  EXPECT_TRUE(eventually([&] { return default_of(DeviceKind::Speaker) == "speaker_a"; }));
  const auto second_mic = load({"module-virtual-source", "source_name=mic_w", "master=speaker_a.monitor",
                                "source_properties=device.description=OtherMic"});
  ASSERT_EQ(server->pactl({"set-default-source", "mic_w"}).first, 0);
  EXPECT_TRUE(eventually([&] { return default_of(DeviceKind::Microphone) == "mic_w"; }));
  EXPECT_EQ(sound.list(DeviceKind::Speaker), native::devices::list_devices(DeviceKind::Speaker));
  EXPECT_EQ(sound.list(DeviceKind::Microphone), native::devices::list_devices(DeviceKind::Microphone));
}

// A class lists its devices every second: the device manager and the own
// microphone's unit list them from one connection to the sound server,
// however often they list (a fresh monitor connected for every listing).
TEST_F(PulseDevicesTest, ListingsShareOneConnectionToTheSoundServer) {
  const long before = newest_client();
  const std::uint64_t begun = native::devices::SoundDevices::connections();
  {
    native::devices::SystemDeviceManager manager;
    native::devices::PulseMicUnit unit;
    for (int second = 0; second < 10; ++second) {
      EXPECT_EQ(ids(manager.devices(DeviceKind::Speaker)), (std::vector<std::string>{"speaker_a", "speaker_b"}));
      ASSERT_TRUE(manager.current(DeviceKind::Speaker).has_value());
      EXPECT_EQ(manager.current(DeviceKind::Speaker)->id, "speaker_b");
      EXPECT_EQ(manager.current(DeviceKind::Microphone)->id, "mic_v");
      EXPECT_EQ(unit.microphones().size(), 1U);
      EXPECT_EQ(unit.default_microphone(), "mic_v");
      EXPECT_EQ(unit.target("", ""), std::optional<std::string>("mic_v > speaker_b"));
    }
    EXPECT_EQ(native::devices::SoundDevices::connections() - begun, 1U);
    EXPECT_EQ(newest_client() - before - 1, 1);
  }
  // Let go by every holder, the connection closes; the next one connects anew.
  native::devices::SoundDevices::shared()->list(DeviceKind::Speaker);
  EXPECT_EQ(native::devices::SoundDevices::connections() - begun, 2U);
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
