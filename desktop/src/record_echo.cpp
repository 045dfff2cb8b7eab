/*
 * Cancels speaker echo in a recording, 480 frames at a time, behind C functions that share one
 * opaque handle. Both streams arrive as interleaved stereo and are mixed to mono; the render chunk
 * goes through the processor first as the reference, then the capture chunk, whose result
 * overwrites both capture channels. One handle should serve a whole recording, because the
 * processor adapts to the echo from chunk to chunk.
 */
#include "record_echo.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include <array>
#include <cstdint>
#include <memory>

#include "native/recording/record_audio.h"

namespace record_echo {

struct Echo {
  std::unique_ptr<webrtc::AudioProcessing> processor;
  std::array<float, kChunkFrames> render{};
  std::array<float, kChunkFrames> capture{};
  std::array<float, kChunkFrames> output{};
};

}  // namespace record_echo

extern "C" {

void* kelu_echo_new(void) {
  auto echo = std::make_unique<record_echo::Echo>();
  echo->processor.reset(webrtc::AudioProcessing::Create());
  echo->processor->echo_cancellation()->Enable(true);
  echo->processor->noise_suppression()->Enable(false);
  echo->processor->gain_control()->Enable(false);
  // The caller owns the handle from here and gives it back through kelu_echo_free.
  return echo.release();
}

void kelu_echo_cancel(void* handle, const float* render, float* capture, std::uint64_t frames) {
  auto* echo = static_cast<record_echo::Echo*>(handle);
  if (echo == nullptr || render == nullptr || capture == nullptr || frames * 2 < 960) return;
  const webrtc::StreamConfig mono(48000, 1);
  // A tail shorter than a chunk keeps its samples: of 1000 frames, 960 are processed and the last
  // 40 are not.
  for (std::uint64_t chunk = 0; chunk + record_echo::kChunkFrames <= frames; chunk += record_echo::kChunkFrames) {
    const float* render_chunk = render + chunk * 2;
    float* capture_chunk = capture + chunk * 2;
    for (int i = 0; i < record_echo::kChunkFrames; ++i) {
      echo->render[i] = (render_chunk[2 * i] + render_chunk[2 * i + 1]) * 0.5f;
      echo->capture[i] = (capture_chunk[2 * i] + capture_chunk[2 * i + 1]) * 0.5f;
    }
    const float* render_in[] = {echo->render.data()};
    float* render_out[] = {echo->render.data()};
    // On an error the chunk's capture stays as recorded and the next chunk is still tried.
    if (echo->processor->ProcessReverseStream(render_in, mono, mono, render_out) != webrtc::AudioProcessing::kNoError)
      continue;
    // Render and capture of a chunk are handed over together: no delay.
    echo->processor->set_stream_delay_ms(0);
    const float* capture_in[] = {echo->capture.data()};
    float* capture_out[] = {echo->output.data()};
    if (echo->processor->ProcessStream(capture_in, mono, mono, capture_out) != webrtc::AudioProcessing::kNoError)
      continue;
    for (int i = 0; i < record_echo::kChunkFrames; ++i) capture_chunk[2 * i] = capture_chunk[2 * i + 1] = echo->output[i];
  }
}

void kelu_echo_free(void* handle) { delete static_cast<record_echo::Echo*>(handle); }

}
