// What the pre-class device check says, line by line, as functions over one
// drawing's view of the class call: the header, the camera, microphone,
// speaker and network lines with their tones, the microphone level and
// which switches the card offers. The card (room_device_check.cpp) only
// draws these; tables test them without a window.
//
// The call is read through the classroom's one reader (`read_call`), so a
// media state member of the wrong type counts here as it does on the
// classroom screen: no flag, a number of 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "toolkit/div.h"
#include "scene/media/media_session.h"
#include "widgets/icons.h"
#include "workspace/classroom/call_frame.h"

namespace workspace::room {

// A line's tone; the values are the ones the dots are known by.
enum class Tone : std::uint8_t { Problem = 0, Fine = 1, Waiting = 2 };
// The dot of a tone, 0xRRGGBB.
std::uint32_t tone_colour(Tone tone);

struct LineStatus {
  Tone tone = Tone::Waiting;
  std::string text;
  friend bool operator==(const LineStatus&, const LineStatus&) = default;
};

// The call as the card reads it from the media session, for the class
// whose media session owner tag is `tag`.
struct CheckCall {
  classroom::CallFrame call;
  bool selection_missing = false;  // "micSelectionMissing" is true
  scene::media::Image preview;     // the own camera's picture, only in this class's room
  std::uint64_t preview_version = 0;  // moves on with the picture's pixels
};
[[nodiscard]] CheckCall read_check_call(const scene::media::MediaSession& session, const std::string& tag);

// What the card reads besides the media state.
struct CheckInputs {
  classroom::CallFrame call;
  bool selection_missing = false;
  bool preview = false;            // the own camera has an image to show
  bool grant_pending = false;      // a media grant request of this class runs
  bool media_wanted = false;       // the class's media waits to be joined again
  bool connected = true;           // the class connection is up
  bool speaker_tested = false;
};

struct CheckLines {
  bool in_call = false;  // this class's call, in the room
  bool joining = false;
  std::string header;
  LineStatus camera;
  LineStatus microphone;
  LineStatus speaker;
  LineStatus network;
  std::uint64_t level = 0;  // 0 to 100
  bool mic_on = false;
  bool camera_on = false;
  bool mic_switch = false;     // "check-mic" is offered
  bool camera_switch = false;  // "check-camera" is offered
};

[[nodiscard]] CheckLines check_lines(const CheckInputs& inputs);

// The meter's bars; bar i is lit while the level is above 7 × i.
inline constexpr std::size_t kMeterBars = 14;
[[nodiscard]] std::size_t lit_bars(std::uint64_t level);

// One device line: the icon, the title with its detail (cut with an
// ellipsis), then the tone's dot and the status text.
toolkit::Div device_row(ui::Icon icon, std::string_view title, std::string_view detail, const LineStatus& status);

inline constexpr std::string_view kCheckTitle = "上课前检查设备";
inline constexpr std::string_view kCheckHint = "进入课堂后仍可在视频区切换摄像头、麦克风和扬声器。";

}  // namespace workspace::room
