// The window a test's own media host lives in: a headless app with one
// small empty window.
#pragma once

#include <memory>
#include <string>

#include "toolkit/toolkit.h"

struct PeerWindow {
  std::unique_ptr<toolkit::App> app;
  toolkit::Window* window = nullptr;  // none when it could not open
};

inline PeerWindow open_peer_window(const std::string& title) {
  toolkit::AppOptions options;
  options.background_threads = 1;
  options.text.system_fonts = toolkit::TextSystemOptions::SystemFonts::Exclude;
  PeerWindow peer{toolkit::App::create(toolkit::headless_platform({}), options)};
  toolkit::WindowOptions window_options;
  window_options.title = title;
  window_options.size = {320, 200};
  struct Empty {
    toolkit::AnyElement render(toolkit::Window&, toolkit::Context<Empty>&) { return toolkit::div(); }
  };
  auto window = peer.app->open_window<Empty>(window_options, [](toolkit::Window&, toolkit::App& cx) {
    return cx.new_entity<Empty>([](toolkit::Context<Empty>&) { return Empty{}; });
  });
  if (window) peer.window = peer.app->window(window->id());
  return peer;
}
