// What the GTK probe's modes share: colour checks, waiting for frames, the
// outcome a probe prints and exits with, and opening the window a check
// runs in. Only the probe program includes this header.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

#include <gtk/gtk.h>

#include "toolkit/toolkit.h"

namespace gtk_probe {

using namespace toolkit;
using namespace std::chrono_literals;

inline bool near(Rgba got, Rgba want) {
  auto close = [](float a, float b) { return a > b - 0.03f && a < b + 0.03f; };
  return close(got.r, want.r) && close(got.g, want.g) && close(got.b, want.b);
}

inline std::string describe(Rgba c) {
  char text[48];
  std::snprintf(text, sizeof(text), "#%02X%02X%02X", static_cast<int>(c.r * 255 + 0.5f), static_cast<int>(c.g * 255 + 0.5f),
                static_cast<int>(c.b * 255 + 0.5f));
  return text;
}

// Waits until the window has shown `frames` frames (GTK draws on its own).
inline Task<bool> frames_shown(App& app, AnyWindowHandle handle, std::uint64_t frames) {
  for (int i = 0; i < 1000; ++i) {
    Window* window = app.window(handle.id());
    if (window == nullptr) co_return false;
    if (window->frame_count() >= frames && !window->dirty()) co_return true;
    co_await app.timer(10ms);
  }
  co_return false;
}

// What a probe prints and exits with: 0 and its report once every check
// held, else the code and reason of the first that did not.
struct Outcome {
  int status = 0;
  std::string report;

  // Records a failed check and stops the app.
  void fail(App& app, int code, std::string why) {
    report = std::move(why);
    status = code;
    app.quit();
  }
};

// The exit codes of a probe's own steps before its checks.
struct StepCodes {
  int unfinished;   // the app stopped before the checks ended
  int not_opened;   // the window did not open
  int never_drawn;  // GTK never drew it
};

// Opens a window of `View` made by `make`, waits until GTK has drawn it and
// a little more, then runs `check(app, window, outcome)`, which ends by
// closing the window (the last window closing quits) or by failing. Prints
// the outcome; its status.
template <class View, class Make, class Check>
inline int run_window_probe(App& app, const WindowOptions& options, StepCodes codes, Make make, Check check) {
  Outcome outcome{codes.unfinished, {}};
  app.on_window_closed([](App& cx) {
    if (cx.windows().empty()) cx.quit();
  });
  app.run([&](App& cx) {
    auto window = cx.open_window<View>(options, make);
    if (!window) return outcome.fail(cx, codes.not_opened, "open: " + window.error());
    cx.spawn([&, handle = *window](App& c) -> Task<> {
        if (!co_await frames_shown(c, handle, 1)) co_return outcome.fail(c, codes.never_drawn, "GTK never drew the window");
        co_await c.timer(100ms);
        co_await check(c, handle, outcome);
      })
        .detach();
  });
  std::fprintf(outcome.status == 0 ? stdout : stderr, "%s\n",
               outcome.status == 0 ? outcome.report.c_str() : ("GTK_PROBE_FAILED " + outcome.report).c_str());
  return outcome.status;
}

// A key as the display server delivers it to `toplevel`'s own window,
// sent through GTK.
void key_event(GtkWidget* toplevel, GdkEventType type, guint keyval, GdkModifierType state);

// The modes of gtk_probe_services.cpp, each a whole probe: its status.
int run_chooser_probe(App& app);
int run_drop_probe(App& app, const char* program);
int run_drop_source(int argc, char** argv);
int run_resize_probe(App& app);
int run_busy_probe(App& app);
int run_busy_timers_probe(App& app);

}  // namespace gtk_probe
