// Capturing one window of an Xvfb of the test's own with ximagesrc: its
// pictures arrive at the share's rate in its colour, and closing the window
// ends the capture once, with no picture after the end.
#include "native/media/screen_capture.h"

#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "child_process.h"
#include "native/media/screen_sources.h"

namespace {

struct XDisplayClose {
  void operator()(Display* display) const { XCloseDisplay(display); }
};

TEST(ScreenCapture, AWindowThatClosesEndsTheCaptureOnce) {
  auto xvfb = child_process::start_xvfb("1280x720x24");
  if (!xvfb) GTEST_SKIP() << "Xvfb did not start";
  std::unique_ptr<Display, XDisplayClose> display(XOpenDisplay(xvfb->name.c_str()));
  ASSERT_TRUE(display);
  const Window window =
      XCreateSimpleWindow(display.get(), DefaultRootWindow(display.get()), 10, 10, 320, 240, 0, 0, 0x00FF00);
  XStoreName(display.get(), window, "Green window");
  XMapWindow(display.get(), window);
  XSync(display.get(), False);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  kelu_media::ScreenSource source;
  source.type = kelu_media::kSourceWindow;
  source.window = window;
  source.width = 320;
  source.height = 240;
  std::atomic<int> pictures{0};
  std::atomic<int> ends{0};
  std::atomic<int> after_end{0};
  std::atomic<std::uint32_t> green{0};
  auto capture = kelu_media::ScreenCapture::start(
      xvfb->name, source, 10,
      [&](const kelu_media::CapturedPicture& picture) {
        if (ends > 0) after_end += 1;
        pictures += 1;
        green = picture.pixels[1];
        EXPECT_EQ(picture.width, 320u);
        EXPECT_EQ(picture.height, 240u);
      },
      [&] { ends += 1; });
  ASSERT_TRUE(capture);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (pictures < 5 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_GE(pictures, 5);
  EXPECT_EQ(green, 0xFFu);

  XDestroyWindow(display.get(), window);
  XSync(display.get(), False);
  while (ends == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(ends, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(after_end, 0);
  capture.reset();
  EXPECT_EQ(ends, 1) << "a stop on purpose is no second end";
  display.reset();
  child_process::stop(*xvfb);
}

}  // namespace
