// Capturing one window of an Xvfb of the test's own with ximagesrc: its
// pictures arrive at the share's rate in its colour, and closing the window
// ends the capture once, with no picture after the end. The watcher that
// notices the closed window connects without Xlib's lock, and a capture that
// starts while the server is grabbed, by another program or by GTK itself,
// neither freezes the program nor is lost.
#include "native/media/screen_capture.h"

#include <gtest/gtest.h>

// After gtest: X11 defines None, a name gtest uses.
#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "child_process.h"
#include "native/media/screen_sources.h"
#include "native/media/window_watch.h"
#include "x_connections_support.h"
#include "testkit/cannot_run.h"

namespace {

struct XDisplayClose {
  void operator()(Display* display) const { XCloseDisplay(display); }
};

TEST(ScreenCapture, AWindowThatClosesEndsTheCaptureOnce) {
  auto xvfb = child_process::start_xvfb("1280x720x24");
  if (!xvfb) QURO_CANNOT_RUN_HERE("Xvfb did not start");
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

// XOpenDisplay holds Xlib's process-wide lock until the server answers,
// and a grabbed server answers only its grabber: a watcher that connected
// through Xlib while GTK held a grab left GTK's error traps (XSetErrorHandler
// takes that lock) waiting for good, and GTK never let the grab go.
TEST(WindowWatch, ConnectingUnderAGrabLeavesXlibsLockFree) {
  auto xvfb = child_process::start_xvfb("640x480x24");
  if (!xvfb) QURO_CANNOT_RUN_HERE("Xvfb did not start");
  std::unique_ptr<Display, XDisplayClose> display(XOpenDisplay(xvfb->name.c_str()));
  ASSERT_TRUE(display);
  const Window window = XCreateSimpleWindow(display.get(), DefaultRootWindow(display.get()), 0, 0, 64, 64, 0, 0, 0);
  XSync(display.get(), False);
  const int before = x_connections::count();
  XGrabServer(display.get());
  XSync(display.get(), False);

  std::promise<std::unique_ptr<kelu_media::WindowWatch>> opened;
  std::jthread opener([&] { opened.set_value(std::make_unique<kelu_media::WindowWatch>(xvfb->name)); });
  // The watch's connection is open and waits for the grabbed server.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (x_connections::count() <= before && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_GT(x_connections::count(), before) << "the watch never began to connect";
  std::promise<void> trapped;
  std::jthread trap([&] {
    XSetErrorHandler(XSetErrorHandler(nullptr));  // as an error trap's push and pop
    trapped.set_value();
  });
  const bool free = trapped.get_future().wait_until(limit) == std::future_status::ready;
  XUngrabServer(display.get());
  XSync(display.get(), False);
  trap.join();
  opener.join();
  EXPECT_TRUE(free) << "an error trap waited for the watch's connection";

  // Once the grab ends the watch answers, and tells a window that is gone.
  const auto watch = opened.get_future().get();
  EXPECT_EQ(watch->ask(window), kelu_media::WindowAnswer::Exists);
  XDestroyWindow(display.get(), window);
  XSync(display.get(), False);
  EXPECT_EQ(watch->ask(window), kelu_media::WindowAnswer::Gone);
  const Window root = DefaultRootWindow(display.get());
  EXPECT_EQ(watch->ask(root), kelu_media::WindowAnswer::Exists);
  display.reset();
  child_process::stop(*xvfb);
  EXPECT_EQ(watch->ask(root), kelu_media::WindowAnswer::Gone) << "a display that went away";
  EXPECT_EQ(kelu_media::WindowWatch("no display here").ask(root), kelu_media::WindowAnswer::NoAnswer);
}

// The probe, under an Xvfb of its own, says what it saw; a frozen probe
// never says "DONE", and its output so far tells where it stopped.
TEST(ScreenCapture, StartsOnceAGrabEndsAndTheWindowDrawsOn) {
  const child_process::ProbeRun run = child_process::run_under_xvfb({
      .screen = "800x600x24",
      .home_prefix = "capture-grab-home",
      .command = {DESKTOP_CAPTURE_GRAB_PROBE, "20"},
      .environment = {"ASAN_OPTIONS=detect_leaks=0"},
  });
  ASSERT_EQ(run.problem, "");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("CAPTURED "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("ROUND 20\nDONE\n"), std::string::npos) << run.output;
}

}  // namespace
