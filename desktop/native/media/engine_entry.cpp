// The media engine's table, made of the parts its sources fill.
#include "native/media/engine.h"

extern "C" const kelu_media::Engine* quro_media_engine() {
  static const kelu_media::Engine engine{
      .host = kelu_media::host_calls(),
      .recorder = kelu_media::recorder_calls(),
      .probe = kelu_media::probe_calls(),
      .video = kelu_media::video_calls(),
  };
  return &engine;
}
