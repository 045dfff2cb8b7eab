/*
 * Ties the menu entries and Ctrl+Q to two shared actions, so that a handler is written once
 * however its action is triggered.
 */
#include "updater.h"

#include "native/kelu.h"
#include "toolkit/app.h"
#include "tray.h"

namespace updater {

void start(toolkit::App& app) {
  std::vector<toolkit::KeyBinding> bindings;
  bindings.push_back(*toolkit::KeyBinding::make<Quit>("ctrl-q"));
  app.bind_keys(std::move(bindings));
  app.on_action<CheckForUpdates>([](const CheckForUpdates&, toolkit::App&) { kelu_updater_check(); });
  // Goes through the tray's `quit`, since `inner.quit()` would skip the question about unfinished
  // uploads.
  app.on_action<Quit>([](const Quit&, toolkit::App& inner) { tray::quit(inner); });
  app.set_menus({toolkit::Menu{kMenuName,
                               {toolkit::MenuItem::entry<CheckForUpdates>(kCheckEntry), toolkit::MenuItem::separator(),
                                toolkit::MenuItem::entry<Quit>(kQuitEntry)}}});
  kelu_updater_start();
}

}  // namespace updater
