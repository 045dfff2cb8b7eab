// The call's sound reaches a recording: the engine's tap, registered by the
// host for as long as its call runs, counts the other side's decoded voice
// (what the media watch tells flowing sound by, with or without pictures)
// and, while a recording runs, hands it to the recorder's mix, and the
// finished file carries it.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

#include "media_fixtures_support.h"
#include "media_host_support.h"
#include "native/recording/probe.h"
#include "native/recording/recorder_kelu.h"

namespace desktop_testing {
namespace {

using CallSound = MediaHostTest;

TEST_F(CallSound, TheOtherSidesVoiceIsRecorded) {
  media_fixtures::start_gstreamer();
  const auto folder = media_fixtures::scratch("CallSound");
  const auto file = folder / "call.mp4";
  enter();
  // No recording: the tap only counts (nothing to hand the sound to).
  const auto before = counted()["decodedAudioFrames"].get<std::int64_t>();
  EXPECT_TRUE(cloud().remote_audio("bob")) << "the call counts no sound without a recording";
  EXPECT_EQ(counted()["decodedAudioFrames"].get<std::int64_t>(), before + 1);
  ASSERT_EQ(kelu_record_start(window(), file.string().c_str(), 720, 0, 0, 640, 400), 1) << kelu_record_status();
  // A 1 kHz tone at half scale from "bob", 20 ms blocks of 16-bit mono at
  // 48 kHz kept 60 ms ahead of the wall clock, as an engine's audio thread
  // delivers them, for 3 s.
  const auto began = std::chrono::steady_clock::now();
  std::vector<std::int16_t> block(960);
  std::uint64_t delivered = 0;
  bool tapped = true;
  while (std::chrono::steady_clock::now() - began < std::chrono::seconds(3)) {
    const auto due = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - began +
                                                              std::chrono::milliseconds(60))
            .count() *
        48 / 1000);
    while (delivered + block.size() <= due) {
      for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<std::int16_t>(
            std::lround(16384 * std::sin(2 * std::numbers::pi * 1000 * static_cast<double>(delivered + i) / 48000)));
      tapped = tapped && cloud().remote_sound("bob", {.sample_rate = 48000, .channels = 1, .samples = block});
      delivered += block.size();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const auto tone_ms = static_cast<long long>(delivered / 48);
  kelu_record_stop();
  EXPECT_TRUE(tapped) << "the host registered no tap while recording";
  const auto recorded = nlohmann::json::parse(kelu_record_status());
  // The status counts what arrived, against what the loop really delivered.
  EXPECT_NEAR(recorded["appAudioMs"].get<double>(), static_cast<double>(tone_ms), 1) << recorded.dump();
  EXPECT_GE(counted()["decodedAudioFrames"].get<std::int64_t>(), 1);
  auto measured = native::measure_recording(file.string());
  ASSERT_TRUE(measured) << measured.error();
  // Half scale: 10·log10(0.125) = -9 dB in every whole second the tone
  // filled (after the mixer's 60 ms of lead); silence after the tone.
  ASSERT_GE(measured->loudness.size(), 2u);
  // The file may hold a little less than the loop delivered (its start is
  // late under load), so only the whole seconds it holds are read.
  const std::size_t seconds = std::min(measured->loudness.size(), static_cast<std::size_t>(tone_ms / 1000));
  for (std::size_t second = 1; second + 1 <= seconds; ++second) {
    EXPECT_LE(measured->loudness[second], -8.5) << second;
    EXPECT_GE(measured->loudness[second], -11.0) << second;
  }
  // The recording's end leaves the call counting.
  EXPECT_TRUE(cloud().remote_audio("bob"));
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace desktop_testing
