// The class window: a top-level window of its own around a joined class's
// room view, which is its whole content. The window never closes itself
// while its room view exists: its close button asks the room view to
// leave (or to show the free board's leave dialog, or its unsaved-changes
// dialog), and the product closes the window once the room reports it left.
//
// The room view is any entity type that meets `RoomView`.
#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <string_view>

#include "control/room/state.h"
#include "kit/log.h"
#include "native/kelu.h"
#include "toolkit/window.h"

namespace workspace::class_window {

// What the class window asks of its room view.
template <class R>
concept RoomView = requires(R& room, const R& read, toolkit::Context<R>& cx, toolkit::Window& window) {
  // The last room state the view received.
  { read.last_state() } -> std::convertible_to<const quro_core::control::room::State&>;
  // Opens the free board's leave dialog (stay, keep the board, clear it),
  // or leaves at once when the board holds nothing to clear.
  room.show_board_leave(cx);
  // Whether unsaved shared changes hold a plain leave back (the view then
  // shows its own dialog).
  { room.unsaved(cx) } -> std::same_as<bool>;
  // Leaves at once: media stopped, connection closed, `Left` emitted.
  room.leave_now(cx);
  room.render(window, cx);
};

// What a close request does to a live room.
enum class CloseStep { BoardLeaveDialog, AskRoom };

// A free board (solo) that has not ended asks about the board; every other
// room is asked to leave.
inline CloseStep close_step(const quro_core::control::room::State& state) {
  return state.solo() && !state.ended() ? CloseStep::BoardLeaveDialog : CloseStep::AskRoom;
}

// The window's title for a class's display text.
inline std::string window_title(std::string_view title) { return std::string(title) + " · QuroClass"; }

template <RoomView R>
struct ClassWindow {
  toolkit::Entity<R> room;
  toolkit::AnyElement render(toolkit::Window&, toolkit::Context<ClassWindow>&) { return toolkit::AnyElement(room); }
};

// The close handler's answer: true lets the window close (its room is gone).
template <RoomView R>
bool request_close(const toolkit::WeakEntity<R>& room, toolkit::App& app) {
  auto asked = room.update(app, [](R& view, toolkit::Context<R>& cx) {
    if (close_step(view.last_state()) == CloseStep::BoardLeaveDialog) {
      view.show_board_leave(cx);
      return;
    }
    if (!view.unsaved(cx)) view.leave_now(cx);
  });
  return !asked.has_value();
}

inline toolkit::WindowOptions class_window_options(std::string_view title) {
  toolkit::WindowOptions options;
  options.title = window_title(title);
  options.size = {1300, 900};  // the restore size, centred
  options.min_size = toolkit::Size{1000, 720};
  options.start = toolkit::WindowStart::Maximized;
  options.background = toolkit::rgba(0x00000000);
  return options;
}

// Opens the window around `room`. When the window cannot be made, the
// reason is logged as an error and the room is left at once, so the class
// does not stay joined with nothing showing it; the result is then none.
template <RoomView R>
std::optional<toolkit::WindowHandle<ClassWindow<R>>> open(toolkit::Entity<R> room, std::string_view title, toolkit::App& app) {
  auto opened = app.open_window<ClassWindow<R>>(class_window_options(title), [&](toolkit::Window& window, toolkit::App& cx) {
    kelu_web_ground(&window, 0x24282D);
    window.on_should_close([weak = room.downgrade()](toolkit::Window&, toolkit::App& inner) {
      return request_close<R>(weak, inner);
    });
    return cx.new_entity<ClassWindow<R>>([&](toolkit::Context<ClassWindow<R>>&) { return ClassWindow<R>{room}; });
  });
  if (!opened) {
    quro_core::kit::log::error("课堂窗口没有打开：" + opened.error());
    room.update(app, [](R& view, toolkit::Context<R>& cx) { view.leave_now(cx); });
    return std::nullopt;
  }
  return *opened;
}

}  // namespace workspace::class_window
