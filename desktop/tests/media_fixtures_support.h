// Short media files made by GStreamer's test sources for the recording,
// probe and player tests, in a folder of the build tree.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace media_fixtures {

// Points GStreamer's plugin registry at a file kept in the build folder (a
// cold scan costs seconds) and starts GStreamer.
void start_gstreamer();

// A folder of its own for one test, emptied first.
std::filesystem::path scratch(const std::string& name);

struct Clip {
  std::string container = "mp4";  // "mp4" (H.264 + AAC) or "webm" (VP8 + Vorbis)
  int width = 320;
  int height = 240;
  int fps = 15;
  int frames = 30;
  // "ball" moves every frame; "solid" is one colour.
  std::string pattern = "ball";
  std::uint32_t colour = 0xff2060c0;  // ARGB, for "solid"
  bool sound = true;
  double tone_hz = 440;   // sine; 0 gives digital silence
  double tone_volume = 1;  // 1 is full scale
  double sound_seconds = -1;  // the sound's length; the picture's when negative
  bool fragmented = false;  // mp4 in fragments of one second, as recordings are written
  int quarter_turns = 0;  // 1: the track's matrix turns the picture 90° (mp4 only)
};

// Writes the clip; aborts the test on failure.
void make_clip(const std::filesystem::path& path, const Clip& clip);

// The first `bytes` of a file, as a new file.
void truncate_copy(const std::filesystem::path& from, const std::filesystem::path& to, std::uintmax_t bytes);

}  // namespace media_fixtures
