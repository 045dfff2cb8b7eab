// The engine's device manager: which microphone, speaker and camera the
// call uses, and the speaker test. The host reads lists and current devices
// through it and tells it the user's choices (answers are the engine's
// codes: 0 success).
//
// `SystemDeviceManager` is the one over the machine's devices
// (device_list.h). A choice names a listed device or is empty, which means:
// follow the system's default device; a chosen device that disappears
// leaves the current device on the default until it returns. Observers
// hear each change of the current device, so a running capture moves to
// the new device without leaving the room.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "native/devices/device_list.h"

namespace native::devices {

inline constexpr std::int32_t kDeviceUnknown = -1;
inline constexpr std::int32_t kSoundUnplayable = -2;

class DeviceManager {
 public:
  virtual ~DeviceManager() = default;
  virtual std::vector<Device> devices(DeviceKind kind) = 0;
  // The device in use (the chosen one while listed, else the default),
  // none when nothing is listed.
  virtual std::optional<Device> current(DeviceKind kind) = 0;
  // 0 when `id` is listed and is now chosen; kDeviceUnknown otherwise,
  // with the choice kept.
  virtual std::int32_t set_current(DeviceKind kind, std::string_view id) = 0;
  // On: the choice is dropped and the system's default followed.
  virtual void follow_default(DeviceKind kind, bool follow) = 0;
  // Plays the sound file on the current speaker: 0 when it started.
  virtual std::int32_t start_speaker_test(std::string_view path) = 0;
  virtual void stop_speaker_test() = 0;
};

// Told the kind and the id of the new current device ("" for none).
using DeviceObserver = std::function<void(DeviceKind kind, const std::string& id)>;

class SystemDeviceManager final : public DeviceManager {
 public:
  // `lister` stands in for the device monitors in tests; by default the
  // manager keeps a camera monitor of its own and lists sound devices from
  // the program's one connection to the sound server (sound_devices.h).
  using Lister = std::function<std::vector<Device>(DeviceKind)>;
  SystemDeviceManager();
  explicit SystemDeviceManager(Lister lister);
  ~SystemDeviceManager() override;

  std::vector<Device> devices(DeviceKind kind) override;
  std::optional<Device> current(DeviceKind kind) override;
  std::int32_t set_current(DeviceKind kind, std::string_view id) override;
  void follow_default(DeviceKind kind, bool follow) override;
  std::int32_t start_speaker_test(std::string_view path) override;
  void stop_speaker_test() override;

  // The user's choice of the kind ("" while the default is followed); it
  // may name a device that is not listed now.
  const std::string& chosen(DeviceKind kind) const { return chosen_[static_cast<std::size_t>(kind)]; }
  // Whether a speaker test plays now.
  bool speaker_test_playing() const;
  void set_observer(DeviceObserver observer) { observer_ = std::move(observer); }

 private:
  static std::optional<Device> pick(const std::vector<Device>& listed, const std::string& chosen);
  void announce(DeviceKind kind, const std::optional<Device>& before);

  struct SpeakerTest;
  Lister lister_;
  std::array<std::string, 3> chosen_;
  std::array<std::optional<std::string>, 3> announced_;
  std::unique_ptr<SpeakerTest> test_;
  DeviceObserver observer_;
};

}  // namespace native::devices
