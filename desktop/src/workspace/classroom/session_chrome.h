// What the room view tells the classroom about the class on every drawing:
// the session chrome with one tile per present participant, plus the small
// pieces the classroom draws from it (network bars, tile badges, progress
// bars) and the notices a student sees when the teacher changes a right.
//
// The chrome is a plain value compared field by field: the room view builds
// a fresh one per drawing, and an equal one must cost no more than the
// comparison (see `ClassroomView::set_session`).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "toolkit/div.h"
#include "widgets/icons.h"

namespace workspace::classroom {

// One present participant.
struct Tile {
  std::string media_user;  // empty when the media plan binds none
  std::string participant_id;
  std::string label;  // "我", "老师" or "学生"
  std::uint64_t stars = 0;
  bool is_teacher = false;
  bool can_audio = false;
  bool can_video = false;
  bool can_operate = false;  // board and materials both
  bool hand_raised = false;
  bool own = false;  // this side's own participant
  friend bool operator==(const Tile&, const Tile&) = default;
};

// One row of the recording size menu.
struct RecordingSize {
  std::uint32_t lines = 0;
  std::string label;
  bool available = false;
  friend bool operator==(const RecordingSize&, const RecordingSize&) = default;
};

// The size in use and the rows on offer.
struct RecordingSizes {
  std::uint32_t selected = 0;
  std::vector<RecordingSize> rows;
  friend bool operator==(const RecordingSizes&, const RecordingSizes&) = default;
};

struct SessionChrome {
  std::string phase_text;
  std::string notice;
  // What the other side's camera tiles say over their picture (their media
  // stopped arriving); empty when nothing.
  std::string remote_notice;
  std::vector<Tile> tiles;
  // Those the class lists who are not present: a window of someone who
  // left still names them.
  std::vector<Tile> absent;
  // What the tile of someone present says while the call lists no media of
  // theirs (their call or ours is down, or the media server): it keeps
  // their name and says the call's state; empty when there is no call to
  // wait for.
  std::string call_waiting;
  // The media users of those the class knows have left: a call the media
  // server has not let go of yet still lists them, and their tile goes at
  // once rather than standing on as "对方".
  std::vector<std::string> departed;
  std::optional<RecordingSizes> recording_sizes;
  std::uint64_t stars = 0;
  bool connected = false;
  bool is_teacher = false;
  bool shared = false;
  // The class's end is confirmed: its call is over for good.
  bool ended = false;
  bool can_operate = false;
  bool can_audio = false;
  bool can_video = false;
  bool can_share_screen = false;
  bool can_end = false;
  bool members_open = false;
  bool messages_open = false;
  bool live = false;
  // A student's raised hand while the class runs; none otherwise.
  std::optional<bool> hand_raised;
  // 0 nothing to show, 1 the call is being joined, 2 it may be retried.
  std::uint8_t call_state = 0;
  // Whether the class is recorded, for its teacher; none otherwise.
  std::optional<bool> recording_on;
  friend bool operator==(const SessionChrome&, const SessionChrome&) = default;
};

// A student's four rights as last seen.
struct Permissions {
  bool operation = false;
  bool audio = false;
  bool video = false;
  bool screen = false;
  friend bool operator==(const Permissions&, const Permissions&) = default;
};
Permissions permissions_of(const SessionChrome& chrome);

// One line shown to a student whose rights changed.
struct Notice {
  ui::Icon icon = ui::Icon::Pen;
  std::string message;
  bool granted = false;
  friend bool operator==(const Notice&, const Notice&) = default;
};

// The notices for the rights that differ between the two, in the order
// operation, audio, video, screen.
std::vector<Notice> permission_notices(const Permissions& before, const Permissions& after);

// The connection quality 0 to 3 from the media state: 0 outside the room
// or without a round trip; then by round trip and download loss.
std::uint8_t network_level(const nlohmann::json& media_state);

// Three signal bars for a level 1 to 3; none for 0.
std::optional<toolkit::Div> network_bars(std::uint8_t level);
// A small dark box holding one icon in `colour` (0xRRGGBB).
toolkit::Div tile_badge(ui::Icon icon, std::uint32_t colour);
// A thin full-width bar filled to `fraction` (kept between 0 and 1; a
// fraction that is not a number shows empty).
toolkit::Div progress_bar(float fraction);

}  // namespace workspace::classroom
