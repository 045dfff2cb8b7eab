// The checks' fixtures as the build made them beside the program: the test
// video plays ten seconds of a 640×360 picture with its tone.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "native/recording/probe.h"

namespace fixtures_tests {

namespace {

TEST(CheckFixtures, TheTestVideoHasItsPictureAndSound) {
  const std::filesystem::path video = std::filesystem::path(QURO_CHECK_FIXTURES) / "video-test.mp4";
  ASSERT_TRUE(std::filesystem::exists(video)) << video;
  const auto measured = native::measure_recording(video.string());
  ASSERT_TRUE(measured.has_value()) << measured.error();
  EXPECT_GE(measured->duration_ms, 8000);
  EXPECT_EQ(measured->width, 640);
  EXPECT_EQ(measured->height, 360);
  EXPECT_GE(measured->audio_ms, 8000);
  ASSERT_FALSE(measured->loudness.empty());
  for (double value : measured->loudness) EXPECT_GT(value, -20.0) << "the tone is heard";
}

}  // namespace

}  // namespace fixtures_tests
