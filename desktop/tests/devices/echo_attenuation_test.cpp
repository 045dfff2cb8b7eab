// The own microphone's voice processing against a PulseAudio server of the
// test's own: the room's tone is played through the unit's playback into a
// null sink whose monitor (through a virtual source) is the microphone, so
// the microphone hears exactly the echo. The processed chunks must carry at
// least 10 dB less of it than the same microphone captured plainly.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

#include "native/devices/microphone_unit.h"
#include "native/gst_kit.h"
#include "native/media/host.h"
#include "pulse_server_support.h"
#include "testkit/cannot_run.h"

namespace {

struct Collected {
  std::mutex mutex;
  double energy = 0;
  std::size_t samples = 0;
  void add(std::span<const std::int16_t> chunk) {
    std::lock_guard guard(mutex);
    for (const std::int16_t sample : chunk) {
      const double value = sample / 32768.0;
      energy += value * value;
    }
    samples += chunk.size();
  }
  void clear() {
    std::lock_guard guard(mutex);
    energy = 0;
    samples = 0;
  }
  double decibels() {
    std::lock_guard guard(mutex);
    return samples == 0 ? -200 : 10 * std::log10(energy / static_cast<double>(samples) + 1e-20);
  }
};

GstFlowReturn collect_plain(GstAppSink* sink, gpointer data) {
  native::gst::SamplePtr sample(gst_app_sink_pull_sample(sink));
  if (!sample) return GST_FLOW_OK;
  GstBuffer* buffer = gst_sample_get_buffer(sample.get());
  GstMapInfo map;
  if (buffer != nullptr && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
    static_cast<Collected*>(data)->add({reinterpret_cast<const std::int16_t*>(map.data), map.size / 2});
    gst_buffer_unmap(buffer, &map);
  }
  return GST_FLOW_OK;
}

// The room's 16 kHz tone at 48 kHz (each sample held for three).
std::vector<std::int16_t> tone_at_48k(std::uint64_t block) {
  const auto tone = kelu_media::tone_block(block);
  std::vector<std::int16_t> out;
  out.reserve(tone.size() * 3);
  for (std::size_t i = 0; i < tone.size(); ++i) {
    const double next = i + 1 < tone.size() ? tone[i + 1] : tone[i];
    for (int k = 0; k < 3; ++k) out.push_back(static_cast<std::int16_t>(tone[i] + (next - tone[i]) * k / 3.0));
  }
  return out;
}

// The canceller is measured after it converged: 10 s of tone first, then
// the energies of the next 10 s through both paths. The tone is pushed
// ahead of time; the unit stamps it by its sample count on the pipeline's
// clock, so a late wake-up of this thread does not tear the played sound.
//
// Under load (load average 12 to 24) the canceller's moderate suppressor
// took 9.3 to 10.5 dB off this loop-back, too little; with the strong one
// the unit now runs, 11.4 to 14.7 dB (nine runs, some with sample drops
// of the sound server), and 13.7 to 14.2 dB in this test's own runs. The
// delay is what limits it: with 200 ms sound buffers instead of 40 ms the
// canceller took only 2.5 dB off, and trusting the probe's reported delay
// (no delay estimation) only 3.
TEST(EchoAttenuation, VoiceProcessingRemovesAtLeast10dBOfWhatWePlay) {
  auto server = desktop_testing::PulseServer::start(
      {"load-module module-null-sink sink_name=room_speaker", 
       "load-module module-virtual-source source_name=room_mic master=room_speaker.monitor",
       "set-default-sink room_speaker", "set-default-source room_mic"});
  if (!server) QURO_CANNOT_RUN_HERE("pulseaudio is not installed (scripts/setup installs it)");
  ASSERT_TRUE(native::gst::start());
  if (gst_element_factory_find("webrtcdsp") == nullptr) QURO_CANNOT_RUN_HERE("webrtcdsp is missing");

  Collected processed;
  // Gain control off: it changes the level on purpose, which is not what
  // is measured here.
  native::devices::PulseMicUnit unit(false);
  ASSERT_TRUE(unit.start("room_mic", "room_speaker", [&](std::span<const std::int16_t> chunk) {
    EXPECT_EQ(chunk.size(), native::devices::kChunkSamples);
    processed.add(chunk);
  })) << unit.error();
  EXPECT_EQ(unit.microphone(), "room_mic");

  Collected plain;
  GError* error = nullptr;
  native::gst::Pipeline listener(gst_parse_launch(
      "pulsesrc device=room_mic ! audioconvert ! audioresample ! "
      "audio/x-raw,format=S16LE,rate=48000,channels=1 ! appsink name=plain sync=false",
      &error));
  ASSERT_TRUE(listener) << (error != nullptr ? error->message : "");
  native::gst::ObjectPtr<GstElement> plain_sink(gst_bin_get_by_name(listener.bin(), "plain"));
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = &collect_plain;
  gst_app_sink_set_callbacks(GST_APP_SINK(plain_sink.get()), &callbacks, &plain, nullptr);
  ASSERT_NE(gst_element_set_state(listener.get(), GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);

  // 20 s of tone, kept 200 ms ahead of the clock: 10 s to converge, 10 s
  // measured (both paths cleared at the same moment).
  constexpr std::uint64_t kBlocks = 1000, kMeasureFrom = 500;
  const auto begin = std::chrono::steady_clock::now();
  bool cleared = false;
  for (std::uint64_t block = 0; block < kBlocks; ++block) {
    const auto due = begin + std::chrono::milliseconds(20 * static_cast<std::int64_t>(block));
    std::this_thread::sleep_until(due - std::chrono::milliseconds(200));
    if (!cleared && std::chrono::steady_clock::now() >= begin + std::chrono::milliseconds(20 * kMeasureFrom)) {
      processed.clear();
      plain.clear();
      cleared = true;
    }
    ASSERT_TRUE(unit.play(tone_at_48k(block)));
  }
  std::this_thread::sleep_until(begin + std::chrono::milliseconds(20 * kBlocks));
  const double before = plain.decibels();
  const double after = processed.decibels();
  unit.stop();
  listener.stop();
  std::printf("echo: plain %.1f dBFS, processed %.1f dBFS\n", before, after);
  EXPECT_GT(before, -50.0) << "the microphone hears the tone";
  EXPECT_LE(after, before - 10.0);
}

TEST(EchoAttenuation, AMissingMicrophoneIsTheUnitsFailure) {
  auto server = desktop_testing::PulseServer::start({"load-module module-null-sink sink_name=only_speaker"});
  if (!server) QURO_CANNOT_RUN_HERE("pulseaudio is not installed (scripts/setup installs it)");
  native::devices::PulseMicUnit unit;
  EXPECT_TRUE(unit.microphones().empty());
  EXPECT_FALSE(unit.target("", "").has_value());
  EXPECT_FALSE(unit.start("", "", [](std::span<const std::int16_t>) {}));
  EXPECT_EQ(unit.error(), "没有麦克风");
  EXPECT_FALSE(unit.play(std::vector<std::int16_t>(960)));
}

}  // namespace
