/*
 * Keeps the device lists and selections in the host's state record and starts or stops capture to
 * match them. The refresh methods write lists and missing flags, the apply methods refresh first
 * and then hand the preferred id to the device manager, and the select methods put the old
 * preference back when the new one cannot be applied. Capture starts go through activate_capture,
 * which checks phase, wish, permission and device in that order. A refresh may call
 * activate_capture, which refreshes again, so the missing flag must be written before that call or
 * the two would recurse without end.
 */
#include "native/devices/host_devices.h"

#include <algorithm>
#include <utility>

#include "kit/json_access.h"

namespace native::devices {
namespace {

// Shown in the lists in place of an empty device name.
constexpr const char* kMicrophoneWord = "麦克风";
constexpr const char* kSpeakerWord = "扬声器";
constexpr const char* kCameraWord = "摄像头";

using quro_core::kit::json_access::flag;

nlohmann::json device_entry(const Device& device, const char* word) {
  return {{"id", device.id}, {"name", device.name.empty() ? std::string(word) : device.name}};
}

const char* permission_text(PermissionStatus status) {
  switch (status) {
    case PermissionStatus::Authorized: return "authorized";
    case PermissionStatus::NotDetermined: return "pending";
    case PermissionStatus::Denied: return "denied";
    case PermissionStatus::Restricted: break;
  }
  return "restricted";
}

}  // namespace

// Takes the list from the own capture while there is one, otherwise from the device manager, and
// then refreshes the speakers too. Without an engine, or with a synthetic host, the record stays
// as it was.
void HostDevices::refresh_microphones() {
  if (!active()) return;
  nlohmann::json& record = host_.record();
  // Read before the flag is overwritten below, since the restart near the end depends on the turn
  // from missing to present.
  const bool was_missing = flag(record, "micSelectionMissing");
  nlohmann::json list = nlohmann::json::array();
  // An empty preference counts as found, yet an empty list still makes the microphone missing:
  // with no choice and no devices, found is true and listed is false, so missing is true.
  bool found = preferred_microphone_.empty();
  std::string selected;
  const auto own = host_.own_mic();
  if (own) {
    if (own->list) {
      for (const auto& entry : *own->list) {
        list.push_back({{"id", entry.id},
                        {"name", entry.name.empty() ? std::string(kMicrophoneWord) : entry.name},
                        {"sdk", entry.sdk}});
        if (entry.id == preferred_microphone_) found = true;
      }
    }
    // A running capture reports the id it opened. Otherwise the preference is shown, even when it
    // is not listed, and the default only when nothing was chosen.
    selected = own->running                      ? own->selected
               : !preferred_microphone_.empty() ? preferred_microphone_
                                                 : own->default_id;
    // The list was built from the view taken above, so what this probe finds can show only in a
    // later refresh.
    host_.probe_mic();
  } else {
    DeviceManager& manager = host_.manager();
    for (const auto& device : manager.devices(DeviceKind::Microphone)) {
      if (device.id.empty()) continue;
      list.push_back(device_entry(device, kMicrophoneWord));
      if (device.id == preferred_microphone_) found = true;
    }
    if (auto current = manager.current(DeviceKind::Microphone)) selected = current->id;
  }
  const bool listed = !list.empty();
  record["micDevices"] = std::move(list);
  record["micSelectedId"] = selected;
  bool missing = !(found && listed);
  // Before the own capture's first probe nothing is known to be missing.
  if (own && !own->list) missing = false;
  record["micSelectionMissing"] = missing;
  // The wish stays set while the start request is withdrawn, which lets a later refresh see that
  // capture should resume. The request must be false before sync_mic, because OwnMicCapture::sync
  // reads it to decide whether the unit should run.
  if (missing && flag(record, "micStartRequested")) {
    host_.mute_local_audio(true);
    host_.stop_local_audio();
    record["micStartRequested"] = false;
    host_.reset_mic_volume();
    host_.sync_mic();
  }
  // The refresh nested in activate_capture reads the flag already written as false, so it does not
  // start capture a second time.
  if (!missing && was_missing && host_.phase() == 2 && host_.wish(MediaType::Audio) &&
      !flag(host_.record(), "micStartRequested")) {
    activate_capture(MediaType::Audio);  // the microphone came back
  }
  refresh_speakers();
}

// Refreshing first makes the missing flag current, so a choice that is unplugged is refused before
// the manager is asked.
bool HostDevices::apply_microphone() {
  refresh_microphones();
  if (flag(host_.record(), "micSelectionMissing")) return false;
  if (host_.own_mic()) return true;  // the own capture follows the preference itself
  if (!host_.has_engine()) return true;  // an engine without devices of its own
  DeviceManager& manager = host_.manager();
  manager.follow_default(DeviceKind::Microphone, preferred_microphone_.empty());
  if (preferred_microphone_.empty()) return true;
  return manager.set_current(DeviceKind::Microphone, preferred_microphone_) == 0;
}

void HostDevices::refresh_speakers() {
  if (!active()) return;
  DeviceManager& manager = host_.manager();
  nlohmann::json list = nlohmann::json::array();
  bool found = false;
  for (const auto& device : manager.devices(DeviceKind::Speaker)) {
    if (device.id.empty()) continue;
    list.push_back(device_entry(device, kSpeakerWord));
    if (device.id == preferred_speaker_) found = true;
  }
  // A speaker that went away falls back to the default without a report.
  if (!found && !preferred_speaker_.empty()) {
    preferred_speaker_.clear();
    manager.follow_default(DeviceKind::Speaker, true);
  }
  nlohmann::json& record = host_.record();
  record["speakerDevices"] = std::move(list);
  // Read after follow_default, so when a speaker was dropped the record already gets the default's
  // id.
  const auto current = manager.current(DeviceKind::Speaker);
  record["speakerSelectedId"] = current ? current->id : std::string();
}

bool HostDevices::apply_speaker() {
  // refresh_speakers clears a preference that is not listed, so the request is remembered here.
  // Asking for an unplugged speaker leaves the preference empty but this copy filled, and the
  // answer is false; asking for the default gives true.
  const std::string before = preferred_speaker_;
  refresh_speakers();
  if (!host_.has_engine()) return true;
  DeviceManager& manager = host_.manager();
  manager.follow_default(DeviceKind::Speaker, preferred_speaker_.empty());
  if (!preferred_speaker_.empty()) {
    const std::int32_t answer = manager.set_current(DeviceKind::Speaker, preferred_speaker_);
    // The first refresh recorded the speaker in use before the switch; this one records the
    // result.
    refresh_speakers();
    return answer == 0;
  }
  return before.empty();
}

void HostDevices::refresh_cameras() {
  if (!active()) return;
  nlohmann::json& record = host_.record();
  const bool was_missing = flag(record, "cameraSelectionMissing");
  DeviceManager& manager = host_.manager();
  nlohmann::json list = nlohmann::json::array();
  // Unlike for the microphone, an empty list alone is not a missing camera: with no choice made,
  // found stays true and cameraSelectionMissing is false.
  bool found = preferred_camera_.empty();
  for (const auto& device : manager.devices(DeviceKind::Camera)) {
    if (device.id.empty()) continue;
    list.push_back(device_entry(device, kCameraWord));
    if (device.id == preferred_camera_) found = true;
  }
  record["cameraDeviceCount"] = list.size();
  record["cameraDevices"] = std::move(list);
  const auto current = manager.current(DeviceKind::Camera);
  record["cameraSelectedId"] = current ? current->id : std::string();
  record["cameraSelectionMissing"] = !found;
  camera_checked_at_ = host_.now();
  // One camera refresh also brings the microphones up to date, and through them the speakers, so
  // maybe_refresh needs to call only this method.
  refresh_microphones();
  if (found) {
    if (was_missing && host_.phase() == 2 && host_.wish(MediaType::Video) &&
        !flag(host_.record(), "cameraStartRequested")) {
      activate_capture(MediaType::Video);  // the camera came back
    }
    return;
  }
  // Only the start request is withdrawn. The wish is kept so that the branch above can start the
  // camera once it is listed again.
  if (host_.wish(MediaType::Video) && flag(host_.record(), "cameraStartRequested")) {
    host_.stop_local_preview();
    host_.record()["cameraStartRequested"] = false;
    host_.drop_local_picture(true);
  }
}

bool HostDevices::apply_camera() {
  refresh_cameras();
  if (flag(host_.record(), "cameraSelectionMissing")) return false;
  if (preferred_camera_.empty()) {
    host_.record()["cameraSelectionFailed"] = false;
    return true;
  }
  if (!host_.has_engine()) return true;
  const std::int32_t answer = host_.manager().set_current(DeviceKind::Camera, preferred_camera_);
  // cameraSelectionMissing says that the chosen id is not listed; this flag says that the manager
  // refused an id that had just been listed.
  host_.record()["cameraSelectionFailed"] = answer != 0;
  return answer == 0;
}

void HostDevices::write_permission(MediaType type, PermissionStatus status) {
  host_.record()[type == MediaType::Video ? "cameraPermission" : "micPermission"] = permission_text(status);
}

void HostDevices::tell_off(MediaType type) {
  if (type == MediaType::Video) {
    host_.stop_local_preview();
  } else {
    host_.mute_local_audio(true);
  }
}

// Does nothing outside phase 2; past that check, each exit without a start goes through tell_off.
// A synthetic host skips both the permission and the device steps.
void HostDevices::activate_capture(MediaType type) {
  if (host_.disposed() || host_.phase() != 2) return;
  if (!host_.wish(type)) return tell_off(type);
  if (!host_.synthetic()) {
    const PermissionStatus status = host_.permissions().status(type);
    write_permission(type, status);
    if (status == PermissionStatus::NotDetermined) {
      const std::uint64_t generation = host_.generation();
      // The answer may come on any thread: it only posts, and a host that
      // left or joined again meanwhile starts nothing.
      host_.permissions().request(type, [this, type, generation] {
        host_.post_after(std::chrono::milliseconds(0), [this, type, generation] {
          // Starting again from the top reads wish and status anew, so a refusal, or a switch
          // turned off while the question was open, takes the ordinary branches.
          if (host_.generation() == generation) activate_capture(type);
        });
      });
      return tell_off(type);
    }
    if (status != PermissionStatus::Authorized) {
      // Without the wish, later refreshes do not try the capture again when a device comes back;
      // it has to be switched on anew.
      host_.set_wish(type, false);
      nlohmann::json& record = host_.record();
      record["status"] = type == MediaType::Video ? "请在系统设置中允许摄像头" : "请在系统设置中允许麦克风";
      record["error"] = "MEDIA_PERMISSION";
      return tell_off(type);
    }
  }
  if (type == MediaType::Video) {
    if (!host_.synthetic() && !apply_camera()) return tell_off(type);
    // apply_camera has just stamped the check time. Zero makes the next maybe_refresh list again
    // without waiting out the second.
    camera_checked_at_ = 0;
    camera_attempt_ += 1;
    nlohmann::json& record = host_.record();
    record["cameraAttempt"] = camera_attempt_;
    record["cameraStartRequested"] = true;
    host_.start_local_preview();
    host_.store_local_pictures();
    return;
  }
  if (!host_.synthetic() && !apply_microphone()) return tell_off(type);
  host_.mute_local_audio(false);
  // Set before sync_mic, since OwnMicCapture::sync does not start the unit while this is false.
  host_.record()["micStartRequested"] = true;
  host_.start_local_audio();
  host_.sync_mic();
}

// In phase 1 switching on stores the wish and starts nothing, since activate_capture returns
// outside phase 2.
void HostDevices::switch_microphone(bool on) {
  const auto phase = host_.phase();
  if (phase != 1 && phase != 2) return;
  host_.set_wish(MediaType::Audio, on);
  host_.reset_mic_volume();
  if (on) {
    activate_capture(MediaType::Audio);
    return;
  }
  host_.mute_local_audio(true);
  host_.stop_local_audio();
  host_.sync_mic();
}

void HostDevices::switch_camera(bool on) {
  const auto phase = host_.phase();
  if (phase != 1 && phase != 2) return;
  host_.set_wish(MediaType::Video, on);
  if (on) {
    activate_capture(MediaType::Video);
    return;
  }
  host_.stop_local_preview();
  host_.drop_local_picture(true);
}

bool HostDevices::select_microphone(std::string_view id) {
  if (host_.synthetic()) return false;
  std::string before = std::exchange(preferred_microphone_, std::string(id));
  if (!host_.has_engine()) return true;  // applied at the next join
  const auto restart = [this] {
    if (host_.phase() == 2 && host_.wish(MediaType::Audio)) activate_capture(MediaType::Audio);
  };
  if (apply_microphone()) {
    restart();
    refresh_microphones();
    return true;
  }
  // The failed try may have stopped a running capture, because refresh_microphones withdraws the
  // start for an id that is not listed. With the old choice back, capture is started again.
  preferred_microphone_ = std::move(before);
  if (apply_microphone()) restart();
  return false;
}

bool HostDevices::select_speaker(std::string_view id) {
  if (host_.synthetic()) return false;
  std::string before = std::exchange(preferred_speaker_, std::string(id));
  if (!host_.has_engine()) return true;
  if (apply_speaker()) return true;
  // The failed try may have emptied the preference and put the manager on the default, so the old
  // choice has to be applied again, not just restored.
  preferred_speaker_ = std::move(before);
  (void)apply_speaker();
  return false;
}

bool HostDevices::select_camera(std::string_view id) {
  if (host_.synthetic()) return false;
  std::string before = std::exchange(preferred_camera_, std::string(id));
  if (!host_.has_engine()) return true;
  if (apply_camera()) {
    if (host_.phase() == 2 && host_.wish(MediaType::Video)) {
      // The old camera's preview ends and its picture is dropped before the new start. Passing
      // false keeps the local user stored, unlike switching the camera off.
      host_.stop_local_preview();
      host_.drop_local_picture(false);
      activate_capture(MediaType::Video);  // the preview restarts on the new camera
    }
    refresh_cameras();
    return true;
  }
  preferred_camera_ = std::move(before);
  (void)apply_camera();
  return false;
}

bool HostDevices::test_speaker(std::string_view path, std::chrono::milliseconds duration) {
  if (!host_.has_engine() || host_.synthetic() || host_.phase() != 2) return false;
  DeviceManager& manager = host_.manager();
  manager.stop_speaker_test();
  if (manager.start_speaker_test(path) != 0) return false;
  // Each started test takes a new number. If test 1 is to stop after 5 seconds and test 2 starts
  // at 3, the stop posted for test 1 finds 2 and does nothing.
  const std::uint64_t token = ++speaker_test_;
  // A newer test is never cut short by an older test's stop.
  host_.post_after(duration, [this, token] {
    if (speaker_test_ == token && host_.has_engine()) host_.manager().stop_speaker_test();
  });
  return true;
}

void HostDevices::maybe_refresh(bool in_room) {
  if (!in_room || !active()) return;
  // After a check at 12.0, a call at 12.4 does nothing and one at 13.0 refreshes. A stamp of 0 is
  // due as soon as the clock reads 1.0.
  if (host_.now() - camera_checked_at_ >= 1.0) refresh_cameras();
}

}  // namespace native::devices
