// The classroom view inside a full-window column, as the class window holds
// it, so that its board takes the room left under the bars and is painted
// at a real size: what material windows and pastes at a pointer need.
#pragma once

#include <functional>

#include "classroom_support.h"
#include "text_input/actions.h"
#include "workspace/bind_keys.h"

namespace classroom_testing {

struct FramedHarness : ClassroomAccess<desktop_testing::FunctionView> {
  FramedHarness() {
    workspace::bind_keys(*app);
    media = app->new_entity<MediaSession>([this](MediaSession::Context& cx) { return MediaSession::create(cx, maker.maker()); });
    view = app->new_entity<ClassroomView>([this](ClassroomView::Context& inner) {
      auto made = ClassroomView::create("测试课", media, inner);
      made.sound = [](bool) {};
      return made;
    });
    auto shown = view;
    window = desktop_testing::open_view(*app, {1280, 800}, [this, shown](desktop_testing::FunctionView&, toolkit::Window&, auto&) {
      return toolkit::AnyElement(toolkit::div()
                                     .size_full()
                                     .flex_col()
                                     .capture_key_down([this](const toolkit::KeyDownEvent& event, toolkit::Window& shown_window,
                                                              toolkit::App& inner) {
                                       if (keys_first) keys_first(event, shown_window, inner);
                                     })
                                     .template capture_action<workspace::input::Paste>(
                                         [this](const workspace::input::Paste&, toolkit::Window& shown_window, toolkit::App& inner) {
                                           if (paste_first) paste_first(shown_window, inner);
                                         })
                                     .child(toolkit::AnyElement(shown)));
    });
    draw();
  }
  ~FramedHarness() { close(); }

  // Draws the view anew, as a board change makes it: once for the board's
  // size, once more for what depends on it.
  void redraw() {
    with([](ClassroomView&, ClassroomView::Context& cx) { cx.notify(); });
    draw();
    draw();
  }

  // Sees every key before the classroom does (a stand-in hook of a test).
  std::function<void(const toolkit::KeyDownEvent&, toolkit::Window&, toolkit::App&)> keys_first;
  // Sees a text box's paste before the box does.
  std::function<void(toolkit::Window&, toolkit::App&)> paste_first;
};

}  // namespace classroom_testing
