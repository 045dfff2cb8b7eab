// Starts window captures of its own GTK window while the X server is
// grabbed, for the capture grab test under an Xvfb of its own. Argument:
// the rounds of the second part.
//
// First another X client (this program run as "grab") holds the server
// grabbed while the capture starts, and lets go once the start is under way
// (the capture's connection to the display is open and waits for the
// server). Then the capture's first picture must come, none before the
// release, and the window must draw again: "CAPTURED <pictures> FRAMES
// <frames drawn since>".
//
// Then, each round, a capture starts and the UI thread at once takes a
// server grab through GDK and runs GDK's error traps under it, as GTK does,
// until the capture's own two connections to the display are under way, and
// once more after that; then it lets go, and the capture must give a
// picture: "ROUND <n>". A thread of the capture that held Xlib's lock while
// it waits for the grabbed server froze the program here.
//
// "DONE" at the end; "GRAB_PROBE_FAILED <why>" on failure.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "child_process.h"
#include "drawn_window.h"
#include "native/media/screen_capture.h"
#include "native/media/screen_sources.h"
#include "native/window_xid.h"
#include "toolkit/toolkit.h"
#include "x_connections_support.h"

// Last: Xlib's macros (None, Status…) would break the headers above.
#include <gdk/gdkx.h>

using namespace std::chrono_literals;

namespace {

struct ProbeRoot {
  toolkit::AnyElement render(toolkit::Window&, toolkit::Context<ProbeRoot>&) { return toolkit::div().size_full(); }
};

// The helper: grabs the server, says "GRABBED", holds the grab until
// SIGTERM, lets go and says "RELEASED".
int hold_grab() {
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  if (pthread_sigmask(SIG_BLOCK, &term, nullptr) != 0) return 3;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 4;
  XGrabServer(display);
  XSync(display, False);
  std::printf("GRABBED\n");
  std::fflush(stdout);
  int signal_number = 0;
  sigwait(&term, &signal_number);
  XUngrabServer(display);
  XSync(display, False);
  std::printf("RELEASED\n");
  std::fflush(stdout);
  XCloseDisplay(display);
  return 0;
}

// A capture with its pictures counted; `early` when one came before the
// grab was released.
struct Capture {
  std::atomic<int> pictures{0};
  std::atomic<bool> early{false};
  std::unique_ptr<kelu_media::ScreenCapture> capture;
};

// Starts capturing X window `xid` into `capture`; `released`, when given,
// says whether the grab was let go yet.
void start_capture(Capture& capture, std::uint64_t xid, const std::atomic<bool>* released) {
  kelu_media::ScreenSource source;
  source.type = kelu_media::kSourceWindow;
  source.window = xid;
  source.source_id = std::to_string(xid);
  capture.capture = kelu_media::ScreenCapture::start(
      "", source, 10,
      [&capture, released](const kelu_media::CapturedPicture&) {
        if (released != nullptr && !released->load()) capture.early = true;
        capture.pictures += 1;
      },
      [] {});
}

void fail(toolkit::App& app, int& status, const std::string& why) {
  std::printf("GRAB_PROBE_FAILED %s\n", why.c_str());
  std::fflush(stdout);
  status = 1;
  app.quit();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string_view(argv[1]) == "grab") return hold_grab();
  const int rounds = argc >= 2 ? std::atoi(argv[1]) : 20;
  auto platform = toolkit::gtk_platform();
  if (!platform) {
    std::printf("GRAB_PROBE_FAILED %s\n", platform.error().c_str());
    return 3;
  }
  auto app = toolkit::App::create(std::move(*platform));
  int status = 10;
  app->run([&](toolkit::App& cx) {
    toolkit::WindowOptions options;
    options.title = "capture grab probe";
    options.size = {320, 240};
    auto window = cx.open_window<ProbeRoot>(
        options, [](toolkit::Window&, toolkit::App& c) { return c.make_entity<ProbeRoot>(ProbeRoot{}); });
    if (!window) {
      fail(cx, status, "open " + window.error());
      return;
    }
    cx.spawn([&, handle = *window](toolkit::App& c) -> toolkit::Task<> {
      toolkit::Window* shown = co_await drawn_window::wait(c, handle);
      const std::uint64_t xid = shown != nullptr ? kelu_window_xid(shown, nullptr, nullptr, nullptr) : 0;
      if (xid == 0) {
        fail(c, status, "never drawn");
        co_return;
      }
      shown->set_background(toolkit::rgb(0x20b040));
      shown->refresh();

      // Another client holds the grab while the capture starts.
      {
        const int before = x_connections::count();
        auto [helper, helper_output] =
            child_process::start({"/proc/self/exe", "grab"}, child_process::current_environment({}),
                                 child_process::Streams::OutputPiped);
        if (helper <= 0 || child_process::read_from(helper_output, 30s, "GRABBED").find("GRABBED") == std::string::npos) {
          if (helper > 0) child_process::wait_for(helper, 1s);
          fail(c, status, "the grabbing client did not grab");
          co_return;
        }
        std::atomic<bool> released{false};
        std::atomic<bool> opened{false};
        std::jthread releaser([&, helper](std::stop_token stop) {
          // The start opens the capture's display: a new connection that
          // the grabbed server leaves waiting.
          const auto limit = std::chrono::steady_clock::now() + 30s;
          while (!stop.stop_requested() && x_connections::count() <= before && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(1ms);
          opened = x_connections::count() > before;
          released = true;
          ::kill(helper, SIGTERM);
        });
        const std::uint64_t frames = c.window(handle.id())->frame_count();
        Capture capture;
        start_capture(capture, xid, &released);
        releaser.join();
        const std::string said = child_process::read_from(helper_output, 30s, "RELEASED");
        ::close(helper_output);
        child_process::wait_for(helper, 10s);
        if (!opened || said.find("RELEASED") == std::string::npos || !capture.capture) {
          fail(c, status, opened ? "the capture did not start" : "the start opened no connection under the grab");
          co_return;
        }
        // The window draws again and the capture gives pictures.
        const auto limit = std::chrono::steady_clock::now() + 30s;
        toolkit::Window* now = nullptr;
        while ((now = c.window(handle.id())) != nullptr && (capture.pictures == 0 || now->frame_count() <= frames) &&
               std::chrono::steady_clock::now() < limit) {
          now->refresh();
          co_await c.timer(10ms);
        }
        if (now == nullptr || capture.pictures == 0 || now->frame_count() <= frames || capture.early) {
          fail(c, status, capture.early ? "a picture came before the release" : "no picture or no frame after the release");
          co_return;
        }
        std::printf("CAPTURED %d FRAMES %llu\n", capture.pictures.load(),
                    static_cast<unsigned long long>(now->frame_count() - frames));
        std::fflush(stdout);
      }

      // GTK's own grab while the capture's threads connect.
      GdkDisplay* gdk = gdk_display_get_default();
      Display* xdisplay = GDK_DISPLAY_XDISPLAY(gdk);
      for (int round = 1; round <= rounds; ++round) {
        const int before = x_connections::count();
        Capture capture;
        start_capture(capture, xid, nullptr);
        if (!capture.capture) {
          fail(c, status, "round " + std::to_string(round) + ": the capture did not start");
          co_return;
        }
        gdk_x11_display_grab(gdk);
        const auto limit = std::chrono::steady_clock::now() + 30s;
        bool connecting = false;
        while (!connecting && std::chrono::steady_clock::now() < limit) {
          gdk_x11_display_error_trap_push(gdk);
          XSync(xdisplay, False);
          gdk_x11_display_error_trap_pop_ignored(gdk);
          connecting = x_connections::count() >= before + 2;
        }
        gdk_x11_display_error_trap_push(gdk);
        XSync(xdisplay, False);
        gdk_x11_display_error_trap_pop_ignored(gdk);
        gdk_x11_display_ungrab(gdk);
        if (!connecting) {
          fail(c, status, "round " + std::to_string(round) + ": the capture opened no connections");
          co_return;
        }
        while (capture.pictures == 0 && std::chrono::steady_clock::now() < limit) co_await c.timer(10ms);
        if (capture.pictures == 0) {
          fail(c, status, "round " + std::to_string(round) + ": no picture");
          co_return;
        }
        capture.capture.reset();
        std::printf("ROUND %d\n", round);
        std::fflush(stdout);
      }
      std::printf("DONE\n");
      std::fflush(stdout);
      status = 0;
      c.quit();
    }).detach();
  });
  return status;
}
