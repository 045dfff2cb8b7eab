// A shared window that closes, between two processes of the application:
// the development teacher and student in the demo's running lesson (the
// class set-up of class_roles), their calls through the service's Janus.
//
// The test's own Xvfb holds one window of "another program" (made here with
// Xlib, named in UTF-8 and filled with one colour); the teacher's call
// captures that display. The teacher presses the classroom's "share-screen",
// finds the window among the picker's choices (the whole screen first, with
// thumbnails) and presses its row; the banner names the window. The student
// receives its pictures on the sub stream at the window's size and in its
// colour, and the classroom's remote screen view shows them under "老师正在
// 共享屏幕". Then the test closes the window: the teacher's status line says
// "共享的窗口已关闭，屏幕共享已结束", its call no longer shares and may share
// again, and the student's share ends with no last picture kept. Each step prints its time ("SHARE_STEP"); the two after the
// close are how long the end took to show on each side.
//
// Runs only inside the private network that scripts/private-network makes;
// elsewhere it is skipped, as it is where Xvfb does not start.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "child_process.h"
#include "media/class_roles.h"
#include "scene/media/media_session.h"
#include "workspace/classroom/classroom_view.h"
#include "workspace/classroom/media_texts.h"
#include "workspace/room/room_view.h"
#include "testkit/cannot_run.h"

// Last: Xlib's macros would reach into the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;
using class_roles::Role;
using scene::media::MediaSession;

constexpr const char* kWindowName = "练习窗口 · 画图";
constexpr unsigned long kWindowColour = 0x30A050;
constexpr unsigned kWindowWidth = 320;
constexpr unsigned kWindowHeight = 240;
constexpr const char* kWindowClosed = "共享的窗口已关闭，屏幕共享已结束";

const MediaSession& session_of(Role& role) { return role.room()->record().media.read(role.app()); }
const workspace::classroom::ClassroomView& classroom_of(Role& role) { return role.room()->record().classroom.read(role.app()); }

template <class F>
void with_media(Role& role, F step) {
  role.with_room([&](workspace::room::RoomView& room, workspace::room::RoomView::Context& cx) {
    room.record().media.update(cx.app(), [&](MediaSession& session, MediaSession::Context& inner) { step(session, inner); });
  });
}

bool status_flag(const nlohmann::json& status, const char* key) {
  const auto found = status.find(key);
  return found != status.end() && found->is_boolean() && found->get<bool>();
}

// Within `tolerance` of the window's colour, in each channel.
bool window_coloured(const toolkit::Raster& picture, int x, int y, int tolerance) {
  const auto pixel = picture.pixel(x, y);
  const auto near = [&](float got, unsigned long want) {
    return std::abs(static_cast<int>(got * 255.0f + 0.5f) - static_cast<int>(want & 0xFF)) <= tolerance;
  };
  return near(pixel.r, kWindowColour >> 16) && near(pixel.g, kWindowColour >> 8) && near(pixel.b, kWindowColour);
}

// The window's place among the picker's choices, or none.
std::optional<std::uint32_t> window_choice(const scene::media::ScreenPicker& picker) {
  for (std::size_t i = 0; i < picker.choices.size(); ++i) {
    if (picker.choices[i].window && picker.choices[i].name == kWindowName) return static_cast<std::uint32_t>(i);
  }
  return std::nullopt;
}

// The teacher: shares the window through the room's picker, waits for the
// student to see it, asks the test to close it, and reads the notice.
toolkit::Task<void> teacher_script(Role& role) {
  ROLE_STEP(role.enter());
  // Both in the call, so the student's side subscribes to the share.
  ROLE_STEP(role.wait("sees-student-video", [&] { return role.sees_other_video(); }));

  ROLE_DO(role.click("share-screen"));
  ROLE_STEP(role.wait("picker-shown", [&] { return role.shows("screen-picker"); }));
  const auto& opened = session_of(role).picker;
  ROLE_DO(opened.has_value());
  EXPECT_TRUE(opened->permitted);
  ROLE_DO(!opened->choices.empty());
  EXPECT_FALSE(opened->choices.front().window) << "the whole screen comes first";
  const auto index = window_choice(*opened);
  if (!index) {
    ADD_FAILURE() << "the test's window is not among the " << opened->choices.size() << " choices";
    co_return;
  }
  const auto& thumbnail = opened->choices[*index].thumbnail;
  EXPECT_TRUE(thumbnail && *thumbnail && window_coloured(**thumbnail, 4, 4, 2)) << "the window's thumbnail";

  ROLE_DO(role.click(toolkit::ElementId("screen-source", *index)));
  EXPECT_FALSE(session_of(role).picker.has_value()) << "sharing closes the picker";
  EXPECT_EQ(session_of(role).share_notice, "");
  ROLE_STEP(role.wait("share-started", [&] {
    const auto& status = session_of(role).state;
    return status_flag(status, "sharing") && status_flag(status, "screenStarted") &&
           status.value("screenName", std::string()) == kWindowName;
  }));
  ROLE_STEP(role.wait("banner-shown", [&] { return role.shows("share-banner") && role.shows("share-name"); }));
  EXPECT_EQ(workspace::classroom::share_name_line(session_of(role).state), "「练习窗口 · 画图」");
  role.mark("sharing", session_of(role).user);
  ROLE_STEP(role.wait("student-sees-share", [&] { return role.marked("share-seen"); }));

  role.mark("close-window");
  ROLE_STEP(role.wait("window-closed", [&] { return role.marked("window-closed"); }, 10ms));
  ROLE_STEP(role.wait("closed-notice-shown", [&] { return classroom_of(role).status(role.app()) == kWindowClosed; }, 10ms));
  ROLE_STEP(role.wait("banner-gone", [&] { return !role.shows("share-banner"); }));
  const auto ended = [&] {
    const auto& status = session_of(role).state;
    return !status_flag(status, "sharing") && !status.contains("screenName") &&
           status.value("screenStopReason", nlohmann::json()) == 1;
  };
  EXPECT_TRUE(ended()) << session_of(role).state.dump();
  // The engine's own answer to the stop comes later; it must not take the
  // reason back or show another notice.
  co_await role.pause(1500ms);
  EXPECT_TRUE(ended()) << session_of(role).state.dump();
  EXPECT_FALSE(status_flag(session_of(role).state, "screenStarted"));
  EXPECT_EQ(session_of(role).share_notice, kWindowClosed);

  // Nothing is left sharing: the picker opens again, without the window.
  with_media(role, [](MediaSession& session, MediaSession::Context& cx) { session.open_picker(cx); });
  const auto& again = session_of(role).picker;
  EXPECT_TRUE(again && !again->choices.empty()) << "a new share may start";
  if (again) {
    EXPECT_FALSE(window_choice(*again).has_value()) << "the closed window is not offered";
  }
  with_media(role, [](MediaSession& session, MediaSession::Context& cx) { session.close_picker(cx); });

  role.mark("teacher-done");
  ROLE_STEP(role.wait("student-done", [&] { return role.marked("student-done"); }));
}

// The student: receives the window's pictures, then sees the share end.
toolkit::Task<void> student_script(Role& role) {
  ROLE_STEP(role.enter());
  ROLE_STEP(role.wait("teacher-sharing", [&] { return role.marked("sharing"); }));
  std::string sharer;
  std::ifstream(role.shared("sharing")) >> sharer;
  std::uint64_t first = 0;
  int fresh = 0;
  ROLE_STEP(role.wait("share-pictures", [&] {
    const auto& held = session_of(role).remote_screen;
    if (!held || held->sharer != sharer || !held->image) return false;
    if (first == 0) first = held->sequence;
    const auto& picture = *held->image;
    // A few new pictures of the window, at its size and in its colour.
    if (held->sequence > first && picture.width == static_cast<int>(kWindowWidth) &&
        picture.height == static_cast<int>(kWindowHeight) && window_coloured(picture, picture.width / 2, picture.height / 2, 24)) {
      first = held->sequence;
      fresh += 1;
    }
    return fresh >= 3;
  }, 10ms));
  EXPECT_EQ(session_of(role).state.value("remoteScreen", std::string()), sharer);
  ROLE_STEP(role.wait("remote-screen-shown", [&] { return role.shows("remote-screen-picture") && role.shows("remote-screen-caption"); }));
  const auto& chrome = classroom_of(role).chrome;
  EXPECT_EQ(workspace::classroom::sharer_name(sharer, chrome ? &*chrome : nullptr), "老师");
  role.mark("share-seen");

  ROLE_STEP(role.wait("window-closed", [&] { return role.marked("window-closed"); }, 10ms));
  const auto gone = [&] {
    const auto& session = session_of(role);
    return !session.remote_screen && !session.state.contains("remoteScreen");
  };
  ROLE_STEP(role.wait("share-end-seen", gone, 10ms));
  ROLE_STEP(role.wait("remote-screen-gone", [&] { return !role.shows("remote-screen"); }));
  // No last picture comes back as if the share were live.
  co_await role.pause(1500ms);
  EXPECT_TRUE(gone()) << session_of(role).state.dump();
  role.mark("student-done");
  ROLE_STEP(role.wait("teacher-done", [&] { return role.marked("teacher-done"); }));
}

struct DisplayClose {
  void operator()(Display* display) const { XCloseDisplay(display); }
};

// The window of "another program" on the test's display.
Window make_window(Display* display) {
  const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 40, 40, kWindowWidth, kWindowHeight,
                                            0, 0, kWindowColour);
  const std::string name = kWindowName;
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), XInternAtom(display, "UTF8_STRING", False),
                  8, PropModeReplace, reinterpret_cast<const unsigned char*>(name.data()), static_cast<int>(name.size()));
  XStoreName(display, window, "practice window");
  XMapWindow(display, window);
  XSync(display, False);
  return window;
}

TEST(ShareTwoProcess, AWindowThatClosesEndsTheShareOnBothSides) {
  if (!class_roles::in_private_network()) QURO_CANNOT_RUN_HERE("runs only in the test's private network");
  std::optional<child_process::OwnDisplay> xvfb;
  std::unique_ptr<Display, DisplayClose> display;
  Window window = 0;
  if (std::getenv("KELU_CLASS_ROLE") == nullptr) {
    xvfb = child_process::start_xvfb("1280x720x24");
    if (!xvfb) QURO_CANNOT_RUN_HERE("Xvfb did not start");
    display.reset(XOpenDisplay(xvfb->name.c_str()));
    ASSERT_TRUE(display);
    window = make_window(display.get());
    // Both roles see this display; the calls capture it instead of the
    // synthetic test screen.
    setenv("DISPLAY", xvfb->name.c_str(), 1);
    setenv(scene::media::kScreenCaptureVariable, "1", 1);
  }
  bool closed = false;
  class_roles::run_class(
      "ShareTwoProcess.*", "SHARE", {teacher_script, student_script},
      [](const std::filesystem::path& shared) {
        EXPECT_TRUE(std::filesystem::exists(shared / "student-done")) << "the student saw the share end";
        EXPECT_TRUE(std::filesystem::exists(shared / "teacher-done")) << "the teacher saw the notice";
      },
      [&](const std::filesystem::path& shared) {
        if (closed || !std::filesystem::exists(shared / "close-window")) return;
        closed = true;
        XDestroyWindow(display.get(), window);
        XSync(display.get(), False);
        std::ofstream(shared / "window-closed.part") << "done\n";
        std::filesystem::rename(shared / "window-closed.part", shared / "window-closed");
      });
  display.reset();
  if (xvfb) child_process::stop(*xvfb);
}

}  // namespace
