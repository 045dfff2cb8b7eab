// The call's line in the class window: what it says about the call (joining,
// a failure, a stall of the other side's media), and which notice a stall's
// own stands in for until the media is back.
//
// Rules:
// - A failure or an expiry (`fail`, `set`) shows at once, whatever was shown.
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

#include <cstdint>
#include <string>
#include <string_view>

#include "workspace/room/media_watch.h"

namespace workspace::room {

// What the line says, by kind: the rules follow the kind, never the words,
// and each kind's words are looked up in one place (`notice_words`).
enum class NoticeKind : std::uint8_t {
  // The call's ordinary notices, which a stall's own stands in for.
  None,
  Connecting,
  ProtectionUnverified,
  RouteChanged,
  // A stall's own: the other side's media, or the media server.
  MediaStalled,
  ServerSilent,
  // The class's sign-in no longer taken (its token expired and could not be
  // renewed): no grant is asked until a new one.
  SignInExpired,
  // A failure or an expiry, in its own words.
  Failure,
  // The grant's renewal failed and is tried again: a failure whose notice
  // the next renewal that passes takes away.
  RenewRetrying,
};
[[nodiscard]] constexpr bool ordinary_notice(NoticeKind kind) { return kind <= NoticeKind::RouteChanged; }
[[nodiscard]] constexpr bool stall_notice(NoticeKind kind) {
  return kind == NoticeKind::MediaStalled || kind == NoticeKind::ServerSilent;
}

inline constexpr std::string_view kConnecting = "正在连接音视频…";
inline constexpr std::string_view kProtectionUnverified = "开发测试 · 房间权限开关尚未验证";
inline constexpr std::string_view kRouteChanged = "课堂通话连接已更新，正在重新连接…";
inline constexpr std::string_view kSignInExpired = "登录已过期，请重新登录";
// The words of a kind; none for `None` and for a failure, which has its own.
[[nodiscard]] std::string_view notice_words(NoticeKind kind);

class CallNotice {
 public:
  // What the line says now, and its kind.
  [[nodiscard]] const std::string& text() const { return text_; }
  [[nodiscard]] NoticeKind kind() const { return kind_; }
  [[nodiscard]] bool stalled() const { return stall_notice(kind_); }
  // The ordinary notice that waits under a stall's own.
  [[nodiscard]] NoticeKind under_stall() const { return under_stall_; }
  // A failure's or an expiry's words.
  void fail(std::string words);
  // The grant's renewal failed for `reason` and is tried again.
  void renew_retrying(std::string_view reason);
  // A renewal passed: its failure's notice goes; `stalled`: the media
  // watch's word.
  void renewed(bool stalled);
  // A notice of a kind with words of its own that no stall stands in for.
  void set(NoticeKind kind);
  // One of the call's ordinary notices; `stalled`: the media watch's word.
  void show(NoticeKind kind, bool stalled);
  // Follows the media watch; whether the line changed.
  bool follow_stall(bool stalled, bool server_stalled);

 private:
  void take(NoticeKind kind);

  NoticeKind kind_ = NoticeKind::None;
  std::string text_;
  NoticeKind under_stall_ = NoticeKind::None;
};

// The call's failures and expiries, which `fail` shows.
inline constexpr std::string_view kRoomChanged = "课堂状态已改变，请重新加入通话";
inline constexpr std::string_view kRenewRetrying = "授权续期暂未完成，正在重试：";
inline constexpr std::string_view kGrantExpiredRejoin = "媒体授权已到期，请重新加入通话";
inline constexpr std::string_view kGrantExpired = "媒体授权已到期，正在重新连接…";

}  // namespace workspace::room
