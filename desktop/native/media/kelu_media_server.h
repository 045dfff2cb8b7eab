// The media server of the process's later rooms, as the class's grant names
// it: `kelu_media_server` with "http://host:port/janus". `KELU_MEDIA_SERVER`
// wins over it; a null pointer or the empty text keeps the current one.
// Called on the UI thread before a join; the engine of a room is chosen at
// its first join, so a server named then gives that room live media.
#pragma once

extern "C" {

void kelu_media_server(const char* address);

}
