/*
 * Takes a snapshot of the media session as a CallFrame and derives from it what tiles and board
 * windows say: names, muted marks, badges, waiting texts and the loss warning. read_call comes
 * first; its result, together with the chrome where there is one, feeds the other functions.
 * People are matched by same_media_user, since their ids can be written in different forms.
 * SourceInfo and the list from waiting_tiles point into the chrome's tiles, so the chrome must
 * outlive them unchanged.
 */
#include "workspace/classroom/call_frame.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kit/uuid.h"
#include "scene/media/media_session.h"
#include "scene/media/media_status.h"
#include "scene/stage.h"

namespace workspace::classroom {

// Tests only for absence from `unplaced`, so a source that is not live at all counts as placed
// too.
bool CallFrame::placed(const LiveSource& source) const {
  return std::find(unplaced.begin(), unplaced.end(), source) == unplaced.end();
}

CallFrame read_call(const scene::media::MediaSession& session, const std::optional<std::string>& room_tag,
                    const std::vector<quro_core::scene::stage::VideoWindow>& windows,
                    const std::vector<std::string>& departed) {
  const scene::media::MediaStatus status = scene::media::read_media_status(session.state);
  CallFrame call;
  // A session without an owner serves no class, whatever the room tag.
  call.ours = session.owner && *session.owner == room_tag.value_or(std::string());
  call.phase = status.phase;
  if (call.ours) call.live = session.sources();
  // Runs before `unplaced` is filled, so somebody who left gets no tile there either. This side's
  // own sources stay even if `departed` names its user.
  std::erase_if(call.live, [&](const LiveSource& source) {
    if (same_media_user(source.participant, session.user)) return false;
    return std::any_of(departed.begin(), departed.end(),
                       [&](const std::string& user) { return same_media_user(user, source.participant); });
  });
  // Takes the user of every window, live or not; waiting_tiles uses this to leave people to the
  // window they already have.
  for (const auto& window : windows) call.on_board.push_back(window.source.participant);
  // The whole source is compared, not just its participant, so a window for one source does not
  // place a different source of the same person.
  for (const auto& source : call.live) {
    const bool on_board =
        std::any_of(windows.begin(), windows.end(), [&](const auto& window) { return window.source == source; });
    if (!on_board) call.unplaced.push_back(source);
  }
  call.mic = status.mic;
  call.mic_missing = status.mic_selection_missing;
  call.camera = status.camera;
  // Does not look at `ours`; share_active adds that test.
  call.sharing = call.phase == 2 && status.sharing;
  call.remote_present = status.remote_present;
  call.remote_audio = status.remote_audio;
  if (call.ours && call.phase == 2) call.remote_screen = status.remote_screen;
  call.mic_volume = status.mic_volume;
  call.rtt = status.rtt;
  call.down_loss = status.down_loss;
  call.camera_state = session.camera_watch.state();
  call.own_user = session.user;
  call.local_voice = session.local_voice;
  call.remote_voice = session.remote_voice;
  call.mic_allowed = session.may_publish_audio;
  call.camera_allowed = session.may_publish_video;
  call.screen_allowed = session.may_share_screen;
  return call;
}

// Both measures must be within a grade's limits, so the worse one decides: 120 ms with 4 % loss
// gives 3, 120 ms with 5 % gives 2, and 120 ms with 15 % or 400 ms without loss gives 1.
std::uint8_t network_quality(std::uint64_t phase, std::uint64_t rtt, std::uint64_t down_loss) {
  if (phase != 2 || rtt == 0) return 0;
  if (rtt < 150 && down_loss < 5) return 3;
  if (rtt < 400 && down_loss < 15) return 2;
  return 1;
}

std::optional<std::string> loss_warning(const SessionChrome* chrome, const CallFrame& call) {
  if (chrome == nullptr || !chrome->is_teacher || !chrome->live) return std::nullopt;
  // 15 % is also where network_quality drops to poor by loss alone; a slow round trip by itself
  // gives no warning.
  if (call.phase != 2 || !call.remote_present || call.down_loss < 15) return std::nullopt;
  return fmt::format("对方画面到达不稳（丢包 {}%），建议先让学生关闭摄像头", call.down_loss);
}

bool same_media_user(std::string_view one, std::string_view other) {
  if (one == other) return true;
  // Two empty texts have already matched above; an empty one never matches a filled one.
  if (one.empty() || other.empty()) return false;
  const auto left = quro_core::kit::Uuid::parse(one);
  const auto right = quro_core::kit::Uuid::parse(other);
  // Text that is no UUID can match only letter for letter, in the first test.
  return left && right && *left == *right;
}

SourceInfo source_info(const std::string& media_user, const CallFrame& call, const SessionChrome* chrome) {
  SourceInfo info;
  info.own = same_media_user(media_user, call.own_user);
  if (chrome != nullptr) {
    const auto found = std::find_if(chrome->tiles.begin(), chrome->tiles.end(),
                                    [&](const Tile& tile) { return same_media_user(tile.media_user, media_user); });
    if (found != chrome->tiles.end()) info.tile = &*found;
  }
  if (info.tile != nullptr) {
    info.name = info.tile->label;
  } else if (info.own) {
    info.name = "我";
  } else {
    info.name = "对方";
    if (chrome != nullptr) {
      const auto gone = std::find_if(chrome->absent.begin(), chrome->absent.end(),
                                     [&](const Tile& tile) { return same_media_user(tile.media_user, media_user); });
      if (gone != chrome->absent.end()) info.name = gone->label;
    }
  }
  // A withdrawn right to speak comes first: it shows as muted whatever the microphone or the
  // remote state says.
  if (info.tile != nullptr && !info.tile->can_audio) {
    info.muted = true;
  } else if (info.own) {
    // The others hear nothing from a missing microphone and show it muted;
    // the own tile must not claim otherwise.
    info.muted = !call.mic || call.mic_missing;
  } else {
    // An unknown remote sound state is not shown as muted.
    info.muted = call.remote_audio == false;
  }
  // The call has a single remote voice flag, so all sources other than the own show the same
  // value.
  info.speaking = info.own ? call.local_voice : call.remote_voice;
  return info;
}

std::vector<const Tile*> waiting_tiles(const CallFrame& call, const SessionChrome* chrome, bool all) {
  std::vector<const Tile*> waiting;
  if (chrome == nullptr || chrome->call_waiting.empty()) return waiting;
  const auto among = [](const auto& list, const std::string& user, auto user_of) {
    return std::any_of(list.begin(), list.end(), [&](const auto& item) { return same_media_user(user_of(item), user); });
  };
  for (const Tile& tile : chrome->tiles) {
    // An empty media user must be skipped here, because same_media_user would take two empty ones
    // for the same person.
    if (tile.own || tile.media_user.empty() || same_media_user(tile.media_user, call.own_user)) continue;
    if (among(call.live, tile.media_user, [](const LiveSource& source) -> const std::string& { return source.participant; })) continue;
    if (!all && among(call.on_board, tile.media_user, [](const std::string& user) -> const std::string& { return user; })) continue;
    // One media user held by two present participants has one tile.
    if (among(waiting, tile.media_user, [](const Tile* held) -> const std::string& { return held->media_user; })) continue;
    // Keeps the address of the chrome's own tile, which is why the loop goes by reference.
    waiting.push_back(&tile);
  }
  return waiting;
}

std::vector<Badge> tile_badges(const SourceInfo& info, bool camera_on) {
  std::vector<Badge> badges;
  // The withheld right wins over the camera being off, so a tile never carries two camera badges.
  if (info.tile != nullptr && !info.tile->can_video) {
    badges.push_back({ui::Icon::CameraOff, 0xE5958D});
  } else if (info.own && !camera_on) {
    badges.push_back({ui::Icon::CameraOff, 0xC5D4E3});
  }
  if (info.tile != nullptr && info.tile->hand_raised) badges.push_back({ui::Icon::Hand, 0xF0D27A});
  if (info.tile != nullptr && !info.tile->is_teacher && info.tile->can_operate) badges.push_back({ui::Icon::Pen, 0x9EC694});
  return badges;
}

std::string camera_status_text(quro_core::scene::camera::CameraState state) {
  // Indexed by the value of CameraState, so the order must follow that enum. Entry 5 is empty
  // because that state has nothing to report, and a value past the end gives an empty text too.
  static constexpr std::array<const char*, 11> kTexts{
      "摄像头已关闭",     "正在连接音视频…",  "等待摄像头授权…",  "摄像头未获系统授权", "正在启动摄像头…", "",
      "未检测到摄像头",   "所选摄像头未连接", "无法启用所选摄像头", "摄像头没有画面",     "摄像头画面已中断"};
  const auto index = static_cast<std::size_t>(state);
  return index < kTexts.size() ? kTexts[index] : "";
}

std::string window_waiting_text(bool own, bool departed, quro_core::scene::camera::CameraState state,
                                std::string_view call_state) {
  // For the own window `departed` and `call_state` are ignored. When the camera has nothing to
  // report, as with entry 5 above, control falls through to the general waiting text at the end.
  if (own) {
    auto text = camera_status_text(state);
    if (!text.empty()) return text;
  } else if (departed) {
    return kWindowLeft;
  } else if (!call_state.empty()) {
    return std::string(call_state);
  }
  return "等待视频…";
}

}  // namespace workspace::classroom
