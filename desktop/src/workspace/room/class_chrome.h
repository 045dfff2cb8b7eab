// What the class window derives from the room state on every drawing: the
// star table, the participant tiles, the end-of-class star summary and the
// session chrome the classroom draws its bars from, with the class status
// line.
//
// Each is a free function over the room state and a record of the view's
// other inputs (its flags, the recording, the board's size, the wall time),
// so that nothing here needs a running room. Nothing is cached: the lists
// are one class long and rebuilt by linear scans.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "control/recordings/upload.h"
#include "control/room/state.h"
#include "kit/clock.h"
#include "workspace/classroom/session_chrome.h"

namespace workspace::room {

// The open side panel.
enum class Panel : std::uint8_t { Members = 0, Chat = 1, None = 2 };

// One participant's stars: the participant's "id" as the room gives it
// (null when missing) and the count of the first reward entry for it.
struct Star {
  nlohmann::ordered_json participant;
  std::uint64_t count = 0;
  friend bool operator==(const Star&, const Star&) = default;
};
using StarTable = std::vector<Star>;

// One entry per element of "participants", in order.
[[nodiscard]] StarTable star_table(const nlohmann::ordered_json& room);
// The count of the entry whose id equals `participant` as JSON; 0 without one.
[[nodiscard]] std::uint64_t stars_of(const StarTable& table, const nlohmann::ordered_json& participant);
// Every count of the table added up.
[[nodiscard]] std::uint64_t total_stars(const StarTable& table);

// Whether some "hands" entry of `room` for `participant` is raised.
[[nodiscard]] bool hand_raised(const nlohmann::ordered_json& room, const nlohmann::ordered_json& participant);

// How many of "participants" are present, the teacher included.
[[nodiscard]] std::size_t present_count(const nlohmann::ordered_json& room);

// One tile per present participant, in the room's order.
[[nodiscard]] std::vector<classroom::Tile> participant_tiles(const quro_core::control::room::State& state,
                                                             const StarTable& table);
// One per participant the room lists who is not present, in its order: who
// they are stays known after they left.
[[nodiscard]] std::vector<classroom::Tile> absent_tiles(const quro_core::control::room::State& state,
                                                        const StarTable& table);

// The students' star texts of an ended shared class (every student, present
// or not); empty before the end and in a one-person room.
[[nodiscard]] std::vector<std::string> star_summary(const quro_core::control::room::State& state,
                                                    const StarTable& table);
// "本节课已结束", with the summary joined by " · " after it when there is one.
[[nodiscard]] std::string ended_text(const std::vector<std::string>& summary);

// The class clock for whole seconds: "MM:SS" below an hour, then "H:MM:SS".
[[nodiscard]] std::string clock_text(std::chrono::seconds elapsed);

// The local recording as the status line and the size menu see it.
struct RecordingFacts {
  bool running = false;
  std::uint32_t lines = 0;  // of the running recording
  bool failed = false;      // the last start failed
  std::string error;        // that failure's text
  std::optional<quro_core::control::recordings::Progress> upload;
};

// The room view's inputs to the chrome besides the room state.
struct ChromeInputs {
  std::string command_error;  // the last room command's refusal
  std::string media_notice;
  bool media_stalled = false;  // the notice is a stall's own
  bool grant_pending = false;
  bool media_wanted = false;  // the class call waits to be joined again
  bool media_idle = true;     // the media session serves another room, none, or is idle
  bool media_in_room = false;  // this class's call is in the room
  Panel panel = Panel::None;
  RecordingFacts recording;
  float board_width = 0;  // logical pixels
  float board_height = 0;
  float scale = 1;
  quro_core::kit::WallTime now{};
  // Others this window has seen present in the class (participant ids).
  std::set<std::string> seen_present;
};

// What the tile of someone present says while the call shows no media of
// theirs: the stall's own words while the watch repairs a stall (theirs or
// the media server's), "正在连接音视频…" while our call is not in the room,
// else that their call is awaited; nothing in a free board's room or once
// the class has ended. Never that they left: presence alone says that.
inline constexpr std::string_view kPeerCallAwaited = "等待对方连接音视频…";
[[nodiscard]] std::string call_state_text(const quro_core::control::room::State& state, const ChromeInputs& inputs);

// The class status line: its base text, the board access hint of anyone but
// the teacher, and the recording suffix of a recorded class.
[[nodiscard]] std::string phase_text(const quro_core::control::room::State& state, const RecordingFacts& local,
                                     quro_core::kit::WallTime now);
// Who of `seen_present` is no longer present, by name: "老师已离开课堂" or
// "学生已离开课堂" (the teacher first); empty when nobody, or when the class
// is over or its own link closed or lost.
[[nodiscard]] std::string departure_notice(const quro_core::control::room::State& state,
                                           const std::set<std::string>& seen_present);
// The media users of those of `seen_present` the class shows gone (as
// `departure_notice` tells them), but for one someone present is bound to:
// their call may linger until the media server lets it go, and the camera
// column must not show them meanwhile.
[[nodiscard]] std::vector<std::string> departed_media_users(const quro_core::control::room::State& state,
                                                            const std::set<std::string>& seen_present);
// The first of the command's refusal, the connection's error, the departure
// notice and the media notice that is not empty; no media notice once the
// class has ended.
[[nodiscard]] std::string chrome_notice(const quro_core::control::room::State& state, const ChromeInputs& inputs);
// The whole chrome.
[[nodiscard]] classroom::SessionChrome build_chrome(const quro_core::control::room::State& state,
                                                    const StarTable& table, const ChromeInputs& inputs);

// The unsaved-changes bar's words for a blocked leave (`end` false), end of
// class (`end` in a shared room) or clearing of a free board (`end` alone).
struct UnsavedWords {
  std::string message;  // "还有{kinds}没有保存，{verb}后这些改动会丢失。"
  std::string leave;    // the label of the button that goes on regardless
  friend bool operator==(const UnsavedWords&, const UnsavedWords&) = default;
};
[[nodiscard]] UnsavedWords unsaved_words(std::string_view kinds, bool end, bool solo);

// The own record as the room's list shows it now, else the joined one.
[[nodiscard]] const nlohmann::ordered_json& own_record(const quro_core::control::room::State& state);

}  // namespace workspace::room
