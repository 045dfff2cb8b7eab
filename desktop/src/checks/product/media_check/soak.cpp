#include "checks/product/media_check/soak.h"

#include <malloc.h>
#include <sys/resource.h>

#include <charconv>
#include <chrono>
#include <fstream>
#include <memory>
#include <set>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "checks/classroom/paste_check.h"
#include "checks/harness/barrier.h"
#include "checks/harness/step.h"
#include "checks/harness/stop.h"
#include "checks/harness/wait.h"
#include "checks/product/media_check/board_probes.h"
#include "checks/product/media_check/chat.h"
#include "checks/product/media_check/ink_cut.h"
#include "checks/product/media_check/lesson_watch.h"
#include "checks/room/board_check.h"
#include "checks/room/screen_share_check.h"
#include "kit/files.h"
#include "kit/json_access.h"
#include "text_input/text_input.h"
#include "workspace/cloud_scene/cloud_scene.h"
#include "workspace/paste/paste.h"

namespace workspace::product::media_check {
// What the teacher's rounds carry from one to the next; outside the file's
// unnamed namespace because the soak's coroutine frame holds one.
struct SoakState {
  int page_step = 1;
  std::optional<std::uint64_t> page_before;
  std::optional<quro_core::kit::Uuid> picture;
  // The test picture, made once: a person's screenshot is made by another
  // program, and its making is no work of the class's.
  std::vector<std::uint8_t> screenshot;
};

namespace {

using namespace std::chrono_literals;
using quro_core::Result;
using quro_core::kit::Uuid;
using room::RoomView;
using scene::media::MediaSession;

constexpr auto kRound = 10s;
constexpr std::int64_t kChatLimitS = 30;
constexpr std::int64_t kPictureLimitS = 30;
constexpr std::int64_t kEndLimitS = 120;


std::optional<std::uint64_t> shown_page(Check& check) {
  return check.on_room([](RoomView& view, RoomView::Context& cx) -> std::optional<std::uint64_t> {
    if (!view.record().cloud) return std::nullopt;
    const auto pages = view.record().cloud.read(cx.app()).smoke_pdf_state(cx.app());
    if (pages.empty()) return std::nullopt;
    return pages.front().page;
  });
}

// Forward through the document and back again: a turn that left the page
// where it was met an end.
void turn_page(Check& check, SoakState& state) {
  const auto page = shown_page(check);
  if (page && state.page_before && *page == *state.page_before) state.page_step = -state.page_step;
  state.page_before = page;
  const std::uint8_t action = state.page_step > 0 ? 0 : 1;
  check.on_room([action](RoomView& view, RoomView::Context& cx) { view.smoke_live_pdf_action(action, cx); });
}

toolkit::Task<Result<void>> chat_free(Check& check, std::int64_t limit_s, std::string sentence) {
  return checks::until(
      check.app, 50ms, limit_s,
      [&check]() -> Result<bool> {
        return check.on_room([](RoomView& view, RoomView::Context&) { return !view.record().state.busy; });
      },
      std::move(sentence));
}

std::string chat_text(const Check& check, std::uint64_t round) {
  return fmt::format("{}的第 {} 轮", check.teacher() ? "老师" : "学生", round + 1);
}

// Whether the line went: the class refuses a line while an earlier write
// of this side still waits for the teacher's answer ("正在同步课堂…"), and
// the line then stays in the input.
bool send_chat(Check& check, std::uint64_t round) {
  const std::string text = chat_text(check, round);
  return check.on_room([&text](RoomView& view, RoomView::Context& cx) {
    view.record().chat.update(cx.app(), [&text](input::TextInput& input, input::TextInput::Context& inner) { input.set(text, inner); });
    view.send_message(cx);
    return view.record().pending_message == text;
  });
}

// Whether the class took the round's line: the input lets go of a line
// once it is in the class, and keeps one the class refused.
bool chat_went(Check& check, std::uint64_t round) {
  const std::string text = chat_text(check, round);
  return check.on_room([&text](RoomView& view, RoomView::Context& cx) {
    return view.record().chat.read(cx.app()).content.str() != text;
  });
}

toolkit::Task<Result<void>> chat_line(Check& check, std::uint64_t round) {
  CHECK_AWAIT(chat_free(check, kChatLimitS, "the chat stayed busy"));
  (void)send_chat(check, round);
  co_return quro_core::ok();
}

std::set<Uuid> pictures(Check& check) {
  return check.on_room([](RoomView& view, RoomView::Context& cx) {
    std::set<Uuid> ids;
    for (const auto& object : room::board_check::board_of(view, cx.app()).model.doc.objects) {
      if (std::holds_alternative<quro_core::scene::model::Image>(object.content)) ids.insert(object.id);
    }
    return ids;
  });
}

// Puts a test picture on the clipboard and pastes it on the focused board,
// as a person does; the picture is the new image the board then holds.
toolkit::Task<Result<void>> add_picture(Check& check, SoakState& state) {
  if (state.screenshot.empty()) {
    auto png = paste::check::screenshot(1600, 1000);
    if (!png) co_return quro_core::fail(png.error());
    state.screenshot = std::move(*png);
  }
  check.app.write_to_clipboard(toolkit::ClipboardItem{
      {toolkit::ClipboardEntry(toolkit::ClipboardPicture{toolkit::PictureFormat::Png, state.screenshot})}});
  const std::set<Uuid> before = pictures(check);
  const auto board =
      check.on_room([](RoomView& view, RoomView::Context& cx) { return room::board_check::board_entity(view, cx.app()); });
  auto keystroke = toolkit::Keystroke::parse("cmd-v");
  if (!keystroke) co_return quro_core::fail(keystroke.error());
  paste::check::hold_pointer(std::nullopt);
  checks::step(check.app, check.window(), [&](toolkit::Window& shown, toolkit::App& inner) {
    shown.focus(board.read(inner).focus);
    shown.dispatch(toolkit::KeyDownEvent{*keystroke, false});
    shown.dispatch(toolkit::KeyUpEvent{*keystroke});
  });
  auto placed = checks::until(
      check.app, 100ms, kPictureLimitS,
      [&check, &before, &state]() -> Result<bool> {
        for (const Uuid& id : pictures(check)) {
          if (before.contains(id)) continue;
          state.picture = id;
          return true;
        }
        return false;
      },
      "the pasted picture did not reach the board");
  const Result<void> done = co_await std::move(placed);
  paste::CHECK_POINTER.release();
  co_return done;
}

void remove_picture(Check& check, SoakState& state) {
  if (!state.picture) return;
  const Uuid id = *state.picture;
  state.picture.reset();
  check.on_room([&id](RoomView& view, RoomView::Context& cx) {
    room::board_check::board_entity(view, cx.app()).update(cx.app(), [&id](scene::Board& shown, auto& inner) {
      shown.model.set_selection({id});
      shown.model.set_target(id);
      shown.remove(inner);
    });
  });
}

Result<void> share(Check& check, bool on) {
  return check.on_room([on](RoomView& view, RoomView::Context& cx) {
    return view.record().media.update(cx.app(), [on](MediaSession& session, MediaSession::Context& media_cx) -> Result<void> {
      if (!on) {
        session.stop_screen(media_cx);
        return quro_core::ok();
      }
      session.open_picker(media_cx);
      QURO_TRY(const std::uint32_t chosen, room::screen_share_check::first_screen(session, false));
      session.share_screen(chosen, media_cx);
      return quro_core::ok();
    });
  });
}

toolkit::Task<Result<void>> teacher_round(Check& check, std::uint64_t round, SoakState& state) {
  CHECK_AWAIT(draw_stroke(check));
  turn_page(check, state);
  const SoakRound plan = soak_round(round);
  if (plan.remove_picture) remove_picture(check, state);
  if (plan.add_picture) CHECK_AWAIT(add_picture(check, state));
  if (plan.start_share || plan.stop_share) CHECK_TRY_VOID(share(check, plan.start_share));
  co_return quro_core::ok();
}

std::uint64_t status_kib(std::string_view key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (!line.starts_with(key)) continue;
    const auto digits = line.find_first_of("0123456789");
    if (digits == std::string::npos) return 0;
    std::uint64_t value = 0;
    std::from_chars(line.data() + digits, line.data() + line.size(), value);
    return value;
  }
  return 0;
}


// --- The lesson form -------------------------------------------------------------

constexpr std::int64_t kRoundMs = 10'000;
constexpr std::int64_t kMinuteMs = 60'000;
constexpr std::int64_t kLessonStartLimitS = 60;
// The screen share of the lesson lasts five minutes.
constexpr std::int64_t kShareRounds = 30;
constexpr std::int64_t kGrantLimitS = 8;
constexpr std::int64_t kChatWaitS = 5;
// A line still waiting when the round began is given until this far into
// the round: after a long cut the class catches up (the teacher's replay,
// paced, over the lossy link) for several seconds, and a person waits
// for the input rather than leave the line out.
constexpr std::int64_t kChatUntilS = 9;
constexpr std::int64_t kLateStartMs = 1000;

bool file_exists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

// The lesson's start in milliseconds since the epoch, shared by the two
// sides through `file`: the teacher writes it as its lesson begins, a
// student (one started again as well) reads it, so both end together and
// number their rounds alike.
toolkit::Task<Result<std::int64_t>> lesson_start(Check& check, const std::string& file) {
  if (check.teacher() && !file_exists(file)) CHECK_TRY_VOID(quro_core::kit::save_atomic(file, std::to_string(wall_ms())));
  auto written = checks::until(check.app, 100ms, kLessonStartLimitS, [&file] { return file_exists(file); },
                               "the lesson's start was not written");
  if (Result<void> done = co_await std::move(written); !done) co_return quro_core::fail(done.error());
  std::ifstream text(file);
  std::int64_t start = 0;
  if (!(text >> start) || start <= 0) co_return quro_core::fail("the lesson's start file holds no time: " + file);
  co_return start;
}

bool may_write_board(Check& check) {
  return check.on_room([](RoomView& view, RoomView::Context&) {
    return quro_core::kit::json_access::member_or_null(view.record().state.participant, "canWriteBoard") == true;
  });
}

// One round of the lesson: a stroke (the student's only while it may write
// on the board), the teacher's page turn, a picture pasted or taken away
// once a minute, the screen share's start or end, and a chat line from
// each side; then "LESSON_SENT …" says what this side sent.
toolkit::Task<Result<void>> lesson_round(Check& check, std::int64_t round, SoakState& state,
                                         std::optional<std::int64_t> share_round) {
  const auto began = check.app.clock().now();
  std::string picture = "none";
  std::string screen = "none";
  bool stroke = true;
  if (check.teacher()) {
    // The student's board writing, given whenever the present student
    // lacks it: at its arrival, and again once it joined anew.
    check.on_room([](RoomView& view, RoomView::Context& cx) {
      const auto student = view.present_student();
      if (student && quro_core::kit::json_access::member_or_null(*student, "canWriteBoard") != true) {
        view.smoke_grant_ink(true, cx);
      }
    });
    CHECK_AWAIT(draw_stroke(check));
    turn_page(check, state);
    if (round % 6 == 3) {
      picture = state.picture ? "removed" : "pasted";
      if (state.picture) {
        remove_picture(check, state);
      } else {
        CHECK_AWAIT(add_picture(check, state));
      }
    }
    if (share_round && (round == *share_round || round == *share_round + kShareRounds)) {
      screen = round == *share_round ? "on" : "off";
      CHECK_TRY_VOID(share(check, round == *share_round));
    }
  } else {
    // A student waits a little for the teacher's grant (it comes with the
    // teacher's next round), then draws; one that never gets it says so.
    auto granted = checks::until(check.app, 100ms, kGrantLimitS, [&check] { return may_write_board(check); }, "");
    stroke = static_cast<bool>(co_await std::move(granted));
    if (stroke) CHECK_AWAIT(draw_stroke(check));
  }
  // A chat still busy with an earlier write (through a cut) late in the
  // round leaves this round's line out, as a person would wait: "chat=-"
  // says so. A line the class refused because this round's stroke still
  // waits is sent again once it is free, within the same wait; so is one
  // the class took and then refused (a student not yet in step with the
  // teacher), which stays in the input: only a line the input let go of
  // counts as sent, also when the class is still busy with another write
  // at the wait's end.
  bool chat = false;
  const auto chat_until = std::max(check.app.clock().now() + std::chrono::seconds(kChatWaitS),
                                   began + std::chrono::seconds(kChatUntilS));
  // Whole seconds to the end of the chat's time, at least one.
  const auto seconds_left = [&check, chat_until] {
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(chat_until - check.app.clock().now());
    return std::max<std::int64_t>(1, left.count());
  };
  while (!chat && check.app.clock().now() < chat_until) {
    auto free = chat_free(check, seconds_left(), "");
    if (!static_cast<bool>(co_await std::move(free))) break;
    if (send_chat(check, static_cast<std::uint64_t>(round))) {
      auto settled = chat_free(check, std::min(kChatWaitS, seconds_left()), "");
      const bool idle = static_cast<bool>(co_await std::move(settled));
      // The line may be in the class while this side still waits for
      // another write (the round's stroke, over a lossy link).
      chat = chat_went(check, static_cast<std::uint64_t>(round));
      if (!idle) break;
    }
    if (!chat) co_await check.app.timer(100ms);
  }
  checks::say(fmt::format("LESSON_SENT role={} round={} at_ms={} stroke={} page={} chat={} picture={} share={}",
                          checks::role_name(check.role), round, wall_ms(), stroke ? 1 : 0, check.teacher() ? 1 : 0,
                          chat ? chat_text(check, static_cast<std::uint64_t>(round)) : "-", picture, screen));
  co_return quro_core::ok();
}

// The lesson form of the soak ("KELU_MEDIA_LESSON_START" names the start file):
// the driver plants faults all through it, so the media watch that fails a
// row at its first break is stopped, and the lesson's judge reads the
// samples instead. Rounds and minutes count from the shared start, so a
// student started again carries on with the round that is due.
toolkit::Task<Result<void>> lesson(Check& check, std::int64_t minutes, std::string start_file) {
  const std::string_view role = checks::role_name(check.role);
  if (check.flow) {
    check.flow->stop();
    check.flow.reset();
  }
  std::optional<std::int64_t> share_round;
  if (const auto text = check.lookup("KELU_MEDIA_LESSON_SHARE")) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc() || end != text->data() + text->size()) {
      co_return quro_core::fail("KELU_MEDIA_LESSON_SHARE is not a round number: " + *text);
    }
    share_round = value;
  }
  auto started = lesson_start(check, start_file);
  const Result<std::int64_t> begun = co_await std::move(started);
  if (!begun) co_return quro_core::fail(begun.error());
  const std::int64_t start = *begun;
  if (!check.lesson_watch) check.lesson_watch = LessonWatch::start(check.app, *check.room, check.teacher());
  const std::int64_t end = start + minutes * kMinuteMs;
  // The next round and minute due; the teacher, which began the lesson
  // a moment ago, does round 0 and minute 0 at once.
  const std::int64_t joined = wall_ms() - start - kLateStartMs;
  std::int64_t round = std::max<std::int64_t>(0, (joined + kRoundMs - 1) / kRoundMs);
  std::int64_t minute = std::max<std::int64_t>(0, (joined + kMinuteMs - 1) / kMinuteMs);
  std::int64_t rounds = 0;
  SoakState state;
  std::int64_t framed_ms = 0;
  for (;;) {
    const std::int64_t now = wall_ms();
    if (now >= end) break;
    if (now >= start + minute * kMinuteMs) {
      checks::say(soak_line(role, minute, sample_self()));
      ++minute;
    }
    if (now >= start + round * kRoundMs) {
      CHECK_AWAIT(lesson_round(check, round, state, share_round));
      ++rounds;
      // A round that ran into the next one's time leaves that one out.
      const std::int64_t due = (wall_ms() - start) / kRoundMs;
      if (due > round + 1) checks::say(fmt::format("LESSON_LATE rounds={} after={}", due - round - 1, round));
      round = std::max(round + 1, due);
    }
    // The window drawn once a second keeps the status line it tells current.
    if (now - framed_ms >= 1000) {
      framed_ms = now;
      (void)checks::frame(check.app, check.window());
    }
    co_await check.app.timer(250ms);
  }
  check.lesson_watch->stop();
  checks::say(soak_line(role, minutes, sample_self()));
  if (state.picture) {
    // The copy of the class the end writes must hold the picture's removal:
    // it is this side's own change, still on its way at the lesson's end.
    const Uuid removed = *state.picture;
    remove_picture(check, state);
    CHECK_AWAIT(checks::until(check.app, 100ms, kPictureLimitS,
                              [&check, removed] { return !pictures(check).contains(removed); },
                              "the picture taken away at the lesson's end stayed on the board"));
  }
  if (share_round && *share_round + kShareRounds >= round && *share_round < round) CHECK_TRY_VOID(share(check, false));
  if (const auto barrier = checks::Barrier::from_environment()) {
    CHECK_AWAIT(barrier->meet(check.app, "soak-done", 100ms, kEndLimitS, "the peer did not finish the lesson"));
  }
  checks::say(fmt::format("CLASSROOM_SOAK_OK minutes={} rounds={}", minutes, rounds));
  co_return quro_core::ok();
}
}  // namespace

SoakRound soak_round(std::uint64_t n) {
  SoakRound plan;
  if (n % 3 == 0) {
    plan.add_picture = n % 6 == 0;
    plan.remove_picture = n % 6 == 3;
  }
  plan.start_share = n % 6 == 1;
  plan.stop_share = n % 6 == 4;
  return plan;
}

Result<std::int64_t> soak_minutes(std::string_view text) {
  std::int64_t minutes = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), minutes);
  if (error != std::errc() || end != text.data() + text.size() || minutes < 1 || minutes > 600) {
    return quro_core::fail(fmt::format("KELU_MEDIA_SOAK is not a number of minutes from 1 to 600: \"{}\"", text));
  }
  return minutes;
}

ProcessSample sample_self() {
  ProcessSample sample;
  sample.rss_kib = status_kib("VmRSS:");
  sample.peak_kib = status_kib("VmHWM:");
  const struct mallinfo2 heap = mallinfo2();
  sample.heap_kib = (heap.uordblks + heap.hblkhd) / 1024;
  sample.free_kib = heap.fordblks / 1024;
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) == 0) {
    const auto ms = [](const timeval& t) {
      return static_cast<std::uint64_t>(t.tv_sec) * 1000 + static_cast<std::uint64_t>(t.tv_usec) / 1000;
    };
    sample.cpu_ms = ms(usage.ru_utime) + ms(usage.ru_stime);
  }
  return sample;
}

std::string soak_line(std::string_view role, std::int64_t minute, const ProcessSample& sample) {
  return fmt::format("SOAK_SAMPLE role={} minute={} rss_kib={} peak_kib={} heap_kib={} free_kib={} cpu_ms={}", role,
                     minute, sample.rss_kib, sample.peak_kib, sample.heap_kib, sample.free_kib, sample.cpu_ms);
}

toolkit::Task<Result<void>> soak(Check& check) {
  CHECK_TRY(const std::string text, required(check.lookup, "KELU_MEDIA_SOAK"));
  CHECK_TRY(const std::int64_t minutes, soak_minutes(text));
  const std::string_view role = checks::role_name(check.role);
  CHECK_AWAIT(checks::until(check.app, 100ms, 30, [&check] { return one_shared_pdf(check); }, "the shared PDF did not open"));
  check.on_room([](RoomView& view, RoomView::Context& cx) {
    view.open_panel(room::Panel::Chat);
    cx.notify();
  });
  if (const auto start_file = check.lookup("KELU_MEDIA_LESSON_START")) {
    auto held = lesson(check, minutes, *start_file);
    co_return co_await std::move(held);
  }
  SoakState state;
  const auto start = check.app.clock().now();
  std::int64_t minute = 0;
  std::uint64_t round = 0;
  for (;;) {
    const auto elapsed = check.app.clock().now() - start;
    if (elapsed >= minute * 1min) {
      checks::say(soak_line(role, minute, sample_self()));
      ++minute;
    }
    if (minute > minutes) break;
    if (elapsed >= round * kRound) {
      if (check.teacher()) CHECK_AWAIT(teacher_round(check, round, state));
      CHECK_AWAIT(chat_line(check, round));
      ++round;
    }
    co_await check.app.timer(250ms);
  }
  if (state.picture) remove_picture(check, state);
  if (const auto barrier = checks::Barrier::from_environment()) {
    CHECK_AWAIT(barrier->meet(check.app, "soak-done", 100ms, kEndLimitS, "the peer did not finish the soak"));
  }
  checks::say(fmt::format("CLASSROOM_SOAK_OK minutes={} rounds={}", minutes, round));
  co_return quro_core::ok();
}

}  // namespace workspace::product::media_check
