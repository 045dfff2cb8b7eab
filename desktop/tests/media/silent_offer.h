// A publisher's offer before any of its sources delivered: the camera, the
// microphone or the shared window may start seconds after the call, and the
// offer goes out anyway.
#pragma once

#include <string>

namespace media_test {

struct SilentSources {
  bool sound = true;
  // Whether the publisher asks for its lost picture packets to be resent.
  bool retransmit = false;
};

// The offer of a webrtcbin fed by appsrcs nobody pushes to: VP8 pictures
// and, with `sound`, Opus sound. Empty (with a test failure) when the
// pipeline cannot be made.
std::string silent_offer(SilentSources sources);

}  // namespace media_test
