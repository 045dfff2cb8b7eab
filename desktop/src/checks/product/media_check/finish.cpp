// The last steps of the media check: media flowing again once the outside
// driver gave a cut link back, both sides' copies of the class written
// once they agree, the optional room rotation by the outside
// driver, the end of the media room (left, or dismissed by the
// service) seen through the native exit callback, and the summary line.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "checks/harness/barrier.h"
#include "checks/harness/step.h"
#include "checks/harness/stop.h"
#include "checks/harness/wait.h"
#include "checks/product/media_check/check.h"
#include "checks/product/media_check/media_stall.h"
#include "kit/files.h"
#include "kit/json_access.h"

#include <nlohmann/json.hpp>

namespace workspace::product::media_check {
namespace {

using namespace std::chrono_literals;
using quro_core::Result;

constexpr std::string_view kRotateLine = "CLASSROOM_ROTATE_OK new_room=true remote_frames=true old_room_dismissed=true";
constexpr std::string_view kDismissLine = "CLASSROOM_DISMISS_OK server_callback_reason=2 capture=false";
constexpr std::string_view kMediaLine =
    "CLASSROOM_MEDIA_OK server_grant=true native_audio_video=true capture=false exit_callback=true";
constexpr std::int64_t kPeerLimitS = 240;
constexpr std::string_view kFlowingLine = "CLASSROOM_MEDIA_FLOWING video=true audio=true";
// What "flowing again" asks of each direction's counts: a few seconds of
// pictures and of sound, more than a burst of frames held up in a buffer.
constexpr std::uint64_t kFramesAfterLink = 30;
constexpr std::uint64_t kAudioAfterLink = 100;
constexpr std::int64_t kFlowLimitS = 120;
// The end's look waits out the recovery a resumed stream has, and then
// some: the watch fails a longer stand-still first.
constexpr std::int64_t kEndFlowLimitS =
    std::chrono::duration_cast<std::chrono::seconds>(kRecoveryLimit).count() + 10;
// How long the student's copy of the class may take to come level with the
// teacher's: the commits are paced and a lossy link resends them.
constexpr std::int64_t kLevelLimitS = 120;

std::string epoch_of(const room::RoomView& view) {
  using quro_core::kit::json_access::member;
  using quro_core::kit::json_access::text_member;
  const auto* plan = member(view.record().state.room, "mediaPlan");
  const auto epoch = plan ? text_member(*plan, "mediaEpoch") : std::nullopt;
  return std::string(epoch.value_or(""));
}

Result<void> write_ready(const std::string& path) {
  auto written = quro_core::kit::save_atomic(path, "ready");
  if (!written) return quro_core::fail(path + ": " + written.error());
  return quro_core::ok();
}

toolkit::Task<Result<void>> rotation(Check& check, const std::string& ready) {
  Rotation rotation;
  rotation.epoch_before = check.on_room([](room::RoomView& view, room::RoomView::Context&) { return epoch_of(view); });
  CHECK_TRY_VOID(write_ready(ready));
  const auto start = check.app.clock().now();
  for (;;) {
    co_await check.app.timer(100ms);
    (void)checks::frame(check.app, check.window());
    const RotationSample sample = check.on_room([](room::RoomView& view, room::RoomView::Context& cx) {
      return RotationSample{epoch_of(view), view.media_smoke_state(cx.app())};
    });
    if (rotated(rotation, sample)) break;
    if (rotation_late(check.app.clock().now() - start)) co_return quro_core::fail(rotation_failed(sample));
  }
  checks::say(kRotateLine);
  co_return quro_core::ok();
}

// Once the driver wrote the file (its link is back, or was never cut),
// the remote pictures and sound must go on arriving: a check that ends
// while its counts stand still says nothing about the class after a cut.
toolkit::Task<Result<void>> flowing_again(Check& check, const std::string& mark) {
  auto marked = checks::until(check.app, 100ms, kPeerLimitS, [mark] {
    std::error_code error;
    return std::filesystem::exists(mark, error);
  }, "the link was not given back");
  CHECK_AWAIT(std::move(marked));
  const room::MediaSmokeState before = check.sample();
  room::MediaSmokeState last = before;
  auto grown = checks::until(check.app, 100ms, kFlowLimitS, [&]() -> Result<bool> {
    last = check.sample();
    return last.remote_frame >= before.remote_frame + kFramesAfterLink &&
           last.decoded_audio_frames >= before.decoded_audio_frames + kAudioAfterLink;
  }, "");
  if (auto waited = co_await std::move(grown); !waited) {
    co_return quro_core::fail("media did not flow again after the link came back: frames " +
                              std::to_string(before.remote_frame) + "→" + std::to_string(last.remote_frame) + " audio " +
                              std::to_string(before.decoded_audio_frames) + "→" +
                              std::to_string(last.decoded_audio_frames) + " phase=" + std::to_string(last.phase) +
                              " notice=" + last.notice);
  }
  checks::say(kFlowingLine);
  co_return quro_core::ok();
}

// What both sides' copies of the class must agree on at the end: the board
// and the chat. The board's projection also carries each side's own
// reading of the service clock, which no two clients share.
nlohmann::ordered_json shared_state(Check& check) {
  return check.on_room([](room::RoomView& view, room::RoomView::Context&) {
    nlohmann::ordered_json scene = view.record().state.scene;
    if (scene.is_object()) {
      for (const char* clock : {"serverTime", "_serverAtReceiptMs", "_receiptTimeMs", "_serverUncertaintyMs"}) {
        scene.erase(clock);
      }
    }
    return nlohmann::ordered_json{{"scene", std::move(scene)}, {"messages", view.record().state.messages}};
  });
}

// The teacher writes its copy into the folder; the student waits until its
// own copy is the same, then writes it too (the driver compares the two
// files and names the first member that differs).
toolkit::Task<Result<void>> documents_written(Check& check, const std::string& folder) {
  const std::string mine = folder + "/" + std::string(checks::role_name(check.role)) + ".json";
  if (check.teacher()) {
    CHECK_TRY_VOID(quro_core::kit::save_atomic(mine, shared_state(check).dump(1)));
    co_return quro_core::ok();
  }
  const std::string theirs = folder + "/teacher.json";
  auto level = checks::until(check.app, 100ms, kLevelLimitS, [&]() -> Result<bool> {
    std::ifstream file(theirs, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(file), {}};
    return file.is_open() && text == shared_state(check).dump(1);
  }, "");
  const bool levelled = static_cast<bool>(co_await std::move(level));
  CHECK_TRY_VOID(quro_core::kit::save_atomic(mine, shared_state(check).dump(1)));
  if (!levelled) co_return quro_core::fail("the student's class did not come level with the teacher's");
  co_return quro_core::ok();
}

}  // namespace

toolkit::Task<Result<void>> finish(Check& check) {
  if (check.lookup("KELU_MEDIA_STALL")) {
    auto repaired = media_stall(check);
    CHECK_AWAIT(std::move(repaired));
  }
  // A cut at the end's judging point: the link is given back only after
  // it, so the end's own look must wait the freeze out.
  const auto end_cut = check.lookup("KELU_MEDIA_END_CUT");
  if (const auto mark = check.lookup("KELU_MEDIA_LINK_BACK"); mark && !end_cut) {
    auto flowed = flowing_again(check, *mark);
    CHECK_AWAIT(std::move(flowed));
  }
  if (const auto ready = check.lookup("KELU_MEDIA_ROTATE_READY")) {
    auto rotated_room = rotation(check, *ready);
    CHECK_AWAIT(std::move(rotated_room));
  }

  // The end is judged as the rest of the row: each stream the watch still
  // judges grows once more from here (a row that ended inside a freeze
  // passed), before either side may leave.
  if (end_cut) {
    CHECK_TRY(const std::string cut, required(check.lookup, "KELU_MEDIA_LINK_CUT"));
    checks::say("MEDIA_END_CUT_WANTED");
    auto began = checks::until(check.app, 100ms, kPeerLimitS, [cut] {
      std::error_code error;
      return std::filesystem::exists(cut, error);
    }, "the link was not cut at the end");
    CHECK_AWAIT(std::move(began));
  }
  if (check.flow) {
    const EndMark mark = check.flow->mark();
    auto moved = checks::until(check.app, 100ms, kEndFlowLimitS, [&check, mark]() -> Result<bool> {
      return check.flow->moved_since(mark) || !check.flow->failure().empty();
    }, "the media stood still at the end of the row");
    CHECK_AWAIT(std::move(moved));
    CHECK_TRY_VOID(check.media_flowed());
  }

  // The side whose media came first stays until the other side's came
  // too: on a loaded machine one direction's pictures can start long after
  // the other's, and a leave before them would cut them off. Before a
  // dismissal the meeting matters as much: the driver dismisses the room
  // only once both sides are ready, so a side far ahead of its peer would
  // spend its wait for the exit on the peer's phases. The limit only ends
  // a peer that stopped.
  if (const auto barrier = checks::Barrier::from_environment()) {
    auto met = barrier->meet(check.app, "arrived", 100ms, kPeerLimitS, "the peer's media did not arrive");
    CHECK_AWAIT(std::move(met));
  }
  // The media flowed all along, up to here: from now on the peer may leave.
  if (check.flow) {
    check.flow->stop();
    CHECK_TRY_VOID(check.media_flowed());
    checks::say(check.flow->summary());
  }
  if (const auto folder = check.lookup("KELU_MEDIA_DOCUMENTS")) {
    auto written = documents_written(check, *folder);
    CHECK_AWAIT(std::move(written));
  }
  const auto dismiss_ready = check.lookup("KELU_MEDIA_DISMISS_READY");
  if (dismiss_ready) {
    CHECK_TRY_VOID(write_ready(*dismiss_ready));
  } else {
    CHECK_TRY_VOID(required(check.lookup, "KELU_MEDIA_ROLE"));
    const bool teacher = check.teacher();
    check.on_room([teacher](room::RoomView& view, room::RoomView::Context& cx) {
      if (teacher) {
        view.drop_connection();
      } else {
        view.end_call(cx);
      }
    });
  }
  auto idle = checks::until(check.app, 100ms, 15, [&check]() -> Result<bool> {
    return check.on_room([](room::RoomView& view, room::RoomView::Context& cx) {
      return view.media_smoke_state(cx.app()).phase == 0;
    });
  }, "native exit callback timeout");
  CHECK_AWAIT(std::move(idle));

  if (dismiss_ready) {
    const std::optional<std::uint64_t> reason =
        check.on_room([](room::RoomView& view, room::RoomView::Context& cx) -> std::optional<std::uint64_t> {
          const auto* found = quro_core::kit::json_access::member(view.record().media.read(cx.app()).state, "exitReason");
          if (found == nullptr || !found->is_number_unsigned()) return std::nullopt;
          return found->get<std::uint64_t>();
        });
    if (reason != std::optional<std::uint64_t>(2)) {
      co_return quro_core::fail(checks::comparison_failure(
          "==", "expected server room dismissal callback", reason ? std::to_string(*reason) : "None", "Some(2)"));
    }
    checks::say(kDismissLine);
  }
  checks::say(kMediaLine);
  co_return quro_core::ok();
}

}  // namespace workspace::product::media_check
