/*
 * Keeps the program running behind a tray item. `start` records the home window in a static slot,
 * from which `show` and `quit` look it up again, and spawns a task that polls the tray and turns
 * its clicks into those two calls. Closing the window is always refused; it hides the window or,
 * with no tray item in sight, leads to `quit`. The upload state and the tray's visibility are read
 * through replaceable functions, while `check` and `smoke` drive the same paths by posting clicks.
 */
#include "tray.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "embedded.h"
#include "kit/log.h"
#include "native/kelu.h"

namespace tray {

namespace {

using quro_core::control::recordings::Progress;
using namespace std::chrono_literals;

struct Home {
  // Whose home window it is: a new application never finds an old one's.
  std::weak_ptr<toolkit::AppInbox> owner;
  toolkit::AnyWindowHandle window;
};

// One slot per process, overwritten by each `start`. Before the first one its owner is empty, so
// `home_of` finds no window.
Home& home_slot() {
  static Home home;
  return home;
}

std::optional<toolkit::AnyWindowHandle> home_of(toolkit::App& app) {
  const Home& home = home_slot();
  auto owner = home.owner.lock();
  // Covers both an owner that is gone and one that belongs to another application.
  if (!owner || owner != app.inbox()) return std::nullopt;
  return home.window;
}

Uploads& upload_probe() {
  static Uploads uploads;
  return uploads;
}

bool uploading_now() {
  const auto& probe = upload_probe().uploading;
  return probe ? probe() : quro_core::control::recordings::uploading();
}

std::optional<Progress> pending_now() {
  const auto& probe = upload_probe().pending;
  return probe ? probe() : quro_core::control::recordings::pending();
}

std::function<bool()>& tray_shown_probe() {
  static std::function<bool()> probe;
  return probe;
}

bool tray_shown() {
  const auto& probe = tray_shown_probe();
  return probe ? probe() : kelu_tray_shown() == 1;
}

std::atomic<std::uint64_t> hide_notes{0};

// Takes one code per turn: 1 shows, 2 quits, and others are ignored. `check` and `smoke` post the
// same codes, so the numbers must change together.
toolkit::Task<void> poll_clicks(toolkit::App& app) {
  while (true) {
    co_await app.timer(250ms);
    switch (kelu_tray_take()) {
      case 1: show(app); break;
      case 2: quit(app); break;
      default: break;
    }
  }
}

toolkit::Task<void> ask_before_quitting(toolkit::AnyWindowHandle home, std::uint64_t percent, toolkit::App& app) {
  auto prompt = home.update(app, [percent](toolkit::Window& window, toolkit::App&) {
    std::vector<toolkit::SharedString> answers;
    answers.emplace_back("仍要退出");
    answers.emplace_back("取消");
    return window.prompt(toolkit::PromptLevel::Warning, "录像还在上传（" + std::to_string(percent) + "%）",
                         toolkit::SharedString("退出后，下次打开 QuroClass 会接着传。仍要退出吗？"), std::move(answers));
  });
  // The window could not be updated, so there is nowhere to ask; the program keeps running.
  if (!prompt) co_return;
  auto asking = std::move(*prompt);
  const auto answer = co_await asking;
  // The answer is an index into `answers`, so their order matters: 0 is "仍要退出". "取消" (1) and a
  // prompt that ends without an answer both keep the program running.
  if (answer == std::optional<std::size_t>(0)) app.quit();
}

bool visible(toolkit::AnyWindowHandle window, toolkit::App& app) {
  auto view = pointer(window, app);
  return view && kelu_window_visible(*view) == 1;
}

}  // namespace

void set_uploads(Uploads uploads) { upload_probe() = std::move(uploads); }

void set_tray_shown(std::function<bool()> shown) { tray_shown_probe() = std::move(shown); }

std::uint64_t upload_percent(std::optional<Progress> progress) {
  // Tested before the next line, where 0 of 0 would otherwise count as 100, and before the
  // division.
  if (!progress || progress->total == 0) return 0;
  if (progress->done >= progress->total) return 100;
  // done × 100 in 128 bits: it does not fit 64 for large uploads.
  __extension__ using Wide = unsigned __int128;
  // Integer division rounds down: 199 of 200 gives 19,900 / 200 = 99.
  return static_cast<std::uint64_t>(static_cast<Wide>(progress->done) * 100 / progress->total);
}

void start(toolkit::AnyWindowHandle home, toolkit::App& app) {
  // Filled first, because the close handler and the click polling reach the window through this
  // slot.
  home_slot() = Home{app.inbox(), home};
  (void)home.update(app, [](toolkit::Window& window, toolkit::App&) {
    window.on_should_close([](toolkit::Window& closing, toolkit::App& app) {
      // Asked at each close, not once at the start, so a tray host that comes or goes later is
      // noticed.
      if (tray_shown()) {
        hide(&closing);
      } else {
        // Nothing would show the way back: quit as the tray's quit entry
        // does (asking first while recordings upload; "取消" keeps the
        // window). After this close request has been answered.
        app.defer([](toolkit::App& later) { quit(later); });
      }
      // The close is refused in both cases: a hidden window must live on for `show`, and otherwise
      // `quit` decides.
      return false;
    });
  });
  const auto icon = embedded::tray_icon();
  const auto icon_2x = embedded::tray_icon_2x();
  (void)kelu_tray_start(icon.data(), icon.size(), icon_2x.data(), icon_2x.size());
  app.on_quit([](toolkit::App&) { kelu_tray_stop(); });
  app.spawn([](toolkit::App& inner) { return poll_clicks(inner); }).detach();
}

void show(toolkit::App& app) {
  auto home = home_of(app);
  if (!home) return;
  if (auto view = pointer(*home, app)) kelu_window_show(*view);
}

void quit(toolkit::App& app) {
  // Recordings that are pending count as busy even when none is being sent at the moment.
  const bool busy = uploading_now() || pending_now().has_value();
  auto home = home_of(app);
  if (!home || !busy) {
    app.quit();
    return;
  }
  // The window may be hidden, and the question is asked on it.
  show(app);
  // Read once, so the prompt keeps this number while it is open; with nothing pending it is 0.
  const std::uint64_t percent = upload_percent(pending_now());
  app.spawn([home = *home, percent](toolkit::App& inner) { return ask_before_quitting(home, percent, inner); }).detach();
}

void hide(void* view) {
  kelu_window_hide(view);
  static std::once_flag told;
  // Only the note is limited to once; the hiding above happens on every call.
  std::call_once(told, [] {
    kelu_tray_note("QuroClass 仍在后台运行，可在托盘中退出");
    hide_notes.fetch_add(1);
  });
}

std::uint64_t notes_given() { return hide_notes.load(); }

// The address is looked up anew for each use and should not be kept, since the window can be
// removed in between.
std::optional<void*> pointer(toolkit::AnyWindowHandle window, toolkit::App& app) {
  toolkit::Window* found = app.window(window.id());
  if (found == nullptr || found->removed()) return std::nullopt;
  return static_cast<void*>(found);
}

toolkit::Task<quro_core::Result<std::uint32_t>> check(toolkit::AnyWindowHandle home, toolkit::App& app,
                                                      std::uint64_t errors_before) {
  co_await app.timer(800ms);
  if (!visible(home, app)) co_return quro_core::fail("the home window starts shown");
  std::uint32_t width = 0;
  const bool own = kelu_tray_icon(&width) == 1;
  if (!own) co_return quro_core::fail("the tray shows another icon at " + std::to_string(width));
  if (width < 16 || width > 48) co_return quro_core::fail("the tray shows the app's icon at " + std::to_string(width));
  // Without a tray host the close below would quit the program (nothing
  // could bring the window back), ending the check without its line.
  if (!tray_shown()) co_return quro_core::fail("no tray host shows the menu-bar item");
  if (auto view = pointer(home, app)) kelu_window_close(*view);
  co_await app.timer(400ms);
  if (visible(home, app)) co_return quro_core::fail("closing the home window did not hide it");
  kelu_tray_post(1);
  // Longer than three polling turns of 250 ms, so `poll_clicks` has time to take the posted click.
  co_await app.timer(800ms);
  if (!visible(home, app)) co_return quro_core::fail("打开 did not bring the home window back");
  const auto errors = quro_core::kit::log::ui_errors();
  if (errors != errors_before) {
    co_return quro_core::fail("hiding or showing the window upset the UI framework: UI_ERRORS is " +
                              std::to_string(errors) + ", expected " + std::to_string(errors_before));
  }
  co_return width;
}

toolkit::Task<void> smoke(toolkit::AnyWindowHandle home, toolkit::App& app) {
  auto outcome = co_await check(home, app, 0);
  if (!outcome) {
    std::fprintf(stderr, "%s\n", outcome.error().c_str());
    std::fflush(stderr);
    // `_Exit` runs no destructors or exit handlers and need not flush streams, hence the explicit
    // flush before it.
    std::_Exit(1);
  }
  std::fprintf(stderr, "TRAY_OK hide=true open=true own_icon=%u\n", *outcome);
  // Quits by way of `poll_clicks`, so this task ends before the application does.
  kelu_tray_post(2);
}

}  // namespace tray
