// Reading a finished recording back: its measures (length, picture size and
// count, sound length, loudness per second) and single pictures at a time.
// Both decode the whole file with GStreamer on the caller's thread and give
// up after a time limit, so a broken file ends in the error, never a hang.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "kit/result.h"

namespace native {

// The text every unreadable recording gives, picture or sound missing.
inline constexpr const char* kRecordProbeError = "{\"error\":\"录像没有画面或声音\"}";

struct RecordMeasures {
  std::int64_t duration_ms = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int64_t video_frames = 0;
  std::int64_t audio_ms = 0;
  std::vector<double> loudness;  // decibels of the mean square, one per whole second
};

// Loudness of one second: 10·log10 of the mean square, one decimal, with
// digital silence at -100.
double loudness_of(double mean_square);

// Measures the file; fails (with the probe's error text) when it has no
// picture or no sound track or cannot be read within `limit`.
quro_core::Result<RecordMeasures> measure_recording(const std::string& path,
                                                    std::chrono::milliseconds limit = std::chrono::seconds(60));
// The measures as compact JSON, keys as the recording checks read them.
std::string measures_json(const RecordMeasures& measures);

struct RecordPicture {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> bgra;  // rows of width × 4 bytes, premultiplied
};
// The picture shown at `ms` (within 1/15 s), as stored (no rotation).
// `limit` bounds the seek, and then any stretch of decoding from the start
// without a picture.
quro_core::Result<RecordPicture> read_recording_frame(const std::string& path, std::uint64_t ms,
                                                      std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace native

extern "C" {
// The probe's JSON (or the error text), valid until the next probe. A null
// path reads as an empty one.
const char* kelu_record_probe(const char* path);
// Draws the picture at `ms` into `buffer`: the bytes written (width × 4 ×
// height) with the out-values set, or 0 when there is no picture then, the
// buffer is null or too small, or decoding fails (out-values untouched).
std::int64_t kelu_record_frame(const char* path, std::uint64_t ms, std::uint8_t* buffer, std::int32_t capacity,
                               std::uint32_t* width, std::uint32_t* height);
}
