// The process entry: decides from the command line what this run is, lets
// a second start hand its link to the first, and hands the application to
// the toolkit's loop with the launch sequence.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>

#include "allocator.h"
#include "app.h"
#include "core_checks.h"
#include "fatal.h"
#include "give_back.h"
#include "instance.h"
#include "kit/crypto.h"
#include "launch.h"
#include "launch_mode.h"
#include "links.h"
#include "media_diagnostics.h"
#include "native/kelu.h"
#include "realtime/thread_keeper.h"
#include "text_start.h"
#include "toolkit/app.h"
#include "toolkit/library_logs.h"
#include "toolkit/platform/platform.h"
#include "tray.h"
#include "workspace/assets.h"

int main(int argc, char** argv) {
  // Before any thread allocates (see allocator.h).
  (void)bound_allocator();
  // Before anything else touches OpenSSL, so that its exit handler is never
  // installed (see kit/crypto.h).
  (void)quro_core::kit::keep_crypto_until_exit();
  const std::vector<std::string> arguments = arguments_of(argc, argv);
  (void)quro_core::app::set_version(std::string(kVersion));
  quro_core::media_diagnostics::event("app-start", nlohmann::ordered_json::object());

  // The core library's own checks run without any window, logger or
  // application, and end the process with their result.
  if (auto check = find_core_check(arguments)) {
    const int status = run_core_check(*check);
    if (status != 0) std::exit(status);
    return 0;
  }

  const bool single = !checking(arguments);
  if (single) {
    const auto link = links::from_arguments(arguments);
    const char* text = link && link->find('\0') == std::string::npos ? link->c_str() : nullptr;
    if (kelu_single_instance(text) != 1) return 0;
  }

  // The logger: every library's warnings and errors reach it from here on.
  toolkit::route_library_logs();

  LaunchMode mode = read_launch_mode(arguments);

  toolkit::AppOptions options;
  // Before the text thread below reads the environment.
  toolkit::set_gtk_environment();
  // While the display opens and the window is built.
  options.made_text = start_text_system(options.text);
  auto platform = toolkit::gtk_platform();
  if (!platform) fatal("无法连接图形界面（请检查 DISPLAY 或 WAYLAND_DISPLAY）：" + platform.error());
  options.assets = std::make_shared<workspace::assets::UiAssets>();
  auto app = toolkit::App::create(std::move(*platform), std::move(options));
  app->on_reopen([](toolkit::App& inner) { tray::show(inner); });

  links::arrived(links::from_arguments(arguments));
  // Links a copy before this one took from later starts and died before
  // showing them.
  if (single) links::restore(links::pending_file());
  app->on_open_urls([](std::vector<std::string> urls, toolkit::App&) { links::arrived(std::move(urls)); });

  // The allocator's free pages go back beside the UI loop, never on it.
  const GiveBackThread give_back(kGiveBackPeriod, give_back_free_pages, quro_core::media_diagnostics::event);
  {
    // Hand-overs of later starts, while this process holds the instance.
    InstanceListener listener(app->inbox());
    app->run([&](toolkit::App& inner) { launch(inner, std::move(mode), arguments); });
  }
  // The classes' last saves, the calls' ends and the recordings' finishes
  // run to their end here, with the application they refer to still alive,
  // rather than in a static destructor after `main`.
  quro_core::realtime::keeper::join_all();
  return 0;
}
