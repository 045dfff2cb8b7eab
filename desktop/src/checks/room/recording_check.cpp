/*
 * Checks the recording of a lesson from two processes. The student watches its session line for
 * the notice, while the teacher records a stretch with a share, a muted part and a courseware
 * sound, then judges the finished file, its upload and a second stretch of another size. The
 * teacher notes wall clock times as it acts and turns them into milliseconds since the side file's
 * start, which the judging functions use to pick seconds and pictures out of the file. Barrier
 * marks order the two roles, and a failing teacher leaves one that can end the student's wait
 * early.
 */
#include "checks/room/recording_check.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "checks/harness/barrier.h"
#include "checks/harness/format.h"
#include "checks/harness/shot.h"
#include "checks/harness/step.h"
#include "checks/harness/stop.h"
#include "checks/harness/wait.h"
#include "control/http.h"
#include "control/recordings/upload.h"
#include "kit/json_access.h"
#include "kit/rfc3339.h"
#include "toolkit/raster.h"
#include "workspace/classroom/classroom_view.h"
#include "workspace/cloud_scene/cloud_scene.h"
#include "workspace/room/ink_live.h"

namespace workspace::room::recording_check {
namespace {

using quro_core::Result;

// 1 GiB in bytes (1024 * 1024 * 1024), the largest body `fetch_link` takes for a recording.
constexpr std::size_t kLinkCap = 1'073'741'824;

// Gives a shared null for a missing key or a value that is no object, so callers can chain type
// tests without exceptions. The reference otherwise points into `object`, which has to outlive it.
const nlohmann::json& member_of(const nlohmann::json& object, const char* key) {
  static const nlohmann::json kNull;
  if (!object.is_object()) return kNull;
  const auto found = object.find(key);
  return found == object.end() ? kNull : *found;
}

std::string list_text(const std::vector<double>& values) { return checks::numbers_text(values); }

std::string means_text(const std::array<double, 3>& values) { return checks::numbers_text(values); }

}  // namespace

// Anything but an integer that fits reads as 0, also a float such as 3000.0 or a missing member.
// The JSON library counts unsigned values as integers too, hence the split: those above the signed
// maximum give 0 and do not wrap.
std::int64_t whole_number(const nlohmann::json& value) {
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned() && value.get<std::uint64_t>() <= std::numeric_limits<std::int64_t>::max()) {
    return static_cast<std::int64_t>(value.get<std::uint64_t>());
  }
  return 0;
}

// Unlike `whole_number`, this keeps a missing value apart from 0, and an integer 1920 reads as
// 1920.0.
std::optional<double> number_reading(const nlohmann::json& value) {
  if (!value.is_number()) return std::nullopt;
  return value.get<double>();
}

// Negative when `at` lies before the start; callers that need an unsigned time clamp it first.
std::int64_t ms_since(std::chrono::system_clock::time_point started, std::chrono::system_clock::time_point at) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(at - started).count();
}

// Spans are half open. The second in which the mute began still holds sound from before it, so it
// is left out: a mute from within second 5 to within second 9 gives 6..9, the whole seconds 6, 7
// and 8. One that begins and ends in the same second gives first > end, which `values_in` refuses.
Span muted_span(std::int64_t mute_on_ms, std::int64_t mute_end_ms) {
  return {second_of(mute_on_ms) + 1, second_of(mute_end_ms)};
}

// Here the partly covered seconds at both ends count, as the sound may lie in either. From within
// second 12 to within second 15 this gives 12..16, or 12..15 when the recording has only 15
// values.
Span page_span(std::int64_t sound_on_ms, std::int64_t sound_off_ms, std::size_t n) {
  return {second_of(sound_on_ms), std::min(static_cast<std::int64_t>(n), second_of(sound_off_ms) + 1)};
}

// The range is tested before any iterator is formed. An empty span within the sound gives an empty
// list and no failure.
Result<std::vector<double>> values_in(const std::vector<double>& loudness, Span span) {
  const auto n = static_cast<std::int64_t>(loudness.size());
  if (span.first < 0 || span.first > span.end || span.end > n) {
    return quro_core::fail(fmt::format("seconds {}..{} do not fit the {} seconds of sound", span.first, span.end, n));
  }
  return std::vector<double>(loudness.begin() + span.first, loudness.begin() + span.end);
}

// The seconds in which the call should be heard. The first two are skipped, and so are the muted
// span and the second on each side of it, which the switch may cut: for 6..9 this drops 5 to 9 and
// keeps 2, 3, 4 and from 10 on.
std::vector<double> call_seconds(const std::vector<double>& loudness, Span muted) {
  std::vector<double> calls;
  for (std::size_t i = 2; i < loudness.size(); ++i) {
    const auto second = static_cast<std::int64_t>(i);
    if (second + 1 < muted.first || second > muted.end) calls.push_back(loudness[i]);
  }
  return calls;
}

// Callers use a value's index as its second, which holds as long as each entry is a number, since
// others are dropped. An empty array is no failure here; the later range tests deal with it.
Result<std::vector<double>> loudness_of(const nlohmann::json& probe) {
  const auto& listed = member_of(probe, "loudness");
  if (!listed.is_array()) return quro_core::fail("the recording's loudness is missing");
  std::vector<double> values;
  for (const auto& entry : listed) {
    if (entry.is_number()) values.push_back(entry.get<double>());
  }
  return values;
}

// Judges the first stretch on size, length, picture count, sound length and the audible call, in
// that order, so the first failure names the most basic fault. `ran_ms` is the time from the side
// file's start to the stop.
Result<void> first_stretch(const nlohmann::json& probe, std::int64_t ran_ms, Span muted) {
  const auto width = number_reading(member_of(probe, "width"));
  const auto height = number_reading(member_of(probe, "height"));
  // An empty reading is unequal to any number, so a missing width or height fails here as well and
  // is printed as "None".
  if (width != 1920.0 || height != 1080.0) {
    return quro_core::fail(checks::comparison_failure(
        "==", "picture size: " + probe.dump(),
        fmt::format("({}, {})", width ? checks::number_text(*width) : "None", height ? checks::number_text(*height) : "None"),
        "(1920.0, 1080.0)"));
  }
  const std::int64_t length = whole_number(member_of(probe, "durationMs"));
  // The file may differ from the wall clock by less than 3 seconds either way: for a run of 30000
  // ms, 27001 passes and 27000 fails. A missing duration reads as 0 and fails for longer runs.
  if (std::llabs(length - ran_ms) > 2999) return quro_core::fail(fmt::format("recorded {} ms of {} ms", length, ran_ms));
  if (whole_number(member_of(probe, "videoFrames")) < length / 1000) {
    return quro_core::fail("fewer than a picture a second: " + probe.dump());
  }
  // The sound must cover nine tenths of the picture: at 27500 ms of picture, at least 24750 ms.
  if (whole_number(member_of(probe, "audioMs")) < length * 9 / 10) {
    return quro_core::fail("sound shorter than the picture: " + probe.dump());
  }
  QURO_TRY(const std::vector<double> loudness, loudness_of(probe));
  // Called for its range test alone. It makes sure the muted span fits the sound before the call
  // seconds around it are picked; the values are read again at the end of the teacher's run.
  QURO_TRY_VOID(values_in(loudness, muted));
  const std::vector<double> calls = call_seconds(loudness, muted);
  std::size_t heard = 0;
  for (double value : calls) heard += value > -60.0 ? 1 : 0;
  // Three quarters of the call seconds must be louder than -60, rounded down: of 10 seconds, 7 are
  // enough. An empty list has a bound of 0 and passes.
  if (heard < 3 * calls.size() / 4) return quro_core::fail("the call is silent in the recording: " + list_text(calls));
  return quro_core::ok();
}

// The mean of blue, green and red in that order, with alpha left out and a trailing partial pixel
// ignored. A picture without pixels gives zeros because the divisor is then 1, and `pictures`
// refuses that as dark.
std::array<double, 3> means(const std::vector<std::uint8_t>& bgra) {
  std::array<double, 3> sums{0, 0, 0};
  const std::size_t pixels = bgra.size() / 4;
  for (std::size_t index = 0; index < pixels; ++index) {
    for (std::size_t channel = 0; channel < 3; ++channel) sums[channel] += bgra[index * 4 + channel];
  }
  const double divisor = pixels == 0 ? 1.0 : static_cast<double>(pixels);
  return {sums[0] / divisor, sums[1] / divisor, sums[2] / divisor};
}

// Works on channel means alone. The classroom's three means must add up to more than 120, an
// average of 40 each, which a black picture misses.
Result<void> pictures(const std::array<double, 3>& share, const std::array<double, 3>& classroom) {
  if (classroom[0] + classroom[1] + classroom[2] <= 120.0) {
    return quro_core::fail("the classroom picture is dark: " + means_text(classroom));
  }
  double difference = 0;
  for (std::size_t channel = 0; channel < 3; ++channel) difference += std::abs(share[channel] - classroom[channel]);
  // The differences of the three channels are added up: means of 90, 90, 90 against 80, 80, 80
  // give 30 and still fail. The share must change the whole picture's colour, not a small part of
  // it.
  if (difference <= 30.0) {
    return quro_core::fail(fmt::format("the share does not show in the recording: share {} classroom {}",
                                       means_text(share), means_text(classroom)));
  }
  return quro_core::ok();
}

// Recomputes for each size above 1080 lines whether the board is large enough for it, and compares
// that with what the menu offers. `x` and `y` serve the failure text alone.
Result<void> offers(const std::vector<recording::SizeChoice>& sizes, float x, float y, float width, float height,
                    float scale) {
  for (const auto& size : sizes) {
    if (size.lines <= 1080) continue;
    const float lines = static_cast<float>(size.lines);
    const float tall = scale * height;
    const float wide = scale * width;
    bool wanted = false;
    // The board's height in device pixels reaches the lines, or else its width reaches that of a
    // 16:9 picture and the board is at least that wide in shape. A board of 1300 x 700 at scale 2
    // is 1400 high, too low for 1440 lines, but its 2600 reach 2560, so the size is wanted.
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

// Searches from the back of the list for an available size other than the current one, so that the
// switch starts a stretch that can be told apart. With none, 720 is taken without looking it up in
// the list.
std::uint32_t target(const std::vector<recording::SizeChoice>& sizes, std::uint32_t current) {
  for (auto size = sizes.rbegin(); size != sizes.rend(); ++size) {
    if (size->available && size->lines != current) return size->lines;
  }
  return 720;
}

// Joins the labels with slashes and marks those not available, as in "A/B(no)" for labels A and B.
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
  // Multiplied before divided, in whole numbers: 720 lines give 11520 / 9 = 1280, and 1440 give
  // 2560. Line counts that 9 does not divide would round down.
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

// The two rules differ on purpose of the spans: one second above -25 proves the page's sound,
// since its span includes the delay before it starts, while each muted second must stay above -60.
// So an empty page list fails and an empty muted list passes.
Result<void> sound_spans(const std::vector<double>& loudness, const std::vector<double>& page,
                         const std::vector<double>& muted) {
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

bool write_shot(const native::RecordPicture& frame, const std::filesystem::path& path) {
  // The picture file is opaque: every whole pixel keeps its colour with
  // full alpha, in the byte order the PNG writer reads.
  std::vector<std::uint8_t> opaque;
  opaque.reserve(frame.bgra.size() / 4 * 4);
  for (std::size_t index = 0; index + 4 <= frame.bgra.size(); index += 4) {
    opaque.insert(opaque.end(), {frame.bgra[index], frame.bgra[index + 1], frame.bgra[index + 2], 255});
  }
  bool written = false;
  // Negative sizes become 0 before the cast, as they would otherwise turn into huge unsigned
  // numbers.
  const auto width = static_cast<std::uint64_t>(std::max(frame.width, 0));
  const auto height = static_cast<std::uint64_t>(std::max(frame.height, 0));
  // The order of the tests matters: the width is known to be non-zero before the division, and the
  // division bounds the height before width * height * 4 is computed, so that product cannot
  // overflow. The last test keeps the row length of width * 4 within an int.
  const bool fits = width != 0 && height <= std::numeric_limits<std::uint64_t>::max() / 4 / width &&
                    width * height * 4 <= opaque.size() && width <= std::numeric_limits<int>::max() / 4;
  if (fits) {
    // Cuts off bytes beyond the stated size, so the buffer matches the raster's width and height
    // exactly.
    opaque.resize(width * height * 4);
    toolkit::Raster raster{frame.width, frame.height, frame.width * 4, std::move(opaque)};
    written = toolkit::write_png(raster, path).has_value();
  }
  return written;
}

// Holds the whole body in memory and does not return before the answer is in, so the teacher calls
// it on a background thread. A failed request, a body over the cap and a status outside 200 to 299
// all give none.
std::optional<std::string> fetch_link(const std::string& url) {
  auto agent = quro_core::control::HttpAgent::create();
  quro_core::control::HttpRequest request{.method = "GET", .url = url, .headers = {}, .body = std::nullopt, .caps = {}};
  request.caps.success = kLinkCap;
  auto answer = agent->send(request);
  if (!answer || answer->over_cap || answer->status < 200 || answer->status > 299) return std::nullopt;
  return std::move(answer->body);
}

// Keeps "not reported" apart from a count of 0, which `whole_number` does not. Negative numbers
// count as not reported.
std::optional<std::uint64_t> status_count(const nlohmann::json& status, const char* key) {
  const auto& value = member_of(status, key);
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(value.get<std::int64_t>());
  return std::nullopt;
}

// All three counts must be present: at least 16 pictures and more than one second each of the
// app's sound and the microphone's. A status that lacks one just means not yet, so the teacher
// goes on polling.
bool running(const nlohmann::json& status) {
  const auto frames = status_count(status, "frames");
  const auto app_audio = status_count(status, "appAudioMs");
  const auto mic_audio = status_count(status, "micAudioMs");
  return frames && *frames >= 16 && app_audio && *app_audio >= 1001 && mic_audio && *mic_audio >= 1001;
}

// Without a text the default limit holds. Otherwise the whole text must be a number in range: "90"
// gives 90, while "90s", "0", "601" and an empty text are refused, since the parse has to end at
// the last character.
Result<std::int64_t> upload_limit(std::optional<std::string_view> text) {
  if (!text) return kUploadLimit;
  std::int64_t seconds = 0;
  const auto* end = text->data() + text->size();
  const auto [at, problem] = std::from_chars(text->data(), end, seconds);
  if (text->empty() || problem != std::errc() || at != end || seconds < 1 || seconds > 600) {
    return quro_core::fail(fmt::format("KELU_MEDIA_UPLOAD_LIMIT is not a number of seconds from 1 to 600: \"{}\"", *text));
  }
  return seconds;
}

// The class must be in session, and the notice must be there exactly when the step says so, so a
// line without it fails a told step and one with it fails an untold step. A step with a barrier
// also waits for that mark.
bool student_sees(const StudentStep& step, std::string_view line, bool barrier_exists) {
  return line.find("上课中") != std::string_view::npos &&
         (line.find("本节课录制中") != std::string_view::npos) == step.told && (step.barrier == nullptr || barrier_exists);
}

namespace {

using namespace std::chrono_literals;
using quro_core::kit::json_access::member_or_null;
using ClassroomContext = toolkit::Context<classroom::ClassroomView>;
using scene::media::MediaSession;
using Wall = std::chrono::system_clock::time_point;

// The teacher's test for the notice. This text is also contained in the longer one that
// `student_sees` looks for.
constexpr std::string_view kNotice = "录制中";
// Left by the student after it saw the class without the notice; the teacher switches recording on
// only after finding it.
constexpr std::string_view kUnseen = "recording-unseen-student";
constexpr std::string_view kDone = "recording-done-teacher";
constexpr std::string_view kWindowGone = "window not found";

// An empty line, as given while there is no chrome, contains neither notice nor phase, so the
// polls treat it as not yet there.
bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// One poll: a pause, then the class window laid out and painted at once.
toolkit::Task<bool> redraw_after(toolkit::App& app, toolkit::AnyWindowHandle window, std::chrono::milliseconds period) {
  // False means the window could not be drawn; the loops then end the check with `kWindowGone`.
  co_await app.timer(period);
  co_return checks::frame(app, window);
}

// Polls every 100 ms until `seconds` whole seconds have passed.
toolkit::Task<bool> hold(toolkit::App& app, toolkit::AnyWindowHandle window, std::int64_t seconds) {
  // Keeps the window painted during the wait, in contrast to one long timer. The test comes last,
  // so at least one poll runs even for 0 seconds.
  const auto since = app.clock().now();
  do {
    if (!co_await redraw_after(app, window, 100ms)) co_return false;
  } while (checks::whole_seconds(app.clock().now() - since) < seconds);
  co_return true;
}

// --- Probes ---------------------------------------------------------------------

std::string session_line(const RoomView& view, const toolkit::App& app) {
  const auto& shown = view.record().classroom.read(app);
  return shown.chrome ? shown.chrome->phase_text : std::string();
}

// The record control: none when the chrome shows none, else whether it is on.
std::optional<bool> record_control(const RoomView& view, const toolkit::App& app) {
  const auto& shown = view.record().classroom.read(app);
  return shown.chrome ? shown.chrome->recording_on : std::nullopt;
}

std::string control_text(std::optional<bool> control) {
  return control ? (*control ? "on" : "off") : "none";
}

std::string file_text(const std::optional<std::filesystem::path>& file) {
  return file ? fmt::format("\"{}\"", file->string()) : std::string("None");
}

// Both members come through a lookup that gives null when one is missing, so a state without them
// reads as not running and does not throw.
bool share_running(const RoomView& view, const toolkit::App& app) {
  const auto& state = view.record().media.read(app).state;
  const auto& phase = member_or_null(state, "phase");
  return phase.is_number_integer() && phase == 2 && member_or_null(state, "sharing") == true;
}

bool courseware_shown(const RoomView& view, const toolkit::App& app) {
  const auto decks = view.record().cloud.read(app).smoke_courseware();
  if (decks.empty()) return false;
  // Takes the deck with the smallest material id, so the answer does not depend on the order in
  // which the decks are listed.
  const auto first = std::ranges::min_element(decks, {}, &cloud_scene::smoke::Deck::material);
  return first->shown.has_value();
}

// The first courseware state's "data"."sound" (null when either is
// missing); none without a state.
std::optional<nlohmann::ordered_json> page_sound(const RoomView& view, const toolkit::App& app) {
  // No state and a state without a sound stay apart here; the teacher's loop folds both into null
  // and keeps polling.
  const auto states = view.record().cloud.read(app).smoke_courseware_states();
  if (states.empty()) return std::nullopt;
  return member_or_null(member_or_null(states.front(), "data"), "sound");
}

// What the upload's listing needs, taken out of the view on the UI thread so that the background
// job does not have to touch the view.
struct Identity {
  quro_core::control::Client client;
  std::string tenant;
  std::string lesson;
};

// The lesson is an empty string when the room's session has no `lessonId` text.
Identity identity(const RoomView& view) {
  const auto& lesson = member_or_null(member_or_null(view.record().state.room, "session"), "lessonId");
  return Identity{view.record().connection->client(), view.record().connection->origin().second,
                  lesson.is_string() ? lesson.get<std::string>() : std::string()};
}

// Board bounds before scaling, with the window's scale beside them; `offers` multiplies them
// itself and prints the plain values on failure.
struct Bounds {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  float scale = 1;
};

// The running stretch's line count and the sizes computed for the board as it is now shown.
struct SizeMenu {
  std::uint32_t current = 0;
  std::vector<recording::SizeChoice> sizes;
};

// `body(view, cx, scale)` on the room view inside one update of the class
// window, whose scale factor it gets.
template <class F>
auto in_window(toolkit::App& app, toolkit::AnyWindowHandle window, const toolkit::Entity<RoomView>& room, F body) {
  // The result is returned by value, so `body` should give back copies and not references into the
  // view, which may change after the update.
  return checks::step(app, window, [&](toolkit::Window& shown, toolkit::App& inner) {
    const float scale = shown.scale_factor();
    return room.update(inner, [&](RoomView& view, RoomView::Context& cx) { return body(view, cx, scale); });
  });
}

Bounds board_bounds(const RoomView& view, const toolkit::App& app, float scale) {
  const auto board = live_board(view.record().classroom.read(app));
  // Without a live board the size is zero, for which `offers` wants none of the sizes above 1080
  // lines.
  if (!board) return Bounds{0, 0, 0, 0, scale};
  const auto& bounds = board->read(app).bounds;
  return Bounds{bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height, scale};
}

// Answers only while the room view writes a stretch.
std::optional<SizeMenu> size_menu(const RoomView& view, const toolkit::App& app, float scale) {
  // The teacher also uses this as the sign that the next stretch has begun.
  if (!view.record().recording.file) return std::nullopt;
  const Bounds bounds = board_bounds(view, app, scale);
  // The sizes are asked for in device pixels: a board 1300 wide at scale 2 counts as 2600.
  return SizeMenu{view.record().recording.lines, recording::sizes(bounds.width * scale, bounds.height * scale)};
}

// --- Actions --------------------------------------------------------------------

void set_recording(RoomView& view, bool on, toolkit::App& app) {
  // Goes through the classroom's event and does not touch the recorder, so the check depends on
  // the listener that reacts to the event.
  view.record().classroom.update(app, [on](classroom::ClassroomView&, ClassroomContext& cx) {
    cx.emit(classroom::ClassroomEvent{classroom::event::Recording{on}});
  });
}

// Opens the picker as a first step because the choices exist only in it; no picker afterwards
// means sharing is refused. The failure texts name the expectation that was not met.
Result<void> share_first_screen(RoomView& view, toolkit::App& app) {
  return view.record().media.update(app, [](MediaSession& session, MediaSession::Context& cx) -> Result<void> {
    session.open_picker(cx);
    if (!session.picker) return quro_core::fail("the teacher may share");
    const auto& choices = session.picker->choices;
    for (std::uint32_t index = 0; index < choices.size(); ++index) {
      // Windows are skipped, but the index still counts them, since it refers to the full list:
      // with window, window, screen the call gets 2.
      if (choices[index].window) continue;
      session.share_screen(index, cx);
      return quro_core::ok();
    }
    return quro_core::fail("a screen is offered");
  });
}

void stop_share(RoomView& view, toolkit::App& app) {
  view.record().media.update(app, [](MediaSession& session, MediaSession::Context& cx) {
    session.stop_screen(cx);
    session.poll(cx);
  });
}

void set_microphone(RoomView& view, bool on, toolkit::App& app) {
  view.record().media.update(app, [on](MediaSession& session, MediaSession::Context& cx) { session.set_microphone(on, cx); });
}

void toggle_size_menu(RoomView& view, bool open, toolkit::App& app) {
  view.record().classroom.update(app, [open](classroom::ClassroomView& shown, ClassroomContext& cx) {
    // Toggling an open menu would close it, so it is toggled only when another menu or none is
    // shown. Closing clears whichever menu is open.
    if (open && shown.menu != classroom::kRecordingSizeMenu) shown.toggle_menu(classroom::kRecordingSizeMenu, cx);
    if (!open) shown.menu.reset();
    cx.notify();
  });
}

// --- Files ----------------------------------------------------------------------

Result<std::string> read_bytes(const std::filesystem::path& path) {
  // Binary mode keeps the bytes as they are, which the comparison with the downloaded recording
  // needs.
  std::ifstream file(path, std::ios::binary);
  if (!file) return quro_core::fail("cannot read " + path.string());
  std::string bytes{std::istreambuf_iterator<char>(file), {}};
  if (file.bad()) return quro_core::fail("cannot read " + path.string());
  return bytes;
}

// The stretch's side file (its path with the extension "json").
Result<nlohmann::json> side_file(const std::filesystem::path& stretch) {
  std::filesystem::path side = stretch;
  side.replace_extension("json");
  QURO_TRY(const std::string text, read_bytes(side));
  // Parsing runs without exceptions; broken text comes back as a discarded value and is turned
  // into a failure that names the file.
  nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_discarded()) return quro_core::fail("the side file " + side.string() + " is no JSON");
  return parsed;
}

// The zero point of the teacher's timeline: each noted time is measured from here, so it can be
// used as a position in the recording.
Result<Wall> started_at(const nlohmann::json& side) {
  const auto& text = member_of(side, "startedAt");
  if (!text.is_string()) return quro_core::fail("the side file's startedAt is missing");
  QURO_TRY(const auto parsed, quro_core::kit::parse_rfc3339(text.get<std::string>()));
  return Wall(std::chrono::duration_cast<Wall::duration>(parsed.instant.time_since_epoch()));
}

// The probe of a finished stretch's file, as compact JSON; it decodes the
// whole file, so it runs off the UI thread.
std::string probe_text(const std::string& file) { return std::string(kelu_record_probe(file.c_str())); }

// The room view finishes a stopped stretch's file on a thread of its own;
// it is read once that is done.
toolkit::Task<Result<void>> finished(toolkit::App& app, toolkit::AnyWindowHandle window,
                                     std::shared_ptr<const recording::Finishing> finishing) {
  // With no `finishing` there is nothing to wait for and this succeeds at once. Otherwise it polls
  // the flag set by the other thread, repainting meanwhile, and gives up after 60 seconds.
  const auto since = app.clock().now();
  while (finishing && !finishing->done.load()) {
    if (!co_await redraw_after(app, window, 100ms)) co_return quro_core::fail(std::string(kWindowGone));
    if (checks::whole_seconds(app.clock().now() - since) >= 60) co_return quro_core::fail("the stretch's file was not finished");
  }
  co_return quro_core::ok();
}

// --- The two roles --------------------------------------------------------------

toolkit::Task<Result<void>> student(toolkit::App& app, toolkit::AnyWindowHandle window,
                                    const toolkit::Entity<RoomView> room, const checks::Barrier barrier) {
  // The steps run in order, each with its own time limit counted from the moment it begins.
  for (const StudentStep& step : kStudentSteps) {
    const auto since = app.clock().now();
    for (;;) {
      if (!co_await redraw_after(app, window, 100ms)) co_return quro_core::fail(std::string(kWindowGone));
      const std::string line = checks::root_step(
          app, window, room, [](RoomView& view, RoomView::Context& cx) { return session_line(view, cx.app()); });
      // Tested before the marker below, so a step that is fulfilled in the same poll in which the
      // teacher gave up still passes.
      if (student_sees(step, line, step.barrier != nullptr && barrier.exists(step.barrier))) break;
      // Only steps that wait for a mark of the teacher look for this one; the others run to their
      // limit.
      if (step.barrier != nullptr && barrier.exists(kTeacherGaveUp)) {
        co_return quro_core::fail(fmt::format("the teacher gave up while the student waited: {}", line));
      }
      if (checks::whole_seconds(app.clock().now() - since) >= step.limit_s) {
        // Reads "not told" for a step that expected the notice and "told" for one that did not.
        co_return quro_core::fail(fmt::format("the student is {}told: {}", step.told ? "not " : "", line));
      }
    }
    // Tells the teacher that the notice was absent before recording. It must come from the step
    // without a barrier, because the teacher is itself waiting for this mark.
    if (!step.told && step.barrier == nullptr) CHECK_TRY_VOID(barrier.mark(kUnseen, "ok"));
  }
  checks::say("CLASSROOM_RECORDING_OK student=true told=true untold_before=true untold_after=true");
  co_return quro_core::ok();
}

toolkit::Task<Result<void>> teacher(toolkit::App& app, toolkit::AnyWindowHandle window,
                                    const toolkit::Entity<RoomView> room, const checks::Barrier barrier) {
  const bool capture = std::getenv(scene::media::kScreenCaptureVariable) != nullptr;
  const char* limit_text = std::getenv("KELU_MEDIA_UPLOAD_LIMIT");
  // Read before anything else happens, so a bad value ends the check now and not after the
  // recording has been made.
  CHECK_TRY(const std::int64_t upload_seconds,
            upload_limit(limit_text ? std::optional<std::string_view>(limit_text) : std::nullopt));
  const std::optional<std::string> shots = checks::shot_folder();
  // Positions in the recording use the wall clock, because the side file's start is a wall time;
  // the time limits use the app's other clock.
  const auto wall = [&app] { return app.clock().wall(); };
  const auto line_now = [&] {
    return checks::root_step(app, window, room,
                             [](RoomView& view, RoomView::Context& cx) { return session_line(view, cx.app()); });
  };
  const auto file_now = [&] {
    return checks::root_step(app, window, room, [](RoomView& view, RoomView::Context&) { return view.record().recording.file; });
  };
  const auto status_now = [&] {
    return checks::root_step(app, window, room, [](RoomView& view, RoomView::Context&) { return view.record().recorder->status(); });
  };
  const auto control_now = [&] {
    return checks::root_step(app, window, room,
                             [](RoomView& view, RoomView::Context& cx) { return record_control(view, cx.app()); });
  };
  // Runs `body` in one update of the room view and hands its result back, for actions as well as
  // readings.
  const auto act = [&](auto body) {
    return checks::root_step(app, window, room, [&](RoomView& view, RoomView::Context& cx) { return body(view, cx.app()); });
  };

  // The student has seen the class in session without the notice.
  const auto start = app.clock().now();
  // Recording must not start before this mark: the student could otherwise miss the time without
  // the notice and fail its first step.
  while (!barrier.exists(kUnseen)) {
    if (!co_await redraw_after(app, window, 100ms)) co_return quro_core::fail(std::string(kWindowGone));
    if (checks::whole_seconds(app.clock().now() - start) >= 30) {
      co_return quro_core::fail("the student did not see the class unrecorded");
    }
  }

  // Nothing records yet, and recording is offered.
  if (const auto control = control_now(); control != std::optional<bool>(false)) {
    co_return quro_core::fail(checks::comparison_failure("==", "the teacher is not offered to start recording",
                                                         control_text(control), "off"));
  }
  if (file_now()) co_return quro_core::fail("recording began by itself");
  if (const std::string line = line_now(); contains(line, kNotice)) co_return quro_core::fail(line);

  // Recording on, until the recorder writes pictures and both sounds.
  act([](RoomView& view, toolkit::App& inner) { set_recording(view, true, inner); });
  const auto switched = app.clock().now();
  std::optional<std::filesystem::path> first;
  for (;;) {
    if (!co_await redraw_after(app, window, 100ms)) co_return quro_core::fail(std::string(kWindowGone));
    const nlohmann::json status = status_now();
    first = file_now();
    // The file alone is not enough, since it may exist before pictures and sound arrive. The loop
    // is left only with a value in `first`, which the rest of the function relies on.
    if (first && running(status)) break;
    if (checks::whole_seconds(app.clock().now() - switched) >= 15) {
      co_return quro_core::fail(
          fmt::format("the teacher's side is not recording: {} file={}", status.dump(), file_text(first)));
    }
  }
  if (const std::string line = line_now(); !contains(line, kNotice)) {
    co_return quro_core::fail("the teacher is not told: " + line);
  }
  CHECK_TRY(const nlohmann::json first_side, side_file(*first));
  CHECK_TRY(const Wall began, started_at(first_side));
  // `began` is captured by reference and lives in this coroutine until it ends, so the lambda must
  // not be handed to anything that outlasts it.
  const auto ms = [&began](Wall at) { return ms_since(began, at); };

  // A share, then the microphone off for four seconds.
  CHECK_TRY_VOID(act([](RoomView& view, toolkit::App& inner) { return share_first_screen(view, inner); }));
  // Taken once the share was asked for, and `share_off` before it is stopped, so the middle of the
  // two falls well inside the share.
  const Wall share_on = wall();
  if (!co_await hold(app, window, 4)) co_return quro_core::fail(std::string(kWindowGone));
  if (!act([](RoomView& view, toolkit::App& inner) { return share_running(view, inner); })) {
    co_return quro_core::fail("the share did not start");
  }
  const Wall share_off = wall();
  act([](RoomView& view, toolkit::App& inner) { stop_share(view, inner); });
  act([](RoomView& view, toolkit::App& inner) { set_microphone(view, false, inner); });
  const Wall mute_on = wall();
  if (!co_await hold(app, window, 4)) co_return quro_core::fail(std::string(kWindowGone));
  // The microphone stays off beyond this point, until the page has played. This time only closes
  // the part without the page's sound, so the student's voice is judged there without it.
  const Wall mute_end = wall();

  // The courseware page, and its sound.
  const auto loading = app.clock().now();
  while (!act([](RoomView& view, toolkit::App& inner) { return courseware_shown(view, inner); })) {
    if (!co_await redraw_after(app, window, 100ms)) co_return quro_core::fail(std::string(kWindowGone));
    if (checks::whole_seconds(app.clock().now() - loading) >= 20) {
      co_return quro_core::fail("the courseware page did not load");
    }
  }
  // Noted before the click, so the span surely contains the start of the sound, with some silence
  // ahead of it.
  const Wall sound_on = wall();
  // The page's clickable element 6 plays its four-second sound. On a busy
  // machine the page can take seconds to start it and to tell the board;
  // once it plays, two seconds of it go into the recording.
  checks::root_step(app, window, room, [](RoomView& view, RoomView::Context& cx) { view.smoke_step(10006, cx); });
  // Starts as null, so the loop polls at least once. A missing state or sound reads as null as
  // well and counts as not playing.
  nlohmann::ordered_json sound;
  const auto clicked = app.clock().now();
  while (sound != "playing") {
    if (!co_await redraw_after(app, window, 100ms)) co_return quro_core::fail(std::string(kWindowGone));
    sound = act([](RoomView& view, toolkit::App& inner) { return page_sound(view, inner); }).value_or(nullptr);
    if (sound != "playing" && checks::whole_seconds(app.clock().now() - clicked) >= 20) {
      co_return quro_core::fail(
          checks::comparison_failure("==", "the courseware page did not play its sound", sound.dump(), "\"playing\""));
    }
  }
  if (!co_await hold(app, window, 2)) co_return quro_core::fail(std::string(kWindowGone));
  const Wall sound_off = wall();
  act([](RoomView& view, toolkit::App& inner) { set_microphone(view, true, inner); });
  // These three seconds show the classroom without a share; the later classroom picture is taken
  // 1.5 seconds before the stop and so falls into them.
  if (!co_await hold(app, window, 3)) co_return quro_core::fail(std::string(kWindowGone));

  // The first stretch ends; its file, pictures and sound.
  const nlohmann::json last_status = status_now();
  // The handle is taken in the same update as the stop, before the room view can go on to another
  // stretch.
  const auto finishing = checks::root_step(app, window, room, [](RoomView& view, RoomView::Context& cx) {
    view.stop_recording(cx.app());
    return view.record().recording.finishing;
  });
  const Wall stopped = wall();
  CHECK_AWAIT(finished(app, window, finishing));
  const std::string first_text = first->string();
  // Each job is a named local: GCC 12 destroys a lambda's captures twice
  // when the lambda is a temporary inside a co_await expression.
  auto first_job = [first_text] { return probe_text(first_text); };
  const std::string first_probe = co_await app.background_spawn(std::move(first_job));
  const nlohmann::json probe = nlohmann::json::parse(first_probe, nullptr, false);
  checks::say(fmt::format("RECORDING_PROBE {} status={}", probe.dump(), last_status.dump()));
  // The noted times become spans of the file here. If the mute ran from 7300 to 11400 ms, second 7
  // is left out and seconds 8 to 10 are judged.
  const Span muted = muted_span(ms(mute_on), ms(mute_end));
  CHECK_TRY_VOID(first_stretch(probe, ms(stopped), muted));
  // The middle of the share: from 2000 to 6000 ms this is 4000. A negative time is raised to 0
  // before the cast to unsigned.
  const auto share_ms = static_cast<std::uint64_t>(std::max<std::int64_t>((ms(share_on) + ms(share_off)) / 2, 0));
  auto share_job = [first_text, share_ms] { return native::read_recording_frame(first_text, share_ms); };
  auto share_picture = co_await app.background_spawn(std::move(share_job));
  if (!share_picture) co_return quro_core::fail("a picture during the share");
  const auto classroom_ms = static_cast<std::uint64_t>(std::max<std::int64_t>(ms(stopped) - 1500, 0));
  auto classroom_job = [first_text, classroom_ms] { return native::read_recording_frame(first_text, classroom_ms); };
  auto classroom_picture = co_await app.background_spawn(std::move(classroom_job));
  if (!classroom_picture) co_return quro_core::fail("a picture of the classroom");
  if (shots) {
    // Two full-size pictures take seconds to write on a loaded machine: on
    // the UI thread, which also makes this side's synthetic camera and
    // tone, they would freeze the media the other side watches.
    const std::string share_path = *shots + "/recording-share.png";
    const std::string classroom_path = *shots + "/recording-classroom.png";
    // The job gets copies of both pictures, because their means are still computed after it.
    auto write_job = [share = *share_picture, classroom = *classroom_picture, share_path, classroom_path] {
      return std::pair{write_shot(share, share_path), write_shot(classroom, classroom_path)};
    };
    const auto written = co_await app.background_spawn(std::move(write_job));
    checks::say(fmt::format("UI_SHOT {} {}", written.first ? "ok" : "failed", share_path));
    checks::say(fmt::format("UI_SHOT {} {}", written.second ? "ok" : "failed", classroom_path));
    // The copy of the recording is an extra beside the pictures; its failure does not fail the
    // check.
    std::error_code ignored;
    std::filesystem::copy_file(*first, *shots + "/recording.mp4", std::filesystem::copy_options::overwrite_existing,
                               ignored);
  }
  // Judged after the pictures are written, so a failure here leaves them in the folder to look at.
  CHECK_TRY_VOID(pictures(means(share_picture->bgra), means(classroom_picture->bgra)));

  // The upload, listed for the lesson, and its link's bytes.
  Identity service = checks::root_step(app, window, room, [](RoomView& view, RoomView::Context&) { return identity(view); });
  const auto uploading = app.clock().now();
  nlohmann::json uploaded_side;
  for (;;) {
    if (!co_await redraw_after(app, window, 500ms)) co_return quro_core::fail(std::string(kWindowGone));
    // Read anew in each poll, as the upload's outcome is written into this file. A missing
    // `uploaded` compares unequal to true and the wait goes on.
    CHECK_TRY(uploaded_side, side_file(*first));
    if (member_of(uploaded_side, "uploaded") == true) break;
    if (checks::whole_seconds(app.clock().now() - uploading) >= upload_seconds) {
      co_return quro_core::fail("the recording did not upload: " + uploaded_side.dump());
    }
  }
  auto list_job = [client = std::move(service.client), tenant = service.tenant, lesson = service.lesson]() mutable {
    return quro_core::control::recordings::list(client, tenant, lesson);
  };
  auto listed = co_await app.background_spawn(std::move(list_job));
  if (!listed) co_return quro_core::fail(listed.error());
  // The listing is searched by the id the side file holds, so other recordings of the same lesson
  // do not matter.
  const auto entry = std::ranges::find_if(*listed, [&](const nlohmann::json& item) {
    return member_of(item, "recordingId") == member_of(uploaded_side, "recordingId");
  });
  if (entry == listed->end()) co_return quro_core::fail("the lesson lists the uploaded recording");
  const auto& url = member_of(*entry, "url");
  if (!url.is_string()) co_return quro_core::fail("the listed recording's url is missing");
  // The link is copied into the job, since `url` only refers to the listing.
  auto fetch_job = [link = url.get<std::string>()] { return fetch_link(link); };
  const auto fetched = co_await app.background_spawn(std::move(fetch_job));
  if (!fetched) co_return quro_core::fail("the recording's link reads");
  CHECK_TRY(const std::string local, read_bytes(*first));
  // Compares the full contents; the failure text gives the sizes alone, which may be equal when
  // the bytes differ.
  if (*fetched != local) {
    co_return quro_core::fail(
        fmt::format("the uploaded recording differs: {} of {} bytes", fetched->size(), local.size()));
  }

  // The next stretch starts by itself; its size menu.
  const auto next = app.clock().now();
  // Stays empty until the room view writes a file again, for which 10 seconds are allowed.
  std::optional<SizeMenu> menu;
  for (;;) {
    if (!co_await redraw_after(app, window, 200ms)) co_return quro_core::fail(std::string(kWindowGone));
    menu = in_window(app, window, room,
                     [](RoomView& view, RoomView::Context& cx, float scale) { return size_menu(view, cx.app(), scale); });
    if (menu) break;
    if (checks::whole_seconds(app.clock().now() - next) >= 10) co_return quro_core::fail("the next stretch did not start");
  }
  // Read right after the menu, with no redraw awaited in between, so the sizes and the bounds
  // belong to the same layout.
  const Bounds bounds = in_window(app, window, room, [](RoomView& view, RoomView::Context& cx, float scale) {
    return board_bounds(view, cx.app(), scale);
  });
  CHECK_TRY_VOID(offers(menu->sizes, bounds.x, bounds.y, bounds.width, bounds.height, bounds.scale));
  // The menu is opened only for its picture. Twelve redraws of 50 ms give it about 0.6 seconds to
  // appear, and it is closed again before the size is switched.
  if (shots) {
    checks::step(app, window, [&](toolkit::Window& shown, toolkit::App& inner) {
      shown.activate();
      room.update(inner, [](RoomView& view, RoomView::Context& cx) { toggle_size_menu(view, true, cx.app()); });
    });
    for (int drawn = 0; drawn < 12; ++drawn) {
      if (!co_await redraw_after(app, window, 50ms)) co_return quro_core::fail(std::string(kWindowGone));
    }
    (void)checks::shot(app, window, *shots + "/recording-size-menu.png");
    act([](RoomView& view, toolkit::App& inner) { toggle_size_menu(view, false, inner); });
  }

  // Another size: a new stretch of it, then recording off.
  const std::uint32_t lines = target(menu->sizes, menu->current);
  act([lines](RoomView& view, toolkit::App& inner) { view.record_lines(lines, inner); });
  const auto picked = app.clock().now();
  std::filesystem::path second;
  std::string second_line;
  for (;;) {
    if (!co_await redraw_after(app, window, 100ms)) co_return quro_core::fail(std::string(kWindowGone));
    auto file = file_now();
    // The first stretch's file does not count. The stretch that began by itself has another path
    // too, so the line count in the status decides whether this is the requested one, and 16
    // frames show that it is being written.
    if (file == first) file.reset();
    const nlohmann::json status = status_now();
    if (file && status_count(status, "lines") == lines && status_count(status, "frames").value_or(0) >= 16) {
      second = *file;
      // The session line is read before recording goes off, as the notice should vanish with it.
      // It is judged only after the new file has been tested.
      second_line = line_now();
      act([](RoomView& view, toolkit::App& inner) { set_recording(view, false, inner); });
      break;
    }
    if (checks::whole_seconds(app.clock().now() - picked) >= 15) {
      co_return quro_core::fail(fmt::format("no {}-line stretch: {}", lines, status.dump()));
    }
  }
  const auto off = app.clock().now();
  do {
    if (!co_await redraw_after(app, window, 100ms)) co_return quro_core::fail(std::string(kWindowGone));
    // In the first second a file may still be set while recording winds down; from then until the
    // third second one means it went on.
    if (checks::whole_seconds(app.clock().now() - off) >= 1 && file_now()) {
      co_return quro_core::fail("recording went on after it was turned off");
    }
  } while (checks::whole_seconds(app.clock().now() - off) < 3);
  if (const auto control = control_now(); control != std::optional<bool>(false)) {
    co_return quro_core::fail(checks::comparison_failure("==", "the teacher is not offered to start again",
                                                         control_text(control), "off"));
  }
  if (const std::string line = line_now(); contains(line, kNotice)) co_return quro_core::fail(line);

  // Turning recording off left this handle behind; the file is probed only once its writing is
  // done.
  const auto second_finishing =
      checks::root_step(app, window, room, [](RoomView& view, RoomView::Context&) { return view.record().recording.finishing; });
  CHECK_AWAIT(finished(app, window, second_finishing));
  const std::string second_text = second.string();
  auto second_job = [second_text] { return probe_text(second_text); };
  const std::string second_probe = co_await app.background_spawn(std::move(second_job));
  CHECK_TRY_VOID(new_stretch(nlohmann::json::parse(second_probe, nullptr, false), lines));
  if (!contains(second_line, kNotice)) co_return quro_core::fail(second_line);

  // The sound of the page and of the call while muted.
  CHECK_TRY(const std::vector<double> loudness, loudness_of(probe));
  CHECK_TRY(const std::vector<double> page, values_in(loudness, page_span(ms(sound_on), ms(sound_off), loudness.size())));
  // Recording has ended and its files were tested by now, so the student need not wait for the
  // verdict on the sound that follows.
  CHECK_TRY_VOID(barrier.mark(kDone, "ok"));
  CHECK_TRY(const std::vector<double> muted_values, values_in(loudness, muted));
  CHECK_TRY_VOID(sound_spans(loudness, page, muted_values));
  std::size_t quiet = 0;
  // The counterpart of the count in `first_stretch`: call seconds at or below -60. It is reported,
  // not judged, as that function has already bounded it.
  for (double value : call_seconds(loudness, muted)) quiet += value <= -60.0 ? 1 : 0;
  const auto shown_member = [&probe](const char* key) {
    // The key is looked up first because the constant `probe` cannot be indexed by a key it lacks.
    return probe.is_object() && probe.contains(key) ? probe[key].dump() : std::string("null");
  };
  // `share_differs=true` is fixed text: this line is reached only after `pictures` has accepted
  // the two pictures.
  checks::say(fmt::format(
      "CLASSROOM_RECORDING_OK duration_ms={} frames={} audio_ms={} quiet_seconds={} played_while_muted_db={} "
      "page_sound_db={} share_differs=true uploaded_bytes={} sizes={} switched_to={} capture={}",
      whole_number(member_of(probe, "durationMs")), shown_member("videoFrames"), shown_member("audioMs"), quiet,
      list_text(muted_values), list_text(page), local.size(), sizes_text(menu->sizes), lines, checks::shown(capture)));
  co_return quro_core::ok();
}

}  // namespace

toolkit::Task<Result<void>> run(toolkit::App& app, toolkit::AnyWindowHandle window, toolkit::Entity<RoomView> room) {
  CHECK_TRY(const checks::Barrier barrier, checks::Barrier::required());
  if (barrier.role == checks::Role::Teacher) {
    // The result is kept here and not passed on at once, so that the marker can be left before a
    // failure returns.
    Result<void> done = co_await teacher(app, window, room, barrier);
    if (!done) {
      // The student's own failure then is that it was left waiting; one
      // that cannot see this marker still ends at its step's limit.
      (void)barrier.mark(kTeacherGaveUp, "failed");
      co_return done;
    }
  } else {
    CHECK_AWAIT(student(app, window, room, barrier));
  }
  co_return quro_core::ok();
}

}  // namespace workspace::room::recording_check
