// How a room view starts: what it reads from the process and decides at
// construction, and the media owner tag it takes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace workspace::room {

// How a room view starts: the process's arguments (program path first,
// compared whole), KELU_DEVICE_CHECK (none when unset) and whether
// KELU_MEDIA_OWN_DEVICES is set (the media check's call then runs on the
// machine's own camera and microphone, as a user's does, rather than on the
// synthetic picture and tone).
struct RoomStart {
  std::vector<std::string> arguments;
  std::optional<std::string> device_check;
  bool own_devices = false;
  // The running process's.
  static RoomStart from_process();
};

// The flags a room decides at construction.
struct StartFlags {
  bool media_smoke = false;
  bool media_wanted = false;
  bool device_check = false;
};
StartFlags start_flags(const RoomStart& start, bool solo);

// The tag "classroom-{session id}-{fresh UUID}"; the session part is empty
// when "session" → "id" is not a string.
std::string owner_tag(const nlohmann::ordered_json& room);

}  // namespace workspace::room
