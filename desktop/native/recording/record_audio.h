// The sound of a recording: two-source mixers that resample whatever
// arrives to 48 kHz stereo, and the 20 ms block that mixes the program's
// own sound, the sound of web pages and the microphone (echo removed)
// into one stereo block for the encoder.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <mutex>

namespace native {

class RecordAudio {
 public:
  static constexpr int kRate = 48000;
  // A source plays out once it holds 60 ms, until it runs empty.
  static constexpr std::size_t kStartSamples = 5760;
  // A source keeps at most 250 ms; the oldest samples give way.
  static constexpr std::size_t kCapSamples = 24000;

  enum class Input { App, Mic };

  struct Source {
    std::deque<float> samples;  // interleaved stereo at 48 kHz, oldest first
    double pos = 0;             // read position in input frames, relative to the next buffer
    std::array<float, 2> last{0, 0};
    bool primed = false;
    double ms = 0;  // input received in total
  };

  // Resamples `frames` frames of `channels` interleaved samples at `rate`
  // to 48 kHz stereo (mono doubled), times `gain`, onto the source's queue.
  // Ignored when rate or channels is not positive, frames is 0 or the
  // samples are null.
  void push(Input input, const float* samples, std::uint64_t frames, std::int32_t rate, std::int32_t channels,
            float gain);
  void push(Input input, const std::int16_t* samples, std::uint64_t frames, std::int32_t rate,
            std::int32_t channels, float gain);
  // Two outputs of frames × 2 samples: the app source and the mic source.
  void pull(float* app, float* mic, std::size_t frames);
  // One output: their sum, each sample limited to -1 … 1.
  void pull(float* out, std::size_t frames);

  double received_ms(Input input);
  std::size_t queued(Input input);

 private:
  template <class Sample>
  void push_samples(Input input, const Sample* samples, std::uint64_t frames, std::int32_t rate,
                    std::int32_t channels, float gain);
  Source& source(Input input) { return input == Input::App ? app_in_ : mic_in_; }

  std::mutex m_;
  Source app_in_;
  Source mic_in_;
};

// One sound block: 960 frames (20 ms), 1920 interleaved samples.
inline constexpr std::size_t kBlockFrames = 960;

// Mixes one block into `out` (1920 samples): the app sound of `mix` plus
// the page sound, and the microphone of `mix` with the echo of that sound
// removed through `echo` unless the microphone arrives already cleaned.
void mix_sound_block(RecordAudio& mix, RecordAudio& pages, void* echo, bool clean_mic, float* out);

}  // namespace native

extern "C" {
// The echo canceller, provided by the desktop application: 48 kHz stereo
// float blocks, cancelled in whole chunks of 480 frames (render before
// capture for each); frames beyond the last whole chunk stay as they are.
void* kelu_echo_new(void);
void kelu_echo_cancel(void* echo, const float* render, float* capture, std::uint64_t frames);
void kelu_echo_free(void* echo);
}
