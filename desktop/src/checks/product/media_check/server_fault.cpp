#include "checks/product/media_check/server_fault.h"

#include <algorithm>

#include <fmt/format.h>

#include "checks/harness/barrier.h"
#include "checks/harness/stop.h"
#include "checks/harness/wait.h"
#include "checks/product/media_check/board_probes.h"
#include "checks/product/media_check/chat.h"
#include "text_input/text_input.h"
#include "workspace/room/media_watch.h"

namespace workspace::product::media_check {
namespace {

using namespace std::chrono_literals;
using quro_core::Result;

constexpr std::int64_t kMeetLimitS = 60;
// A second of the other side's sound.
constexpr std::uint64_t kSoundBack = 50;

std::int64_t ms_since(toolkit::App& app, quro_core::kit::MonotonicTime then) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(app.clock().now() - then).count();
}

// "KELU_MEDIA_SERVER_FAULT=rejoin": the fault lasts past the call's first
// join again, and the class is tried once more during that join.
bool rejoin_asked(const Check& check) { return check.lookup("KELU_MEDIA_SERVER_FAULT") == "rejoin"; }

std::string fault_line(checks::Role role, int round) {
  return fmt::format("{}在音视频中断时发的第 {} 条消息", role == checks::Role::Teacher ? "老师" : "学生", round);
}

// The board's strokes, the own chat line and the peer's, as this side shows
// them now.
struct Exchanged {
  std::uint64_t strokes = 0;
  bool own_line = false;
  bool peer_line = false;
};

Result<Exchanged> exchanged(Check& check, int round) {
  QURO_TRY(const InkCounters ink, drawn_ink(check));
  const checks::Role peer = check.teacher() ? checks::Role::Student : checks::Role::Teacher;
  return check.on_room([&](room::RoomView& view, room::RoomView::Context&) {
    return Exchanged{ink.durable, chat_count(view.record().state.messages, fault_line(check.role, round)) == 1,
                     chat_count(view.record().state.messages, fault_line(peer, round)) == 1};
  });
}

// While the media server is out, the class itself must not wait for it:
// each side writes a chat line and sees the other's (the student's goes
// through the teacher's commit, so it crosses both ways), and the teacher
// draws a stroke that both boards must hold, over the relay, before the
// media is back. A student draws only when the teacher allows it.
toolkit::Task<Result<void>> exchange_while_out(Check& check, int round, std::int64_t& took_ms) {
  const auto start = check.app.clock().now();
  CHECK_TRY(const Exchanged before, exchanged(check, round));
  CHECK_AWAIT(checks::until(
      check.app, 50ms, kExchangeLimit.count(),
      [&check]() -> Result<bool> {
        return check.on_room([](room::RoomView& view, room::RoomView::Context&) { return !view.record().state.busy; });
      },
      "server fault: the chat stayed busy"));
  const std::string line = fault_line(check.role, round);
  check.on_room([&line](room::RoomView& view, room::RoomView::Context& cx) {
    view.record().chat.update(cx.app(), [&line](input::TextInput& input, input::TextInput::Context& inner) { input.set(line, inner); });
    view.send_message(cx);
  });
  if (check.teacher()) CHECK_AWAIT(draw_stroke(check));
  Exchanged now;
  auto arrived = checks::until(check.app, 50ms, kExchangeLimit.count(), [&]() -> Result<bool> {
    QURO_TRY(now, exchanged(check, round));
    return now.own_line && now.peer_line && now.strokes > before.strokes;
  }, "");
  if (!co_await std::move(arrived)) {
    co_return quro_core::fail(fmt::format("the class waited for the media server: within {} s of exchange {} "
                                          "during its fault own_line={} peer_line={} strokes={} (before {})",
                                          kExchangeLimit.count(), round, now.own_line, now.peer_line, now.strokes,
                                          before.strokes));
  }
  took_ms = ms_since(check.app, start);
  co_return quro_core::ok();
}

}  // namespace

toolkit::Task<Result<void>> server_fault(Check& check) {
  CHECK_TRY(const checks::Barrier barrier, checks::Barrier::required());
  CHECK_AWAIT(barrier.meet(check.app, "server-fault", 100ms, kMeetLimitS, "server fault: peer barrier"));
  // The fault breaks the media on purpose: the watch over its flow has
  // nothing to judge until it is back.
  if (check.flow) check.flow->stop();
  const auto start = check.app.clock().now();
  if (check.teacher()) checks::say("MEDIA_SERVER_FAULT_READY");
  room::MediaSmokeState last;
  auto told = checks::until(check.app, 100ms, kServerToldLimit.count(), [&]() -> Result<bool> {
    last = check.sample();
    return room::stall_notice(last.notice_kind);
  }, "");
  if (!co_await std::move(told)) {
    co_return quro_core::fail(fmt::format("the media server's fault was not told within {} s: notice={}",
                                          kServerToldLimit.count(), last.notice));
  }
  const std::int64_t told_ms = ms_since(check.app, start);
  std::int64_t exchange_ms = 0;
  CHECK_AWAIT(exchange_while_out(check, 1, exchange_ms));
  if (rejoin_asked(check)) {
    // A server that stays out long enough has the call joined again, and
    // again: the class must not wait for those joins either.
    auto down = checks::until(check.app, 100ms, kServerBackLimit.count(), [&]() -> Result<bool> {
      last = check.sample();
      return room::stall_notice(last.notice_kind) && last.phase != 2;
    }, "");
    if (!co_await std::move(down)) {
      co_return quro_core::fail(fmt::format("the call was not joined again while the media server was out: "
                                            "phase={} notice={}", last.phase, last.notice));
    }
    std::int64_t again_ms = 0;
    CHECK_AWAIT(exchange_while_out(check, 2, again_ms));
    exchange_ms = std::max(exchange_ms, again_ms);
  }
  // The exchange proves nothing about the outage if the media came back
  // before it was over.
  last = check.sample();
  if (!room::stall_notice(last.notice_kind)) {
    co_return quro_core::fail(fmt::format("the media server's fault was over before the class's exchange ended "
                                          "({} ms): notice={}", exchange_ms, last.notice));
  }
  // Back: no stall's notice, and the other side's sound arriving again
  // after it went (a new call counts its sound from nothing).
  bool cleared = false;
  std::uint64_t sound_at_clear = 0;
  auto back = checks::until(check.app, 100ms, kServerBackLimit.count(), [&]() -> Result<bool> {
    last = check.sample();
    if (room::stall_notice(last.notice_kind) || last.phase != 2) {
      cleared = false;
      return false;
    }
    if (!cleared || last.decoded_audio_frames < sound_at_clear) {
      cleared = true;
      sound_at_clear = last.decoded_audio_frames;
    }
    return last.decoded_audio_frames >= sound_at_clear + kSoundBack;
  }, "");
  if (!co_await std::move(back)) {
    co_return quro_core::fail(fmt::format("the class did not come back from the media server's fault within {} s: "
                                          "phase={} audio={} notice={}",
                                          kServerBackLimit.count(), last.phase, last.decoded_audio_frames, last.notice));
  }
  // The media flows again: watched again from here to the end.
  check.flow = FlowWatch::start(check.app, *check.room, check.lookup);
  checks::say(fmt::format("MEDIA_SERVER_FAULT_OK told_ms={} exchange_ms={} back_ms={}", told_ms, exchange_ms,
                          ms_since(check.app, start)));
  co_return quro_core::ok();
}

}  // namespace workspace::product::media_check
