// Screen-share sources on an Xvfb of the test's own with two windows of
// "another program" (made here with Xlib): the screen comes first with a
// thumbnail that fits the box, both windows follow with their names and
// colours, and a window named as the program's own is left out.
#include "native/media/screen_sources.h"

#include <gtest/gtest.h>

// After gtest: X11 defines None, a name gtest uses.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "child_process.h"
#include "testkit/cannot_run.h"

namespace {

struct DisplayClose {
  void operator()(Display* display) const { XCloseDisplay(display); }
};

// Holds a display number an X server let go, as a running server's lock
// file does: an X server started meanwhile (another test's, which takes the
// lowest free number) passes it by, so the number stays one that nobody
// serves. Empty when another server took the number first.
class HeldNumber {
 public:
  explicit HeldNumber(const std::string& display) : path_("/tmp/.X" + display.substr(1) + "-lock") {
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0444);
    if (fd < 0) return;
    char pid[16];
    const int length = std::snprintf(pid, sizeof pid, "%10d\n", static_cast<int>(::getpid()));
    held_ = ::write(fd, pid, static_cast<std::size_t>(length)) == length;
    ::close(fd);
    if (!held_) ::unlink(path_.c_str());
  }
  ~HeldNumber() {
    if (held_) ::unlink(path_.c_str());
  }
  HeldNumber(const HeldNumber&) = delete;
  HeldNumber& operator=(const HeldNumber&) = delete;
  bool held() const { return held_; }

 private:
  std::string path_;
  bool held_ = false;
};

Window make_window(Display* display, const char* name, unsigned long colour, int x) {
  const Window window =
      XCreateSimpleWindow(display, DefaultRootWindow(display), x, 40, 320, 200, 0, 0, colour);
  XStoreName(display, window, name);
  XMapWindow(display, window);
  return window;
}

TEST(ScreenSources, ListsTheScreenAndOtherProgramsWindowsWithThumbnails) {
  auto xvfb = child_process::start_xvfb("1280x720x24");
  if (!xvfb) QURO_CANNOT_RUN_HERE("Xvfb did not start");
  std::unique_ptr<Display, DisplayClose> display(XOpenDisplay(xvfb->name.c_str()));
  ASSERT_TRUE(display);
  const Window red = make_window(display.get(), "Red window", 0xFF0000, 20);
  const Window blue = make_window(display.get(), "Blue window", 0x0000FF, 600);
  XSync(display.get(), False);

  auto sources = kelu_media::list_screen_sources(xvfb->name, 384, 216, {});
  ASSERT_GE(sources.size(), 3u);
  EXPECT_EQ(sources[0].type, kelu_media::kSourceScreen);
  EXPECT_EQ(sources[0].width, 1280u);
  EXPECT_EQ(sources[0].name, "") << "the one screen goes by no output name; the picker calls it the whole screen";
  EXPECT_EQ(sources[0].thumbnail_width, 384u);
  EXPECT_EQ(sources[0].thumbnail_height, 216u);
  EXPECT_EQ(sources[0].thumbnail.size(), 384u * 216u * 4u);

  const auto find = [&](Window window) {
    return std::find_if(sources.begin(), sources.end(), [&](const auto& s) { return s.window == window; });
  };
  const auto red_source = find(red);
  const auto blue_source = find(blue);
  ASSERT_NE(red_source, sources.end());
  ASSERT_NE(blue_source, sources.end());
  EXPECT_EQ(red_source->type, kelu_media::kSourceWindow);
  EXPECT_EQ(red_source->name, "Red window");
  EXPECT_EQ(red_source->source_id, std::to_string(red));
  // 320 x 200 fits the box at 216 / 200 of its size... limited by width first.
  EXPECT_LE(red_source->thumbnail_width, 384u);
  EXPECT_LE(red_source->thumbnail_height, 216u);
  ASSERT_FALSE(red_source->thumbnail.empty());
  EXPECT_EQ(red_source->thumbnail[2], 0xFF) << "red";
  EXPECT_EQ(red_source->thumbnail[0], 0x00);
  ASSERT_FALSE(blue_source->thumbnail.empty());
  EXPECT_EQ(blue_source->thumbnail[0], 0xFF) << "blue";

  const auto without_own = kelu_media::list_screen_sources(xvfb->name, 384, 216, {red});
  EXPECT_EQ(without_own.size(), sources.size() - 1);
  EXPECT_TRUE(std::none_of(without_own.begin(), without_own.end(), [&](const auto& s) { return s.window == red; }));

  display.reset();
  child_process::stop(*xvfb);
  const HeldNumber gone(xvfb->name);
  // A server of another test that runs with a /tmp of its own can answer at
  // the number without a lock file here: the check needs a name nobody
  // serves.
  const std::unique_ptr<Display, DisplayClose> served(XOpenDisplay(xvfb->name.c_str()));
  if (gone.held() && !served) {
    EXPECT_TRUE(kelu_media::list_screen_sources(xvfb->name, 384, 216, {}).empty()) << "a display that is gone";
  }
}

}  // namespace
