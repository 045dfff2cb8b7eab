// What the room view emits to the window that holds it, and the texts of its
// sign-in bar and chat.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace workspace::room {

// Emitted once the view has left its class (media stopped, disconnected).
struct Left {};

// The person asked to sign in again: the service refused the sign-in the
// class runs on and it could not be renewed. The class stays open; the
// product window takes the sign-in, which the class's client shares.
struct SignInAgain {};
// The sign-in bar's text; a guest's sign-in belongs to the class link alone.
inline constexpr std::string_view kSignInLost = "登录已过期，请重新登录。重新登录后继续上课，白板内容不会丢失。";
inline constexpr std::string_view kGuestSignInLost = "课堂登录已失效，请离开课堂后通过课堂链接重新加入";

// A leave that unsaved shared edits blocked: whether it was ending the
// class, and the kinds of unsaved edits joined with "、".
struct UnsavedLeave {
  bool end = false;
  std::string kinds;
};

inline constexpr std::string_view kChatPlaceholder = "发给课堂中的所有人";
inline constexpr std::string_view kChatTooLong = "消息最多 4000 字";
inline constexpr std::size_t kChatLongest = 4000;
// The room takes a message of at most this many bytes (UTF-8) and refuses a
// longer one with this text; the view refuses it the same way before sending.
inline constexpr std::size_t kChatMostBytes = 8192;
inline constexpr std::string_view kChatTooManyBytes = "消息长度无效";
// Under the chat input, for a line that did not go: it stays in the input.
inline constexpr std::string_view kChatStillSending = "正在同步课堂，请稍候再发送";
inline constexpr std::string_view kChatNotConnected = "课堂连接已中断，消息未发出，恢复后请再发送";
inline constexpr std::string_view kChatNotSent = "消息未发出：";

}  // namespace workspace::room
