/*
 * Passes a non-empty media server address across the C boundary on to the engine.
 */
#include "native/media/kelu_media_server.h"

#include "native/media/webrtc_cloud.h"

extern "C" void kelu_media_server(const char* address) {
  if (address == nullptr || *address == '\0') return;
  sdk::set_media_server(address);
}
