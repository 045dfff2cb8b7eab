// The classroom view in a headless window on virtual time, over the real
// board and a media session whose transport is the in-process fake; the
// view's events and star sounds are recorded, its redraw requests counted.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cloud_scene_support.h"
#include "fake_media_support.h"
#include "headless_support.h"
#include "scene/media/media_session.h"
#include "workspace/classroom/classroom_view.h"
#include "workspace/cloud_scene/cloud_scene.h"

namespace classroom_testing {

using workspace::classroom::ClassroomEvent;
using workspace::classroom::ClassroomView;
using workspace::classroom::SessionChrome;
using workspace::classroom::Tile;
using MediaSession = scene::media::MediaSession;

// What both harnesses share: the app on virtual time, the fake media maker,
// the classroom view, the window that shows it (the view itself, or a frame
// around it), and the ways in to each. A harness calls `close` first in its
// own destructor, while what the view's callbacks write to still exists.
template <class Shown>
struct ClassroomAccess {
  // `assets`: the icons drawn, none unless a test gives some.
  explicit ClassroomAccess(std::shared_ptr<const toolkit::AssetSource> assets = nullptr) : app(std::move(assets)) {}

  void close() {
    view = {};
    media = {};
    app->run_until_idle();
  }

  toolkit::Driver driver() { return toolkit::Driver(*app, window); }
  template <class F>
  decltype(auto) with(F f) {
    return view.update(*app, [&](ClassroomView& v, ClassroomView::Context& cx) { return f(v, cx); });
  }
  // Runs `f` with the view and its window, as a control's action would.
  template <class F>
  void in_window(F f) {
    (void)toolkit::AnyWindowHandle(window).update(*app, [&](toolkit::Window& shown, toolkit::App& inner) {
      view.update(inner, [&](ClassroomView& v, ClassroomView::Context& cx) { f(v, shown, cx); });
    });
  }
  template <class F>
  decltype(auto) on_board(F f) {
    return shown().board.update(*app, [&](scene::Board& b, toolkit::Context<scene::Board>& cx) { return f(b, cx); });
  }
  template <class F>
  decltype(auto) on_media(F f) {
    return media.update(*app, [&](MediaSession& m, MediaSession::Context& cx) { return f(m, cx); });
  }
  const ClassroomView& shown() { return view.read(*app); }
  const scene::Board& board() { return shown().board.read(*app); }
  void apply(SessionChrome chrome) {
    with([&](ClassroomView& v, ClassroomView::Context& cx) { v.set_session(std::move(chrome), cx); });
  }
  // Draws the window if anything changed.
  void draw() {
    app->run_until_idle();
    (void)driver().screenshot();
  }

  desktop_testing::HeadlessApp app;
  desktop_testing::FakeMaker maker;
  toolkit::Entity<MediaSession> media;
  toolkit::Entity<ClassroomView> view;
  toolkit::WindowHandle<Shown> window;
};

struct ClassroomHarness : ClassroomAccess<ClassroomView> {
  explicit ClassroomHarness(toolkit::Size size = {1280, 800}, std::shared_ptr<const toolkit::AssetSource> assets = nullptr)
      : ClassroomAccess(std::move(assets)) {
    media = app->new_entity<MediaSession>([this](MediaSession::Context& cx) { return MediaSession::create(cx, maker.maker()); });
    toolkit::WindowOptions options;
    options.title = "class";
    options.size = size;
    options.background = toolkit::white();
    auto opened = app->open_window<ClassroomView>(options, [this](toolkit::Window&, toolkit::App& cx) {
      view = cx.new_entity<ClassroomView>([this](ClassroomView::Context& inner) {
        auto made = ClassroomView::create("测试课", media, inner);
        made.sound = [this](bool ping) { sounds.push_back(ping); };
        return made;
      });
      return view;
    });
    EXPECT_TRUE(opened.has_value());
    window = *opened;
    app->subscribe<ClassroomEvent>(view, [this](auto, const ClassroomEvent& event, toolkit::App&) { events.push_back(event); })
        .detach();
    app->observe(view, [this](auto, toolkit::App&) { ++redraws; }).detach();
    app->run_until_idle();
  }
  ~ClassroomHarness() { close(); }

  std::vector<ClassroomEvent> events;
  std::vector<bool> sounds;
  int redraws = 0;
};

// A student's chrome in a running shared class, with every right given.
inline SessionChrome student_chrome() {
  SessionChrome chrome;
  chrome.shared = true;
  chrome.connected = true;
  chrome.live = true;
  chrome.can_operate = true;
  chrome.can_audio = true;
  chrome.can_video = true;
  chrome.can_share_screen = true;
  chrome.hand_raised = false;
  return chrome;
}

inline SessionChrome teacher_chrome() {
  SessionChrome chrome = student_chrome();
  chrome.is_teacher = true;
  chrome.can_end = true;
  chrome.hand_raised.reset();
  return chrome;
}

inline Tile student_tile(std::string id = "s-1", std::string media_user = "u-2") {
  Tile tile;
  tile.participant_id = std::move(id);
  tile.media_user = std::move(media_user);
  tile.label = "学生";
  tile.can_audio = true;
  tile.can_video = true;
  return tile;
}

// The name of whichever of `named` holds the keyboard focus in `window`;
// "elsewhere" when another element does, "nothing" when none does.
inline std::string focused_name(toolkit::Window& window,
                                std::initializer_list<std::pair<toolkit::ElementId, const char*>> named) {
  for (const auto& [id, name] : named) {
    const auto key = window.key_of(id);
    if (key && window.is_focused(window.element_focus_handle(*key))) return name;
  }
  return window.focused() ? "elsewhere" : "nothing";
}

}  // namespace classroom_testing
