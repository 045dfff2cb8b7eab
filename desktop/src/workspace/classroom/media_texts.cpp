/*
 * Turns the state of a call into the words and small numbers that the classroom's controls draw.
 * The functions keep nothing between calls and work from their arguments and constant tables.
 * Names of devices, windows and tiles pass through shown_text, which repairs and shortens them.
 * The paths meet in status_text: it lays down the cloud or board text first, then lets
 * media_error_text, camera_problem and the separate notices overwrite it in a fixed order.
 */
#include "workspace/classroom/media_texts.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kit/json_access.h"
#include "kit/text.h"
#include "native/media/offline_cloud.h"
#include "native/media/webrtc_cloud.h"

namespace workspace::classroom {
namespace {

using quro_core::scene::camera::CameraState;

constexpr std::uint64_t kFullLevel = 100;
constexpr std::uint64_t kDotStep = 20;
constexpr std::size_t kDots = 5;
// A board message stays on top while fewer whole seconds than this have passed.
constexpr std::chrono::seconds kFreshBoardNotice{5};
// The host's code for an own publisher whose pipeline or camera would not
// start (publisher.cpp).
constexpr std::int64_t kCaptureFailed = -1301;

}  // namespace

// Repairs before it measures, so the limit applies to valid text and the cut can walk whole
// characters. With limit 4 and "你好" (3 bytes each), the first character brings `end` to 3, the
// second would reach 6, and the result is "你…".
std::string shown_text(std::string_view text, std::size_t limit) {
  std::string clean = quro_core::kit::is_valid_utf8(text) ? std::string(text) : quro_core::kit::replace_invalid_utf8(text);
  if (clean.size() <= limit) return clean;
  std::size_t end = 0;
  while (end < clean.size()) {
    // Moves at least one byte per step: a length of 0 would leave `end` in place and the loop
    // would never finish.
    const std::size_t length = std::max<std::size_t>(1, quro_core::kit::utf8_sequence_length(clean, end));
    if (end + length > limit) break;
    end += length;
  }
  clean.resize(end);
  clean += "…";
  return clean;
}

std::uint64_t mic_level(const CallFrame& call) {
  if (call.phase != 2 || !call.mic) return 0;
  return std::min(call.mic_volume, kFullLevel);
}

// The comparison is strict, so level 0 lights nothing, 1 to 20 light one dot, 21 lights the
// second, and 81 or more light all five.
std::size_t lit_dots(std::uint64_t level) {
  std::size_t lit = 0;
  for (std::size_t i = 0; i < kDots; ++i) {
    if (level > kDotStep * i) ++lit;
  }
  return lit;
}

bool meter_shown(const CallFrame& call) { return call.phase == 2 && call.mic; }

std::string mic_tooltip(bool allowed, bool on) {
  if (!allowed) return "老师已关闭你的麦克风";
  return on ? "静音" : "麦克风已关闭，点击开启";
}

std::string camera_tooltip(bool allowed, bool on) {
  if (!allowed) return "老师已关闭你的摄像头";
  return on ? "关闭摄像头" : "摄像头已关闭，点击开启";
}

std::string share_tooltip(bool sharing, bool remote_screen) {
  if (sharing) return "结束共享";
  return remote_screen ? "对方正在共享屏幕" : "共享屏幕";
}

bool retry_offered(const CallFrame& call) {
  return call.media_shown() && call.phase == 2 && call.camera_allowed && camera_problem(call.camera_state).has_value();
}

std::string device_word(scene::media::Device kind) {
  switch (kind) {
    case scene::media::Device::Camera:
      return "摄像头";
    case scene::media::Device::Microphone:
      return "麦克风";
    case scene::media::Device::Speaker:
      return "扬声器";
  }
  return "";
}

const char* device_list_id(scene::media::Device kind) {
  switch (kind) {
    case scene::media::Device::Camera:
      return "camera-device";
    case scene::media::Device::Microphone:
      return "microphone-device";
    case scene::media::Device::Speaker:
      return "speaker-device";
  }
  return "";
}

std::string device_row_text(const scene::media::DeviceOption& option) {
  std::string text = option.selected ? "✓" : "  ";
  text += ' ';
  text += shown_text(option.name);
  return text;
}

std::optional<CameraProblem> camera_problem(CameraState state) {
  // One row per failure state, in the order of the enum from Missing onwards. A state added or
  // moved there needs the same change here, or the texts shift to the wrong state.
  static constexpr std::array<CameraProblem, 5> kProblems{{
      {"未检测到摄像头", "请连接摄像头，再点“重试摄像头”"},
      {"所选摄像头未连接", "请重新连接，或点摄像头旁的箭头选择其他设备"},
      {"无法启用所选摄像头", "请检查设备占用，或选择其他摄像头"},
      {"摄像头没有画面", "请检查连接、供电或是否被占用，再重试"},
      {"摄像头画面已中断", "请检查摄像头连接，再点“重试摄像头”"},
  }};
  const auto index = static_cast<std::size_t>(state);
  const auto first = static_cast<std::size_t>(CameraState::Missing);
  // The first test must come before the subtraction: both values are unsigned, so a state below
  // Missing would wrap round to a huge number.
  if (index < first || index - first >= kProblems.size()) return std::nullopt;
  return kProblems[index - first];
}

std::string media_error_text(const nlohmann::json& error) {
  if (error.is_string()) {
    // The host's one text code; any other text is the engine's own words
    // (a module that could not be loaded says why in Chinese).
    const auto& text = error.get_ref<const std::string&>();
    if (text == "ENTER_TIMEOUT") return "连接音视频服务器超时，请稍候重试";
    // An empty string falls through to the integer test below and ends as the plain connection
    // failure.
    if (!text.empty()) return shown_text(text);
  }
  if (!error.is_number_integer()) return "音视频连接失败";
  const std::int64_t code = error.get<std::int64_t>();
  switch (code) {
    case sdk::kServerUnreachable:
      return "无法连接音视频服务器，正在重试…";
    case sdk::kServerRefused:
      return "音视频服务器未接受连接，请稍候重试";
    case sdk::kOfflineEnterResult:
      return "本机无法使用课堂音视频：没有可用的音视频服务器";
    case kCaptureFailed:
      return "无法启动摄像头或麦克风的采集";
    // The media server's own refusals of the room, negated.
    case -426:
      return "音视频房间不存在，请重新进入课堂";
    case -432:
      return "音视频房间人数已满";
    case -433:
      return "音视频授权未被接受，请重新进入课堂";
    case -436:
      return "同一身份已在音视频房间中";
    default:
      return fmt::format("音视频连接失败（错误 {}）", code);
  }
}

std::string status_text(const StatusInputs& in) {
  std::string text;
  // Presence decides here, not content: a cloud status that is set replaces the board's notice.
  if (in.cloud_status) {
    text = *in.cloud_status;
  } else {
    text = in.board_notice;
  }
  // Each later assignment wins over the earlier ones. With a missing camera and a share notice at
  // once, the line shows the share notice; a call that is not ours skips the whole block.
  if (in.media_ours) {
    static const nlohmann::json kNone;
    const nlohmann::json& state = in.media_state != nullptr ? *in.media_state : kNone;
    if (state.is_object()) {
      if (const auto error = state.find("error"); error != state.end() && !error->is_null()) {
        text = media_error_text(*error);
      }
    }
    if (const auto problem = camera_problem(in.camera)) {
      text = std::string(problem->title) + " · " + problem->hint;
    }
    if (!in.camera_notice.empty()) text = in.camera_notice;
    if (quro_core::kit::json_access::flag(state, "micSelectionMissing")) text = "未检测到所选麦克风，请连接设备或在麦克风菜单中重新选择";
    if (!in.device_notice.empty()) text = in.device_notice;
    if (!in.share_notice.empty()) text = in.share_notice;
  }
  // Comes last so that a fresh notice beats the media texts too: at 4.9 s it is still on top, at 5
  // s the text chosen above returns.
  if (in.board_notice_age && *in.board_notice_age < kFreshBoardNotice) text = in.board_notice;
  return shown_text(text);
}

// The floor is applied first, then the cap: a board of 800 px gives 696, 500 gives 452, and 200
// gives 240, which is wider than the board itself.
float picker_width(float board_width) { return std::min(696.0f, std::max(240.0f, board_width - 48.0f)); }

float picker_max_height(float board_height) { return std::max(200.0f, board_height - 48.0f); }

bool picker_needs_permission(const scene::media::ScreenPicker& picker) { return !picker.permitted && !picker.choices.empty(); }

std::string choice_name(const scene::media::ScreenChoice& choice) {
  if (!choice.name.empty()) return shown_text(choice.name);
  return choice.window ? "未命名窗口" : "整个屏幕";
}

std::optional<std::string> share_name_line(const nlohmann::json& state) {
  const auto name = quro_core::kit::json_access::text_member(state, "screenName");
  if (!name || name->empty()) return std::nullopt;
  return "「" + shown_text(*name) + "」";
}

std::string sharer_name(const std::string& media_user, const SessionChrome* chrome) {
  if (chrome != nullptr) {
    for (const auto& tile : chrome->tiles) {
      if (tile.media_user == media_user) return shown_text(tile.label);
    }
  }
  return "对方";
}

}  // namespace workspace::classroom
