// The live camera pictures floating on the board as stage windows: their
// hover keys, the name tag, where a window's action bar goes, the payload
// of a camera tile dragged onto the board, and the two lists each drawing
// takes from the media session and the cloud scene.
//
// The windows themselves live in the board model; the classroom only draws
// them and begins a move or resize as a board gesture, which the board's
// own pointer handling carries on and ends.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/uuid.h"
#include "scene/media/media_session.h"
#include "scene/model/board_object.h"
#include "toolkit/app.h"
#include "toolkit/div.h"
#include "toolkit/shared_string.h"
#include "workspace/classroom/session_chrome.h"

namespace workspace::cloud_scene {
struct Sending;
}

namespace workspace::classroom {

namespace windows {

// Which floating element the pointer is over: a window or camera tile, and
// a window's action bar.
struct Hover {
  std::optional<toolkit::SharedString> window;
  std::optional<toolkit::SharedString> bar;
};

// What the caller knows of the participant a window shows.
struct Description {
  std::string name;
  bool muted = false;
  bool lit = false;
  std::optional<Tile> tile;
};
using Describer = std::function<Description(const std::string& media_user)>;

// "window:" and the window's id.
std::string window_key(const quro_core::kit::Uuid& id);
// The action bar's top relative to the window's: below it when the stage
// has room, else above when the window leaves room there, else inside
// along its bottom.
float bar_top(float y, float height, float stage_height);
// The participant's name with a microphone mark.
toolkit::Div name_tag(std::string name, bool muted, bool lit);

}  // namespace windows

// A camera tile being dragged onto the board.
struct LiveDrag {
  quro_core::scene::model::LiveSource source;
  toolkit::AnyElement render(toolkit::Window& window, toolkit::Context<LiveDrag>& cx);
};

// One live source of the class with its latest picture, per drawing.
struct LivePicture {
  quro_core::scene::model::LiveSource source;
  scene::media::Image image;
};
std::vector<LivePicture> live_pictures(const scene::media::MediaSession& session);

// One file or address being sent, per drawing.
struct SendingRow {
  quro_core::kit::Uuid id;
  std::string name;
  std::string status;
  std::pair<std::uint64_t, std::uint64_t> bytes;
  std::optional<std::string> error;
};
std::vector<SendingRow> sending_rows(const std::vector<cloud_scene::Sending>& sending);

}  // namespace workspace::classroom
