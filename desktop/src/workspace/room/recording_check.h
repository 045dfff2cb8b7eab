// The measuring half of the recording check: the tests run on a recorded
// stretch, its pictures and its sound, on the recording-size menu and on the
// uploaded copy, each failing with the sentence the check stops with; the
// picture files it writes; and the fetch of the recording's link.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/result.h"
#include "native/recording/probe.h"
#include "workspace/room/recording.h"

namespace workspace::room::recording_check {

// A JSON integer within the signed 64-bit range; anything else reads 0.
std::int64_t whole_number(const nlohmann::json& value);
// Any JSON number; anything else reads none.
std::optional<double> number_reading(const nlohmann::json& value);

// Whole milliseconds from `started` to `at`, truncated toward zero, and the
// second they fall in.
std::int64_t ms_since(std::chrono::system_clock::time_point started, std::chrono::system_clock::time_point at);
inline std::int64_t second_of(std::int64_t ms) { return ms / 1000; }

// Seconds [first, end) of the loudness list.
struct Span {
  std::int64_t first = 0;
  std::int64_t end = 0;
};
// The seconds between the microphone's mute and its end, both excluded at
// their own second.
Span muted_span(std::int64_t mute_on_ms, std::int64_t mute_end_ms);
// The seconds of the page's sound, the end clipped to the list.
Span page_span(std::int64_t sound_on_ms, std::int64_t sound_off_ms, std::size_t n);
// The values of `span`; a span that does not fit the list fails.
[[nodiscard]] quro_core::Result<std::vector<double>> values_in(const std::vector<double>& loudness, Span span);
// Every second but the first two and those from one before the muted span
// through its end.
std::vector<double> call_seconds(const std::vector<double>& loudness, Span muted);

// The numeric entries of the probe's "loudness"; fails when it is no list.
[[nodiscard]] quro_core::Result<std::vector<double>> loudness_of(const nlohmann::json& probe);

// The first stretch: 1920 × 1080, as long as the time it ran (within
// 2999 ms), a picture a second, sound over nine tenths, and the call heard
// in three quarters of its seconds.
[[nodiscard]] quro_core::Result<void> first_stretch(const nlohmann::json& probe, std::int64_t ran_ms, Span muted);

// The blue, green and red means of a BGRA picture.
std::array<double, 3> means(const std::vector<std::uint8_t>& bgra);
// The classroom picture is not dark and the share differs from it.
[[nodiscard]] quro_core::Result<void> pictures(const std::array<double, 3>& share, const std::array<double, 3>& classroom);

// The sizes above 1080 lines are offered exactly as the board of `width` ×
// `height` logical pixels at `scale` holds them.
[[nodiscard]] quro_core::Result<void> offers(const std::vector<recording::SizeChoice>& sizes, float x, float y,
                                             float width, float height, float scale);
// The largest offered size other than `current`; 720 when there is none.
std::uint32_t target(const std::vector<recording::SizeChoice>& sizes, std::uint32_t current);
// "720p/1080p/2K(no)/4K(no)".
std::string sizes_text(const std::vector<recording::SizeChoice>& sizes);
// The new stretch has the target's size.
[[nodiscard]] quro_core::Result<void> new_stretch(const nlohmann::json& probe, std::uint32_t lines);

// The page's sound is heard and the call kept sounding while muted.
[[nodiscard]] quro_core::Result<void> sound_spans(const std::vector<double>& loudness,
                                                  const std::vector<double>& page,
                                                  const std::vector<double>& muted);

// Writes `frame` as an opaque PNG picture at `path` and prints
// "UI_SHOT ok|failed {path}"; whether it was written.
bool shot(const native::RecordPicture& frame, const std::filesystem::path& path);

// The whole body of a plain GET of `url`, at most 1 GiB, without following
// redirects; none on any failure or status other than success.
std::optional<std::string> fetch_link(const std::string& url);

}  // namespace workspace::room::recording_check
