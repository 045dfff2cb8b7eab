// The recording's sound: resampling and queues of the mixers, the 20 ms
// block, and the echo canceller's chunks.
#include "native/recording/record_audio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace {

using native::RecordAudio;
using Input = RecordAudio::Input;

// Returns the app half of a pull as interleaved stereo, two floats per frame. The same call pulls
// the microphone queue as well, and its samples are dropped here.
std::vector<float> record_pull_app(RecordAudio& mixer, std::size_t frames) {
  std::vector<float> app(frames * 2);
  std::vector<float> mic(frames * 2);
  mixer.pull(app.data(), mic.data(), frames);
  return app;
}

// One second of mono at 44100 Hz becomes about 48000 stereo frames, more than the queue holds. The
// received time still counts the whole second, while the queue stops at its cap.
TEST(RecordAudioMixer, ResamplesMonoAndKeepsTheNewestQuarterSecond) {
  RecordAudio mixer;
  std::vector<float> ramp(44100);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / 44100.0f;
  mixer.push(Input::App, ramp.data(), ramp.size(), 44100, 1, 1);
  EXPECT_NEAR(mixer.received_ms(Input::App), 1000, 1e-9);
  EXPECT_EQ(mixer.queued(Input::App), RecordAudio::kCapSamples);
  const auto out = record_pull_app(mixer, 12000);
  // A mono source lands equally in both channels of each frame.
  for (std::size_t i = 0; i < out.size(); i += 2) EXPECT_EQ(out[i], out[i + 1]);
  // The newest samples stay: the last one is the ramp's end.
  EXPECT_NEAR(out.back(), 44099.0f / 44100.0f, 1e-4);
  // The 12000 frames that stay are the last quarter of 48000, so the oldest of them sits three
  // quarters up the ramp, at 0.75.
  EXPECT_NEAR(out.front(), 1.0f - 12000.0f / 48000.0f, 1e-3);
}

// Sixty milliseconds at 48000 Hz are 2880 frames, or 5760 samples, so 2879 frames fall one short.
TEST(RecordAudioMixer, PlaysOutOnlyWithSixtyMillisecondsOfLead) {
  RecordAudio mixer;
  const std::vector<float> ones(2879 * 2, 0.5f);
  mixer.push(Input::App, ones.data(), 2879, 48000, 2, 1);
  auto out = record_pull_app(mixer, 10);
  for (float sample : out) EXPECT_EQ(sample, 0);  // 5758 samples: still silent
  const std::vector<float> more(2 * 2, 0.5f);
  mixer.push(Input::App, more.data(), 2, 48000, 2, 1);
  // Now 2879 + 2 = 2881 frames are queued, past the lead. Getting all 2881 back at 0.5 also shows
  // that the silent pull before took nothing from the queue.
  out = record_pull_app(mixer, 2881);
  for (float sample : out) EXPECT_EQ(sample, 0.5f);
  out = record_pull_app(mixer, 20);  // ran empty: silence until refilled to 60 ms
  for (float sample : out) EXPECT_EQ(sample, 0);
  // 2000 frames are about 42 ms: sound is queued again, but an emptied queue has to regain the
  // full lead before it plays.
  mixer.push(Input::App, ones.data(), 2000, 48000, 2, 1);
  out = record_pull_app(mixer, 10);
  for (float sample : out) EXPECT_EQ(sample, 0);
}

// From 32000 to 48000 Hz each output step is two thirds of an input frame, so output frames fall
// between input frames, also across the join at 1500. Both ways must give the same count and
// values, which needs the read position and the last input sample carried from one push to the
// next.
TEST(RecordAudioMixer, InterpolationRunsAcrossBuffers) {
  std::vector<float> ramp(3000);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / 3000.0f;
  RecordAudio whole;
  whole.push(Input::App, ramp.data(), ramp.size(), 32000, 1, 1);
  RecordAudio halves;
  halves.push(Input::App, ramp.data(), 1500, 32000, 1, 1);
  halves.push(Input::App, ramp.data() + 1500, 1500, 32000, 1, 1);
  ASSERT_EQ(whole.queued(Input::App), halves.queued(Input::App));
  const std::size_t frames = whole.queued(Input::App) / 2;
  const auto a = record_pull_app(whole, frames);
  const auto b = record_pull_app(halves, frames);
  for (std::size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 1e-5) << i;
}

TEST(RecordAudioMixer, IgnoresEmptyOrMalformedPushes) {
  RecordAudio mixer;
  const std::vector<float> samples(100, 1);
  // Each push spoils one argument: the rate, the channel count, the frame count, then the pointer.
  mixer.push(Input::App, samples.data(), 50, 0, 2, 1);
  mixer.push(Input::App, samples.data(), 50, 48000, 0, 1);
  mixer.push(Input::App, samples.data(), 0, 48000, 2, 1);
  // The cast names the sample type, which a bare nullptr would leave open: push takes 16-bit
  // samples too.
  mixer.push(Input::App, static_cast<const float*>(nullptr), 50, 48000, 2, 1);
  EXPECT_EQ(mixer.queued(Input::App), 0u);
  EXPECT_EQ(mixer.received_ms(Input::App), 0);
}

TEST(RecordAudioMixer, MicrophoneScaleAndTheLimitOfTheSum) {
  RecordAudio mixer;
  const std::vector<std::int16_t> loud(6000 * 2, 32767);
  mixer.push(Input::Mic, loud.data(), 6000, 48000, 2, 1.0f / 32768.0f);
  std::vector<float> app(4);
  std::vector<float> mic(4);
  mixer.pull(app.data(), mic.data(), 2);
  // 32767 / 32768 = 0.99996948, so the largest 16-bit sample stays just below full scale.
  EXPECT_FLOAT_EQ(mic[0], 0.99996948f);
  const std::vector<float> full(6000 * 2, 1.0f);
  mixer.push(Input::App, full.data(), 6000, 48000, 2, 1);
  std::vector<float> sum(4);
  // The two-argument pull adds app and microphone: 1.0 + 0.99997 would be nearly 2, and the result
  // is held at 1.
  mixer.pull(sum.data(), 2);
  EXPECT_EQ(sum[0], 1.0f);
}

TEST(RecordEchoCanceller, ChunksOfFourHundredEightyFrames) {
  void* echo = kelu_echo_new();
  ASSERT_NE(echo, nullptr);
  std::vector<float> render(700 * 2);
  std::vector<float> capture(700 * 2);
  for (std::size_t i = 0; i < 700; ++i) {
    const float value = 0.3f * static_cast<float>(std::sin(2 * std::numbers::pi * 440 * static_cast<double>(i) / 48000));
    render[2 * i] = render[2 * i + 1] = value;
    capture[2 * i] = value;
    capture[2 * i + 1] = -0.25f;  // the channels differ: a processed chunk is mono again
  }
  const auto before = capture;
  kelu_echo_cancel(echo, render.data(), capture.data(), 400);  // under one chunk: nothing
  EXPECT_EQ(capture, before);
  // 700 frames hold one whole chunk of 480. Samples 0 to 959 are processed, and the 220 frames
  // left over, from sample 960 on, stay as they were.
  kelu_echo_cancel(echo, render.data(), capture.data(), 700);
  for (std::size_t i = 0; i < 480; ++i) ASSERT_EQ(capture[2 * i], capture[2 * i + 1]) << i;
  for (std::size_t i = 960; i < capture.size(); ++i) ASSERT_EQ(capture[i], before[i]) << i;
  // A null render buffer and freeing a null canceller have to be accepted; nothing is checked
  // beyond returning.
  kelu_echo_cancel(echo, nullptr, capture.data(), 700);
  kelu_echo_free(echo);
  kelu_echo_free(nullptr);
}

// The microphone hears the speakers: after the canceller has learnt the
// path, the recorded microphone holds much less of the played sound.
TEST(RecordEchoCanceller, RemovesWhatTheSpeakersPlayed) {
  std::unique_ptr<void, void (*)(void*)> echo(kelu_echo_new(), kelu_echo_free);
  // A fixed seed gives the same noise on every run. The multiplication wraps at 32 bits, and the
  // top 24 bits, which a float holds exactly, are scaled to -0.5 up to just under 0.5.
  std::uint32_t noise = 12345;
  auto next = [&noise] {
    noise = noise * 1664525u + 1013904223u;
    return static_cast<float>(noise >> 8) / static_cast<float>(1u << 24) - 0.5f;
  };
  double energy_in = 0;
  double energy_out = 0;
  std::vector<float> history(48000, 0);  // the room: the speaker heard 10 ms later at half strength
  std::size_t written = 0;
  for (int block = 0; block < 300; ++block) {
    std::vector<float> render(960 * 2);
    std::vector<float> capture(960 * 2);
    for (std::size_t i = 0; i < 960; ++i) {
      const float played = 0.4f * next();
      history[written % history.size()] = played;
      // The first 480 frames hear nothing, since the delay has not passed yet; without the test
      // the unsigned subtraction would wrap.
      const float heard = written >= 480 ? 0.5f * history[(written - 480) % history.size()] : 0;
      ++written;
      render[2 * i] = render[2 * i + 1] = played;
      capture[2 * i] = capture[2 * i + 1] = heard;
    }
    const auto original = capture;
    kelu_echo_cancel(echo.get(), render.data(), capture.data(), 960);
    // Blocks are 20 ms, so the canceller gets 4 s to adapt and the energies cover only the last 2
    // s.
    if (block >= 200) {
      for (std::size_t i = 0; i < capture.size(); ++i) {
        energy_in += static_cast<double>(original[i]) * original[i];
        energy_out += static_cast<double>(capture[i]) * capture[i];
      }
    }
  }
  // A tenth of the energy is a drop of 10 dB.
  EXPECT_LT(energy_out, energy_in * 0.1) << "in " << energy_in << " out " << energy_out;
}

// 6000 frames per source are 125 ms, enough lead for all three queues to play at once.
TEST(RecordSoundBlock, MixesPagesAndMicWithTheEchoStepOnlyWhenNeeded) {
  std::unique_ptr<void, void (*)(void*)> echo(kelu_echo_new(), kelu_echo_free);
  for (bool clean : {true, false}) {
    RecordAudio mix;
    RecordAudio pages;
    const std::vector<float> app(6000 * 2, 0.25f);
    const std::vector<float> page(6000 * 2, 0.125f);
    std::vector<float> mic(6000 * 2);
    for (std::size_t i = 0; i < mic.size(); i += 2) {
      mic[i] = 0.5f;
      mic[i + 1] = -0.5f;
    }
    mix.push(Input::App, app.data(), 6000, 48000, 2, 1);
    mix.push(Input::Mic, mic.data(), 6000, 48000, 2, 1);
    pages.push(Input::App, page.data(), 6000, 48000, 2, 1);
    std::vector<float> out(native::kBlockFrames * 2);
    native::mix_sound_block(mix, pages, echo.get(), clean, out.data());
    if (clean) {
      // Left is 0.25 + 0.125 + 0.5 = 0.875 and right is 0.25 + 0.125 - 0.5 = -0.125: the
      // microphone keeps its two channels when the echo step is skipped.
      EXPECT_FLOAT_EQ(out[0], 0.875f);
      EXPECT_FLOAT_EQ(out[1], -0.125f);
    } else {
      // The mic became mono (its channels cancel to 0) before the mix.
      for (std::size_t i = 0; i < out.size(); i += 2) ASSERT_NEAR(out[i], out[i + 1], 1e-6) << i;
    }
  }
  // With nothing queued the block is silence.
  RecordAudio mix;
  RecordAudio pages;
  // Filled with ones, so the zeros below must have been written by the mix.
  std::vector<float> out(native::kBlockFrames * 2, 1);
  native::mix_sound_block(mix, pages, echo.get(), true, out.data());
  for (float sample : out) ASSERT_EQ(sample, 0);
}

}  // namespace
