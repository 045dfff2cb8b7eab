// The classroom check's volume phase, headless: the track finder on drawn
// pictures, the player's sound in whole percent, and the phase's two waits
// on virtual time over a real board with scripted players and pages.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "checks/classroom/volume_check.h"
#include "headless_support.h"
#include "scene/board/board_natives.h"
#include "scene/board/board_support.h"
#include "testkit/environment.h"

namespace classroom_volume_check_tests {
namespace {

using namespace std::chrono_literals;
using namespace board_testing;
namespace volume = workspace::classroom::checks::volume;
using scene::web::Picture;
using scene::web::Sound;

constexpr std::array<std::uint8_t, 3> kDark{40, 44, 52};
constexpr std::array<std::uint8_t, 3> kFill{159, 193, 224};
// Only this tone counts as a light pixel: a row painted with kFill alone must yield no track.
constexpr std::array<std::uint8_t, 3> kKnob{241, 245, 249};

// A dark picture of `width` × 40 points at `scale`.
Picture dark(std::uint32_t width, float scale) {
  Picture picture;
  picture.scale = scale;
  // The width comes in points and the buffer is sized in pixels, so at scale 2 a width of 200
  // gives 400 columns and 80 rows.
  picture.width = static_cast<std::uint32_t>(static_cast<float>(width) * scale);
  picture.height = static_cast<std::uint32_t>(40 * scale);
  picture.rgba.resize(std::size_t{picture.width} * picture.height * 4);
  for (std::size_t i = 0; i < picture.rgba.size(); i += 4) {
    picture.rgba[i] = kDark[0];
    picture.rgba[i + 1] = kDark[1];
    picture.rgba[i + 2] = kDark[2];
    picture.rgba[i + 3] = 255;
  }
  return picture;
}

// Paints pixel columns [from, to] of every row.
void paint(Picture& picture, std::uint32_t from, std::uint32_t to, std::array<std::uint8_t, 3> colour) {
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    // `to` is inclusive, and the width test keeps a run that is too long from spilling into the
    // next row of the buffer. A `from` above `to` paints nothing.
    for (std::uint32_t x = from; x <= to && x < picture.width; ++x) {
      auto* p = &picture.rgba[(std::size_t{y} * picture.width + x) * 4];
      p[0] = colour[0];
      p[1] = colour[1];
      p[2] = colour[2];
    }
  }
}

// The bar 10..190 points wide, 4..36 high: its middle row is y 20 and it
// is read from x 14 up to 186.
constexpr toolkit::Bounds kBar{{10, 4}, {180, 32}};

TEST(VolumeTrack, FindsTheFillNextToTheKnob) {
  struct Case {
    const char* name;
    float scale;
    std::uint32_t fill_from, fill_to;  // pixel columns; fill_to < fill_from for none
    std::uint32_t knob_from, knob_to;
    std::optional<volume::Track> wanted;
  };
  // The results are in points. The knob is the middle of its first and last column: (100 + 109) /
  // 2 = 104.5, and at scale 2 (200 + 219) / 2 / 2 = 104.75. The start is the first fill column,
  // but not before x 14 where reading begins. Fill has to end within 4 columns of the knob to
  // belong to it; otherwise the start falls back to the knob's middle.
  const std::vector<Case> cases = {
      {"fill right up to the knob", 1, 20, 99, 100, 109, volume::Track{20, 104.5f}},
      {"fill ends 4 columns left of the knob", 1, 20, 96, 100, 109, volume::Track{20, 104.5f}},
      {"fill ends 5 columns left: the start is the knob", 1, 20, 95, 100, 109, volume::Track{104.5f, 104.5f}},
      {"no fill at all", 1, 1, 0, 100, 109, volume::Track{104.5f, 104.5f}},
      {"fill stops at the first column read", 1, 0, 99, 100, 109, volume::Track{14, 104.5f}},
      {"knob at the left end, fill left of the range", 1, 0, 14, 15, 24, volume::Track{14, 19.5f}},
      {"no light pixel", 1, 20, 99, 1, 0, std::nullopt},
      {"scale 2", 2, 40, 199, 200, 219, volume::Track{20, 104.75f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Picture picture = dark(200, c.scale);
    if (c.fill_to >= c.fill_from) paint(picture, c.fill_from, c.fill_to, kFill);
    if (c.knob_to >= c.knob_from) paint(picture, c.knob_from, c.knob_to, kKnob);
    const auto found = volume::track(picture, kBar);
    // There are two layers: the outer result fails when the picture can't be read at the bar, the
    // inner optional is empty when it was read but holds no knob.
    ASSERT_TRUE(found.has_value()) << found.error();
    ASSERT_EQ(found->has_value(), c.wanted.has_value());
    if (!c.wanted) continue;
    EXPECT_FLOAT_EQ((*found)->start, c.wanted->start);
    EXPECT_FLOAT_EQ((*found)->knob, c.wanted->knob);
  }
}

TEST(VolumeTrack, NeverReadsOutsideThePicture) {
  Picture picture = dark(200, 1);
  paint(picture, 150, 199, kKnob);
  // A bar running past the right edge is read up to the edge.
  const auto wide = volume::track(picture, toolkit::Bounds{{100, 4}, {400, 32}});
  ASSERT_TRUE(wide.has_value());
  ASSERT_TRUE(wide->has_value());
  // The bar would reach x 500, but the last column is 199, so the knob's middle is (150 + 199) / 2
  // = 174.5.
  EXPECT_FLOAT_EQ((*wide)->knob, 174.5f);
  // A bar left of the picture or with NaN in it starts at column 0.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // These two only have to come back without an error; what they find is left open.
  for (const toolkit::Bounds& odd : {toolkit::Bounds{{-500, 4}, {900, 32}}, toolkit::Bounds{{nan, 4}, {nan, 32}}}) {
    const auto found = volume::track(picture, odd);
    ASSERT_TRUE(found.has_value());
  }
  // A middle row at or below the last row is refused, not read.
  for (const float y : {24.0f, 30.0f, 1e9f}) {
    // The bar is 32 high, so its middle row is y + 16. For y 24 that is row 40, one past the last
    // row, 39.
    SCOPED_TRACE(y);
    EXPECT_FALSE(volume::track(picture, toolkit::Bounds{{10, y}, {180, 32}}).has_value());
  }
  EXPECT_TRUE(volume::track(picture, toolkit::Bounds{{10, 22}, {180, 32}}).has_value()) << "row 38 is inside";
}

TEST(VolumeRules, PlayerVolumeInWholePercent) {
  struct Case {
    double volume;
    std::uint8_t percent;
  };
  // Halves go away from zero (12.5 → 13, 62.5 → 63), not to the even one.
  for (const Case& c : std::vector<Case>{{0.125, 13}, {0.625, 63}, {0.3, 30}, {-1, 0}, {2, 100}, {1, 100},
                                         {std::numeric_limits<double>::quiet_NaN(), 0}}) {
    SCOPED_TRACE(c.volume);
    // 0.125 and 0.625 are exact in binary, so their products with 100 are true halves and show the
    // rounding. Values outside 0 to 1 are clamped, and NaN must become 0 before the cast, since
    // converting it to an integer is undefined.
    EXPECT_EQ(volume::percent_of(c.volume), c.percent);
  }
  // The range is 28 to 32, both ends included, and a muted sound fails even at exactly 30.
  for (const std::uint8_t p : {28, 30, 32}) EXPECT_TRUE(volume::near_thirty(Sound{p, false})) << int(p);
  for (const std::uint8_t p : {27, 33}) EXPECT_FALSE(volume::near_thirty(Sound{p, false})) << int(p);
  EXPECT_FALSE(volume::near_thirty(Sound{30, true})) << "muted";
  EXPECT_EQ(volume::sound_text(Sound{30, false}), "Sound { percent: 30, muted: false }");
}

TEST(VolumeRules, VideoSoundIsThePlayersReport) {
  BoardHarness h;
  FakeNatives fakes(h);
  quro_test::TempDir dir;
  const auto mp4 = dir.path() / "clip.mp4";
  // The temporary stream closes at the end of this statement, so the file is on disk before
  // insert_video gets its path.
  std::ofstream(mp4) << "x";
  h.with([&](scene::Board& b, auto& cx) { b.insert_video(mp4.string(), cx); });
  const Uuid id = h.state().model.doc.objects.front().id;
  for (const auto& [status, wanted] : std::vector<std::pair<std::string, Sound>>{
           {R"({"ready":true,"muted":false,"volume":0.125})", Sound{13, false}},
           {R"({"ready":true,"muted":true,"volume":0.625})", Sound{63, true}},
           {R"({"ready":true,"volume":2})", Sound{100, false}}}) {
    SCOPED_TRACE(status);
    // The scripted status reaches the board through poll_videos, so it is set first and polled
    // before the sound is asked for. The third report has no "muted" key, which counts as not
    // muted.
    fakes.player(0).status = status;
    h.with([](scene::Board& b, auto& cx) { b.poll_videos(cx); });
    EXPECT_EQ(volume::video_sound(h.state(), id), wanted);
  }
}

// --- The waits ----------------------------------------------------------------

model::BoardObject courseware_object(Uuid id) {
  model::WebKind kind;
  kind.type = model::WebKind::Type::Courseware;
  // The same id goes into the object and its Web, so the one id a test passes to `played` finds
  // both.
  return model::BoardObject{id, "课件", model::Web{id, "https://lessons.example.com/deck/index.html", kind},
                            model::Frame{{20, 20}, {300, 200}}, std::nullopt};
}

// A board harness with what the waits need: a handle that coroutines can hold, and time measured
// on the app's virtual clock, so that exact durations can be expected.
struct Waits : BoardHarness {
  toolkit::AnyWindowHandle handle() const { return toolkit::AnyWindowHandle(window.id()); }
  std::chrono::milliseconds since(std::chrono::nanoseconds start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(app->clock().now().time_since_epoch() - start);
  }
  // Advances 10 ms at a time until `done` or 20 virtual seconds.
  template <class F>
  void run_until(F done) {
    // `done` is asked before every step, so the clock stops within 10 ms of the event. Reaching
    // the limit is silent; callers must assert on the result themselves. The longest wait here,
    // 160 × 60 ms = 9.6 s, fits well inside.
    for (int i = 0; i < 2000 && !done(); ++i) app->advance_clock(10ms);
  }
};

TEST(VolumeWaits, UntilAsksAfterEachFrameAndEndsWithTheMessage) {
  Waits h;
  for (const int true_at : {1, 0}) {
    SCOPED_TRACE(true_at);
    int asked = 0;
    std::optional<quro_core::Result<void>> result;
    // Both rounds share one harness and its clock keeps running, so the start is read anew for
    // each.
    const auto start = h.app->clock().now().time_since_epoch();
    // `asked` is raised before it is compared, so 1 says yes to the first question and 0 is never
    // matched, which drives the wait to its end.
    const volume::Test test = [&](toolkit::Window&, toolkit::App&) { return ++asked == true_at; };
    // The detached task stores its outcome as its last step, so a filled `result` doubles as the
    // sign that the wait is over.
    h.app->spawn([&](toolkit::App& app) -> toolkit::Task<void> {
           result = co_await volume::until(app, h.handle(), "the video did not load", test);
         })
        .detach();
    h.run_until([&] { return result.has_value(); });
    ASSERT_TRUE(result.has_value());
    if (true_at == 1) {
      EXPECT_TRUE(result->has_value());
      EXPECT_EQ(asked, 1);
      EXPECT_EQ(h.since(start), 300ms) << "frames(60), then frames(240) after the answer";
    } else {
      ASSERT_FALSE(result->has_value());
      EXPECT_EQ(result->error(), "the video did not load");
      EXPECT_EQ(asked, volume::kUntilPasses);
      // 9600 ms is made up of the 60 ms waits alone: giving up skips the closing 240 ms that a yes
      // is followed by.
      EXPECT_EQ(h.since(start), 160 * 60ms);
    }
  }
}

std::vector<std::string> reads(const FakePage& page) {
  std::vector<std::string> found;
  for (const std::string& call : page.calls) {
    // The page gets other calls too, so only those that contain "read" are kept, in the order they
    // were sent.
    if (call.find("\"read\"") != std::string::npos) found.push_back(call);
  }
  return found;
}

std::vector<std::string> read_ids(int count) {
  std::vector<std::string> wanted;
  // Compared as text, so key order and the lack of spaces matter. Ids start at 0: a count of 3
  // gives 0, 1 and 2.
  for (int id = 0; id < count; ++id) wanted.push_back(R"({"type":"read","id":)" + std::to_string(id) + "}");
  return wanted;
}

TEST(VolumeWaits, PlayedClicksTheSoundAndAsksUntilThePagePlays) {
  for (const bool plays : {false, true}) {
    SCOPED_TRACE(plays);
    Waits h;
    FakeNatives fakes(h);
    const Uuid id = fixed_id(1);
    h.with([&](scene::Board& b, auto& cx) {
      // The object is put straight into the document, so `changed` has to follow, and the redraw
      // after it must leave exactly one page for the fakes to hand out.
      b.model.doc.objects.push_back(courseware_object(id));
      b.changed(cx);
    });
    h.redraw();
    ASSERT_EQ(fakes.pages(), 1u);
    FakePage& page = fakes.page(0);
    auto slot = std::make_shared<volume::PageSlot>();
    // Listening starts before the wait is spawned, so no answer can slip by. The listener and
    // `played` meet in the shared slot: one fills it from the page's messages, the other reads it.
    const toolkit::Subscription listening = volume::listen(*h.app, h.board, slot);
    std::optional<quro_core::Result<nlohmann::json>> result;
    const auto start = h.app->clock().now().time_since_epoch();
    h.app->spawn([&](toolkit::App& app) -> toolkit::Task<void> {
           result = co_await volume::played(app, h.handle(), h.board, slot, id);
         })
        .detach();
    h.app->run_until_idle();
    // The click has already reached the page, once, before the clock is moved at all; the reads
    // are paced by the clock after it.
    EXPECT_EQ(page.checks, std::vector<std::uint32_t>{6});
    if (plays) {
      // An idle answer is dropped; a playing one after the third ask ends the wait.
      h.run_until([&] { return reads(page).size() == 1; });
      page.inbox = {R"({"type":"state","id":0,"data":{"sound":"idle","volume":0}})"};
      // A message in the inbox goes nowhere until the board polls, so each batch is followed by
      // poll_videos.
      h.with([](scene::Board& b, auto& cx) { b.poll_videos(cx); });
      h.run_until([&] { return reads(page).size() == 3; });
      // Two messages in one poll: the connect raises the slot's counter, and the state answers the
      // third read, whose id is 2 because ids start at 0.
      page.inbox = {R"({"type":"connect"})", R"({"type":"state","id":2,"data":{"sound":"playing","volume":0}})"};
      h.with([](scene::Board& b, auto& cx) { b.poll_videos(cx); });
    }
    h.run_until([&] { return result.has_value(); });
    ASSERT_TRUE(result.has_value());
    if (plays) {
      ASSERT_TRUE(result->has_value()) << result->error();
      EXPECT_EQ((**result)["sound"], "playing");
      EXPECT_EQ(reads(page), read_ids(3));
      // 960 ms for three reads, one interval more than there were reads. The failing round takes
      // 20 × 240 = 4800 ms for 20 reads, exactly one interval for each.
      EXPECT_EQ(h.since(start), 4 * 240ms);
      EXPECT_EQ(slot->connects, 1u);
      EXPECT_FALSE(slot->state.has_value()) << "taken";
    } else {
      ASSERT_FALSE(result->has_value());
      EXPECT_EQ(result->error(), "the courseware page did not play its sound");
      // Without an answer the wait stops after 20 reads, ids 0 to 19, and the error is reported
      // rather than the page being asked on and on.
      EXPECT_EQ(reads(page), read_ids(20));
      EXPECT_EQ(h.since(start), 20 * 240ms);
    }
  }
}

}  // namespace
}  // namespace classroom_volume_check_tests
