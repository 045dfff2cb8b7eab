// Camera and microphone permission as the host asks for it. Linux has no
// permission prompt for either: `SystemPermissions` answers "authorized"
// at once. `ScriptedPermissions` holds any state and keeps requests
// waiting until the test (or the developer lab) answers them, so the
// "pending", "denied" and "restricted" paths stay reachable.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace native::devices {

enum class MediaType { Video, Audio };

// Numbered as the system numbers them.
enum class PermissionStatus : std::int32_t { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };

class PermissionProvider {
 public:
  virtual ~PermissionProvider() = default;
  virtual PermissionStatus status(MediaType type) = 0;
  // Asks the user; `answered` runs once the answer is in (on any thread,
  // whatever the answer).
  virtual void request(MediaType type, std::function<void()> answered) = 0;
};

class SystemPermissions final : public PermissionProvider {
 public:
  PermissionStatus status(MediaType) override { return PermissionStatus::Authorized; }
  void request(MediaType, std::function<void()> answered) override { answered(); }
};

class ScriptedPermissions final : public PermissionProvider {
 public:
  PermissionStatus status(MediaType type) override { return states_[index(type)]; }
  void request(MediaType type, std::function<void()> answered) override {
    waiting_[index(type)].push_back(std::move(answered));
  }

  void set(MediaType type, PermissionStatus status) { states_[index(type)] = status; }
  std::size_t waiting(MediaType type) const { return waiting_[index(type)].size(); }
  // Records the user's answer and runs the waiting requests.
  void answer(MediaType type, PermissionStatus status) {
    set(type, status);
    auto calls = std::move(waiting_[index(type)]);
    waiting_[index(type)].clear();
    for (auto& call : calls) call();
  }

 private:
  static std::size_t index(MediaType type) { return type == MediaType::Video ? 0 : 1; }
  std::array<PermissionStatus, 2> states_{PermissionStatus::Authorized, PermissionStatus::Authorized};
  std::array<std::vector<std::function<void()>>, 2> waiting_;
};

}  // namespace native::devices
