/*
 * Each push converts a buffer to 48 kHz stereo by linear interpolation and appends it to its
 * source's queue, and each pull takes samples from those queues at the encoder's pace. Pushes and
 * pulls may come from different threads, so one mutex per mixer guards both sources. A queue that
 * is not yet filled or has run dry yields silence, so a pull never waits for sound. The block
 * mixer at the end joins two such mixers and the echo canceller.
 */
#include "native/recording/record_audio.h"

#include <algorithm>
#include <cmath>

namespace native {

namespace {
float record_sample_value(float sample) { return sample; }
// Not scaled to ±1 here: the caller's gain has to do it, for instance 1/32768.
float record_sample_value(std::int16_t sample) { return static_cast<float>(sample); }
}  // namespace

template <class Sample>
void RecordAudio::push_samples(Input input, const Sample* samples, std::uint64_t frames, std::int32_t rate,
                               std::int32_t channels, float gain) {
  if (channels <= 0 || rate <= 0 || frames == 0 || samples == nullptr) return;
  std::lock_guard lock(m_);
  Source& s = source(input);
  const auto at = [&](std::uint64_t frame, int channel) {
    return record_sample_value(samples[frame * static_cast<std::uint64_t>(channels) + static_cast<std::uint64_t>(channel)]) *
           gain;
  };
  // Mono reads channel 0 for both sides; channels past the second are ignored.
  const int right = channels >= 2 ? 1 : 0;
  const double step = static_cast<double>(rate) / kRate;
  const double final_frame = static_cast<double>(frames - 1);
  double p = s.pos;
  while (p <= final_frame) {
    const double g = std::floor(p);
    const auto f = static_cast<float>(p - g);
    for (int channel : {0, right}) {
      float a = 0;
      float b = 0;
      if (g >= 0) {
        const auto index = static_cast<std::uint64_t>(g);
        a = at(std::min(index, frames - 1), channel);
        b = at(std::min(index + 1, frames - 1), channel);
      } else {
        // A negative position lies between the previous buffer's last frame and this one's first.
        // At 24000 Hz the step is 0.5: 480 frames stop at 479.5, leaving -0.5, so the next buffer
        // begins halfway across the seam without a click.
        a = s.last[channel == 0 ? 0 : 1];
        b = at(0, channel);
      }
      s.samples.push_back(a + (b - a) * f);
    }
    p += step;
  }
  s.pos = p - static_cast<double>(frames);
  // Kept with the gain applied, matching what the next call interpolates towards.
  s.last = {at(frames - 1, 0), at(frames - 1, right)};
  s.ms += static_cast<double>(frames) * 1000.0 / rate;
  while (s.samples.size() > kCapSamples) s.samples.pop_front();
}

void RecordAudio::push(Input input, const float* samples, std::uint64_t frames, std::int32_t rate,
                       std::int32_t channels, float gain) {
  push_samples(input, samples, frames, rate, channels, gain);
}

void RecordAudio::push(Input input, const std::int16_t* samples, std::uint64_t frames, std::int32_t rate,
                       std::int32_t channels, float gain) {
  push_samples(input, samples, frames, rate, channels, gain);
}

namespace {
float record_take(RecordAudio::Source& s) {
  // The caller must hold the mixer's lock.
  if (!s.primed && s.samples.size() >= RecordAudio::kStartSamples) s.primed = true;
  if (!s.primed) return 0;
  if (s.samples.empty()) {
    // Refilling to the start level again avoids stuttering on every late buffer.
    s.primed = false;
    return 0;
  }
  const float sample = s.samples.front();
  s.samples.pop_front();
  return sample;
}
}  // namespace

void RecordAudio::pull(float* app, float* mic, std::size_t frames) {
  std::lock_guard lock(m_);
  for (std::size_t i = 0; i < frames * 2; ++i) {
    app[i] = record_take(app_in_);
    mic[i] = record_take(mic_in_);
  }
}

void RecordAudio::pull(float* out, std::size_t frames) {
  std::lock_guard lock(m_);
  for (std::size_t i = 0; i < frames * 2; ++i) out[i] = std::clamp(record_take(app_in_) + record_take(mic_in_), -1.0f, 1.0f);
}

double RecordAudio::received_ms(Input input) {
  std::lock_guard lock(m_);
  return source(input).ms;
}

std::size_t RecordAudio::queued(Input input) {
  std::lock_guard lock(m_);
  return source(input).samples.size();
}

void mix_sound_block(RecordAudio& mix, RecordAudio& pages, void* echo, bool clean_mic, float* out) {
  std::array<float, kBlockFrames * 2> app{};
  std::array<float, kBlockFrames * 2> mic{};
  std::array<float, kBlockFrames * 2> page{};
  mix.pull(app.data(), mic.data(), kBlockFrames);
  pages.pull(page.data(), kBlockFrames);
  // Page sound joins before the cancelling, so its echo leaves the microphone too.
  for (std::size_t i = 0; i < app.size(); ++i) app[i] += page[i];
  if (!clean_mic) kelu_echo_cancel(echo, app.data(), mic.data(), kBlockFrames);
  for (std::size_t i = 0; i < app.size(); ++i) out[i] = std::clamp(app[i] + mic[i], -1.0f, 1.0f);
}

}  // namespace native
