// The class screen around the board, in its least form until the classroom
// work arrives (debt): the whiteboard (`scene::Board`, repainted on every
// frame change of the media session), the room tag, the open menu, the
// video-strip flag, a top bar whose controls raise `ClassroomEvent`s, and a
// tile per live source of the media session drawing its latest frame.
//
// The classroom never sends room commands itself: every action that
// concerns the class reaches the room view as a `ClassroomEvent`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "scene/board/board.h"
#include "scene/media/media_session.h"
#include "toolkit/app.h"
#include "toolkit/element.h"
#include "toolkit/subscription.h"

namespace toolkit {
class Window;
}

namespace workspace::cloud_scene {
class CloudScene;
}

namespace workspace::classroom {

// The classroom's whiteboard.
using Board = scene::Board;

namespace event {
struct Leave {};
struct Hand {
  bool raised = false;
};
struct Members {};
struct Messages {};
struct EndClass {};
struct RetryCall {};
struct Permission {
  std::string participant;
  std::string kind;  // "operation" or "audio" from the classroom's buttons
  bool on = false;
};
struct Reward {
  std::string participant;
};
struct RecordLines {
  std::uint32_t lines = 0;
};
struct Recording {
  bool on = false;
};
}  // namespace event

// The ten events in their order.
using ClassroomEvent = std::variant<event::Leave, event::Hand, event::Members, event::Messages, event::EndClass,
                                    event::RetryCall, event::Permission, event::Reward, event::RecordLines,
                                    event::Recording>;

// The material import menu (opened by "add-material").
inline constexpr std::uint8_t kImportMenu = 1;

class ClassroomView {
 public:
  using Context = toolkit::Context<ClassroomView>;

  static ClassroomView create(std::string title, toolkit::Entity<scene::media::MediaSession> media, Context& cx);

  void attach_cloud(toolkit::Entity<cloud_scene::CloudScene> scene, Context& cx);

  std::string title;
  toolkit::Entity<scene::media::MediaSession> media;
  toolkit::Entity<Board> board;
  std::optional<toolkit::Entity<cloud_scene::CloudScene>> cloud;
  std::optional<std::string> room_tag;  // set once by the room view
  std::optional<std::uint8_t> menu;     // the open menu
  bool strip_expanded = false;
  bool hand_raised = false;  // what the "hand" control raises next time

  toolkit::AnyElement render(toolkit::Window& window, Context& cx);

  // The classroom's watches of the call and the cloud scene.
  std::vector<toolkit::Subscription> watches;
};

}  // namespace workspace::classroom
