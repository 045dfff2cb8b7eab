// The recording check of the two-process class: the teacher records the
// class, shares, mutes and plays the courseware page's sound, then measures
// the recorded stretch, its pictures and sound, compares the uploaded copy
// with the local file and switches the recording's size; the student only
// watches its session line tell it the class is recorded. They meet through
// "recording-unseen" (student) and "recording-done" (teacher). Below, the
// tests on the recording, each failing with the sentence the check stops
// with, the picture files it writes and the fetch of the recording's link.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/result.h"
#include "native/recording/probe.h"
#include "toolkit/toolkit.h"
#include "workspace/room/recording.h"
#include "workspace/room/room_view.h"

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

// Writes `frame` as an opaque PNG picture at `path` (any thread); whether
// it was written.
bool write_shot(const native::RecordPicture& frame, const std::filesystem::path& path);

// The whole body of a plain GET of `url`, at most 1 GiB, without following
// redirects; none on any failure or status other than success.
std::optional<std::string> fetch_link(const std::string& url);

// A non-negative JSON integer member of the recorder's status; none for
// anything else.
std::optional<std::uint64_t> status_count(const nlohmann::json& status, const char* key);
// The recorder writes pictures and both sounds: at least 16 pictures and
// more than a second of each sound.
bool running(const nlohmann::json& status);

// The student's three looks at its session line: whether the class is
// recorded and, at the last, that the teacher is done.
struct StudentStep {
  std::int64_t limit_s = 0;
  bool told = false;
  const char* barrier = nullptr;
};
inline constexpr std::array<StudentStep, 3> kStudentSteps{{{30, false, nullptr}, {40, true, nullptr}, {150, false, "recording-done-teacher"}}};
// The teacher's marker once its side failed: a student waiting on the
// teacher ends then ("the teacher gave up while the student waited: …")
// rather than at its step's
// limit, which a teacher that never finishes would make it wait out.
inline constexpr std::string_view kTeacherGaveUp = "recording-gave-up-teacher";
// The teacher's wait for the first stretch's upload, in whole seconds: 60,
// or `KELU_MEDIA_UPLOAD_LIMIT` (1 to 600).
inline constexpr std::int64_t kUploadLimit = 60;
[[nodiscard]] quro_core::Result<std::int64_t> upload_limit(std::optional<std::string_view> text);
// Whether `line` meets `step`, the barrier file's existence given.
bool student_sees(const StudentStep& step, std::string_view line, bool barrier_exists);

// Records the class on the teacher's side, measures the recording and its
// upload and switches its size; the student watches its session line. A
// failure carries the sentence the process stops with.
toolkit::Task<quro_core::Result<void>> run(toolkit::App& app, toolkit::AnyWindowHandle window,
                                           toolkit::Entity<RoomView> room);

}  // namespace workspace::room::recording_check
