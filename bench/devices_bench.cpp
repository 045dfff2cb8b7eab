// CPU of the own microphone's voice processing (webrtcdsp with echo
// cancellation fed by a probe, noise suppression and gain control, 48 kHz
// mono in 960-sample buffers) per second of audio, and of screen capture
// for sharing: ximagesrc at the share's 10 pictures a second over a
// 1920 x 1080 display (run under `xvfb-run -s "-screen 0 1920x1080x24"`;
// without a display it is skipped), and the synthetic screen picture.
//
// The own microphone's whole path (pulsesrc capture, resampling, voice
// processing, the chunk hand-off, and the played reference through the
// echo probe) runs against the sound server PULSE_SERVER names; without
// one it is skipped. Run it against a private server with a null sink and
// a virtual source over its monitor as the default microphone, e.g.
//   pulseaudio -n -F <file with: load-module module-native-protocol-unix
//   auth-anonymous=1 socket=DIR/native; load-module module-null-sink
//   sink_name=s; load-module module-virtual-source source_name=m
//   master=s.monitor; set-default-source m> and PULSE_SERVER=unix:DIR/native.
#include <benchmark/benchmark.h>
#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "native/devices/microphone_unit.h"
#include "native/gst_kit.h"
#include "native/media/host.h"
#include "native/media/screen_capture.h"
#include "native/media/screen_share_picture.h"
#include "native/media/screen_sources.h"

namespace {

double process_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void BM_VoiceProcessingPerAudioSecond(benchmark::State& state) {
  if (!native::gst::start()) {
    state.SkipWithError("GStreamer did not start");
    return;
  }
  constexpr int kSeconds = 10;
  const std::string description =
      "audiotestsrc wave=sine freq=440 num-buffers=" + std::to_string(kSeconds * 50) +
      " samplesperbuffer=960 ! audio/x-raw,format=S16LE,rate=48000,channels=1 ! "
      "webrtcechoprobe name=bench-probe ! fakesink sync=false "
      "audiotestsrc wave=pink-noise num-buffers=" + std::to_string(kSeconds * 50) +
      " samplesperbuffer=960 ! audio/x-raw,format=S16LE,rate=48000,channels=1 ! "
      "webrtcdsp probe=bench-probe echo-cancel=true noise-suppression=true gain-control=true ! fakesink sync=false";
  double cpu = 0;
  for (auto _ : state) {
    GError* error = nullptr;
    native::gst::Pipeline pipeline(gst_parse_launch(description.c_str(), &error));
    if (!pipeline) {
      state.SkipWithError("webrtcdsp is missing");
      if (error != nullptr) g_error_free(error);
      return;
    }
    const double before = process_cpu_seconds();
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    (void)pipeline.pop(static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR), std::chrono::seconds(60));
    cpu += process_cpu_seconds() - before;
  }
  state.counters["cpu_ms_per_audio_s"] = cpu * 1000 / (static_cast<double>(state.iterations()) * kSeconds);
}
BENCHMARK(BM_VoiceProcessingPerAudioSecond)->Unit(benchmark::kMillisecond)->Iterations(3);

// Process CPU per second of delivered microphone sound, with the room's
// tone played through the unit (so the canceller works on an echo).
void BM_OwnMicrophoneCaptureAndVoiceProcessing(benchmark::State& state) {
  const char* server = std::getenv("PULSE_SERVER");
  if (server == nullptr || *server == '\0') {
    state.SkipWithError("no PULSE_SERVER (run against a private sound server)");
    return;
  }
  constexpr int kSeconds = 10;
  double cpu = 0, start_cpu = 0, audio_seconds = 0;
  for (auto _ : state) {
    native::devices::PulseMicUnit unit;
    std::atomic<std::uint64_t> samples{0};
    const double before_start = process_cpu_seconds();
    if (!unit.start("", "", [&](std::span<const std::int16_t> chunk) { samples += chunk.size(); })) {
      state.SkipWithError(("the own microphone did not start: " + unit.error()).c_str());
      return;
    }
    // The start (device listing, pipeline, canceller set-up) apart from
    // the steady cost.
    const double before = process_cpu_seconds();
    start_cpu += before - before_start;
    samples = 0;
    const auto begin = std::chrono::steady_clock::now();
    for (std::uint64_t block = 0; block < kSeconds * 50; ++block) {
      std::this_thread::sleep_until(begin + std::chrono::milliseconds(20 * static_cast<std::int64_t>(block)));
      const auto tone = kelu_media::tone_block(block);
      std::vector<std::int16_t> at_48k;
      at_48k.reserve(tone.size() * 3);
      for (const std::int16_t sample : tone) at_48k.insert(at_48k.end(), 3, sample);
      (void)unit.play(at_48k);
    }
    cpu += process_cpu_seconds() - before;
    audio_seconds += static_cast<double>(samples.load()) / native::devices::kMicRate;
    unit.stop();
  }
  state.counters["cpu_ms_per_audio_s"] = audio_seconds > 0 ? cpu * 1000 / audio_seconds : 0;
  state.counters["start_cpu_ms"] = start_cpu * 1000 / static_cast<double>(state.iterations());
  state.counters["audio_s"] = audio_seconds;
}
BENCHMARK(BM_OwnMicrophoneCaptureAndVoiceProcessing)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_SyntheticScreenPicture(benchmark::State& state) {
  std::vector<std::uint8_t> pixels(std::size_t{kelu_media::kSyntheticScreenWidth} * kelu_media::kSyntheticScreenHeight * 4);
  std::uint64_t tick = 0;
  for (auto _ : state) {
    kelu_media::draw_synthetic_picture(pixels, std::size_t{kelu_media::kSyntheticScreenWidth} * 4,
                                       kelu_media::kSyntheticScreenWidth, kelu_media::kSyntheticScreenHeight, tick);
    tick += 8;
    benchmark::DoNotOptimize(pixels.data());
  }
}
BENCHMARK(BM_SyntheticScreenPicture)->Unit(benchmark::kMillisecond);

// The synthetic camera's picture (640 x 360) at each of its ticks: drawn
// whole (0) or brought from the last one by the bar's columns (1).
void BM_SyntheticCameraPicture(benchmark::State& state) {
  constexpr std::uint32_t width = 640, height = 360;
  std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4);
  const bool redraw = state.range(0) == 1;
  std::uint64_t tick = 0;
  kelu_media::draw_synthetic_picture(pixels, std::size_t{width} * 4, width, height, tick);
  for (auto _ : state) {
    if (redraw) {
      kelu_media::redraw_synthetic_picture(pixels, std::size_t{width} * 4, width, height, tick, tick + 1);
    } else {
      kelu_media::draw_synthetic_picture(pixels, std::size_t{width} * 4, width, height, tick + 1);
    }
    tick += 1;
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetLabel(redraw ? "from the last picture" : "whole");
}
BENCHMARK(BM_SyntheticCameraPicture)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ScreenCapture1080p(benchmark::State& state) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') {
    state.SkipWithError("no X display (run under xvfb-run)");
    return;
  }
  kelu_media::ScreenSource screen;
  screen.width = 1920;
  screen.height = 1080;
  double cpu = 0, seconds = 0;
  std::uint64_t pictures = 0;
  for (auto _ : state) {
    std::atomic<std::uint64_t> counted{0};
    const double before = process_cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    auto capture = kelu_media::ScreenCapture::start(
        display, screen, 10, [&](const kelu_media::CapturedPicture&) { counted += 1; }, [] {});
    if (!capture) {
      state.SkipWithError("ximagesrc did not start");
      return;
    }
    std::this_thread::sleep_for(std::chrono::seconds(5));
    capture.reset();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cpu += process_cpu_seconds() - before;
    pictures += counted;
  }
  state.counters["frames_per_s"] = static_cast<double>(pictures) / seconds;
  state.counters["cpu_percent_of_core"] = cpu * 100 / seconds;
}
BENCHMARK(BM_ScreenCapture1080p)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
