// The recorded area's place in the class window's pictures, for both ways of
// taking them (the X server's capture of the whole X window, and the
// toolkit's read-back of the content alone).
#include "native/recording/window_capture.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(RecordCrop, TheAreaInTheWindowsPictures) {
  struct Case {
    const char* name;
    native::RecordArea area;
    std::int32_t origin_x, origin_y;
    double scale;
    std::int32_t width, height;
    std::optional<native::RecordCrop> crop;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Case> cases = {
      {"whole content", {0, 0, 640, 360}, 0, 0, 1, 640, 360, native::RecordCrop{0, 0, 640, 360}},
      {"board inside", {100, 50, 300, 200}, 0, 0, 1, 640, 360, native::RecordCrop{100, 50, 300, 200}},
      // The content starts below a title bar of the X window.
      {"content offset", {100, 50, 300, 200}, 0, 37, 1, 640, 397, native::RecordCrop{100, 87, 300, 200}},
      // Points become pixels on a doubled screen; halves round away from zero.
      {"scale 2", {10.25, 20.5, 100, 50}, 0, 0, 2, 1280, 720, native::RecordCrop{21, 41, 200, 100}},
      // A window made smaller than the area: what is left of it.
      {"shrunk window", {0, 0, 960, 540}, 0, 0, 1, 640, 360, native::RecordCrop{0, 0, 640, 360}},
      {"partly outside", {-50, -20, 200, 100}, 0, 0, 1, 640, 360, native::RecordCrop{0, 0, 150, 80}},
      {"all outside", {700, 0, 100, 100}, 0, 0, 1, 640, 360, std::nullopt},
      {"empty area", {10, 10, 0, 100}, 0, 0, 1, 640, 360, std::nullopt},
      {"less than a pixel", {10, 10, 0.3, 100}, 0, 0, 1, 640, 360, std::nullopt},
      {"no picture", {0, 0, 10, 10}, 0, 0, 1, 0, 360, std::nullopt},
      {"zero scale", {0, 0, 10, 10}, 0, 0, 0, 640, 360, std::nullopt},
      {"nan scale", {0, 0, 10, 10}, 0, 0, nan, 640, 360, std::nullopt},
      {"nan area", {nan, 0, 10, 10}, 0, 0, 1, 640, 360, std::nullopt},
      {"endless area", {0, 0, inf, inf}, 0, 0, 1, 640, 360, native::RecordCrop{0, 0, 640, 360}},
  };
  for (const Case& c : cases) {
    const auto crop = native::record_crop(c.area, c.origin_x, c.origin_y, c.scale, c.width, c.height);
    ASSERT_EQ(crop.has_value(), c.crop.has_value()) << c.name;
    if (crop) {
      EXPECT_EQ(crop->left, c.crop->left) << c.name;
      EXPECT_EQ(crop->top, c.crop->top) << c.name;
      EXPECT_EQ(crop->width, c.crop->width) << c.name;
      EXPECT_EQ(crop->height, c.crop->height) << c.name;
    }
  }
}

TEST(WindowCaptureStart, NeedsAWindow) {
  native::WindowCapture::Place place;
  EXPECT_EQ(native::WindowCapture::start("", 0, place, [](const std::uint8_t*, std::int32_t, std::int32_t, std::int32_t) {},
                                         [] {}),
            nullptr);
}

}  // namespace
