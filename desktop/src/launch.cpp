#include "launch.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "embedded.h"
#include "fatal.h"
#include "native/kelu.h"
#include "text_shape_check.h"
#include "toolkit/text_system.h"
#include "toolkit/window.h"
#include "tray.h"
#include "updater.h"
#include "window_root.h"
#include "workspace/bind_keys.h"

namespace {

toolkit::Task<void> watchdog(std::function<void()> fire, std::chrono::seconds limit, toolkit::App& app) {
  co_await app.timer(limit);
  fire();
}

void smoke_timeout() {
  std::fputs("SMOKE_TIMEOUT\n", stderr);
  std::fflush(stderr);
  std::_Exit(2);
}

toolkit::WindowOptions main_window_options(std::string_view title) {
  toolkit::WindowOptions options;
  options.title = std::string(title);
  options.size = {1300, 900};  // centred on the primary display
  options.min_size = toolkit::Size{1000, 720};
  options.start = toolkit::WindowStart::Windowed;
  options.visibility = toolkit::WindowVisibility::Shown;
  options.focus = toolkit::WindowFocus::Take;
  options.background = toolkit::rgba(0x00000000);
  return options;
}

}  // namespace

void start_watchdog(toolkit::App& app, std::function<void()> fire, std::chrono::seconds limit) {
  if (!fire) fire = smoke_timeout;
  app.spawn([fire = std::move(fire), limit](toolkit::App& inner) { return watchdog(fire, limit, inner); }).detach();
}

void enable_dense_pointer_input(toolkit::Window& window) {
  if (window.coalesces_pointer_motion()) fatal("AppKit mouse coalescing is still enabled");
  std::fputs("DENSE_INPUT_OK: AppKit mouse coalescing disabled; distinct positions retained\n", stderr);
}

void quit_with_last_window(toolkit::App& app) {
  app.on_window_closed([](toolkit::App& inner) {
    if (inner.windows().empty()) inner.quit();
  });
}

namespace {

std::array<std::span<const std::uint8_t>, 3> board_fonts() {
  return {embedded::font_kai(), embedded::font_song(), embedded::font_round()};
}

}  // namespace

quro_core::Result<void> register_board_fonts(toolkit::App& app) { return app.text_system().add_fonts(board_fonts()); }

void prepare_board_fonts() {
  toolkit::TextSystem::prepare_fonts(board_fonts());
  // The text system reads the fonts from the files just made; their built-in
  // bytes need not stay in memory as well.
  for (const auto font : board_fonts()) (void)embedded::release_pages(font);
}

namespace {

// The board fonts (some twenty milliseconds for fontconfig to read) and the
// text check that shapes with them.
void add_board_fonts_and_check(toolkit::App& app) {
  if (auto added = register_board_fonts(app); !added) fatal("bundled board fonts: " + added.error());
  text_shape_check(app);
}

}  // namespace

void launch(toolkit::App& app, LaunchMode mode, std::vector<std::string> arguments) {
  // The first window shows no board text: an ordinary start adds the board
  // fonts once its first frame is on its way to the screen. The built-in
  // checks keep them and the text check first, before lines of their own.
  const bool check = checking(arguments);
  if (check) {
    prepare_board_fonts();
    add_board_fonts_and_check(app);
  }
  workspace::bind_keys(app);
  const LaunchPlan plan = plan_launch(mode, arguments);
  if (plan.watchdog) start_watchdog(app, {}, mode.classroom_ui_smoke ? kClassroomCheckLimit : kSmokeLimit);
  auto window = app.open_window<WindowRoot>(main_window_options(plan.title), [&](toolkit::Window& opened, toolkit::App& cx) {
    // The platform window exists now: its pointer input can be checked
    // before anything is drawn.
    enable_dense_pointer_input(opened);
    if (!check) {
      // Their files are made on the background pool only then: on a
      // laptop's two cores the copy took time from the first frame.
      opened.on_next_frame([](toolkit::Window&, toolkit::App& drawn) {
        drawn.background_run([] { prepare_board_fonts(); }, [](toolkit::App& inner) { add_board_fonts_and_check(inner); });
      });
    }
    return build_window_root(std::move(mode), arguments, opened, cx);
  });
  if (!window) fatal("主窗口没有创建：" + window.error());
  if (auto view = tray::pointer(*window, app)) kelu_updater_home(*view);
  switch (plan.tray) {
    case TrayStart::StartWithCheck:
      tray::start(*window, app);
      app.spawn([home = *window](toolkit::App& inner) { return tray::smoke(home, inner); }).detach();
      break;
    case TrayStart::Start: tray::start(*window, app); break;
    case TrayStart::None: break;
  }
  if (plan.quit_with_last_window) quit_with_last_window(app);
  app.activate();
  if (plan.app_menu) updater::start(app);
}
