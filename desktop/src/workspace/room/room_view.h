// One joined class, in its least form until the classroom arrives: the
// class title, the class link block of the members panel, and a "back"
// control that leaves. Leaving stops this room's media, disconnects the room
// connection and emits `Left`, which the product window answers by closing
// the class window. It meets the class window's `RoomView` requirements.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "control/room/connection.h"
#include "control/room/state.h"
#include "scene/media/media_session.h"
#include "toolkit/app.h"
#include "toolkit/element.h"

namespace toolkit {
class Window;
}

namespace workspace::room {

// Emitted once the user has left the class (media stopped, disconnected).
struct Left {};

// The side panel the class window shows.
enum class Panel { None, Members, Chat };

class RoomView {
 public:
  RoomView(quro_core::control::room::Connection connection, std::string title, std::string course,
           toolkit::Entity<scene::media::MediaSession> media);

  // The class link offered for copying, whether it was copied, the panel.
  std::optional<std::string> class_link;
  bool link_copied = false;
  Panel panel = Panel::None;

  const std::string& title() const { return title_; }
  const std::string& course() const { return course_; }
  bool left() const { return left_; }

  // --- What the class window asks --------------------------------------------
  const quro_core::control::room::State& last_state() const { return state_; }
  void show_board_leave() {}
  bool unsaved(toolkit::Context<RoomView>&) { return false; }
  // Stops the media, disconnects and emits `Left` (again on every call).
  void leave_now(toolkit::Context<RoomView>& cx);

  toolkit::AnyElement render(toolkit::Window& window, toolkit::Context<RoomView>& cx);

 private:
  std::unique_ptr<quro_core::control::room::Connection> connection_;
  quro_core::control::room::State state_;
  std::string title_;
  std::string course_;
  toolkit::Entity<scene::media::MediaSession> media_;
  bool left_ = false;
};

}  // namespace workspace::room
