#include "checks/product/media_check/chat.h"

#include <chrono>
#include <string>

#include <fmt/format.h>

#include "checks/harness/stop.h"
#include "checks/harness/wait.h"
#include "kit/json_access.h"
#include "text_input/text_input.h"

namespace workspace::product::media_check {
namespace {

using namespace std::chrono_literals;
using quro_core::Result;
using room::RoomView;

// Generous beside a round trip: a message lost on a lossy link comes again
// only with the room connection's own resend.
constexpr std::int64_t kSentLimitS = 30;
constexpr std::int64_t kSeenLimitS = 45;

std::string missing_text(Check& check, const std::vector<std::string>& wanted) {
  return check.on_room([&wanted](RoomView& view, RoomView::Context&) {
    std::string missing;
    for (const auto& text : wanted) {
      const std::size_t count = chat_count(view.record().state.messages, text);
      if (count != 1) missing += fmt::format(" \"{}\"×{}", text, count);
    }
    return fmt::format("{} messages, wrong:{}", view.record().state.messages.size(), missing);
  });
}

// The text typed into the chat and sent, as a user does.
void send(RoomView& view, const std::string& text, RoomView::Context& cx) {
  view.record().chat.update(cx.app(), [&text](input::TextInput& input, input::TextInput::Context& inner) { input.set(text, inner); });
  view.send_message(cx);
}

}  // namespace

std::vector<std::string> chat_texts(checks::Role role) {
  std::vector<std::string> texts;
  const std::string_view who = role == checks::Role::Teacher ? "老师" : "学生";
  for (int n = 1; n <= kChatMessages; ++n) texts.push_back(fmt::format("{}的第 {} 条消息", who, n));
  return texts;
}

std::size_t chat_count(const std::vector<nlohmann::ordered_json>& messages, const std::string& text) {
  std::size_t count = 0;
  for (const auto& message : messages) {
    if (quro_core::kit::json_access::member_or_null(message, "text") == text) ++count;
  }
  return count;
}

toolkit::Task<Result<void>> chat(Check& check) {
  const checks::Role peer = check.teacher() ? checks::Role::Student : checks::Role::Teacher;
  check.on_room([](RoomView& view, RoomView::Context& cx) {
    view.open_panel(room::Panel::Chat);
    cx.notify();
  });
  for (const std::string& text : chat_texts(check.role)) {
    // One message at a time: the room takes no command while one is out.
    CHECK_AWAIT(checks::until(
        check.app, 50ms, kSentLimitS,
        [&check]() -> Result<bool> {
          return check.on_room([](RoomView& view, RoomView::Context&) { return !view.record().state.busy; });
        },
        "the chat stayed busy"));
    check.on_room([&text](RoomView& view, RoomView::Context& cx) { send(view, text, cx); });
    CHECK_AWAIT(checks::until(
        check.app, 50ms, kSentLimitS,
        [&check, &text]() -> Result<bool> {
          return check.on_room([&text](RoomView& view, RoomView::Context& cx) {
            if (chat_count(view.record().state.messages, text) == 1) return view.record().chat.read(cx.app()).content.str().empty();
            // Not taken: the room had become busy again before the send
            // (the PDF view's own writes make it so), or refused it. The
            // text stays in the input, as it does for a user, who sends
            // it again.
            if (!view.record().state.busy && !view.record().pending_message) send(view, text, cx);
            return false;
          });
        },
        fmt::format("the chat message \"{}\" was not sent", text)));
  }
  std::vector<std::string> wanted = chat_texts(checks::Role::Teacher);
  for (auto& text : chat_texts(checks::Role::Student)) wanted.push_back(std::move(text));
  const checks::Probe all_seen = [&check, &wanted]() -> Result<bool> {
    return check.on_room([&wanted](RoomView& view, RoomView::Context&) {
      for (const auto& text : wanted) {
        if (chat_count(view.record().state.messages, text) != 1) return false;
      }
      return true;
    });
  };
  auto seen = checks::until(check.app, 100ms, kSeenLimitS, all_seen,
                            fmt::format("the {}'s chat messages did not all arrive", checks::role_name(peer)));
  if (auto done = co_await std::move(seen); !done) {
    co_return quro_core::fail(fmt::format("{}: {}", done.error(), missing_text(check, wanted)));
  }
  if (const auto barrier = checks::Barrier::from_environment()) {
    CHECK_AWAIT(barrier->meet(check.app, "chat-done", 100ms, kSeenLimitS, "the peer did not finish the chat"));
  }
  checks::say(fmt::format("CLASSROOM_CHAT_OK sent={} seen={}", kChatMessages, wanted.size()));
  co_return quro_core::ok();
}

}  // namespace workspace::product::media_check
