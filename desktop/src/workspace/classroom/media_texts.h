// What the call side of the classroom says and shows, apart from how it is
// drawn: the microphone level, the tooltips of the media buttons, a device
// row's text, the camera problems, the status line's choice among the
// notices of the moment, the picker's width and the sharer's name. The
// media controls (media_controls.cpp) and the screen views
// (screen_view.cpp) draw from these.
//
// Texts that come from outside (device names, a transport's error, a
// window's title) are cut before they are shaped: a name of a megabyte
// would otherwise be laid out on every drawing only to be cut with an
// ellipsis.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "scene/camera.h"
#include "scene/media/media_session.h"
#include "workspace/classroom/call_frame.h"

namespace workspace::classroom {

// The longest text from outside that is shaped, in bytes; longer ones end
// in "…". Far wider than any place the screen shows such a text in.
inline constexpr std::size_t kShownTextBytes = 600;
// `text` with bytes that are not UTF-8 replaced, cut at a character
// boundary to at most `limit` bytes plus "…".
std::string shown_text(std::string_view text, std::size_t limit = kShownTextBytes);

// --- Top bar -----------------------------------------------------------------

// The microphone's level: "micVolume" up to 100 while the microphone is on
// in the room, else 0.
std::uint64_t mic_level(const CallFrame& call);
// How many of the meter's five dots are lit: dot i lights above 20 × i.
std::size_t lit_dots(std::uint64_t level);
// Whether the meter is drawn at all.
bool meter_shown(const CallFrame& call);
std::string mic_tooltip(bool allowed, bool on);
std::string camera_tooltip(bool allowed, bool on);
std::string share_tooltip(bool sharing, bool remote_screen);
// "retry-camera": in the room, the camera allowed and failed.
bool retry_offered(const CallFrame& call);

// --- Device menus --------------------------------------------------------------

// A device kind's word: "摄像头", "麦克风" or "扬声器".
std::string device_word(scene::media::Device kind);
// The list of a kind: "camera-device", "microphone-device", "speaker-device".
const char* device_list_id(scene::media::Device kind);
// "✓" for the chosen device or two blanks, a blank, the (cut) name.
std::string device_row_text(const scene::media::DeviceOption& option);

// --- Status line ---------------------------------------------------------------

// The title and hint of a failed camera; none for the states before a failure.
struct CameraProblem {
  const char* title = "";
  const char* hint = "";
};
std::optional<CameraProblem> camera_problem(quro_core::scene::camera::CameraState state);

// The media host's "error" in words: its codes (the media server out of
// reach or refusing, no media server on this machine, a capture that would
// not start, the media server's refusals of the room) each by what went
// wrong, an unknown code as a failed connection with the code in brackets,
// a text as it is (the engine's own words), anything else as a failed
// connection. Never a bare code.
std::string media_error_text(const nlohmann::json& error);

// What the status line chooses from in one drawing.
struct StatusInputs {
  // While a cloud scene is attached; on a free board only while saving or
  // after a failure.
  std::optional<std::string> cloud_status;
  std::string board_notice;
  // Time since the board's notice was set; none when it never was.
  std::optional<std::chrono::nanoseconds> board_notice_age;
  bool media_ours = false;
  const nlohmann::json* media_state = nullptr;  // for "error" and "micSelectionMissing"
  quro_core::scene::camera::CameraState camera = quro_core::scene::camera::CameraState::Off;
  std::string camera_notice;
  std::string device_notice;
  std::string share_notice;
};
// The one text of the moment: the base (cloud status, else the board's
// notice), then the media problems of this class's call in rising
// precedence, and over everything a board notice younger than five whole
// seconds. Cut to `kShownTextBytes`.
std::string status_text(const StatusInputs& inputs);

// --- Screen sharing -------------------------------------------------------------

// The picker panel's width for a board area `board_width` px wide.
float picker_width(float board_width);
// The panel's greatest height.
float picker_max_height(float board_height);
// Whether the picker explains the missing capture permission. X11 asks for
// none; its listing calls an empty display unpermitted, which in the room
// means there is nothing to share, not that something must be allowed.
bool picker_needs_permission(const scene::media::ScreenPicker& picker);
// A row's name: the choice's own, else "整个屏幕" or "未命名窗口".
std::string choice_name(const scene::media::ScreenChoice& choice);
// The banner's name line: "「name」" for a non-empty "screenName" text.
std::optional<std::string> share_name_line(const nlohmann::json& state);
// Who shares the remote screen: the chrome tile's name, else "对方".
std::string sharer_name(const std::string& media_user, const SessionChrome* chrome);

}  // namespace workspace::classroom
