// Reading recordings back: measures, loudness, single pictures, and every
// kind of broken file ending in the error text within the time limit.
#include "native/recording/probe.h"

#include <gtest/gtest.h>

#include <fstream>

#include "media_fixtures_support.h"

namespace {

using media_fixtures::Clip;

class RecordProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    media_fixtures::start_gstreamer();
    folder_ = media_fixtures::scratch(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  std::filesystem::path folder_;
};

TEST(RecordLoudness, OneDecimalWithSilenceAtMinusHundred) {
  EXPECT_EQ(native::loudness_of(0), -100);
  EXPECT_EQ(native::loudness_of(0.5), -3.0);
  EXPECT_EQ(native::loudness_of(1), 0);
  EXPECT_EQ(native::loudness_of(0.01), -20);
  // 10·log10(0.0316) = -15.003, and halves round away from zero.
  EXPECT_EQ(native::loudness_of(0.0316), -15.0);
}

TEST_F(RecordProbe, MeasuresPictureSoundAndLoudnessPerWholeSecond) {
  const auto tone = folder_ / "tone.mp4";
  Clip clip;
  clip.width = 1280;
  clip.height = 720;
  clip.frames = 38;  // 2.53 s of pictures
  clip.sound_seconds = 2.5;
  clip.tone_hz = 1000;
  media_fixtures::make_clip(tone, clip);
  auto measured = native::measure_recording(tone.string());
  ASSERT_TRUE(measured) << measured.error();
  EXPECT_EQ(measured->width, 1280);
  EXPECT_EQ(measured->height, 720);
  EXPECT_EQ(measured->video_frames, 38);
  EXPECT_NEAR(measured->duration_ms, 2530, 60);
  EXPECT_NEAR(measured->audio_ms, 2500, 50);
  ASSERT_EQ(measured->loudness.size(), 2u);  // the last half second gives none
  for (double value : measured->loudness) EXPECT_NEAR(value, -3.0, 0.3);  // a full-scale sine

  const auto quiet = folder_ / "silent.webm";
  clip = Clip{};
  clip.container = "webm";
  clip.frames = 15;
  clip.sound_seconds = 1.2;
  clip.tone_hz = 0;
  media_fixtures::make_clip(quiet, clip);
  measured = native::measure_recording(quiet.string());
  ASSERT_TRUE(measured) << measured.error();
  ASSERT_EQ(measured->loudness.size(), 1u);
  EXPECT_EQ(measured->loudness[0], -100);

  const std::string json = kelu_record_probe(quiet.c_str());
  EXPECT_NE(json.find("\"videoFrames\":15"), std::string::npos) << json;
  EXPECT_NE(json.find("\"loudness\":[-100.0]"), std::string::npos) << json;
}

TEST_F(RecordProbe, BrokenOrIncompleteFilesGiveTheErrorText) {
  const auto good = folder_ / "good.mp4";
  media_fixtures::make_clip(good, Clip{});
  const auto mute = folder_ / "mute.mp4";
  Clip picture_only;
  picture_only.sound = false;
  media_fixtures::make_clip(mute, picture_only);
  const auto empty = folder_ / "empty.mp4";
  std::ofstream(empty).close();
  const auto text = folder_ / "text.mp4";
  std::ofstream(text) << "这不是视频文件，只是一段文字。\n";
  const auto head = folder_ / "head.mp4";
  media_fixtures::truncate_copy(good, head, 200);

  const std::vector<std::string> broken = {"", (folder_ / "missing.mp4").string(), mute.string(), empty.string(),
                                           text.string(), head.string(), folder_.string()};
  for (const auto& path : broken) {
    EXPECT_STREQ(kelu_record_probe(path.c_str()), native::kRecordProbeError) << path;
    std::vector<std::uint8_t> buffer(320 * 240 * 4);
    std::uint32_t width = 7;
    std::uint32_t height = 7;
    if (path != mute.string()) {
      EXPECT_EQ(kelu_record_frame(path.c_str(), 0, buffer.data(), static_cast<std::int32_t>(buffer.size()), &width, &height), 0)
          << path;
    }
    EXPECT_EQ(width, 7u);
  }
  EXPECT_STREQ(kelu_record_probe(nullptr), native::kRecordProbeError);
}

// Every cut of a recording either measures as a shorter recording or gives
// the error text; none crashes (a stalled read ends at the probe's own
// deadline, with the error text).
TEST_F(RecordProbe, TruncatedRecordingsNeverCrashOrHang) {
  const auto plain = folder_ / "plain.mp4";
  Clip clip;
  clip.frames = 45;
  media_fixtures::make_clip(plain, clip);
  const auto fragmented = folder_ / "fragmented.mp4";
  clip.fragmented = true;
  media_fixtures::make_clip(fragmented, clip);
  const auto cut = folder_ / "cut.mp4";
  int measured = 0;
  for (const auto& good : {plain, fragmented}) {
  const auto size = std::filesystem::file_size(good);
  for (std::uintmax_t bytes = 7; bytes < size; bytes += size / 23 + 1) {
    media_fixtures::truncate_copy(good, cut, bytes);
    const std::string json = kelu_record_probe(cut.c_str());
    EXPECT_TRUE(json == native::kRecordProbeError || json.starts_with("{\"durationMs\":")) << bytes << " " << json;
    if (json != native::kRecordProbeError) ++measured;
  }
  }
  // The fragments before a cut stay readable.
  EXPECT_GT(measured, 5);
}

// Padding after the index (a "free" box of several megabytes) lies in the
// read-ahead when the demuxer has read every sample and ends the stream: the
// file measures as without it instead of stalling until the probe gives up.
TEST_F(RecordProbe, PaddingAfterTheIndexIsNoStall) {
  const auto plain = folder_ / "plain.mp4";
  media_fixtures::make_clip(plain, Clip{});
  const auto padded = folder_ / "padded.mp4";
  std::filesystem::copy_file(plain, padded);
  {
    constexpr std::uint32_t kPadding = 8u << 20;
    std::ofstream out(padded, std::ios::binary | std::ios::app);
    const char header[8] = {static_cast<char>(kPadding >> 24), static_cast<char>((kPadding >> 16) & 0xff),
                            static_cast<char>((kPadding >> 8) & 0xff), static_cast<char>(kPadding & 0xff), 'f', 'r', 'e', 'e'};
    out.write(header, sizeof header);
    const std::string zeros(kPadding - sizeof header, '\0');
    out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    ASSERT_TRUE(out.good());
  }
  const auto expected = native::measure_recording(plain.string());
  ASSERT_TRUE(expected) << expected.error();
  const auto measured = native::measure_recording(padded.string());
  ASSERT_TRUE(measured) << measured.error();
  EXPECT_EQ(native::measures_json(*measured), native::measures_json(*expected));
}

TEST_F(RecordProbe, ReadsThePictureAtATimeAsBgra) {
  const auto clip_path = folder_ / "solid.mp4";
  Clip clip;
  clip.width = 1280;
  clip.height = 720;
  clip.pattern = "solid";
  clip.colour = 0xff20c040;  // green-ish
  clip.frames = 15;
  media_fixtures::make_clip(clip_path, clip);
  std::vector<std::uint8_t> buffer(33177600);
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  const auto written =
      kelu_record_frame(clip_path.c_str(), 500, buffer.data(), static_cast<std::int32_t>(buffer.size()), &width, &height);
  ASSERT_EQ(written, 1280 * 4 * 720);
  EXPECT_EQ(width, 1280u);
  EXPECT_EQ(height, 720u);
  const std::size_t middle = (360 * 1280 + 640) * 4;
  EXPECT_NEAR(buffer[middle + 0], 0x40, 6);  // blue
  EXPECT_NEAR(buffer[middle + 1], 0xc0, 6);  // green
  EXPECT_NEAR(buffer[middle + 2], 0x20, 6);  // red
  EXPECT_EQ(buffer[middle + 3], 0xff);

  // Too small a buffer, and a time past the end, give 0 and leave the sizes.
  width = 9;
  EXPECT_EQ(kelu_record_frame(clip_path.c_str(), 500, buffer.data(), 1280 * 4 * 720 - 1, &width, &height), 0);
  EXPECT_EQ(kelu_record_frame(clip_path.c_str(), 60000, buffer.data(), static_cast<std::int32_t>(buffer.size()), &width,
                              &height),
            0);
  EXPECT_EQ(kelu_record_frame(clip_path.c_str(), 500, nullptr, 100, &width, &height), 0);
  EXPECT_EQ(width, 9u);
}

}  // namespace
