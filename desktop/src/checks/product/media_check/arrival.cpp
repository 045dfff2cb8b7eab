// The first phase of the media check, the only one that always runs: both
// processes in one live class, media flowing both ways for ten seconds.
#include <chrono>
#include <filesystem>
#include <memory>

#include <fmt/format.h>

#include "checks/harness/shot.h"
#include "checks/harness/step.h"
#include "checks/harness/stop.h"
#include "checks/harness/wait.h"
#include "checks/product/media_check/check.h"
#include "checks/product/media_check/lesson_watch.h"
#include "control/client.h"
#include "control/room/connection.h"
#include "kit/files.h"
#include "kit/random.h"
#include "kit/uuid.h"

namespace workspace::product::media_check {
namespace {

using namespace std::chrono_literals;
using quro_core::Result;
using quro_core::control::room::Connection;

constexpr std::string_view kTitle = "课堂媒体验收";
constexpr std::string_view kAutoJoinLine = "CLASSROOM_AUTO_JOIN_OK before_peer=true capture=false";

bool file_exists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

// The entry's service calls, off the UI thread; every error is the
// call's own text.
Result<std::shared_ptr<Connection>> enter_class(const Lookup& lookup, bool teacher) {
  QURO_TRY(const std::string address, required(lookup, "KELU_CLASSROOM_URL"));
  QURO_TRY(auto client, quro_core::control::Client::create(address));
  QURO_TRY_VOID(required(lookup, "KELU_MEDIA_ROLE"));
  QURO_TRY_VOID(client.development_login(teacher ? "teacher" : "student"));
  QURO_TRY(const std::string tenant, required(lookup, "KELU_MEDIA_TENANT"));
  QURO_TRY(const std::string lesson, required(lookup, "KELU_MEDIA_LESSON"));
  const std::string device = quro_core::kit::Uuid::v4(quro_core::kit::system_random()).to_string();
  using quro_core::control::room::Absent;
  QURO_TRY(auto connection, Connection::enter(std::move(client), tenant, lesson,
                                              teacher ? Absent::Create : Absent::WaitForTeacher, device));
  return std::make_shared<Connection>(std::move(connection));
}

toolkit::Task<void> frames(Check& check, int count) {
  for (int drawn = 0; drawn < count; ++drawn) {
    co_await check.app.timer(50ms);
    (void)checks::frame(check.app, check.window());
  }
}

// The media strip of both roles (the teacher's with its members panel),
// and the student's device check.
toolkit::Task<Result<void>> strip_shots(Check& check) {
  const auto folder = checks::shot_folder();
  if (!folder) co_return quro_core::ok();
  CHECK_TRY_VOID(required(check.lookup, "KELU_MEDIA_ROLE"));
  if (!check.teacher()) co_await check.app.timer(2500ms);
  const bool teacher = check.teacher();
  checks::step(check.app, check.window(), [](toolkit::Window& window, toolkit::App&) { window.activate(); });
  check.on_room([&](room::RoomView& view, room::RoomView::Context& cx) {
    view.smoke_expand_strip(cx);
    if (teacher) view.smoke_step(101, cx);
  });
  {
    auto drawn = frames(check, 16);
    co_await std::move(drawn);
  }
  (void)checks::shot(check.app, check.window(), *folder + "/media-strip-" + std::string(checks::role_name(check.role)) + ".png");
  if (teacher) {
    check.on_room([](room::RoomView& view, room::RoomView::Context& cx) { view.smoke_step(101, cx); });
    // The student's window takes the shared screen's focus for its pictures;
    // the phases start once it has, since a text box the teacher opened
    // before would be saved by the blur. A student that never gets there
    // fails the phases' own waits.
    const std::string last = *folder + "/media-device-check.png";
    auto taken = checks::until(check.app, 100ms, 30, [last] { return file_exists(last); },
                               "the student's arrival pictures were not taken");
    (void)co_await std::move(taken);
    co_return quro_core::ok();
  }
  check.on_room([](room::RoomView& view, room::RoomView::Context& cx) {
    view.open_device_check();
    cx.notify();
  });
  {
    auto drawn = frames(check, 10);
    co_await std::move(drawn);
  }
  (void)checks::shot(check.app, check.window(), *folder + "/media-device-check.png");
  check.on_room([](room::RoomView& view, room::RoomView::Context& cx) {
    view.close_device_check();
    cx.notify();
  });
  co_return quro_core::ok();
}

}  // namespace

toolkit::AnyWindowHandle Check::window() {
  std::optional<toolkit::AnyWindowHandle> shown;
  (void)root.update(app, [&](ProductRoot& view, ProductRoot::Context&) {
    if (view.class_window) shown = toolkit::AnyWindowHandle(*view.class_window);
  });
  return shown.value_or(main);
}

quro_core::Result<void> Check::media_flowed() const {
  if (flow && !flow->failure().empty()) return quro_core::fail("media broke off in the class: " + flow->failure());
  return quro_core::ok();
}

room::MediaSmokeState Check::sample() {
  (void)checks::frame(app, window());
  return on_room([](room::RoomView& view, room::RoomView::Context& cx) { return view.media_smoke_state(cx.app()); });
}

toolkit::Task<Result<void>> arrive(Check& check) {
  // The student enters only once the teacher said it is in, alone.
  if (!check.teacher() && check.auto_join_ready) {
    const std::string ready = *check.auto_join_ready;
    auto waited = checks::until(check.app, 100ms, 40, [ready] { return file_exists(ready); },
                                "teacher did not auto-connect alone", true);
    CHECK_AWAIT(std::move(waited));
  }

  auto entry = check.app.background_spawn([lookup = check.lookup, teacher = check.teacher()] {
    return enter_class(lookup, teacher);
  });
  Result<std::shared_ptr<Connection>> connection = co_await std::move(entry);
  if (!connection) co_return quro_core::fail(connection.error());
  CHECK_TRY(std::string course, required(check.lookup, "KELU_MEDIA_COURSE"));
  check.room = checks::root_step(check.app, check.main, check.root, [&](ProductRoot& view, ProductRoot::Context& cx) {
    view.open_class(outcome::Entered{std::move(*connection), std::string(kTitle), std::move(course), std::nullopt}, cx);
    cx.notify();
    return view.room;
  });
  if (!check.room) co_return quro_core::fail("the room view is missing");
  if (check.lookup("KELU_MEDIA_LESSON_START")) check.lesson_watch = LessonWatch::start(check.app, *check.room, check.teacher());
  check.slow_host = check.lookup("KELU_MEDIA_SLOW_HOST").has_value();

  CHECK_TRY(const std::int64_t limit, arrival_limit(check.lookup));
  Arrival arrival(check.app.clock().now(), limit);
  // A cut during the call's set-up: the driver cuts the student's link once
  // its call is in the room, before any media came; each side must say so
  // while it lasts, and the media must still arrive, soon after the link is
  // back.
  const auto setup_back = check.lookup("KELU_MEDIA_SETUP_CUT").and_then([&](const std::string&) {
    return check.lookup("KELU_MEDIA_LINK_BACK");
  });
  if (check.lookup("KELU_MEDIA_SETUP_CUT") && !setup_back) co_return quro_core::fail("KELU_MEDIA_LINK_BACK is not set");
  const auto setup_cut = check.lookup("KELU_MEDIA_SETUP_CUT").and_then([&](const std::string&) {
    return check.lookup("KELU_MEDIA_LINK_CUT");
  });
  if (setup_back && !setup_cut) co_return quro_core::fail("KELU_MEDIA_LINK_CUT is not set");
  // A student started again in a lesson says so too: the driver cuts its
  // link during that join.
  const bool rejoin = check.lookup("KELU_MEDIA_LESSON_REJOIN").has_value();
  bool said_in_room = false;
  std::optional<quro_core::kit::MonotonicTime> link_cut_at, link_back_at, told_at;
  std::string last_notice;
  for (;;) {
    co_await check.app.timer(100ms);
    const room::MediaSmokeState sample = check.sample();
    if ((setup_back || rejoin) && !check.teacher() && !said_in_room && sample.phase == 2) {
      said_in_room = true;
      checks::say("MEDIA_CALL_IN_ROOM");
    }
    if (setup_cut && !link_cut_at && file_exists(*setup_cut)) link_cut_at = check.app.clock().now();
    if (setup_back && !link_back_at && file_exists(*setup_back)) link_back_at = check.app.clock().now();
    // The cut is told while it lasts: what the line said after it is no
    // answer to it.
    if (link_cut_at && !link_back_at && !told_at) {
      last_notice = sample.notice;
      if (cut_told(sample.notice_kind)) told_at = check.app.clock().now();
    }
    if (check.teacher() && check.auto_join_ready && sample.phase == 2 && !file_exists(*check.auto_join_ready)) {
      if (sample.remote_present) co_return quro_core::fail("teacher should connect before student enters");
      CHECK_TRY_VOID(quro_core::kit::save_atomic(*check.auto_join_ready, "connected"));
      checks::say(kAutoJoinLine);
    }
    const ArrivalVerdict verdict = observe(arrival, sample, check.app.clock().now());
    // From the moment it counts as flowing to the end the media must keep
    // flowing, not only at the moments a phase looks: its first ten
    // seconds too.
    if (arrival.flowing_since && !check.flow) check.flow = FlowWatch::start(check.app, *check.room, check.lookup);
    if (verdict == ArrivalVerdict::Arrived) break;
    if (verdict == ArrivalVerdict::TimedOut) co_return quro_core::fail(not_arrived(sample));
  }
  CHECK_TRY_VOID(check.media_flowed());
  if (setup_back) {
    // Media that arrived inside the cut means the cut missed the set-up.
    if (!link_back_at) co_return quro_core::fail("the media arrived before the link was given back");
    if (!link_cut_at) co_return quro_core::fail("the link was given back before it was seen cut");
    if (!told_at) {
      co_return quro_core::fail(fmt::format("the cut was not told while it lasted: the call's line said \"{}\"",
                                            last_notice));
    }
    const auto told_ms = std::chrono::duration_cast<std::chrono::milliseconds>(*told_at - *link_cut_at);
    if (told_ms > kSetupCutToldLimit) {
      co_return quro_core::fail(fmt::format("the cut was told {} ms after it began", told_ms.count()));
    }
    const auto back_ms = std::chrono::duration_cast<std::chrono::milliseconds>(check.app.clock().now() - *link_back_at);
    if (back_ms > kSetupCutBackLimit) {
      co_return quro_core::fail(fmt::format("the media arrived {} ms after the link was given back", back_ms.count()));
    }
    checks::say(fmt::format("MEDIA_SETUP_CUT_OK told_ms={} back_ms={}", told_ms.count(), back_ms.count()));
  }
  auto shots = strip_shots(check);
  co_return co_await std::move(shots);
}

}  // namespace workspace::product::media_check
