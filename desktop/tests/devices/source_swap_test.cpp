// A running pipeline's picture source swapped for another, as a call does
// when the user picks another camera: test sources of different colours
// and sizes stand in for cameras (no Video4Linux device in CI). The
// pictures after the swap come from the new source, the pipeline keeps
// running without an error, and the old source is gone from it.
#include "native/devices/source_swap.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include "native/gst_kit.h"

namespace {

// The centre pixel of the newest picture (RGB), none before the first.
std::optional<std::array<std::uint8_t, 3>> newest_centre(GstElement* appsink) {
  native::gst::SamplePtr sample(gst_app_sink_try_pull_sample(GST_APP_SINK(appsink), 200 * GST_MSECOND));
  if (!sample) return std::nullopt;
  // Drain to the newest.
  while (native::gst::SamplePtr later{gst_app_sink_try_pull_sample(GST_APP_SINK(appsink), 0)}) sample = std::move(later);
  GstBuffer* buffer = gst_sample_get_buffer(sample.get());
  GstMapInfo map;
  if (buffer == nullptr || !gst_buffer_map(buffer, &map, GST_MAP_READ)) return std::nullopt;
  // 64 x 48 RGB, rows of 192 bytes.
  const std::size_t at = 24 * 192 + 32 * 3;
  std::array<std::uint8_t, 3> pixel{map.data[at], map.data[at + 1], map.data[at + 2]};
  gst_buffer_unmap(buffer, &map);
  return pixel;
}

GstElement* test_camera(const char* pattern, int width, int height) {
  GstElement* bin = gst_parse_bin_from_description(
      ("videotestsrc is-live=true pattern=" + std::string(pattern) + " ! video/x-raw,width=" + std::to_string(width) +
       ",height=" + std::to_string(height) + ",framerate=30/1")
          .c_str(),
      TRUE, nullptr);
  return bin;
}

bool wait_for_colour(GstElement* appsink, std::array<std::uint8_t, 3> want) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    const auto pixel = newest_centre(appsink);
    // Close enough: the test source may draw in another colour format.
    if (pixel && std::abs((*pixel)[0] - want[0]) <= 8 && std::abs((*pixel)[1] - want[1]) <= 8 &&
        std::abs((*pixel)[2] - want[2]) <= 8) {
      return true;
    }
  }
  return false;
}

TEST(SourceSwap, TheNewCameraFeedsTheRunningPipeline) {
  ASSERT_TRUE(native::gst::start());
  GError* error = nullptr;
  native::gst::Pipeline pipeline(gst_parse_launch(
      "videoconvert name=camera_in ! videoscale ! video/x-raw,format=RGB,width=64,height=48 ! "
      "appsink name=out sync=false max-buffers=4 drop=true",
      &error));
  ASSERT_TRUE(pipeline) << (error != nullptr ? error->message : "");
  native::gst::ObjectPtr<GstElement> into(gst_bin_get_by_name(pipeline.bin(), "camera_in"));
  native::gst::ObjectPtr<GstElement> out(gst_bin_get_by_name(pipeline.bin(), "out"));
  GstElement* first = test_camera("red", 320, 240);
  gst_object_set_name(GST_OBJECT(first), "first-camera");
  gst_bin_add(pipeline.bin(), first);
  ASSERT_TRUE(gst_element_link(first, into.get()));
  ASSERT_NE(gst_element_set_state(pipeline.get(), GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  ASSERT_TRUE(wait_for_colour(out.get(), {255, 0, 0}));

  // Another camera of another size: its pictures arrive, no error.
  GstElement* second = test_camera("blue", 640, 360);
  gst_object_set_name(GST_OBJECT(second), "second-camera");
  ASSERT_TRUE(native::devices::swap_source(pipeline.get(), into.get(), second));
  EXPECT_TRUE(wait_for_colour(out.get(), {0, 0, 255}));
  EXPECT_FALSE(native::gst::ObjectPtr<GstElement>(gst_bin_get_by_name(pipeline.bin(), "first-camera")));
  // And back to the first kind, twice over.
  ASSERT_TRUE(native::devices::swap_source(pipeline.get(), into.get(), test_camera("green", 160, 120)));
  EXPECT_TRUE(wait_for_colour(out.get(), {0, 255, 0}));
  EXPECT_FALSE(pipeline.pop(GST_MESSAGE_ERROR, std::chrono::milliseconds(0)));
  GstState state = GST_STATE_NULL;
  gst_element_get_state(pipeline.get(), &state, nullptr, GST_SECOND);
  EXPECT_EQ(state, GST_STATE_PLAYING);

  // A device that cannot be made: refused, and the running camera stays.
  EXPECT_FALSE(native::devices::swap_source(pipeline.get(), into.get(), nullptr));
  ASSERT_TRUE(native::devices::swap_source(pipeline.get(), into.get(), test_camera("white", 64, 48)));
  EXPECT_TRUE(wait_for_colour(out.get(), {255, 255, 255}));
  EXPECT_FALSE(native::devices::swap_source(pipeline.get(), into.get(), nullptr));
  EXPECT_TRUE(wait_for_colour(out.get(), {255, 255, 255}));
  EXPECT_FALSE(pipeline.pop(GST_MESSAGE_ERROR, std::chrono::milliseconds(0)));
}

}  // namespace
