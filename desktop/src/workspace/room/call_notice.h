// The call's line in the class window: what it says about the call (joining,
// a failure, a stall of the other side's media), and which notice a stall's
// own stands in for until the media is back.
//
// Rules:
// - A failure or an expiry (`set`) shows at once, whatever was shown.
// - The call's ordinary notices (none, connecting, protection unverified,
//   route changed) show at once (`show`), except while a stall's own notice
//   is shown and the media is still stalled: then the ordinary notice waits
//   under the stall's. A join of the watch's own sets those on its way, and
//   would otherwise replace the stall's notice until the next state tick.
// - While the media watch says stalled (`follow_stall`), the stall's notice
//   (the media server's own when the stall is the server's) takes the place
//   of an ordinary notice, which waits under it, or of the other stall
//   notice; a failure's notice stays.
// - Once the stall is over, the notice that waited under it comes back (none
//   when none waited).
#pragma once

#include <string>
#include <string_view>

#include "workspace/room/media_watch.h"

namespace workspace::room {

// The call's ordinary notices, which a stall's own stands in for.
inline constexpr std::string_view kConnecting = "正在连接音视频…";
inline constexpr std::string_view kProtectionUnverified = "开发测试 · 房间权限开关尚未验证";
inline constexpr std::string_view kRouteChanged = "课堂通话连接已更新，正在重新连接…";
[[nodiscard]] bool ordinary_notice(std::string_view notice);

class CallNotice {
 public:
  // What the line says now.
  [[nodiscard]] const std::string& text() const { return shown_; }
  // The ordinary notice that waits under a stall's own.
  [[nodiscard]] const std::string& under_stall() const { return under_stall_; }
  // A failure's or an expiry's notice.
  void set(std::string notice) { shown_ = std::move(notice); }
  // One of the call's ordinary notices; `stalled`: the media watch's word.
  void show(std::string notice, bool stalled);
  // Follows the media watch; whether the line changed.
  bool follow_stall(bool stalled, bool server_stalled);

 private:
  std::string shown_;
  std::string under_stall_;
};

// The call's failures and expiries, which `set` shows.
inline constexpr std::string_view kRoomChanged = "课堂状态已改变，请重新加入通话";
inline constexpr std::string_view kRenewRetrying = "授权续期暂未完成，正在重试：";
inline constexpr std::string_view kGrantExpiredRejoin = "媒体授权已到期，请重新加入通话";
inline constexpr std::string_view kGrantExpired = "媒体授权已到期，正在重新连接…";
// The call's line while the service no longer takes the class's sign-in (its
// token expired and could not be renewed): no grant is asked until a new one.
inline constexpr std::string_view kSignInExpired = "登录已过期，请重新登录";

}  // namespace workspace::room
