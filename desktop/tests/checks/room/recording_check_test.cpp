// The recording check's measures on canned probes: the sound spans and the
// call's seconds, the loudness thresholds, the readings of the probe's
// numbers, the size menu's offers and target, and the picture file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "checks/room/recording_check.h"
#include "testkit/environment.h"
#include "toolkit/raster.h"

namespace recording_check_tests {

namespace {

namespace check = workspace::room::recording_check;
using nlohmann::json;
using workspace::room::recording::SizeChoice;

// A probe of a 20 s stretch that passes the first-stretch tests.
json probe(json loudness) {
  return json{{"durationMs", 20000}, {"width", 1920},   {"height", 1080},
              {"videoFrames", 400},  {"audioMs", 19900}, {"loudness", std::move(loudness)}};
}

TEST(RecordingCheck, NumbersReadWholeOrAsNumbersOnly) {
  EXPECT_EQ(check::whole_number(json(1500)), 1500);
  EXPECT_EQ(check::whole_number(json(-3)), -3);
  EXPECT_EQ(check::whole_number(json(1.5)), 0);
  EXPECT_EQ(check::whole_number(json(18446744073709551615ull)), 0);
  EXPECT_EQ(check::whole_number(json("1500")), 0);
  EXPECT_EQ(check::whole_number(json()), 0);
  EXPECT_EQ(check::number_reading(json(1920)), 1920.0);
  EXPECT_EQ(check::number_reading(json(1.5)), 1.5);
  EXPECT_EQ(check::number_reading(json("1920")), std::nullopt);
  // A fractional length reads 0 and so fails the length test.
  json fractional = probe(json::array());
  fractional["durationMs"] = 20000.5;
  EXPECT_EQ(check::first_stretch(fractional, 20000, {5, 5}).error(), "recorded 0 ms of 20000 ms");
}

TEST(RecordingCheck, TheSpansOfTheMarksAndTheCallsSeconds) {
  // Muted from 4.2 s to 8.9 s: seconds 5 to 7; a span that ends where it
  // starts is empty, one that ends before it does not fit.
  EXPECT_EQ(check::muted_span(4200, 8900).first, 5);
  EXPECT_EQ(check::muted_span(4200, 8900).end, 8);
  const std::vector<double> loudness(12, -30.0);
  EXPECT_TRUE(check::values_in(loudness, check::muted_span(4200, 5100))->empty());
  EXPECT_FALSE(check::values_in(loudness, check::muted_span(4200, 4900)));
  EXPECT_FALSE(check::values_in(loudness, check::muted_span(4200, 13000)));
  // The page's end is clipped to the sound, not refused.
  const check::Span page = check::page_span(9500, 30000, loudness.size());
  EXPECT_EQ(page.first, 9);
  EXPECT_EQ(page.end, 12);
  // Marks before the stretch began fall in the seconds before it.
  EXPECT_EQ(check::second_of(-1500), -1);

  std::vector<double> numbered;
  for (int i = 0; i < 12; ++i) numbered.push_back(i);
  // Muted seconds 5 to 7: seconds 0, 1 and 4 to 8 are not the call's.
  EXPECT_EQ(check::call_seconds(numbered, {5, 8}), (std::vector<double>{2, 3, 9, 10, 11}));
  EXPECT_TRUE(check::call_seconds({-30, -30}, {5, 5}).empty());
}

TEST(RecordingCheck, TheFirstStretchAndItsSoundThresholds) {
  std::vector<double> sounding(20, -30.0);
  struct Case {
    const char* name;
    json probe;
    std::int64_t ran_ms;
    const char* failure;  // empty: passes
  };
  json small = probe(sounding);
  small["height"] = 720;
  json late = probe(sounding);
  json few = probe(sounding);
  few["videoFrames"] = 19;
  json without_loudness = probe(sounding);
  without_loudness.erase("loudness");
  json quiet = probe(sounding);
  quiet["audioMs"] = 17999;
  std::vector<double> silent_call = sounding;
  for (int i = 2; i < 8; ++i) silent_call[i] = -60.0;  // six of the fourteen call seconds at the threshold
  std::vector<double> mostly_heard = sounding;
  for (int i = 2; i < 6; ++i) mostly_heard[i] = -60.0;  // four of fourteen: three quarters still heard
  const Case cases[] = {
      {"a passing stretch", probe(sounding), 20000, ""},
      {"ran 2999 ms longer", probe(sounding), 22999, ""},
      {"ran 3000 ms longer", late, 23000, "recorded 20000 ms of 23000 ms"},
      {"19 pictures in 20 s", few, 20000, "fewer than a picture a second: "},
      {"sound short of nine tenths", quiet, 20000, "sound shorter than the picture: "},
      {"the call at -60 dB", probe(silent_call), 20000, "the call is silent in the recording: "},
      {"three quarters heard", probe(mostly_heard), 20000, ""},
      {"no loudness", without_loudness, 20000, "the recording's loudness is missing"},
      {"a smaller picture", small, 20000, "assertion `left == right` failed: picture size: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto tested = check::first_stretch(c.probe, c.ran_ms, {10, 12});
    if (std::string(c.failure).empty()) {
      EXPECT_TRUE(tested) << tested.error();
    } else {
      ASSERT_FALSE(tested);
      EXPECT_TRUE(tested.error().starts_with(c.failure)) << tested.error();
    }
  }

  EXPECT_TRUE(check::sound_spans(sounding, {-100.0, -24.9}, {}));
  EXPECT_EQ(check::sound_spans({-25.0, -59.0}, {-25.0}, {}).error(),
            "the courseware page's sound is missing: [-25.0] of [-25.0, -59.0]");
  EXPECT_EQ(check::sound_spans({-10.0, -60.0}, {-10.0}, {-60.0}).error(),
            "the student's sound, as played here, is missing: [-60.0] of [-10.0, -60.0]");
  EXPECT_TRUE(check::sound_spans({-10.0, -59.9}, {-10.0}, {-59.9}));
}

TEST(RecordingCheck, PicturesAreNotDarkAndTheShareDiffers) {
  EXPECT_TRUE(check::pictures({10, 10, 10}, {41, 40, 40}));
  EXPECT_EQ(check::pictures({10, 10, 10}, {40, 40, 40}).error(), "the classroom picture is dark: [40.0, 40.0, 40.0]");
  EXPECT_EQ(check::pictures({50, 50, 50}, {40, 40, 60}).error(),
            "the share does not show in the recording: share [50.0, 50.0, 50.0] classroom [40.0, 40.0, 60.0]");
  // Whole pixels only; a picture without any divides by one.
  EXPECT_EQ(check::means({10, 20, 30, 0, 30, 40, 50, 255, 9}), (std::array<double, 3>{20, 30, 40}));
  EXPECT_EQ(check::means({}), (std::array<double, 3>{0, 0, 0}));
}

TEST(RecordingCheck, TheSizeMenuOffersWhatTheBoardHoldsAndTheTargetIsTheLargestOther) {
  auto menu = [](bool two_k, bool four_k) {
    return std::vector<SizeChoice>{{720, "720p", true}, {1080, "1080p", true}, {1440, "2K", two_k}, {2160, "4K", four_k}};
  };
  // A board exactly 16:9 and 1440 pixels tall offers 2K; one a pixel short
  // offers neither.
  EXPECT_TRUE(check::offers(menu(true, false), 0, 0, 2560, 1440, 1));
  EXPECT_TRUE(check::offers(menu(false, false), 0, 0, 2559, 1439, 1));
  EXPECT_EQ(check::offers(menu(true, false), 0, 0, 2559, 1439, 1).error(),
            "2K offered wrongly for Bounds { origin: Point { x: 0.0, y: 0.0 }, size: Size { width: 2559.0, height: "
            "1439.0 } } at 1.0");
  // A wide board short of 2K lines offers it by its width; the scale
  // counts in pixels.
  EXPECT_TRUE(check::offers(menu(true, false), 0, 0, 3000, 1000, 1));
  EXPECT_TRUE(check::offers(menu(true, false), 0, 0, 1000, 720, 2));
  EXPECT_FALSE(check::offers(menu(true, false), 0, 0, 1000, 720, 1.9f));
  // The recorder's own rule agrees with the check's on these boards.
  EXPECT_TRUE(check::offers(workspace::room::recording::sizes(2560, 1440), 0, 0, 2560, 1440, 1));

  EXPECT_EQ(check::target(menu(true, false), 1080), 1440u);
  EXPECT_EQ(check::target(menu(false, false), 1080), 720u);
  EXPECT_EQ(check::target(menu(true, false), 1440), 1080u);
  EXPECT_EQ(check::sizes_text(menu(false, false)), "720p/1080p/2K(no)/4K(no)");
  EXPECT_TRUE(check::new_stretch(json{{"width", 2560}, {"height", 1440}}, 1440));
  EXPECT_FALSE(check::new_stretch(json{{"width", 1920}, {"height", 1080}}, 1440));
}

TEST(RecordingCheck, AShotIsAnOpaquePictureOfTheFramesColours) {
  quro_test::TempDir folder;
  native::RecordPicture frame{2, 1, {255, 0, 0, 7, 0, 0, 255, 0}};  // blue, then red, nearly transparent
  const auto path = folder / "shot.png";
  ASSERT_TRUE(check::write_shot(frame, path));
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto decoded = toolkit::decode_png(bytes);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->pixel(0, 0), (toolkit::Rgba{0, 0, 1, 1}));
  EXPECT_EQ(decoded->pixel(1, 0), (toolkit::Rgba{1, 0, 0, 1}));

  native::RecordPicture short_frame{2, 2, {1, 2, 3, 4}};
  EXPECT_FALSE(check::write_shot(short_frame, folder / "short.png"));
  EXPECT_FALSE(std::filesystem::exists(folder / "short.png"));
}

}  // namespace

namespace {

TEST(RecordingCheck, TheRecorderRunsWithSixteenPicturesAndMoreThanASecondOfEachSound) {
  const json running{{"frames", 16}, {"appAudioMs", 1001}, {"micAudioMs", 1001}, {"lines", 1080}};
  EXPECT_TRUE(check::running(running));
  EXPECT_EQ(check::status_count(running, "lines"), 1080u);
  struct Case {
    const char* key;
    json value;
  };
  for (const Case& short_of : {Case{"frames", 15}, Case{"appAudioMs", 1000}, Case{"micAudioMs", 1000},
                               Case{"frames", -16}, Case{"frames", 16.5}, Case{"frames", "16"}, Case{"micAudioMs", nullptr}}) {
    json status = running;
    status[short_of.key] = short_of.value;
    EXPECT_FALSE(check::running(status)) << status.dump();
  }
  EXPECT_FALSE(check::running(json::array()));
  EXPECT_EQ(check::status_count(json{{"lines", -720}}, "lines"), std::nullopt);
}

TEST(RecordingCheck, TheUploadWaitIsAMinuteOrTheWholeSecondsGiven) {
  EXPECT_EQ(check::upload_limit(std::nullopt), 60);
  EXPECT_EQ(check::upload_limit("35"), 35);
  EXPECT_EQ(check::upload_limit("1"), 1);
  EXPECT_EQ(check::upload_limit("600"), 600);
  for (const char* refused : {"", "0", "601", "-5", "35s", " 35", "3.5", "99999999999999999999"}) {
    const auto limit = check::upload_limit(refused);
    ASSERT_FALSE(limit) << refused;
    EXPECT_EQ(limit.error(), "KELU_MEDIA_UPLOAD_LIMIT is not a number of seconds from 1 to 600: \"" + std::string(refused) + "\"");
  }
}

TEST(RecordingCheck, TheStudentSeesTheClassInSessionWithTheNoticeAsEachStepExpects) {
  const auto& steps = check::kStudentSteps;
  struct Case {
    std::size_t step;
    const char* line;
    bool barrier;
    bool met;
  };
  const Case cases[] = {
      {0, "上课中 00:12 · 操作需老师授权", false, true},
      {0, "上课中 00:12 · 操作需老师授权 · 本节课录制中", false, false},
      // Without "上课中" no step is ever met, notice or not.
      {0, "连接中断 · 正在恢复 · 操作需老师授权", false, false},
      {1, "连接中断 · 正在恢复 · 本节课录制中", false, false},
      {1, "上课中 00:20 · 操作需老师授权 · 本节课录制中", false, true},
      // The last step also waits for the teacher's marker.
      {2, "上课中 01:20 · 操作需老师授权", false, false},
      {2, "上课中 01:20 · 操作需老师授权", true, true},
      {2, "上课中 01:20 · 操作需老师授权 · 本节课录制中", true, false},
  };
  for (const Case& one : cases) {
    EXPECT_EQ(check::student_sees(steps[one.step], one.line, one.barrier), one.met) << one.step << " " << one.line;
  }
}

}  // namespace

}  // namespace recording_check_tests
