// The own microphone's capture from sources that deliver their sound in
// other ways than the test rows' chain, against a PulseAudio server of the
// test's own: PulseAudio's plain sine source (a fixed latency of two
// seconds: two seconds of sound at once, every two seconds), at 48 and at
// 16 kHz; a steady 16 kHz mono source (as a headset over Bluetooth) and a
// 44.1 kHz stereo one (as many USB microphones), each a null sink's monitor
// fed by a loop-back from a sine source and remapped; the rows' own chain
// at 48 kHz; and a silent room (an idle sink's monitor, which delivers
// silence as a device does). Each must give the room the whole of its
// sound in 20 ms chunks.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "native/devices/microphone_unit.h"
#include "native/gst_kit.h"
#include "pulse_server_support.h"
#include "testkit/cannot_run.h"

namespace {

using namespace std::chrono_literals;

struct Heard {
  std::mutex mutex;
  std::condition_variable arrived;
  std::size_t samples = 0;
  std::size_t wrong_sizes = 0;
  double energy = 0;

  void add(std::span<const std::int16_t> chunk) {
    std::lock_guard guard(mutex);
    if (chunk.size() != native::devices::kChunkSamples) wrong_sizes += 1;
    for (const std::int16_t sample : chunk) {
      const double value = sample / 32768.0;
      energy += value * value;
    }
    samples += chunk.size();
    arrived.notify_all();
  }
  // Waits until `seconds` of sound came, at most `limit`.
  bool wait_for(double seconds, std::chrono::seconds limit) {
    std::unique_lock guard(mutex);
    const auto wanted = static_cast<std::size_t>(seconds * native::devices::kMicRate);
    return arrived.wait_for(guard, limit, [&] { return samples >= wanted; });
  }
  double decibels() {
    std::lock_guard guard(mutex);
    return samples == 0 ? -200 : 10 * std::log10(energy / static_cast<double>(samples) + 1e-20);
  }
};

struct Source {
  const char* name;
  const char* microphone;
  bool sound;  // whether the source carries a tone
};

// A sine source fed through a loop-back into a null sink of the given
// format, whose monitor is remapped into a microphone: the rows' chain.
std::vector<std::string> chain(const std::string& name, int rate, int channels) {
  const std::string sink = name + "_sink";
  const std::string map = channels == 1 ? "mono" : "front-left,front-right";
  return {"load-module module-sine-source source_name=" + name + "_tone rate=" + std::to_string(rate) +
              " frequency=440",
          "load-module module-null-sink sink_name=" + sink + " rate=" + std::to_string(rate) +
              " channels=" + std::to_string(channels) + " channel_map=" + map,
          "load-module module-loopback source=" + name + "_tone sink=" + sink + " latency_msec=20",
          "load-module module-remap-source source_name=" + name + " master=" + sink + ".monitor channels=" +
              std::to_string(channels) + " channel_map=" + map};
}

TEST(MicrophoneSources, EverySourceGivesTheRoomAllItsSound) {
  std::vector<std::string> script = {"load-module module-null-sink sink_name=room_speaker",
                                     "load-module module-sine-source source_name=plain_sine rate=48000 frequency=440",
                                     "load-module module-sine-source source_name=plain_sine_16k rate=16000 frequency=440",
                                     "load-module module-null-sink sink_name=quiet_sink",
                                     "load-module module-remap-source source_name=quiet_room master=quiet_sink.monitor",
                                     "set-default-sink room_speaker"};
  for (const auto& part : {chain("headset_16k", 16000, 1), chain("usb_44k", 44100, 2), chain("tone_chain", 48000, 1)}) {
    script.insert(script.end(), part.begin(), part.end());
  }
  auto server = desktop_testing::PulseServer::start(script);
  if (!server) QURO_CANNOT_RUN_HERE("pulseaudio is not installed (scripts/setup installs it)");
  ASSERT_TRUE(native::gst::start());
  if (gst_element_factory_find("webrtcdsp") == nullptr) QURO_CANNOT_RUN_HERE("webrtcdsp is missing");

  const Source sources[] = {
      {"the plain sine source", "plain_sine", true},
      {"the plain sine source at 16 kHz", "plain_sine_16k", true},
      {"a 16 kHz mono headset", "headset_16k", true},
      {"a 44.1 kHz stereo microphone", "usb_44k", true},
      {"the rows' tone chain", "tone_chain", true},
      {"a silent room", "quiet_room", false},
  };
  native::devices::PulseMicUnit unit;
  for (const auto& source : sources) {
    SCOPED_TRACE(source.name);
    Heard heard;
    const auto begun = std::chrono::steady_clock::now();
    ASSERT_TRUE(unit.start(source.microphone, "room_speaker", [&](std::span<const std::int16_t> chunk) {
      heard.add(chunk);
    })) << unit.error();
    EXPECT_EQ(unit.microphone(), source.microphone);
    // Three seconds of sound: more than one whole block of the plain sine
    // source, which a capture that keeps less than its latency loses.
    EXPECT_TRUE(heard.wait_for(3.0, 30s)) << "heard " << heard.samples << " samples";
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    unit.stop();
    EXPECT_EQ(heard.wrong_sizes, 0u);
    const double level = heard.decibels();
    std::printf("%s: 3 s of sound in %.1f s, %.1f dBFS\n", source.name, waited, level);
    // The voice processing takes a steady tone down over the seconds, but
    // not to the silence of a silent room.
    if (source.sound) {
      EXPECT_GT(level, -60.0);
    } else {
      EXPECT_LT(level, -80.0);
    }
  }
}

}  // namespace
