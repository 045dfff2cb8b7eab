// The class call as one drawing of the classroom sees it: whether the
// application's media session serves this class, its phase, the live
// sources and which of them already float on the board, and the state
// members the screen draws from. The members come from the typed media
// status (scene/media/media_status.h), so a member of the wrong type counts
// the same way everywhere: a flag only when it is a JSON bool, a number only
// when it is a whole number that is not negative (else 0), a text only
// when it is a JSON text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scene/camera.h"
#include "scene/model/board_object.h"
#include "workspace/classroom/session_chrome.h"

namespace scene::media {
class MediaSession;
}

namespace quro_core::scene::stage {
struct VideoWindow;
}

namespace workspace::classroom {

using LiveSource = quro_core::scene::model::LiveSource;

struct CallFrame {
  bool ours = false;
  std::uint64_t phase = 0;
  std::vector<LiveSource> live;      // own camera first; none unless ours
  std::vector<LiveSource> unplaced;  // live sources without a stage window
  std::vector<std::string> on_board;  // the media users of the stage windows
  bool mic = false;
  // The microphone wished for is not there (none connected, or the chosen one
  // gone): the wish stays on, but nothing is heard.
  bool mic_missing = false;
  bool camera = false;
  bool sharing = false;  // counted only in the room (phase 2)
  bool remote_present = false;
  std::optional<bool> remote_audio;
  std::optional<std::string> remote_screen;  // only when ours and in the room
  std::uint64_t mic_volume = 0;
  std::uint64_t rtt = 0;
  std::uint64_t down_loss = 0;
  quro_core::scene::camera::CameraState camera_state = quro_core::scene::camera::CameraState::Off;
  std::string own_user;
  bool local_voice = false;
  bool remote_voice = false;
  bool mic_allowed = true;
  bool camera_allowed = true;
  bool screen_allowed = true;

  // At least one live source and none left off the board.
  [[nodiscard]] bool all_placed() const { return !live.empty() && unplaced.empty(); }
  // The call's controls and tiles belong on this screen.
  [[nodiscard]] bool media_shown() const { return ours && phase != 0; }
  // A shared screen replaces the board.
  [[nodiscard]] bool share_active() const { return ours && phase == 2 && (sharing || remote_screen); }
  [[nodiscard]] bool placed(const LiveSource& source) const;
};

// Reads the session for the class whose media room is `room_tag` (absent
// counts as the empty text); `windows` are the board's stage windows. The
// live sources leave out the media users of `departed`, who the class
// knows have left while the call may list them for seconds more.
CallFrame read_call(const scene::media::MediaSession& session, const std::optional<std::string>& room_tag,
                    const std::vector<quro_core::scene::stage::VideoWindow>& windows,
                    const std::vector<std::string>& departed = {});

// 0 unmeasured (outside the room or no round trip), 3 good, 2 fair, 1 poor.
std::uint8_t network_quality(std::uint64_t phase, std::uint64_t rtt, std::uint64_t down_loss);

// The teacher's warning that the student's picture arrives badly, for the
// board notices; none for a student, outside a live class or below 15 %.
std::optional<std::string> loss_warning(const SessionChrome* chrome, const CallFrame& call);

// Who a live source shows, for its tile or its window on the board: the
// name of the present participant of that media user, else of the one the
// class lists who left, else "我" or "对方".
struct SourceInfo {
  const Tile* tile = nullptr;  // the first chrome tile of that media user (present)
  std::string name;
  bool own = false;
  bool muted = false;
  bool speaking = false;
};
// Whether two texts name the same media user: the room document writes a
// participant's media id as a hyphenated UUID where the call names it in
// another of a UUID's text forms (the stage windows of an ended class come
// from the document alone).
bool same_media_user(std::string_view one, std::string_view other);
SourceInfo source_info(const std::string& media_user, const CallFrame& call, const SessionChrome* chrome);

// The present participants of `chrome` other than this side whose media
// the call lists no source of (their call is down or not yet up, ours is, or
// the media server is): their tiles keep their names and say the call's
// state. Those with a stage window are left to it unless `all` (the strip
// open, a screen shared). None without a call to wait for.
std::vector<const Tile*> waiting_tiles(const CallFrame& call, const SessionChrome* chrome, bool all);

// A small icon in a tile's top-left corner.
struct Badge {
  ui::Icon icon = ui::Icon::Camera;
  std::uint32_t colour = 0;
  friend bool operator==(const Badge&, const Badge&) = default;
};
// Left to right: the video withheld (or, on the own tile, the camera off),
// the hand raised, the right to operate of somebody who is not a teacher.
std::vector<Badge> tile_badges(const SourceInfo& info, bool camera_on);

// The own tile's text while it has no picture; the other's is fixed.
std::string camera_status_text(quro_core::scene::camera::CameraState state);
inline constexpr const char* kRemoteWaiting = "等待对方画面…";
// The line of a video window on the board that has no picture: for the own
// camera what keeps it from showing (as its tile says), while it is live;
// for one the class knows has left, that they left (the window is the
// teacher's layout and stays for their return); for one present whose media
// the call does not list, the call's state (`call_state`, as their tile
// says); for anyone else the wait for the picture.
inline constexpr const char* kWindowLeft = "已离开课堂";
std::string window_waiting_text(bool own, bool departed, quro_core::scene::camera::CameraState state,
                                std::string_view call_state = {});

}  // namespace workspace::classroom
