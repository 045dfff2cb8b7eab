// The device part of the media session: picker lists and names, choosing a
// device, the camera rebind rule, restarting a failed camera and the
// speaker test tone.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <unistd.h>

#include "kit/files.h"
#include "kit/json_access.h"
#include "native_services.h"
#include "scene/media/media_session.h"

namespace scene::media {
namespace {

using quro_core::kit::json_access::member_or_null;
using quro_core::scene::camera::CameraState;

// The status members that hold one kind's device list and current id, plus the label used in
// notices and for a device without a name. All three point at string literals, so copies stay
// valid.
struct DeviceKeys {
  const char* devices;
  const char* selected;
  const char* label;
};

DeviceKeys keys_of(Device kind) {
  switch (kind) {
    case Device::Camera:
      return {"cameraDevices", "cameraSelectedId", "摄像头"};
    case Device::Microphone:
      return {"micDevices", "micSelectedId", "麦克风"};
    case Device::Speaker:
      break;
  }
  // The speaker leaves the switch to reach this return, which also answers for a value outside the
  // enum.
  return {"speakerDevices", "speakerSelectedId", "扬声器"};
}

// The first element of the kind's list whose text "id" is `id`.
const nlohmann::json* listed_device(const nlohmann::json& status, Device kind, std::string_view id) {
  // The result points into `status`, so it is good only while that document is unchanged; callers
  // copy the name out before they switch or poll.
  const auto& list = member_or_null(status, keys_of(kind).devices);
  if (!list.is_array()) return nullptr;
  for (const auto& entry : list) {
    const auto& found = member_or_null(entry, "id");
    if (found.is_string() && found.get_ref<const std::string&>() == id) return &entry;
  }
  return nullptr;
}

std::string device_label_or_name(const nlohmann::json& entry, Device kind) {
  const auto& name = member_or_null(entry, "name");
  return name.is_string() ? name.get<std::string>() : std::string(keys_of(kind).label);
}

// Only the first "{}" is replaced, and a pattern without one comes back unchanged. A label that
// itself contains "{}" is not expanded again.
std::string fill_device_label(std::string_view pattern, std::string_view label) {
  std::string text(pattern);
  if (const auto at = text.find("{}"); at != std::string::npos) text.replace(at, 2, label);
  return text;
}

// Writes the low byte first whatever the host's byte order, as WAV requires. A sample of -2
// arrives as 0xFFFE and is stored as FE FF.
void tone_u16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}
void tone_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>((value >> shift) & 0xFF));
}
// Copies exactly four characters without the terminator, so `tag` must have at least four; "fmt "
// needs its trailing space.
void tone_tag(std::vector<std::uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

// 67,200 samples at 48,000 a second make 1.4 s, of which the first 0.7 s sounds and the rest is
// zeros.
constexpr std::uint32_t kToneSamples = 67'200;
constexpr std::uint32_t kToneRate = 48'000;
// Falls in the silent tail of the tone: after the notes end at 700 ms and before the file ends at
// 1400 ms.
constexpr std::uint32_t kSpeakerTestMs = 1050;

}  // namespace

// Builds a whole WAV file in memory: a 44-byte header, then 16-bit mono PCM. Two bytes a sample
// give 134,400 data bytes and 134,444 in all.
std::vector<std::uint8_t> speaker_tone() {
  constexpr std::uint32_t data_bytes = kToneSamples * 2;
  std::vector<std::uint8_t> out;
  out.reserve(44 + data_bytes);
  tone_tag(out, "RIFF");
  // The RIFF size leaves out its own tag and size field, 8 of the 44 header bytes: 36 + 134,400 =
  // 134,436.
  tone_u32(out, 36 + data_bytes);
  tone_tag(out, "WAVE");
  tone_tag(out, "fmt ");
  tone_u32(out, 16);
  tone_u16(out, 1);
  tone_u16(out, 1);
  tone_u32(out, kToneRate);
  // Bytes per second, 96,000 here, followed by bytes per sample frame and bits per sample; these
  // must change together with the sample format.
  tone_u32(out, kToneRate * 2);
  tone_u16(out, 2);
  tone_u16(out, 16);
  tone_tag(out, "data");
  tone_u32(out, data_bytes);
  constexpr float kPi = 3.14159265358979323846f;
  for (std::uint32_t n = 0; n < kToneSamples; ++n) {
    const float t = static_cast<float>(n) / static_cast<float>(kToneRate);
    std::int16_t sample = 0;
    if (t < 0.7f) {
      const bool first = t < 0.35f;
      // Each note restarts its own clock, so its sine begins at zero and its decay at full level.
      // Both also end on whole cycles (880 × 0.35 = 308, 660 × 0.35 = 231), which avoids a jump
      // where the notes meet or stop.
      const float u = first ? t : t - 0.35f;
      const float rate = 2.0f * kPi * (first ? 880.0f : 660.0f);
      const float value = std::sin(rate * u) * std::exp(-6.0f * u) * 9000.0f;
      sample = static_cast<std::int16_t>(std::clamp(value, -32768.0f, 32767.0f));
    }
    tone_u16(out, static_cast<std::uint16_t>(sample));
  }
  return out;
}

quro_core::Result<std::string> write_speaker_tone(const std::vector<std::uint8_t>& bytes) {
  std::filesystem::path folder;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // A relative or unset runtime folder is ignored. If the private folder cannot be made there, the
  // cleared path leads to the temporary folder instead of failing.
  if (runtime != nullptr && runtime[0] == '/') {
    folder = std::filesystem::path(runtime) / "quroclass";
    if (!quro_core::kit::make_private_folder(folder)) folder.clear();
  }
  if (folder.empty()) {
    std::error_code error;
    const auto temporary = std::filesystem::temp_directory_path(error);
    if (error) return quro_core::fail(std::string("no temporary folder"));
    // The user id in the name keeps users who share one temporary folder apart. There is no
    // further fallback, so a failure here is returned.
    folder = temporary / ("quroclass-" + std::to_string(::geteuid()));
    QURO_TRY_VOID(quro_core::kit::make_private_folder(folder));
  }
  const auto file = folder / kSpeakerToneName;
  QURO_TRY_VOID(quro_core::kit::save_atomic(
      file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), quro_core::kit::kPrivateFileMode));
  return file.string();
}

std::vector<DeviceOption> MediaSession::device_options(Device kind) const {
  const auto keys = keys_of(kind);
  const DeviceChoice& choice = kind == Device::Camera ? camera : kind == Device::Microphone ? microphone : speaker;
  // The user's own choice wins over the id the status reports, which counts only while nothing has
  // been chosen.
  std::string selected = choice.id;
  if (selected.empty()) {
    const auto& current = member_or_null(state, keys.selected);
    if (current.is_string()) selected = current.get<std::string>();
  }
  std::vector<DeviceOption> options;
  const auto& list = member_or_null(state, keys.devices);
  if (!list.is_array()) return options;
  for (const auto& entry : list) {
    const auto& id = member_or_null(entry, "id");
    // An entry without a text id could not be selected later, so it is left out of the picker.
    if (!id.is_string()) continue;
    DeviceOption option{id.get<std::string>(), device_label_or_name(entry, kind), false};
    option.selected = !selected.empty() && selected == option.id;
    options.push_back(std::move(option));
  }
  return options;
}

// Unlike the picker, this starts from the device the status reports. If that one is unlisted or
// nameless, the remembered choice's name is used, then a general text such as "系统默认麦克风".
std::string MediaSession::device_name(Device kind) const {
  const auto keys = keys_of(kind);
  const DeviceChoice& choice = kind == Device::Camera ? camera : kind == Device::Microphone ? microphone : speaker;
  const auto& current = member_or_null(state, keys.selected);
  const std::string selected = current.is_string() ? current.get<std::string>() : std::string();
  if (const auto* entry = listed_device(state, kind, selected)) {
    const auto& name = member_or_null(*entry, "name");
    if (name.is_string()) {
      // A microphone or speaker the user never chose is marked as the system default; a camera
      // shows its bare name.
      if (kind != Device::Camera && choice.id.empty()) return fill_device_label("{}（系统默认）", name.get<std::string>());
      return name.get<std::string>();
    }
  }
  if (!choice.name.empty()) return choice.name;
  return fill_device_label("系统默认{}", keys.label);
}

void MediaSession::select(Device kind, std::string_view id, Context& cx) {
  if (kind == Device::Camera) {
    select_camera(id, cx);
    return;
  }
  const auto label = keys_of(kind).label;
  const auto* entry = listed_device(state, kind, id);
  if (entry == nullptr) {
    device_notice.choice(fill_device_label("{}已断开，请重新选择", label));
    cx.emit(SessionChanged{});
    cx.notify();
    return;
  }
  const std::string name = device_label_or_name(*entry, kind);
  // Without a realtime session this is false, so the failure notice appears and the earlier choice
  // stays.
  const bool switched = realtime && (kind == Device::Microphone ? realtime->media->select_microphone(id)
                                                                : realtime->media->select_speaker(id));
  if (switched) {
    (kind == Device::Microphone ? microphone : speaker) = DeviceChoice{std::string(id), name};
    device_notice.clear();
  } else {
    device_notice.choice(fill_device_label("切换{}失败，请检查设备连接或占用情况", label));
  }
  poll_now(cx);
  cx.emit(SessionChanged{});
  cx.notify();
}

void MediaSession::mic_sound_rule(const nlohmann::json& status) {
  const bool silent = quro_core::kit::json_access::flag(status, "micNoSound");
  // Acts only when the flag changes, so it must run before `status` replaces `state`; afterwards
  // the two would always agree.
  if (silent == quro_core::kit::json_access::flag(state, "micNoSound")) return;
  // Another device notice stays: it says what the user did last.
  if (silent && device_notice.kind == DeviceNotice::Kind::None) device_notice.no_mic_sound();
  if (!silent && device_notice.kind == DeviceNotice::Kind::NoMicSound) device_notice.clear();
}

void MediaSession::select_camera(std::string_view id, Context& cx) {
  const auto* entry = listed_device(state, Device::Camera, id);
  if (entry == nullptr) {
    camera_notice = "摄像头已断开，请重新选择";
    cx.emit(SessionChanged{});
    cx.notify();
    return;
  }
  const std::string name = device_label_or_name(*entry, Device::Camera);
  // The choice and the held pictures change only after the switch succeeds; on failure both stay
  // as they were.
  if (realtime && realtime->media->select_camera(id)) {
    camera = DeviceChoice{std::string(id), name};
    camera_notice.clear();
    // The new camera's frames start again from sequence 0.
    std::erase_if(images, [&](const SourceImage& held) { return held.source.participant == user; });
    cx.emit(FramesChanged{});
  } else {
    camera_notice = "切换摄像头失败，请检查设备连接或占用情况";
  }
  poll_now(cx);
  cx.emit(SessionChanged{});
  cx.notify();
}

// Follows a chosen camera that comes back under another id, matching it by name. With "a"
// remembered as "USB" and the list now giving "USB" as "b", it selects "b". The first entry with
// that name decides, even when its id turns out to be unusable.
void MediaSession::camera_rebind_rule(Context& cx) {
  const auto& missing = member_or_null(state, "cameraSelectionMissing");
  if (!missing.is_boolean() || !missing.get<bool>() || camera.id.empty()) return;
  const auto& list = member_or_null(state, "cameraDevices");
  if (!list.is_array()) return;
  for (const auto& entry : list) {
    const auto& name = member_or_null(entry, "name");
    if (!name.is_string() || name.get_ref<const std::string&>() != camera.name) continue;
    const auto& id = member_or_null(entry, "id");
    if (!id.is_string()) return;
    const std::string next = id.get<std::string>();
    if (next == camera.id || (rebound && *rebound == next)) return;
    if (report) report("camera-rebind", nlohmann::ordered_json{{"from", camera.id}, {"to", next}, {"name", camera.name}});
    // Recorded before the attempt, so an id that fails to switch is not tried again on the next
    // run, nor by a run nested in the poll `select_camera` makes.
    rebound = next;
    select_camera(next, cx);
    return;
  }
}

void MediaSession::retry_camera(Context& cx) {
  switch (camera_watch.state()) {
    case CameraState::Missing:
    case CameraState::SelectedMissing:
    case CameraState::SelectionFailed:
    case CameraState::NoFrames:
    case CameraState::Interrupted:
      break;
    default:
      return;
  }
  if (phase() != 2 || !may_publish_video) return;
  camera_on = false;
  if (realtime) realtime->media->set_camera(false);
  poll_now(cx);
  // Checked again because the poll in between may have changed the session; if it no longer
  // qualifies, the camera stays off.
  if (phase() == 2 && may_publish_video) {
    camera_on = true;
    if (realtime) realtime->media->set_camera(true);
    poll_now(cx);
  }
}

void MediaSession::test_speaker() {
  const auto written = write_speaker_tone(speaker_tone());
  // The system sound is the fallback for each way this can fail: the file was not written, no
  // realtime session exists, or the media side refuses the test. A set `system_sound` callback
  // takes the place of the native call.
  if (written && realtime && realtime->media->test_speaker(*written, kSpeakerTestMs)) return;
  if (system_sound) {
    system_sound(true);
  } else {
    native::play_sound(true);
  }
}

}  // namespace scene::media
