/*
 * Judges the recordings made in a check run: picture size, length, loudness, colours and the sizes
 * on offer. Most of it is pure functions over a probe's JSON and lists of numbers, and a failed
 * check returns a text with the values it saw. Loudness is a list with one value per second, so
 * second numbers serve as indexes: the span functions turn event times into ranges, `values_in`
 * cuts them out, and `sound_spans` judges such cuts. Only `shot` and `fetch_link` reach outside,
 * to write a PNG and to download over HTTP.
 */
#include "workspace/room/recording_check.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "control/http.h"
#include "toolkit/raster.h"
#include "workspace/checks/format.h"
#include "workspace/checks/stop.h"

namespace workspace::room::recording_check {
namespace {

using quro_core::Result;

// 1 GiB, the most `fetch_link` accepts as the body of a successful answer.
constexpr std::size_t kLinkCap = 1'073'741'824;

// A missing key or a value that is no object gives a shared static null, so the result can always
// be bound by reference. A found member lives only as long as `object`.
const nlohmann::json& member_of(const nlohmann::json& object, const char* key) {
  static const nlohmann::json kNull;
  if (!object.is_object()) return kNull;
  const auto found = object.find(key);
  return found == object.end() ? kNull : *found;
}

std::string list_text(const std::vector<double>& values) { return checks::numbers_text(values); }

std::string means_text(const std::array<double, 3>& values) { return checks::numbers_text(values); }

}  // namespace

// Anything but an integer within the signed 64-bit range reads as 0, including a fraction such as
// 5.0. The library counts unsigned values as integers too, which is why the first test leaves them
// to the second.
std::int64_t whole_number(const nlohmann::json& value) {
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned() && value.get<std::uint64_t>() <= std::numeric_limits<std::int64_t>::max()) {
    return static_cast<std::int64_t>(value.get<std::uint64_t>());
  }
  return 0;
}

// Unlike `whole_number` this keeps a missing value apart from a real 0, so that failure texts can
// say "None".
std::optional<double> number_reading(const nlohmann::json& value) {
  if (!value.is_number()) return std::nullopt;
  return value.get<double>();
}

std::int64_t ms_since(std::chrono::system_clock::time_point started, std::chrono::system_clock::time_point at) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(at - started).count();
}

// Takes whole muted seconds only. The second in which the mute began is partly unmuted, so the
// span starts one later, and its end is exclusive: from second 5 to second 9 gives 6..9, the
// seconds 6, 7 and 8. A mute within one second gives first > end, which `values_in` refuses.
Span muted_span(std::int64_t mute_on_ms, std::int64_t mute_end_ms) {
  return {second_of(mute_on_ms) + 1, second_of(mute_end_ms)};
}

// Wider than the muted span: the seconds in which the sound began and ended both count. From
// second 3 to second 6 gives 3..7, cut to `n` when the recording ends earlier.
Span page_span(std::int64_t sound_on_ms, std::int64_t sound_off_ms, std::size_t n) {
  return {second_of(sound_on_ms), std::min(static_cast<std::int64_t>(n), second_of(sound_off_ms) + 1)};
}

Result<std::vector<double>> values_in(const std::vector<double>& loudness, Span span) {
  const auto n = static_cast<std::int64_t>(loudness.size());
  // Checked before the iterators are moved, as a range outside the vector would be undefined
  // behaviour. An empty span, first equal to end, passes and gives no values.
  if (span.first < 0 || span.first > span.end || span.end > n) {
    return quro_core::fail(fmt::format("seconds {}..{} do not fit the {} seconds of sound", span.first, span.end, n));
  }
  return std::vector<double>(loudness.begin() + span.first, loudness.begin() + span.end);
}

std::vector<double> call_seconds(const std::vector<double>& loudness, Span muted) {
  std::vector<double> calls;
  for (std::size_t i = 2; i < loudness.size(); ++i) {
    const auto second = static_cast<std::int64_t>(i);
    // Leaves a second of margin on each side of the mute, where the loudness is mixed. With 12
    // seconds of sound and a mute of 6..9, seconds 2 to 4 and 10 to 11 remain; the first two
    // seconds are never counted.
    if (second + 1 < muted.first || second > muted.end) calls.push_back(loudness[i]);
  }
  return calls;
}

Result<std::vector<double>> loudness_of(const nlohmann::json& probe) {
  const auto& listed = member_of(probe, "loudness");
  // A missing list is an error, while an empty one passes as no seconds of sound.
  if (!listed.is_array()) return quro_core::fail("the recording's loudness is missing");
  std::vector<double> values;
  for (const auto& entry : listed) {
    if (entry.is_number()) values.push_back(entry.get<double>());
  }
  return values;
}

Result<void> first_stretch(const nlohmann::json& probe, std::int64_t ran_ms, Span muted) {
  const auto width = number_reading(member_of(probe, "width"));
  const auto height = number_reading(member_of(probe, "height"));
  // An empty optional is unequal to any number, so a missing width or height fails here too.
  if (width != 1920.0 || height != 1080.0) {
    return quro_core::fail(checks::comparison_failure(
        "==", "picture size: " + probe.dump(),
        fmt::format("({}, {})", width ? checks::number_text(*width) : "None", height ? checks::number_text(*height) : "None"),
        "(1920.0, 1080.0)"));
  }
  const std::int64_t length = whole_number(member_of(probe, "durationMs"));
  // Up to 2999 ms either way is accepted: a run of 60000 ms may be recorded as 57001 to 62999 ms.
  if (std::llabs(length - ran_ms) > 2999) return quro_core::fail(fmt::format("recorded {} ms of {} ms", length, ran_ms));
  // One frame for each whole second is enough: 61500 ms asks for 61.
  if (whole_number(member_of(probe, "videoFrames")) < length / 1000) {
    return quro_core::fail("fewer than a picture a second: " + probe.dump());
  }
  // The sound may be up to a tenth shorter: 60000 ms of recording needs 54000 ms of it.
  if (whole_number(member_of(probe, "audioMs")) < length * 9 / 10) {
    return quro_core::fail("sound shorter than the picture: " + probe.dump());
  }
  QURO_TRY(const std::vector<double> loudness, loudness_of(probe));
  // The values are dropped; what counts is the error when the muted span reaches past the sound.
  QURO_TRY_VOID(values_in(loudness, muted));
  const std::vector<double> calls = call_seconds(loudness, muted);
  std::size_t heard = 0;
  for (double value : calls) heard += value > -60.0 ? 1 : 0;
  // Three quarters, rounded down, must be louder than -60: of 10 call seconds, 30 / 4 = 7.
  if (heard < 3 * calls.size() / 4) return quro_core::fail("the call is silent in the recording: " + list_text(calls));
  return quro_core::ok();
}

// Averages blue, green and red in that order and skips alpha. Bytes after the last whole pixel are
// ignored, and an empty picture gives zeros because the divisor is then 1.
std::array<double, 3> means(const std::vector<std::uint8_t>& bgra) {
  std::array<double, 3> sums{0, 0, 0};
  const std::size_t pixels = bgra.size() / 4;
  for (std::size_t index = 0; index < pixels; ++index) {
    for (std::size_t channel = 0; channel < 3; ++channel) sums[channel] += bgra[index * 4 + channel];
  }
  const double divisor = pixels == 0 ? 1.0 : static_cast<double>(pixels);
  return {sums[0] / divisor, sums[1] / divisor, sums[2] / divisor};
}

Result<void> pictures(const std::array<double, 3>& share, const std::array<double, 3>& classroom) {
  // The three channel means are added up, so a flat grey of 40 gives exactly 120 and still counts
  // as dark.
  if (classroom[0] + classroom[1] + classroom[2] <= 120.0) {
    return quro_core::fail("the classroom picture is dark: " + means_text(classroom));
  }
  double difference = 0;
  // Absolute differences keep channels from cancelling out: 20 more blue and 20 less red count as
  // 40.
  for (std::size_t channel = 0; channel < 3; ++channel) difference += std::abs(share[channel] - classroom[channel]);
  if (difference <= 30.0) {
    return quro_core::fail(fmt::format("the share does not show in the recording: share {} classroom {}",
                                       means_text(share), means_text(classroom)));
  }
  return quro_core::ok();
}

// Works out the fit itself instead of calling `fits`, and compares the answer with each size above
// 1080. A board of 1280 × 700 points at scale 2 is 1400 pixels tall, too low for 1440, but its
// 2560 pixels of width suffice and 11520 >= 11200 makes it a wide board, so 2K must be offered.
Result<void> offers(const std::vector<recording::SizeChoice>& sizes, float x, float y, float width, float height,
                    float scale) {
  for (const auto& size : sizes) {
    if (size.lines <= 1080) continue;
    const float lines = static_cast<float>(size.lines);
    const float tall = scale * height;
    const float wide = scale * width;
    bool wanted = false;
    if (tall >= lines) {
      wanted = true;
    } else if (wide >= lines * 16.0f / 9.0f) {
      wanted = width * 9.0f >= height * 16.0f;
    }
    if (size.available != wanted) {
      return quro_core::fail(fmt::format(
          "{} offered wrongly for Bounds {{ origin: Point {{ x: {}, y: {} }}, size: Size {{ width: {}, height: {} }} }} at {}",
          size.label, checks::number_text(x), checks::number_text(y), checks::number_text(width),
          checks::number_text(height), checks::number_text(scale)));
    }
  }
  return quro_core::ok();
}

// Picks a size to switch to: the largest available one that differs from `current`, given
// ascending rows. With all four available and 2160 running, that is 1440.
std::uint32_t target(const std::vector<recording::SizeChoice>& sizes, std::uint32_t current) {
  for (auto size = sizes.rbegin(); size != sizes.rend(); ++size) {
    if (size->available && size->lines != current) return size->lines;
  }
  return 720;
}

// Gives for example "720p/1080p/2K/4K(no)" when only the last does not fit.
std::string sizes_text(const std::vector<recording::SizeChoice>& sizes) {
  std::string text;
  for (const auto& size : sizes) {
    if (!text.empty()) text += "/";
    text += size.label;
    if (!size.available) text += "(no)";
  }
  return text;
}

Result<void> new_stretch(const nlohmann::json& probe, std::uint32_t lines) {
  // The integer division is exact for the four sizes on offer: 1280, 1920, 2560 and 3840.
  const double want_width = static_cast<double>(16 * lines / 9);
  const double want_height = static_cast<double>(lines);
  const auto width = number_reading(member_of(probe, "width"));
  const auto height = number_reading(member_of(probe, "height"));
  if (width != want_width || height != want_height) {
    return quro_core::fail(checks::comparison_failure(
        "==", "the new stretch's size: " + probe.dump(),
        fmt::format("({}, {})", width ? checks::number_text(*width) : "None", height ? checks::number_text(*height) : "None"),
        fmt::format("({}, {})", checks::number_text(want_width), checks::number_text(want_height))));
  }
  return quro_core::ok();
}

Result<void> sound_spans(const std::vector<double>& loudness, const std::vector<double>& page,
                         const std::vector<double>& muted) {
  // One loud second is enough for the page, so an empty list fails, whereas in the muted span
  // below each second must be above -60.
  bool page_heard = false;
  for (double value : page) page_heard = page_heard || value > -25.0;
  if (!page_heard) {
    return quro_core::fail(fmt::format("the courseware page's sound is missing: {} of {}", list_text(page),
                                       list_text(loudness)));
  }
  for (double value : muted) {
    if (value <= -60.0) {
      return quro_core::fail(fmt::format("the student's sound, as played here, is missing: {} of {}",
                                         list_text(muted), list_text(loudness)));
    }
  }
  return quro_core::ok();
}

bool shot(const native::RecordPicture& frame, const std::filesystem::path& path) {
  // The picture file is opaque: every whole pixel keeps its colour with
  // full alpha, in the byte order the PNG writer reads.
  std::vector<std::uint8_t> opaque;
  // Rounds down to whole pixels, matching the loop, which ignores a trailing partial one.
  opaque.reserve(frame.bgra.size() / 4 * 4);
  for (std::size_t index = 0; index + 4 <= frame.bgra.size(); index += 4) {
    opaque.insert(opaque.end(), {frame.bgra[index], frame.bgra[index + 1], frame.bgra[index + 2], 255});
  }
  bool written = false;
  // A negative size becomes 0 first; cast directly to unsigned it would be enormous.
  const auto width = static_cast<std::uint64_t>(std::max(frame.width, 0));
  const auto height = static_cast<std::uint64_t>(std::max(frame.height, 0));
  // The order matters: the zero test guards the division, the division keeps width * height * 4
  // from wrapping, and only then is the product compared with the bytes at hand. The last test
  // keeps the row length, width * 4, within an int.
  const bool fits = width != 0 && height <= std::numeric_limits<std::uint64_t>::max() / 4 / width &&
                    width * height * 4 <= opaque.size() && width <= std::numeric_limits<int>::max() / 4;
  if (fits) {
    // Drops pixels beyond the stated size, so that the buffer matches the raster exactly.
    opaque.resize(width * height * 4);
    toolkit::Raster raster{frame.width, frame.height, frame.width * 4, std::move(opaque)};
    written = toolkit::write_png(raster, path).has_value();
  }
  checks::say(fmt::format("UI_SHOT {} {}", written ? "ok" : "failed", path.string()));
  return written;
}

std::optional<std::string> fetch_link(const std::string& url) {
  auto agent = quro_core::control::HttpAgent::create();
  quro_core::control::HttpRequest request{.method = "GET", .url = url, .headers = {}, .body = std::nullopt, .caps = {}};
  request.caps.success = kLinkCap;
  auto answer = agent->send(request);
  // No answer, a body over the cap and any status outside 200 to 299 all end as no value, so a
  // caller cannot tell them apart.
  if (!answer || answer->over_cap || answer->status < 200 || answer->status > 299) return std::nullopt;
  return std::move(answer->body);
}

}  // namespace workspace::room::recording_check
