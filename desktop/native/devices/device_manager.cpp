#include "native/devices/device_manager.h"

#include <gst/gst.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "native/devices/sound_devices.h"
#include "native/gst_kit.h"

namespace native::devices {

// A sound file played once on one speaker: file, decoder, conversion, sink.
struct SystemDeviceManager::SpeakerTest {
  native::gst::Pipeline pipeline;
};

namespace {

std::size_t slot(DeviceKind kind) { return static_cast<std::size_t>(kind); }

void link_decoded_sound(GstElement*, GstPad* pad, gpointer convert) {
  native::gst::ObjectPtr<GstPad> sink(gst_element_get_static_pad(static_cast<GstElement*>(convert), "sink"));
  if (!gst_pad_is_linked(sink.get())) gst_pad_link(pad, sink.get());
}

}  // namespace

// Devices are listed once a second while a class runs: a fresh listing
// probes every camera, and connects to the sound server for the sound
// devices. Cameras come from a kept monitor; sound devices from the
// program's one kept connection to the sound server, which follows a new
// system default too (a kept device monitor does not).
SystemDeviceManager::SystemDeviceManager()
    : SystemDeviceManager(
          [monitors = std::make_shared<DeviceMonitors>(), sound = SoundDevices::shared()](DeviceKind kind) {
            return kind == DeviceKind::Camera ? monitors->list(kind) : sound->list(kind);
          }) {}

SystemDeviceManager::SystemDeviceManager(Lister lister) : lister_(std::move(lister)) {}

SystemDeviceManager::~SystemDeviceManager() = default;

std::vector<Device> SystemDeviceManager::devices(DeviceKind kind) {
  std::vector<Device> listed = lister_(kind);
  std::erase_if(listed, [](const Device& device) { return device.id.empty(); });
  return listed;
}

std::optional<Device> SystemDeviceManager::pick(const std::vector<Device>& listed, const std::string& chosen) {
  if (listed.empty()) return std::nullopt;
  if (!chosen.empty()) {
    auto found = std::find_if(listed.begin(), listed.end(), [&](const Device& d) { return d.id == chosen; });
    if (found != listed.end()) return *found;
  }
  auto fallback = std::find_if(listed.begin(), listed.end(), [](const Device& d) { return d.system_default; });
  return fallback != listed.end() ? *fallback : listed.front();
}

std::optional<Device> SystemDeviceManager::current(DeviceKind kind) {
  auto now = pick(devices(kind), chosen_[slot(kind)]);
  announce(kind, now);
  return now;
}

void SystemDeviceManager::announce(DeviceKind kind, const std::optional<Device>& now) {
  const std::string id = now ? now->id : std::string();
  auto& last = announced_[slot(kind)];
  if (last && *last == id) return;
  const bool first = !last.has_value();
  last = id;
  // The first reading only sets the baseline: nothing moved yet.
  if (!first && observer_) observer_(kind, id);
}

std::int32_t SystemDeviceManager::set_current(DeviceKind kind, std::string_view id) {
  const auto listed = devices(kind);
  if (std::none_of(listed.begin(), listed.end(), [&](const Device& d) { return d.id == id; })) return kDeviceUnknown;
  chosen_[slot(kind)] = std::string(id);
  announce(kind, pick(listed, chosen_[slot(kind)]));
  return 0;
}

void SystemDeviceManager::follow_default(DeviceKind kind, bool follow) {
  if (!follow) return;
  chosen_[slot(kind)].clear();
  announce(kind, pick(devices(kind), {}));
}

std::int32_t SystemDeviceManager::start_speaker_test(std::string_view path) {
  stop_speaker_test();
  std::error_code error;
  if (path.empty() || !std::filesystem::is_regular_file(std::filesystem::path(path), error)) return kSoundUnplayable;
  if (!native::gst::start()) return kSoundUnplayable;
  const auto speaker = current(DeviceKind::Speaker);
  GstElement* pipeline = gst_pipeline_new("speaker-test");
  GstElement* file = native::gst::make("filesrc");
  GstElement* decode = native::gst::make("decodebin");
  GstElement* convert = native::gst::make("audioconvert");
  GstElement* resample = native::gst::make("audioresample");
  GstElement* sink = make_device_element(DeviceKind::Speaker, speaker ? speaker->id : std::string());
  auto test = std::make_unique<SpeakerTest>();
  test->pipeline = native::gst::Pipeline(pipeline);
  if (file == nullptr || decode == nullptr || convert == nullptr || resample == nullptr || sink == nullptr) {
    for (GstElement* element : {file, decode, convert, resample, sink}) {
      if (element != nullptr) gst_object_unref(gst_object_ref_sink(element));
    }
    return kSoundUnplayable;
  }
  g_object_set(file, "location", std::string(path).c_str(), nullptr);
  gst_bin_add_many(GST_BIN(pipeline), file, decode, convert, resample, sink, nullptr);
  if (!gst_element_link(file, decode) || !gst_element_link_many(convert, resample, sink, nullptr)) {
    return kSoundUnplayable;
  }
  g_signal_connect(decode, "pad-added", G_CALLBACK(link_decoded_sound), convert);
  if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) return kSoundUnplayable;
  // A file that does not decode fails while prerolling; wait for that
  // answer (bounded) so the caller hears it as a refusal.
  GstState state = GST_STATE_NULL;
  const auto change = gst_element_get_state(pipeline, &state, nullptr, 3 * GST_SECOND);
  if (change == GST_STATE_CHANGE_FAILURE) return kSoundUnplayable;
  if (auto message = test->pipeline.pop(GST_MESSAGE_ERROR, std::chrono::milliseconds(0))) return kSoundUnplayable;
  test_ = std::move(test);
  return 0;
}

void SystemDeviceManager::stop_speaker_test() { test_.reset(); }

bool SystemDeviceManager::speaker_test_playing() const {
  if (!test_) return false;
  GstState state = GST_STATE_NULL;
  gst_element_get_state(test_->pipeline.get(), &state, nullptr, 0);
  return state == GST_STATE_PLAYING;
}

}  // namespace native::devices
