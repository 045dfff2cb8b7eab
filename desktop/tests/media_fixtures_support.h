// Short media files made by GStreamer's test sources for the recording,
// probe and player tests, in a folder of the build tree.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "clip.h"

namespace media_fixtures {

// Points GStreamer's plugin registry at a file kept in the build folder (a
// cold scan costs seconds) and starts GStreamer.
void start_gstreamer();

// A folder of its own for one test, emptied first.
std::filesystem::path scratch(const std::string& name);

// A clip as the tests make it (media_clip's pipeline), optionally with its
// picture turned by the track's matrix.
using Clip = media_clip::Clip;

// Writes the clip; aborts the test on failure.
void make_clip(const std::filesystem::path& path, const Clip& clip);

// The first `bytes` of a file, as a new file.
void truncate_copy(const std::filesystem::path& from, const std::filesystem::path& to, std::uintmax_t bytes);

}  // namespace media_fixtures
