#include "native/devices/microphone_unit.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "native/gst_kit.h"

namespace native::devices {

std::uint32_t voice_level(double energy, std::size_t samples) {
  if (samples == 0) return 0;
  const double mean = energy / static_cast<double>(samples);
  const double level = 2 * (10 * std::log10(mean + 1e-12) + 60);
  return static_cast<std::uint32_t>(std::clamp(level, 0.0, 100.0));
}

struct PulseMicUnit::Running {
  // The pipeline's threads use the handler and the cutter: they stop
  // before anything else of the capture goes.
  ~Running() { pipeline.stop(); }
  native::gst::Pipeline pipeline;
  GstElement* playback = nullptr;  // owned by the pipeline
  // Played sound is stamped by its sample count on the pipeline's clock,
  // so the canceller's probe sees one steady stream however unevenly the
  // caller pushes; a caller that falls behind starts a new run.
  std::mutex play_mutex;
  GstClockTime next_play = GST_CLOCK_TIME_NONE;
  ChunkHandler deliver;
  ChunkCutter cutter;
};

namespace {

std::atomic<std::uint64_t> probe_counter{0};
constexpr GstClockTime kMicPlayLead = 60 * GST_MSECOND;
// Longer than the longest fixed latency of a source known to serve as
// microphone (two seconds), with room for a late wake of the capture.
constexpr std::int64_t kMicHeldUs = 4'000'000;

GstFlowReturn on_processed_sound(GstAppSink* sink, gpointer data) {
  auto* running = static_cast<PulseMicUnit::Running*>(data);
  native::gst::SamplePtr sample(gst_app_sink_pull_sample(sink));
  if (!sample) return GST_FLOW_OK;
  GstBuffer* buffer = gst_sample_get_buffer(sample.get());
  GstMapInfo map;
  if (buffer == nullptr || !gst_buffer_map(buffer, &map, GST_MAP_READ)) return GST_FLOW_OK;
  const std::span<const std::int16_t> samples(reinterpret_cast<const std::int16_t*>(map.data), map.size / 2);
  running->cutter.add(samples, [&](std::span<const std::int16_t> chunk) { running->deliver(chunk); });
  gst_buffer_unmap(buffer, &map);
  return GST_FLOW_OK;
}

}  // namespace

PulseMicUnit::PulseMicUnit(bool gain_control) : gain_control_(gain_control), sound_(SoundDevices::shared()) {}

PulseMicUnit::~PulseMicUnit() { stop(); }

std::vector<OwnMicrophone> PulseMicUnit::microphones() {
  std::vector<OwnMicrophone> found;
  for (const auto& device : sound_->list(DeviceKind::Microphone)) {
    if (device.id.empty()) continue;
    // The engine names the same source by the same server name.
    found.push_back({device.id, device.name, device.id});
  }
  return found;
}

std::string PulseMicUnit::default_microphone() {
  for (const auto& device : sound_->list(DeviceKind::Microphone)) {
    if (device.system_default && !device.id.empty()) return device.id;
  }
  return {};
}

std::string PulseMicUnit::resolve(DeviceKind kind, const std::string& wanted) {
  const auto listed = sound_->list(kind);
  for (const auto& device : listed) {
    if (!wanted.empty() && device.id == wanted) return device.id;
  }
  for (const auto& device : listed) {
    if (device.system_default && !device.id.empty()) return device.id;
  }
  for (const auto& device : listed) {
    if (!device.id.empty()) return device.id;
  }
  return {};
}

std::optional<std::string> PulseMicUnit::target(const std::string& microphone, const std::string& speaker) {
  const std::string mic = resolve(DeviceKind::Microphone, microphone);
  if (mic.empty()) return std::nullopt;
  return mic + " > " + resolve(DeviceKind::Speaker, speaker);
}

bool PulseMicUnit::fail(const char* step, int status) {
  error_ = std::string(step) + " (" + std::to_string(status) + ")";
  stop();
  return false;
}

bool PulseMicUnit::start(const std::string& microphone, const std::string& speaker, ChunkHandler deliver) {
  stop();
  error_.clear();
  const std::string mic = resolve(DeviceKind::Microphone, microphone);
  if (mic.empty()) {
    error_ = "没有麦克风";
    return false;
  }
  const std::string out = resolve(DeviceKind::Speaker, speaker);
  if (!native::gst::start()) return fail("voice unit", -1);
  const std::string probe = "quro-echo-probe-" + std::to_string(++probe_counter);
  GstElement* pipeline = gst_pipeline_new("own-microphone");
  auto running = std::make_unique<Running>();
  running->pipeline = native::gst::Pipeline(pipeline);
  running->deliver = std::move(deliver);

  // Playback: what we play, through the probe, to the speaker.
  GstElement* play = native::gst::make("appsrc", "playback");
  GstElement* play_convert = native::gst::make("audioconvert");
  GstElement* echo_probe = native::gst::make("webrtcechoprobe", probe.c_str());
  GstElement* play_out = native::gst::make("audioconvert");
  GstElement* speaker_sink = make_device_element(DeviceKind::Speaker, out);
  // Capture: the microphone, resampled to the unit's format, voice-processed.
  GstElement* source = make_device_element(DeviceKind::Microphone, mic);
  GstElement* convert = native::gst::make("audioconvert");
  GstElement* resample = native::gst::make("audioresample");
  GstElement* shape = native::gst::make("capsfilter");
  GstElement* voice = native::gst::make("webrtcdsp");
  GstElement* sink = native::gst::make("appsink");
  GstElement* all[] = {play, play_convert, echo_probe, play_out, speaker_sink, source,
                       convert, resample, shape, voice, sink};
  if (std::any_of(std::begin(all), std::end(all), [](GstElement* e) { return e == nullptr; })) {
    for (GstElement* element : all) {
      if (element != nullptr) gst_object_unref(gst_object_ref_sink(element));
    }
    return fail("voice unit", -1);
  }
  for (GstElement* element : all) gst_bin_add(GST_BIN(pipeline), element);
  native::gst::CapsPtr format(gst_caps_from_string("audio/x-raw,format=S16LE,rate=48000,channels=1,layout=interleaved"));
  g_object_set(play, "caps", format.get(), "format", GST_FORMAT_TIME, "is-live", TRUE, "do-timestamp", FALSE, nullptr);
  g_object_set(shape, "caps", format.get(), nullptr);
  g_object_set(voice, "probe", probe.c_str(), "echo-cancel", TRUE, "noise-suppression", TRUE, "gain-control",
               gain_control_ ? TRUE : FALSE, nullptr);
  // The sound server's path from speaker to microphone adds a delay the
  // probe's time stamps do not show (mixing, monitors, virtual sources):
  // the canceller estimates it itself, over the longer filter.
  g_object_set(voice, "delay-agnostic", TRUE, "extended-filter", TRUE, nullptr);
  // A class plays the other side through open speakers into the same
  // room's microphone, at full level. The canceller's moderate suppressor
  // left about a third of that echo (9 to 10 dB less, measured through a
  // sound server's loop-back); the strong one takes 11 to 15 dB off, at the
  // price of clipping a little more of the user's voice while both talk.
  g_object_set(voice, "echo-suppression-level", 2, nullptr);
  g_object_set(sink, "caps", format.get(), "sync", FALSE, nullptr);
  // Blocks of the room's chunk (20 ms) from a source that delivers
  // steadily: each is handed on whole as it comes, and the capture's
  // threads wake half as often as for the sound server's usual 10 ms. What
  // the capture may hold (`buffer-time`) is also what the sound server
  // keeps for it before dropping the oldest: a source with a long fixed
  // latency delivers whole blocks of that latency at once (PulseAudio's
  // plain sine source: two seconds every two seconds), and with 40 ms held
  // the server dropped all but a sliver of each, so the capture delivered
  // nothing. The voice processing and the hand-off to the room run on the
  // capture's own streaming thread: both take a fraction of a block's time,
  // and the capture's reading thread goes on filling its ring meanwhile.
  g_object_set(source, "buffer-time", static_cast<gint64>(kMicHeldUs), "latency-time",
               static_cast<gint64>(kChunkSamples * 1'000'000 / kMicRate), nullptr);
  // Nothing may be played for a long time (the call's sound plays
  // elsewhere): the speaker must not wait for a first buffer, or the
  // pipeline never reaches PLAYING and the live microphone delivers nothing.
  g_object_set(speaker_sink, "buffer-time", static_cast<gint64>(40000), "latency-time", static_cast<gint64>(10000),
               "async", FALSE, nullptr);
  if (!gst_element_link_many(play, play_convert, echo_probe, play_out, speaker_sink, nullptr)) return fail("speaker", -1);
  if (!gst_element_link_many(source, convert, resample, shape, voice, sink, nullptr)) {
    return fail("microphone", -1);
  }
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = &on_processed_sound;
  gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, running.get(), nullptr);
  running->playback = play;
  running_ = std::move(running);
  if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) return fail("start", -1);
  GstState state = GST_STATE_NULL;
  if (gst_element_get_state(pipeline, &state, nullptr, 3 * GST_SECOND) == GST_STATE_CHANGE_FAILURE) {
    return fail("initialize", -1);
  }
  if (auto message = running_->pipeline.pop(GST_MESSAGE_ERROR, std::chrono::milliseconds(0))) {
    GError* error = nullptr;
    gst_message_parse_error(message.get(), &error, nullptr);
    const int code = error != nullptr ? error->code : -1;
    if (error != nullptr) g_error_free(error);
    return fail("start", code);
  }
  microphone_ = mic;
  return true;
}

void PulseMicUnit::stop() { running_.reset(); }

bool PulseMicUnit::play(std::span<const std::int16_t> samples) {
  if (!running_ || running_->playback == nullptr || samples.empty()) return false;
  GstElement* pipeline = running_->pipeline.get();
  native::gst::ObjectPtr<GstClock> clock(gst_element_get_clock(pipeline));
  if (!clock) return false;
  const GstClockTime now = gst_clock_get_time(clock.get()) - gst_element_get_base_time(pipeline);
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, samples.size_bytes(), nullptr);
  gst_buffer_fill(buffer, 0, samples.data(), samples.size_bytes());
  const GstClockTime duration = gst_util_uint64_scale(samples.size(), GST_SECOND, kMicRate);
  {
    std::lock_guard guard(running_->play_mutex);
    // A new run starts a little ahead of now, so its first block is not late.
    if (running_->next_play == GST_CLOCK_TIME_NONE || running_->next_play < now) {
      running_->next_play = now + kMicPlayLead;
    }
    GST_BUFFER_PTS(buffer) = running_->next_play;
    GST_BUFFER_DURATION(buffer) = duration;
    running_->next_play += duration;
  }
  return gst_app_src_push_buffer(GST_APP_SRC(running_->playback), buffer) == GST_FLOW_OK;
}

}  // namespace native::devices
