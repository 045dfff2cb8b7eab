// Opens one GTK window through the toolkit, waits for GTK to have it drawn,
// reads the window back from the display server, clicks a button, and
// closes the window through its close request. Prints "GTK_WINDOW_OK ..."
// and exits 0 when everything held; otherwise prints the reason and exits
// with a non-zero status. Run by the GTK window test under its own Xvfb.
#include <chrono>
#include <cstdio>
#include <string>

#include "toolkit/toolkit.h"

using namespace toolkit;
using namespace std::chrono_literals;

namespace {

struct ProbeView {
  int clicks = 0;
  AnyElement render(Window&, Context<ProbeView>& cx) {
    return div()
        .size_full()
        .flex_row()
        .items_start()
        .padding(px(20))
        .gap(px(20))
        .child(div().id("red").size(px(40)).background(rgb(0xD03030)))
        .child(div()
                   .id("button")
                   .size(px(60))
                   .background(clicks > 0 ? rgb(0x30A030) : rgb(0x3050D0))
                   .on_click(cx.listener<ClickEvent>([](ProbeView& self, const ClickEvent&, Window&, Context<ProbeView>& c) {
                     ++self.clicks;
                     c.notify();
                   })));
  }
};

bool near(Rgba got, Rgba want) {
  auto close = [](float a, float b) { return a > b - 0.03f && a < b + 0.03f; };
  return close(got.r, want.r) && close(got.g, want.g) && close(got.b, want.b);
}

std::string describe(Rgba c) {
  char text[48];
  std::snprintf(text, sizeof(text), "#%02X%02X%02X", static_cast<int>(c.r * 255 + 0.5f), static_cast<int>(c.g * 255 + 0.5f),
                static_cast<int>(c.b * 255 + 0.5f));
  return text;
}

// Waits until the window has shown `frames` frames (GTK draws on its own).
Task<bool> frames_shown(App& app, AnyWindowHandle handle, std::uint64_t frames) {
  for (int i = 0; i < 1000; ++i) {
    Window* window = app.window(handle.id());
    if (window == nullptr) co_return false;
    if (window->frame_count() >= frames && !window->dirty()) co_return true;
    co_await app.timer(10ms);
  }
  co_return false;
}

}  // namespace

int main() {
  auto platform = gtk_platform();
  if (!platform) {
    std::fprintf(stderr, "GTK_PROBE_FAILED %s\n", platform.error().c_str());
    return 3;
  }
  auto app = App::create(std::move(*platform));
  int status = 10;
  std::string report;
  app->on_window_closed([&](App& cx) {
    if (cx.windows().empty()) cx.quit();
  });
  app->run([&](App& cx) {
    WindowOptions options;
    options.title = "toolkit probe";
    options.size = {320, 200};
    options.background = rgb(0x24282D);
    auto window = cx.open_window<ProbeView>(options, [](Window&, App& c) { return c.make_entity<ProbeView>(); });
    if (!window) {
      report = "open: " + window.error();
      status = 4;
      cx.quit();
      return;
    }
    cx.spawn([&, handle = *window](App& c) -> Task<> {
        auto fail = [&](int code, std::string why) {
          report = std::move(why);
          status = code;
          c.quit();
        };
        if (!co_await frames_shown(c, handle, 1)) co_return fail(5, "GTK never drew the window");
        co_await c.timer(100ms);
        Window* w = c.window(handle.id());
        auto shot = w->capture();
        if (!shot) co_return fail(6, "capture: " + shot.error());
        if (shot->width < 320 || shot->height < 200) co_return fail(7, "captured " + std::to_string(shot->width) + "x" + std::to_string(shot->height));
        const Rgba background = shot->pixel(5, 5);
        const Rgba red = shot->pixel(40, 40);
        const Rgba button = shot->pixel(110, 50);
        if (!near(background, rgb(0x24282D)) || !near(red, rgb(0xD03030)) || !near(button, rgb(0x3050D0))) {
          co_return fail(8, "display shows " + describe(background) + " " + describe(red) + " " + describe(button));
        }
        Driver driver(c, handle);
        if (auto clicked = driver.click("button"); !clicked) co_return fail(9, "click: " + clicked.error());
        const auto frames = c.window(handle.id())->frame_count();
        if (!co_await frames_shown(c, handle, frames + 1)) co_return fail(10, "no frame after the click");
        co_await c.timer(100ms);
        auto after = c.window(handle.id())->capture();
        if (!after || !near(after->pixel(110, 50), rgb(0x30A030))) co_return fail(11, "the click did not show");
        report = "GTK_WINDOW_OK frames=" + std::to_string(c.window(handle.id())->frame_count()) + " size=" +
                 std::to_string(shot->width) + "x" + std::to_string(shot->height);
        status = 0;
        c.window(handle.id())->request_close();  // as the close button; the last window closing quits
      })
        .detach();
  });
  std::fprintf(status == 0 ? stdout : stderr, "%s\n", status == 0 ? report.c_str() : ("GTK_PROBE_FAILED " + report).c_str());
  return status;
}
