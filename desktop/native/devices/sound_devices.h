// The sound server's microphones and speakers from one connection kept for
// as long as anyone lists them: the lists and the server's default
// microphone and speaker are read once when it connects and then kept up
// to date from the server's own events (a device plugged or unplugged, a
// new default), so a listing reads what is kept and asks the server
// nothing. A class lists every second for as long as it lasts; a fresh
// device monitor for each listing (`list_devices`) cost a connection to the
// sound server each time, several a second.
//
// The lists are what `list_devices` lists for the two kinds: PulseAudio's
// names as ids, the descriptions as names, the server's defaults marked,
// monitor sources left out, in the server's order. A change shows a moment
// after it happened, once its event came.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "native/devices/device_list.h"

namespace native::devices {

class SoundDevices {
 public:
  // The program's one: whoever lists sound devices shares it, and the
  // connection closes when the last holder lets go.
  static std::shared_ptr<SoundDevices> shared();

  SoundDevices();
  ~SoundDevices();
  SoundDevices(const SoundDevices&) = delete;
  SoundDevices& operator=(const SoundDevices&) = delete;

  // The kind's devices (none for cameras). The first listing connects and
  // waits for the server's lists (up to 3 s); a connection that failed or
  // that the server closed is made again at the next listing. Empty
  // without a sound server. Safe from any thread.
  std::vector<Device> list(DeviceKind kind);

  // Connections to the sound server that any `SoundDevices` began, from the
  // program's start on.
  static std::uint64_t connections();

 private:
  struct Client;
  // Serialises connecting, so two threads listing at once make one.
  std::mutex connect_mutex_;
  std::unique_ptr<Client> client_;
};

}  // namespace native::devices
