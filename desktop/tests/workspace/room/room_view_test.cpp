// The room view: its start-up rules, grant timing and check-hook parsing as
// pure functions, then real classes of the local test service, headless on
// virtual time, with the media session over an in-process transport.
#include "workspace/room/room_view.h"
#include "workspace/room/room_view_inside.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "checks/product/quick_smoke.h"
#include "checks/product/smoke.h"
#include "control/room/connection.h"
#include "fake_media_support.h"
#include "headless_support.h"
#include "kit/random.h"
#include "kit/uuid.h"
#include "realtime/thread_keeper.h"
#include "scene/board/board_natives.h"
#include "testkit/catalog_control.h"
#include "testkit/classroom_control.h"
#include "testkit/environment.h"
#include "testkit/media_control.h"
#include "testkit/service_control.h"
#include "testkit/service_fixture.h"
#include "toolkit/driver.h"
#include "transport/solo.h"
#include "workspace/class_window.h"
#include "workspace/room/recording.h"
#include "workspace/room/room_pair_support.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::ordered_json;
using quro_core::control::room::Connection;
using workspace::room::Panel;
using workspace::room::RoomStart;
using workspace::room::RoomView;
using room_testing::AppTimeClock;
using room_testing::RoomViewTest;
using room_testing::room_test_id;

TEST(RoomStartFlags, ArgumentsCompareWholeAndOnlyAZeroHidesTheDeviceCheck) {
  struct Case {
    std::vector<std::string> arguments;
    std::optional<std::string> device_check;
    bool solo;
    bool media_smoke, media_wanted, device_shown;
  };
  const Case cases[] = {
      {{"quroclass"}, std::nullopt, false, false, true, true},
      {{"quroclass"}, "0", false, false, true, false},
      {{"quroclass"}, "00", false, false, true, true},
      {{"quroclass"}, "false", false, false, true, true},
      {{"quroclass"}, "", false, false, true, true},
      {{"quroclass", "--classroom-media-smoke"}, std::nullopt, false, true, true, false},
      {{"quroclass", "--classroom-media-smoke=1"}, std::nullopt, false, false, true, true},
      {{"quroclass", "--classroom-media-smokes"}, std::nullopt, false, false, true, true},
      {{"quroclass", "--product-ui-smoke"}, std::nullopt, false, false, false, false},
      {{"--product-ui-smoke"}, std::nullopt, false, false, false, false},  // the program path counts too
      {{"quroclass"}, std::nullopt, true, false, false, false},            // a free board
      {{"quroclass", "--classroom-media-smoke"}, std::nullopt, true, true, false, false},
  };
  for (const auto& c : cases) {
    const auto flags = workspace::room::start_flags(RoomStart{c.arguments, c.device_check}, c.solo);
    const std::string label = c.arguments.back() + " / " + c.device_check.value_or("(unset)") + (c.solo ? " / solo" : "");
    EXPECT_EQ(flags.media_smoke, c.media_smoke) << label;
    EXPECT_EQ(flags.media_wanted, c.media_wanted) << label;
    EXPECT_EQ(flags.device_check, c.device_shown) << label;
  }
}

TEST(RoomOwnerTag, EachViewHasItsOwnTagEvenWithoutASessionId) {
  const ordered_json room{{"session", {{"id", "s-1"}}}};
  const auto first = workspace::room::owner_tag(room);
  const auto second = workspace::room::owner_tag(room);
  EXPECT_NE(first, second);
  EXPECT_TRUE(first.starts_with("classroom-s-1-"));
  EXPECT_EQ(first.size(), std::string("classroom-s-1-").size() + 36);
  for (const ordered_json& odd : {ordered_json::object(), ordered_json{{"session", {{"id", 7}}}}, ordered_json(nullptr)}) {
    EXPECT_TRUE(workspace::room::owner_tag(odd).starts_with("classroom--")) << odd.dump();
  }
}

TEST(GrantRenewal, HalfTheTimeLeftAtMostOneMinute) {
  const quro_core::kit::MonotonicTime now{std::chrono::hours(5)};
  struct Case {
    std::chrono::milliseconds left;
    std::chrono::milliseconds wait;
  };
  const Case cases[] = {{200s, 60s}, {120s, 60s}, {119s, 59500ms}, {50s, 25s}, {1s, 500ms}, {0s, 0s}, {-30s, 0s}};
  for (const auto& c : cases) {
    EXPECT_EQ(workspace::room::renewal(now + c.left, now), now + c.wait) << c.left.count();
  }
}

TEST(SceneRevision, OnlyADecimalUnsigned64BitTextCounts) {
  struct Case {
    ordered_json revision;
    std::optional<std::uint64_t> read;
  };
  const Case cases[] = {{"", std::nullopt},
                        {"+", std::nullopt},
                        {"-", std::nullopt},
                        {"-1", std::nullopt},
                        {"+7", 7},
                        {"12", 12},
                        {"1a", std::nullopt},
                        {" 1", std::nullopt},
                        {"18446744073709551615", 18446744073709551615ull},
                        {"18446744073709551616", std::nullopt},
                        {12, std::nullopt}};
  for (const auto& c : cases) {
    EXPECT_EQ(workspace::cloud_scene::scene_revision(ordered_json{{"revision", c.revision}}), c.read) << c.revision.dump();
  }
  EXPECT_EQ(workspace::cloud_scene::scene_revision(ordered_json::object()), std::nullopt);
  EXPECT_EQ(workspace::cloud_scene::scene_revision(ordered_json(nullptr)), std::nullopt);
}

TEST_F(RoomViewTest, ATeacherJoinsTheCallOnceDrawnAndRetriesSendOneRequest) {
  auto room = view(open(true), false);
  EXPECT_TRUE(read(room).record().media_wanted);
  EXPECT_FALSE(read(room).record().device_check);
  EXPECT_EQ(read(room).record().panel, Panel::None);
  EXPECT_EQ(read(room).record().device_menu, 255);
  EXPECT_EQ(read(room).record().classroom.read(*app_).room_tag, read(room).record().tag);
  // Not drawn yet: no join however long the loops run.
  app_->advance_clock(1s);
  EXPECT_TRUE(maker_.made.empty());
  EXPECT_FALSE(read(room).record().grant_pending);
  // A retry before the window is known does nothing either.
  with(room, [](RoomView& v, RoomView::Context& cx) { v.handle(workspace::classroom::event::RetryCall{}, cx); });
  app_->run_until_idle();
  EXPECT_FALSE(read(room).record().grant_pending);

  auto window = workspace::class_window::open<RoomView>(room, "测试课", *app_);
  ASSERT_TRUE(window);
  app_->run_until_idle();
  ASSERT_TRUE(settle([&] { return !maker_.made.empty(); })) << read(room).record().media_notice.text();
  EXPECT_EQ(read(room).record().media_notice.text(), "") << "the service's grants are advanced";
  EXPECT_EQ(media_.read(*app_).owner, read(room).record().tag);
  EXPECT_EQ(maker_.credentials.back().user_id, read(room).record().state.room["mediaPlan"]["bindings"][0]["vendorUserId"]);
  EXPECT_TRUE(read(room).record().grant_expires.has_value());
  EXPECT_FALSE(read(room).record().media_wanted);
  EXPECT_GT(read(room).record().renew_at, app_->clock().now());

  // While the call is joining, retries are ignored.
  maker_.last().status = {{"phase", 1}};
  app_->advance_clock(scene::media::kQuietPollPeriod);
  quro_test::MediaControl control(service().url());
  const auto session = read(room).record().state.room["session"]["id"].get<std::string>();
  const auto asked = control.issued(session).size();
  for (int press = 0; press < 2; ++press) {
    with(room, [](RoomView& v, RoomView::Context& cx) { v.handle(workspace::classroom::event::RetryCall{}, cx); });
    app_->run_until_idle();
  }
  EXPECT_EQ(control.issued(session).size(), asked);

  // Idle again: two quick retries make one request.
  maker_.last().status = {{"phase", 0}};
  app_->advance_clock(scene::media::kQuietPollPeriod);
  for (int press = 0; press < 2; ++press) {
    with(room, [](RoomView& v, RoomView::Context& cx) { v.handle(workspace::classroom::event::RetryCall{}, cx); });
  }
  app_->run_until_idle();
  ASSERT_TRUE(settle([&] { return !read(room).record().grant_pending; }));
  EXPECT_EQ(control.issued(session).size(), asked + 1);
  EXPECT_EQ(maker_.made.size(), 2u);
}

// Records what the room asks of it; the file is made as the real one makes it.
struct SwitchedRecorder final : workspace::room::recording::Recorder {
  std::vector<std::string> calls;
  bool start(toolkit::Window&, const std::filesystem::path& path, const workspace::room::recording::Area&,
             std::uint32_t) override {
    calls.push_back("start");
    return std::ofstream(path).good();
  }
  nlohmann::json status() override { return nlohmann::json::object(); }
  void move(const workspace::room::recording::Area&) override {}
  workspace::room::recording::FinishFile stop() override {
    calls.push_back("stop");
    return [] { return quro_core::Result<void>(); };
  }
};

TEST_F(RoomViewTest, RecordingStartsAndStopsWithTheRoomStateItSwitched) {
  quro_test::TempDir folder;
  quro_test::ScopedEnvironment environment;
  environment.set("KELU_RECORDING_DIR", folder.path().string());
  auto room = view(open(true), false);
  auto window = workspace::class_window::open<RoomView>(room, "测试课", *app_);
  ASSERT_TRUE(window);
  app_->run_until_idle();
  auto recorder = std::make_shared<SwitchedRecorder>();
  with(room, [&](RoomView& v, RoomView::Context&) {
    inside(v).recorder = recorder;
    inside(v).uploads = {};
    inside(v).recording_finisher = [](std::function<void()> finish) { finish(); };
  });
  const auto recorded = [&] { return workspace::room::recording::recorded(read(room).record().state.room["session"]); };
  // The keep-awake tick drives the recording every half second; the state
  // that switches it must not wait for that tick. Time moves a 16 ms step
  // at a time, so the step that brings the state is seen on its own.
  for (const bool on : {true, false}) {
    with(room, [on](RoomView& v, RoomView::Context& cx) { v.handle(workspace::classroom::event::Recording{on}, cx); });
    ASSERT_TRUE(settle([&] { return recorded() == on; })) << on;
    EXPECT_EQ(read(room).record().recording.file.has_value(), on);
    EXPECT_EQ(recorder->calls.back(), on ? "start" : "stop");
  }
}

TEST_F(RoomViewTest, AJoinResultAfterStopOrARouteChangeJoinsNothing) {
  auto room = view(open(true));
  with(room, [](RoomView& v, auto&) { inside(v).media_wanted = false; });
  // Stopped before the answer: dropped without a trace.
  with(room, [](RoomView& v, RoomView::Context& cx) {
    v.join_media(false, *v.record().window, cx);
    EXPECT_TRUE(v.record().grant_pending);
    v.stop_media(cx);
    inside(v).media_notice.fail("before");
  });
  std::this_thread::sleep_for(300ms);
  app_->run_until_idle();
  EXPECT_TRUE(maker_.made.empty());
  EXPECT_EQ(read(room).record().media_notice.text(), "before");

  // The room's route is not the one the grant was asked for.
  with(room, [](RoomView& v, RoomView::Context& cx) {
    inside(v).state.room["mediaPlan"]["mediaEpoch"] = "999";
    v.join_media(false, *v.record().window, cx);
  });
  ASSERT_TRUE(settle_frozen([&] { return !read(room).record().grant_pending; }));
  EXPECT_EQ(read(room).record().media_notice.text(), workspace::room::kRoomChanged);
  EXPECT_TRUE(maker_.made.empty());
}

// A call in the room whose peer's feed is shown and sends, as the watch
// reads it while the media server is frozen.
constexpr workspace::room::MediaFlow kFrozenCall{.in_room = true,
                                                 .link_up = true,
                                                 .peer_in_class = true,
                                                 .peer_present = true,
                                                 .feed = 1,
                                                 .said = true,
                                                 .pictures_sent = true,
                                                 .sound_sent = true};
// Rounds of `settle` (16 ms of virtual time each) that take one state tick.
constexpr int kWithinAStateTick = static_cast<int>(workspace::room::kStatePeriod / 16ms) + 4;

TEST_F(RoomViewTest, GrantExpiryAndRouteChangeTakeTheCallDownAndRejoin) {
  auto room = view(open(true));
  auto in_room = [&](std::size_t call) {
    return settle([&] { return maker_.made.size() == call && read(room).record().grant_expires.has_value(); }) &&
           (maker_.last().status = {{"phase", 2}}, settle([&] { return media_.read(*app_).phase() == 2; }));
  };
  ASSERT_TRUE(in_room(1));
  // Expiry: the call is taken down with its notice and joined again.
  with(room, [&](RoomView& v, auto&) { inside(v).grant_expires = app_->clock().now(); });
  // The idle call is joined again in the same tick (the service answers at
  // once), so the sign is the left first call and a second one.
  ASSERT_TRUE(settle([&] { return maker_.made[0]->calls.back() == "leave"; }, kWithinAStateTick));
  ASSERT_TRUE(in_room(2));

  // A route change while the call runs: taken down with its notice and
  // joined again.
  with(room, [](RoomView& v, auto&) {
    inside(v).state.room["mediaPlan"]["mediaEpoch"] = "other";
    inside(v).state.version = 0;  // the next tick takes the room's own state back
  });
  ASSERT_TRUE(settle([&] { return maker_.made[1]->calls.back() == "leave"; }, kWithinAStateTick));
  ASSERT_TRUE(in_room(3));

  // This room's call fell back to idle while a grant is held: down for good.
  maker_.last().status = {{"phase", 0}};
  ASSERT_TRUE(settle([&] { return !read(room).record().grant_expires; }));
  app_->advance_clock(1s);
  EXPECT_EQ(maker_.made.size(), 3u);
  EXPECT_FALSE(read(room).record().media_wanted);
}

// A stalled call joined again by the watch: the status line keeps saying
// the media is being repaired all through the join, instead of "connecting"
// and the join's own notice in turns until the next state tick.
TEST_F(RoomViewTest, AJoinOfTheWatchsOwnKeepsTheStallsNoticeUntilTheMediaIsBack) {
  using workspace::room::kMediaStalled;
  auto room = view(open(true));
  ASSERT_TRUE(settle([&] { return maker_.made.size() == 1 && read(room).record().grant_expires.has_value(); }));
  with(room, [&](RoomView& v, RoomView::Context& cx) {
    const workspace::room::MediaFlow frozen = kFrozenCall;
    const auto now = app_->clock().now();
    (void)inside(v).media_watch.observe(frozen, now - workspace::room::kStartWithin);
    ASSERT_EQ(inside(v).media_watch.observe(frozen, now), workspace::room::MediaVerdict::Stalled);
    (void)inside(v).media_notice.follow_stall(true, false);
    v.stop_media(cx);
    v.join_media(false, *v.record().window, cx);
    EXPECT_EQ(v.record().media_notice.text(), kMediaStalled) << "the join's connecting notice waits under the stall's";
  });
  ASSERT_TRUE(settle([&] { return maker_.made.size() == 2 && !read(room).record().grant_pending; }));
  EXPECT_EQ(read(room).record().media_notice.text(), kMediaStalled);
  EXPECT_NE(read(room).record().media_notice.under_stall(), workspace::room::NoticeKind::Connecting)
      << "the joined call's notice replaced it";
}

// During a stall, what the call shows anew is looked at when it shows:
// a join again refused (the media server not back yet) leaves the call
// idle, and the next join goes with the clock standing still, not at the
// next state tick.
TEST_F(RoomViewTest, AStalledCallThatFellIdleIsJoinedAgainWithNoTimerDue) {
  auto room = view(open(true));
  ASSERT_TRUE(settle([&] { return maker_.made.size() == 1 && read(room).record().grant_expires.has_value(); }));
  maker_.last().status = {{"phase", 2}};
  ASSERT_TRUE(settle([&] { return media_.read(*app_).phase() == 2; }));
  // The class's link has been up long enough for a join again to be asked.
  app_->advance_clock(workspace::room::kLinkSettle);
  app_->run_until_idle();
  const auto before = app_->clock().now();
  with(room, [&](RoomView& v, RoomView::Context&) {
    const workspace::room::MediaFlow frozen = kFrozenCall;
    (void)inside(v).media_watch.observe(frozen, before - workspace::room::kStartWithin);
    ASSERT_EQ(inside(v).media_watch.observe(frozen, before), workspace::room::MediaVerdict::Stalled);
  });
  maker_.last().status = {{"phase", 0}};
  media_.update(*app_, [](scene::media::MediaSession& session, scene::media::MediaSession::Context& cx) {
    session.poll(cx);
  });
  ASSERT_TRUE(settle_frozen([&] { return maker_.made.size() == 2; })) << "joined again at the call's news";
  EXPECT_EQ(app_->clock().now(), before);
  with(room, [](RoomView& v, RoomView::Context&) {
    EXPECT_TRUE(inside(v).media_watch.stalled()) << "the stall holds until the media is back";
  });
}

TEST_F(RoomViewTest, ARefreshOfAnExpiredGrantFailsAndRetries) {
  auto room = view(open(true));
  ASSERT_TRUE(settle([&] { return !maker_.made.empty(); }));
  maker_.last().status = {{"phase", 2}};
  app_->advance_clock(32ms);
  with(room, [](RoomView& v, RoomView::Context& cx) {
    v.refresh_media(cx);
    EXPECT_TRUE(v.record().grant_pending);
    // The held grant runs out before the answer arrives.
    inside(v).grant_expires = cx.app().clock().now();
  });
  ASSERT_TRUE(settle_frozen([&] { return !read(room).record().grant_pending; }));
  EXPECT_EQ(read(room).record().media_notice.text(),
            std::string(workspace::room::kRenewRetrying) + std::string(workspace::room::kGrantExpiredRejoin));
  EXPECT_EQ(read(room).record().renew_at, app_->clock().now() + 5s);
}

// One failed grant must not leave the class without its call: the room asks
// again by itself, a little later each time, and joins once an answer is
// good, with the failure's notice shown meanwhile.
TEST_F(RoomViewTest, AFailedGrantIsAskedAgainByItselfLaterEachTime) {
  auto connection = open(true);
  const auto session = connection.state().room["session"]["id"].get<std::string>();
  quro_test::MediaControl control(service().url());
  quro_test::AnswerChange broken;
  broken.set = {{"/appId", "0"}};
  control.change_answers(session, broken);
  auto room = view(std::move(connection));
  std::vector<quro_core::kit::MonotonicTime> failed_at;
  const auto failed = [&](std::size_t count) {
    return settle([&] {
      const auto& v = read(room);
      if (!v.record().grant_pending && v.record().grant_retry.failures() > static_cast<int>(failed_at.size())) {
        failed_at.push_back(app_->clock().now());
      }
      return failed_at.size() == count;
    });
  };
  ASSERT_TRUE(failed(1));
  EXPECT_TRUE(maker_.made.empty());
  EXPECT_FALSE(read(room).record().media_notice.text().empty());
  EXPECT_NE(read(room).record().media_notice.text(), workspace::room::kConnecting);
  EXPECT_TRUE(read(room).record().media_wanted) << "the call is still wanted";
  ASSERT_TRUE(failed(3));
  EXPECT_GE(failed_at[1] - failed_at[0], workspace::room::grant_retry_wait(1));
  EXPECT_GE(failed_at[2] - failed_at[1], workspace::room::grant_retry_wait(2));
  EXPECT_EQ(control.issued(session).size(), 3u);

  control.change_answers(session, quro_test::AnswerChange{});
  ASSERT_TRUE(settle([&] { return !maker_.made.empty(); }, 3000)) << read(room).record().media_notice.text();
  EXPECT_EQ(read(room).record().grant_retry.failures(), 0);
  EXPECT_TRUE(read(room).record().grant_expires.has_value());
  EXPECT_EQ(read(room).record().media_notice.text(), "");
}

// A class that outlasts its sign-in: once the service refuses to renew the
// token, the class window asks for a new sign-in, the room asks for no grant
// with the dead token however long the class goes on, and a new sign-in
// brings the call back by itself with the board as it was.
TEST_F(RoomViewTest, ARefusedRenewalWaitsForANewSignInAndTheCallComesBack) {
  // Tokens of five seconds, inside the renewal margin: every request renews.
  quro_test::MintOptions mint;
  mint.subject = teacher_subject_;
  mint.lifetime = 5s;
  mint.renewed_lifetime = 5s;
  quro_test::CatalogControl(service().url()).join(teacher_subject_, tenant_, "teacher");
  quro_core::control::ClientOptions options;
  options.clock = &client_clock_;
  quro_core::control::Client account = client(options);
  const auto minted = control().mint_session(mint);
  ASSERT_TRUE(account.install(quro_test::session_from(minted, account.clock().wall() + 5s)));
  auto opened = Connection::open(account.clone(), tenant_, lesson_, quro_core::control::room::Absent::Create,
                                 "device-" + room_test_id(), quro_core::control::room::Seats::Tutoring,
                                 quro_core::control::room::OtherDevice::Keep);
  ASSERT_TRUE(opened) << opened.error();
  auto room = view(std::move(*opened));
  // The workbench's sign-in, as the product window tells a class it opens.
  with(room, [](RoomView& v, auto&) { v.note_sign_in_shared(); });
  auto in_room = [&](std::size_t call) {
    return settle([&] { return maker_.made.size() == call && read(room).record().grant_expires.has_value(); }) &&
           (maker_.last().status = {{"phase", 2}}, settle([&] { return media_.read(*app_).phase() == 2; }));
  };
  ASSERT_TRUE(in_room(1)) << read(room).record().media_notice.text();
  const auto id = place(room, published());
  ASSERT_TRUE(settle([&] {
    const auto materials = read(room).record().cloud.read(*app_).smoke_materials();
    return materials.size() == 1 && materials[0].id == id;
  }));
  const auto board_before = read(room).record().cloud.read(*app_).smoke_materials()[0].placement;
  toolkit::Driver class_window(*app_, *read(room).record().window);
  EXPECT_FALSE(class_window.exists(toolkit::ElementId("sign-in-again")));

  // The service refuses every renewal from now on; the grant's next refresh
  // finds the token inside its margin.
  control().add_fault(quro_test::Fault("/oidc/token").status(400));
  with(room, [&](RoomView& v, auto&) { inside(v).renew_at = app_->clock().now(); });
  ASSERT_TRUE(settle([&] { return read(room).record().sign_in_lost; }));
  ASSERT_TRUE(settle([&] { return class_window.exists(toolkit::ElementId("sign-in-again")); }));

  // Ten minutes on: the grant runs out and the call goes, but the room asks
  // for none with a sign-in known dead, and says why rather than connecting.
  const auto failures = read(room).record().grant_retry.failures();
  for (int second = 0; second < 600; ++second) app_->advance_clock(1s);
  EXPECT_EQ(read(room).record().grant_retry.failures(), failures);
  EXPECT_FALSE(read(room).record().grant_expires.has_value());
  EXPECT_EQ(maker_.made[0]->calls.back(), "leave");
  EXPECT_EQ(read(room).record().media_notice.text(), "登录已过期，请重新登录");
  EXPECT_TRUE(class_window.exists(toolkit::ElementId("sign-in-again")));

  // Signed in again (as the workbench does, on the client the class shares):
  // the call comes back by itself, in the same class, the board as it was.
  mint.lifetime = 3600s;
  mint.renewed_lifetime = 3600s;
  ASSERT_TRUE(account.install(quro_test::session_from(control().mint_session(mint), account.clock().wall() + 1h)));
  ASSERT_TRUE(in_room(2)) << read(room).record().media_notice.text();
  EXPECT_FALSE(read(room).record().sign_in_lost);
  EXPECT_EQ(read(room).record().media_notice.text(), "");
  EXPECT_FALSE(class_window.exists(toolkit::ElementId("sign-in-again")));
  const auto materials = read(room).record().cloud.read(*app_).smoke_materials();
  ASSERT_EQ(materials.size(), 1u);
  EXPECT_EQ(materials[0].id, id);
  EXPECT_EQ(materials[0].placement, board_before);
  EXPECT_EQ(lefts_, 0);
}

TEST_F(RoomViewTest, ConstructionAndReleaseRespectOtherOwners) {
  auto plain = desktop_testing::open_view(*app_, {320, 200}, [](auto&, auto&, auto&) { return toolkit::div(); });
  auto first = view(open(true), false, RoomStart{{"quroclass", "--product-ui-smoke"}, std::nullopt});
  EXPECT_FALSE(read(first).record().media_wanted);
  EXPECT_FALSE(read(first).record().device_check);
  EXPECT_TRUE(read(first).record().cloud.read(*app_).steps.stages_kept) << "a teacher's class reads its stage";
  {
    auto second = view(open(false), false);
    EXPECT_NE(read(first).record().tag, read(second).record().tag);
    EXPECT_FALSE(read(second).record().cloud.read(*app_).steps.stages_kept);
  }
  // The first view's call: releasing the second view leaves it alone.
  media_.update(*app_, [&](scene::media::MediaSession& s, auto&) { s.owner = read(first).record().tag; });
  views_.pop_back();
  app_->run_until_idle();
  EXPECT_EQ(media_.read(*app_).owner, read(first).record().tag);
  EXPECT_TRUE(maker_.made.empty());
  // Releasing the owner leaves the call.
  ASSERT_TRUE(media_.update(*app_, [&](scene::media::MediaSession& s, scene::media::MediaSession::Context& cx) {
    return s.join_with(read(first).record().tag, {.user_id = "u", .user_sig = "s", .private_map_key = "k", .sdk_app_id = 1},
                       std::nullopt, false, true, true, true, *app_->window(plain.id()), cx);
  }));
  views_.clear();
  first = {};
  app_->run_until_idle();
  EXPECT_EQ(maker_.last().calls.back(), "leave");
}

// Something on the board of `room` for leaving to ask about; the board's
// own content only, so that nothing waits to be saved.
void write_on(const toolkit::Entity<RoomView>& room, toolkit::App& app) {
  room.read(app).record().classroom.read(app).board.update(app, [](scene::Board& b, auto&) {
    namespace model = quro_core::scene::model;
    b.model.doc.objects.push_back(model::BoardObject{quro_core::kit::Uuid::v4(quro_core::kit::system_random()), "文字",
                                                     model::Text{"春", 24, 0x26374B, false, model::TextFont::Sans},
                                                     model::Frame{{0, 0}, {200, 60}}, std::nullopt});
  });
}

// With nothing on it there is nothing to clear and nothing to ask: the back
// button and the window's close leave the free board at once and keep it.
TEST_F(RoomViewTest, AnEmptyFreeBoardIsLeftAtOnceAndKept) {
  const std::pair<const char*, std::function<void(RoomView&, RoomView::Context&)>> ways[] = {
      {"the back button", [](RoomView& v, RoomView::Context& cx) { v.handle(workspace::classroom::event::Leave{}, cx); }},
      {"the window's close", [](RoomView& v, RoomView::Context& cx) { v.show_board_leave(cx); }},
  };
  for (const auto& [name, leave] : ways) {
    SCOPED_TRACE(name);
    const int before = lefts_;
    auto board = view(open(true, quro_core::control::room::Seats::Solo));
    with(board, leave);
    EXPECT_FALSE(read(board).record().confirm_leave);
    app_->run_until_idle();
    EXPECT_EQ(lefts_, before + 1);
    EXPECT_FALSE(read(board).record().state.ended()) << "left, not cleared";
  }
}

TEST_F(RoomViewTest, AFreeBoardAsksBeforeLeavingAndLeavesByItselfWhenCleared) {
  auto board = view(open(true, quro_core::control::room::Seats::Solo), true, RoomStart{{"quroclass"}, std::nullopt});
  write_on(board, *app_);
  EXPECT_TRUE(read(board).record().state.solo());
  EXPECT_FALSE(read(board).record().device_check);
  EXPECT_FALSE(read(board).record().media_wanted);
  EXPECT_TRUE(read(board).record().events);
  EXPECT_FALSE(read(board).record().cloud.read(*app_).steps.stages_kept);
  with(board, [](RoomView& v, RoomView::Context& cx) { v.handle(workspace::classroom::event::Leave{}, cx); });
  EXPECT_TRUE(read(board).record().confirm_leave);
  with(board, [](RoomView& v, RoomView::Context& cx) { EXPECT_TRUE(v.dialog_button("stay-board", cx)); });
  EXPECT_FALSE(read(board).record().confirm_leave);
  with(board, [](RoomView& v, RoomView::Context& cx) { v.request_leave(cx); });
  with(board, [](RoomView& v, RoomView::Context& cx) { v.dialog_button("clear-board", cx); });
  EXPECT_TRUE(read(board).record().error.empty()) << read(board).record().error;
  EXPECT_EQ(lefts_, 0);
  ASSERT_TRUE(settle([&] { return lefts_ == 1; })) << "the ended free board leaves by itself";
  EXPECT_TRUE(maker_.made.empty()) << "a free board never joins the call";
}

// The product check's quiet test: each of its five conditions alone makes
// a free board loud.
TEST_F(RoomViewTest, AFreeBoardIsQuietUntilAnyCallSignShows) {
  namespace product_check = workspace::product::product_check;
  auto board = view(open(true, quro_core::control::room::Seats::Solo), true, RoomStart{{"quroclass"}, std::nullopt});
  auto quiet = [&] { return product_check::free_board_quiet(read(board), *app_); };
  // Once the board has taken in its room: the session lists the teacher in
  // its media plan, yet no call picture may go up on a board without a call.
  ASSERT_TRUE(settle([&] {
    const auto& everyone = read(board).record().cloud.read(*app_).participants;
    return everyone.is_array() && !everyone.empty();
  }));
  ASSERT_TRUE(quiet());
  struct Case {
    const char* name;
    std::function<void(RoomView&, RoomView::Context&)> spoil;
    std::function<void(RoomView&, RoomView::Context&)> mend;
  };
  const Case cases[] = {
      {"a call", [](RoomView& v, RoomView::Context& cx) { v.record().media.update(cx.app(), [](auto& m, auto&) { m.state["phase"] = 3; }); },
       [](RoomView& v, RoomView::Context& cx) { v.record().media.update(cx.app(), [](auto& m, auto&) { m.state["phase"] = 0; }); }},
      {"no transport of its own", [](RoomView& v, RoomView::Context&) { inside(v).events.reset(); },
       [](RoomView& v, RoomView::Context&) { inside(v).events = std::make_shared<quro_core::transport::Solo>(); }},
      {"the device check", [](RoomView& v, RoomView::Context&) { v.open_device_check(); },
       [](RoomView& v, RoomView::Context&) { v.close_device_check(); }},
      {"a call picture",
       [](RoomView& v, RoomView::Context& cx) {
         v.record().cloud.update(cx.app(), [](auto& c, auto&) { c.live_sources[quro_core::kit::Uuid{}] = {}; });
       },
       [](RoomView& v, RoomView::Context& cx) { v.record().cloud.update(cx.app(), [](auto& c, auto&) { c.live_sources.clear(); }); }},
  };
  for (const auto& c : cases) {
    with(board, c.spoil);
    EXPECT_FALSE(quiet()) << c.name;
    with(board, c.mend);
    EXPECT_TRUE(quiet()) << c.name;
  }
  // A session for more than one, even without a call.
  with(board, [](RoomView& v, RoomView::Context&) { inside(v).state.room["session"]["policy"]["maxParticipants"] = 2; });
  EXPECT_FALSE(quiet()) << "a room for more than one";
}

TEST_F(RoomViewTest, KeepingTheFreeBoardLeavesWithoutEndingIt) {
  auto board = view(open(true, quro_core::control::room::Seats::Solo));
  write_on(board, *app_);
  with(board, [](RoomView& v, RoomView::Context& cx) { v.request_leave(cx); });
  ASSERT_TRUE(read(board).record().confirm_leave);
  with(board, [](RoomView& v, RoomView::Context& cx) { v.dialog_button("keep-board", cx); });
  app_->run_until_idle();
  EXPECT_EQ(lefts_, 1);
  EXPECT_FALSE(read(board).record().state.ended());
  // The cloud scene works on the classroom's own whiteboard.
  EXPECT_EQ(read(board).record().cloud.read(*app_).board.id(), read(board).record().classroom.read(*app_).board.id());
}

TEST_F(RoomViewTest, UnsavedEditsHoldLeavingAndEndingBackUntilConfirmed) {
  auto room = view(open(true));
  read(room).record().cloud.update(*app_, [](workspace::cloud_scene::CloudScene& scene, auto&) {
    scene.text.error = "文字未保存";
    scene.courseware.items[quro_core::kit::Uuid()].local = nlohmann::ordered_json::object();  // a deck state not yet written
  });
  with(room, [](RoomView& v, RoomView::Context& cx) { v.handle(workspace::classroom::event::Leave{}, cx); });
  ASSERT_TRUE(read(room).record().unsaved_leave);
  EXPECT_FALSE(read(room).record().unsaved_leave->end);
  EXPECT_EQ(read(room).record().unsaved_leave->kinds, "文字、课件");
  EXPECT_EQ(lefts_, 0);
  with(room, [](RoomView& v, RoomView::Context& cx) { v.dialog_button("stay-unsaved", cx); });
  EXPECT_FALSE(read(room).record().unsaved_leave);

  // Ending: the dialog asks, then the guard, then "leave-unsaved" ends
  // without asking again.
  with(room, [](RoomView& v, RoomView::Context& cx) { v.handle(workspace::classroom::event::EndClass{}, cx); });
  EXPECT_TRUE(read(room).record().confirm_end);
  with(room, [](RoomView& v, RoomView::Context& cx) { v.dialog_button("confirm-end", cx); });
  EXPECT_FALSE(read(room).record().confirm_end);
  ASSERT_TRUE(read(room).record().unsaved_leave);
  EXPECT_TRUE(read(room).record().unsaved_leave->end);
  EXPECT_FALSE(read(room).record().state.busy);
  with(room, [](RoomView& v, RoomView::Context& cx) { v.dialog_button("leave-unsaved", cx); });
  EXPECT_FALSE(read(room).record().unsaved_leave);
  EXPECT_TRUE(read(room).record().state.busy) << "session.end was accepted";
  ASSERT_TRUE(settle([&] { return read(room).record().state.ended(); }));
  EXPECT_EQ(lefts_, 0) << "a normal class stays open when ended";

  // Escape closes the device check, a dialog over everything, on its own;
  // the next closes every panel and dialog at once, and does nothing else.
  with(room, [](RoomView& v, RoomView::Context& cx) {
    v.open_panel(Panel::Chat);
    inside(v).confirm_end = true;
    inside(v).confirm_leave = true;
    inside(v).unsaved_leave = workspace::room::UnsavedLeave{false, "x"};
    v.open_device_check();
    EXPECT_TRUE(v.escape(cx));
    EXPECT_FALSE(v.record().device_check);
    EXPECT_EQ(v.record().panel, Panel::Chat);
    EXPECT_TRUE(v.escape(cx));
    EXPECT_EQ(v.record().panel, Panel::None);
    EXPECT_FALSE(v.record().confirm_end || v.record().confirm_leave || v.record().unsaved_leave);
    EXPECT_FALSE(v.escape(cx)) << "nothing left to close";
    EXPECT_FALSE(v.dialog_button("no-such-button", cx));
  });
}

// The quick-class check's end in a class that starts a save by itself
// after it was ready (its live videos, as the people in it come and go):
// asked for while that save is under way, the end waits for it rather than
// opening the unsaved-work dialog, which no one in a check answers, and the
// class then ends.
TEST_F(RoomViewTest, TheQuickCheckAsksForTheEndOnceTheClassHasSaved) {
  auto room = view(open(true));
  const auto saving = [&](bool on) {
    read(room).record().cloud.update(*app_, [on](workspace::cloud_scene::CloudScene& scene, auto&) {
      if (on) {
        scene.courseware.items[quro_core::kit::Uuid()].local = nlohmann::ordered_json::object();
      } else {
        scene.courseware.items.clear();
      }
    });
  };
  const auto ask = [&] {
    bool asked = false;
    with(room, [&](RoomView& v, RoomView::Context& cx) { asked = workspace::product::quick::end_once_saved(v, cx); });
    return asked;
  };
  saving(true);
  EXPECT_FALSE(ask());
  EXPECT_FALSE(read(room).record().unsaved_leave) << "the end asked about unsaved " << read(room).record().unsaved_leave->kinds;
  EXPECT_FALSE(read(room).record().state.busy) << "session.end went while a save was under way";
  saving(false);
  EXPECT_TRUE(ask());
  EXPECT_FALSE(read(room).record().unsaved_leave);
  ASSERT_TRUE(settle([&] { return read(room).smoke_quick().ended; }));
}

TEST_F(RoomViewTest, PanelsToggleAndCommandsFollowTheRule) {
  auto room = view(open(true));
  using namespace workspace::classroom::event;
  struct Step {
    workspace::classroom::ClassroomEvent event;
    Panel panel;
  };
  const Step steps[] = {{Members{}, Panel::Members}, {Members{}, Panel::None}, {Members{}, Panel::Members},
                        {Messages{}, Panel::Chat},   {Messages{}, Panel::None}};
  for (const auto& step : steps) {
    with(room, [&](RoomView& v, RoomView::Context& cx) { v.handle(step.event, cx); });
    EXPECT_EQ(read(room).record().panel, step.panel);
  }
  // The check's panel steps.
  with(room, [](RoomView& v, RoomView::Context& cx) { v.smoke_step(101, cx); });
  EXPECT_EQ(read(room).record().panel, Panel::Members);
  with(room, [](RoomView& v, RoomView::Context& cx) { v.smoke_step(102, cx); });
  EXPECT_EQ(read(room).record().panel, Panel::Chat);
  with(room, [](RoomView& v, RoomView::Context& cx) { v.smoke_step(103, cx); });
  EXPECT_EQ(read(room).record().panel, Panel::None);
  EXPECT_TRUE(failures_.empty());
  with(room, [](RoomView& v, RoomView::Context& cx) { v.smoke_step(103, cx); });
  EXPECT_EQ(failures_.size(), 1u) << "103 on a closed panel opens the chat and fails";
  for (int press = 0; press < 2; ++press) with(room, [](RoomView& v, RoomView::Context& cx) { v.smoke_step(104, cx); });
  EXPECT_FALSE(read(room).record().classroom.read(*app_).menu);

  // "hand.set" goes even while writes are pending.
  with(room, [](RoomView& v, RoomView::Context& cx) {
    inside(v).state.busy = true;
    v.handle(Hand{true}, cx);
    EXPECT_TRUE(v.record().error.empty());
  });
  ASSERT_TRUE(settle([&] {
    const auto& hands = read(room).record().state.room["hands"];
    return hands.is_array() && !hands.empty() && hands[0]["raised"] == true;
  }));
}

TEST_F(RoomViewTest, ChatLengthBlanksAndARefusedSendKeepTheText) {
  auto room = view(open(true));
  auto type = [&](std::string text) {
    read(room).record().chat.update(*app_, [&](workspace::input::TextInput& input, auto& cx) { input.set(text, cx); });
  };
  auto chat_text = [&] { return read(room).record().chat.read(*app_).content.str(); };
  std::string long_text;
  for (int i = 0; i < 4001; ++i) long_text += "字";
  type(long_text);
  with(room, [](RoomView& v, RoomView::Context& cx) { v.send_message(cx); });
  EXPECT_EQ(read(room).record().error, workspace::room::kChatTooLong);
  EXPECT_FALSE(read(room).record().pending_message);
  type(" \t　");
  with(room, [](RoomView& v, RoomView::Context& cx) {
    inside(v).error.clear();
    v.send_message(cx);
  });
  EXPECT_FALSE(read(room).record().state.busy) << "blanks are not sent";
  EXPECT_EQ(chat_text(), " \t　");

  // A short text with its blanks: sent as typed, and cleared once it settles.
  type(" 你好 ");
  with(room, [](RoomView& v, RoomView::Context& cx) { v.send_message(cx); });
  ASSERT_TRUE(settle([&] { return !read(room).record().pending_message; }));
  EXPECT_EQ(chat_text(), "");
  ASSERT_FALSE(read(room).record().state.messages.empty());
  EXPECT_EQ(read(room).record().state.messages.back()["text"], " 你好 ");

  // Fewer characters but more bytes than the room takes: refused here with
  // the room's own text, nothing sent, the input kept.
  long_text.clear();
  for (int i = 0; i < 2731; ++i) long_text += "字";
  type(long_text);
  with(room, [](RoomView& v, RoomView::Context& cx) {
    inside(v).error.clear();
    v.send_message(cx);
  });
  EXPECT_EQ(read(room).record().error, workspace::room::kChatTooManyBytes);
  EXPECT_FALSE(read(room).record().pending_message);
  EXPECT_FALSE(read(room).record().state.busy);
  EXPECT_EQ(chat_text(), long_text);

  // Exactly 4000 characters within the room's bytes pass and reach the room.
  long_text = " " + std::string(3998, 'a') + "字";
  type(long_text);
  with(room, [](RoomView& v, RoomView::Context& cx) {
    inside(v).error.clear();
    v.send_message(cx);
  });
  EXPECT_TRUE(read(room).record().error.empty()) << read(room).record().error;
  EXPECT_EQ(read(room).record().pending_message, long_text);
  ASSERT_TRUE(settle([&] { return !read(room).record().pending_message && !read(room).record().state.busy; }));
  EXPECT_EQ(read(room).record().state.messages.back()["text"], long_text);
  EXPECT_EQ(chat_text(), "");


  // A refused send keeps no pending text, so a later settle cannot empty
  // the input.
  type("还在吗");
  with(room, [](RoomView& v, RoomView::Context& cx) {
    // A connection that is gone refuses every command.
    { auto gone = std::move(*v.record().connection); }
    v.send_message(cx);
    EXPECT_FALSE(v.record().error.empty());
    EXPECT_FALSE(v.record().pending_message);
    inside(v).state.busy = true;  // as if a raised hand were accepted next
  });
  app_->advance_clock(300ms);
  EXPECT_EQ(chat_text(), "还在吗");
}

TEST(PermissionBody, CarriesTheWholeFlagSetOfTheFirstPresentStudent) {
  const ordered_json students = ordered_json::parse(R"([
    {"id": "t", "role": "teacher", "status": "present"},
    {"id": "s0", "role": "student", "status": "online", "canPublishAudio": true},
    {"id": "s1", "role": "student", "status": "present", "canPublishAudio": true, "canPublishVideo": false,
     "canShareScreen": false, "canWriteBoard": false, "canEditMaterials": false},
    {"id": "s1", "role": "student", "status": "present", "canPublishAudio": false},
    {"id": "s2", "role": "student", "status": "present", "canPublishAudio": true}
  ])");
  struct Case {
    ordered_json participant;
    std::string kind;
    bool on;
    std::optional<std::string> body;
  };
  const Case cases[] = {
      {"s1", "operation", true,
       R"({"participantId":"s1","audio":true,"video":false,"screen":false,"board":true,"materials":true})"},
      {"s1", "audio", false,
       R"({"participantId":"s1","audio":false,"video":false,"screen":false,"board":false,"materials":false})"},
      {"s1", "screen", true,
       R"({"participantId":"s1","audio":true,"video":false,"screen":true,"board":false,"materials":false})"},
      // Flags the record lacks go as null; an unknown kind adds a seventh member.
      {"s2", "pen", true,
       R"({"participantId":"s2","audio":true,"video":null,"screen":null,"board":null,"materials":null,"pen":true})"},
      {"s0", "audio", true, std::nullopt},  // not present
      {"t", "audio", true, std::nullopt},   // not a student
      {"nobody", "audio", true, std::nullopt},
      {1, "audio", true, std::nullopt},
  };
  for (const auto& c : cases) {
    auto body = workspace::room::permission_body(students, c.participant, c.kind, c.on);
    ASSERT_EQ(body.has_value(), c.body.has_value()) << c.participant.dump() << " " << c.kind;
    if (body) {
      EXPECT_EQ(body->dump(), *c.body);
    }
  }
  EXPECT_FALSE(workspace::room::permission_body(ordered_json::object(), "s1", "audio", true));
}

TEST_F(RoomViewTest, OnlyTheTeacherRewardsAndTheEndStopsTheStudentsCall) {
  auto teacher = view(open(true));
  auto student = view(open(false));
  RoomView::smoke_pair(teacher, student, *app_);
  ASSERT_EQ(failures_.size(), 0u);
  ASSERT_TRUE(settle([&] { return !student_record(teacher).is_null(); }));
  const auto id = student_record(teacher)["id"];

  // The student's view sends neither permissions nor stars.
  with(student, [&](RoomView& v, RoomView::Context& cx) {
    v.set_permission(id, "board", true, cx);
    v.reward(id.get<std::string>(), cx);
    EXPECT_FALSE(v.record().state.busy);
  });
  // The teacher gives the present student the board and the materials.
  with(teacher, [&](RoomView& v, RoomView::Context& cx) {
    v.set_permission(id, "operation", true, cx);
    EXPECT_TRUE(v.record().state.busy);
    EXPECT_TRUE(v.record().error.empty()) << v.record().error;
  });
  ASSERT_TRUE(settle([&] {
    const ordered_json record = student_record(teacher);
    return !read(teacher).record().state.busy && record.value("canWriteBoard", false) && record.value("canEditMaterials", false);
  }));
  // A star goes without looking the participant up; a second one in the
  // same period waits for the first to settle.
  with(teacher, [&](RoomView& v, RoomView::Context& cx) {
    v.reward(id.get<std::string>(), cx);
    EXPECT_TRUE(v.record().state.busy);
    EXPECT_TRUE(v.record().error.empty()) << v.record().error;
    v.reward(id.get<std::string>(), cx);
  });
  ASSERT_TRUE(settle([&] { return read(teacher).smoke_stars() == 1 && !read(teacher).record().state.busy; }));
  app_->advance_clock(300ms);
  EXPECT_EQ(read(teacher).smoke_stars(), 1u);
  const auto facts = read(teacher).smoke_quick();
  EXPECT_EQ(facts.role, "teacher");
  EXPECT_FALSE(facts.ended);

  // The teacher ends the class: the student's call is taken down without a
  // reconnect, and the class stays open for both.
  with(teacher, [](RoomView& v, RoomView::Context& cx) { v.smoke_end(cx); });
  ASSERT_TRUE(settle([&] { return read(student).record().state.ended(); }));
  app_->advance_clock(200ms);
  EXPECT_FALSE(read(student).record().media_wanted);
  EXPECT_FALSE(read(student).record().grant_pending);
  EXPECT_EQ(lefts_, 0);
  EXPECT_TRUE(read(student).smoke_quick().ended);
}

// Once a student's class has ended its engine is no longer pumped: frames
// that still come (the teacher's hellos, whose identity soon lapses and
// would have every one of them dropped and logged) stay where they are.
TEST_F(RoomViewTest, AStudentStopsPumpingOnceTheClassHasEnded) {
  auto teacher = view(open(true));
  auto student = view(open(false));
  RoomView::smoke_pair(teacher, student, *app_);
  ASSERT_EQ(failures_.size(), 0u);
  ASSERT_TRUE(settle([&] { return !student_record(teacher).is_null(); }));
  with(teacher, [](RoomView& v, RoomView::Context& cx) { v.smoke_end(cx); });
  ASSERT_TRUE(settle([&] { return read(student).record().state.ended(); }));
  app_->advance_clock(workspace::room::kQuietPumpPeriod);
  EXPECT_TRUE(read(student).record().class_over);
  EXPECT_FALSE(read(teacher).record().class_over);  // a late student may still need its confirmation
  const auto inbox = read(student).record().events;
  ASSERT_TRUE(inbox);
  // The teacher's next frame reaches the student's transport and is left
  // there, while the student's loops run on.
  ASSERT_TRUE(settle([&] { return inbox->receive(quro_core::transport::Channel::Frames).has_value(); }));
}

// A permission the engine refuses (for a student it does not know) is
// shown in the class window; one for a known student is applied with no
// refusal.
TEST_F(RoomViewTest, AnEngineRefusalOfAPermissionIsShown) {
  auto teacher = view(open(true));
  auto student = view(open(false));
  const ordered_json early = {{"participantId", workspace::room::own_id(read(student).record().state)},
                              {"audio", true}, {"video", true}, {"screen", false}, {"board", true}, {"materials", false}};
  // Before the teacher's engine heard the student.
  with(teacher, [&](RoomView& v, RoomView::Context& cx) {
    v.command("participant.permissions", early, cx);
    EXPECT_TRUE(v.record().error.empty()) << v.record().error;
  });
  ASSERT_TRUE(settle([&] { return read(teacher).record().state.error == "学生不存在"; }));
  toolkit::Driver driver(*app_, *read(teacher).record().window);
  ASSERT_TRUE(driver.find(toolkit::ElementId("members")).has_value());  // drawn
  const auto& chrome = read(teacher).record().classroom.read(*app_).chrome;
  ASSERT_TRUE(chrome.has_value());
  EXPECT_EQ(chrome->notice, "学生不存在") << "the classroom's notice line";
  EXPECT_TRUE(driver.exists(toolkit::ElementId("board-notices"))) << "and drawn over the board";

  // Once the student is known the same grant is applied.
  RoomView::smoke_pair(teacher, student, *app_);
  ASSERT_TRUE(settle([&] { return !student_record(teacher).is_null(); }));
  with(teacher, [&](RoomView& v, RoomView::Context& cx) { v.set_permission(early["participantId"], "board", true, cx); });
  ASSERT_TRUE(settle([&] { return !read(teacher).record().state.busy && student_record(teacher).value("canWriteBoard", false); }));
}

// Shared PDF views that take every preview the room's follower hands them.
struct HeardPdfViews final : workspace::room::pdf_live::PdfViews {
  std::vector<workspace::room::pdf_live::PdfSender> senders;
  bool receive(const quro_core::control::pdf_preview::Preview&, const workspace::room::pdf_live::PdfSender& sender,
               const workspace::room::PreviewScope&) override {
    senders.push_back(sender);
    return true;
  }
  std::optional<quro_core::control::pdf_preview::Preview> outgoing(const workspace::room::PreviewScope&) override {
    return std::nullopt;
  }
  void forget() override {}
};

TEST_F(RoomViewTest, PairedViewsShareAPreviewSessionUntilTheClassEnds) {
  auto teacher = view(open(true));
  auto student = view(open(false));
  // Not joined to the call and without a transport of its own: no previews.
  EXPECT_FALSE(read(teacher).preview_session(0, *app_));
  RoomView::smoke_pair(teacher, student, *app_);
  ASSERT_EQ(failures_.size(), 0u);
  ASSERT_TRUE(settle([&] { return !student_record(teacher).is_null(); }));
  const auto mine = read(teacher).preview_session(0, *app_);
  const auto theirs = read(student).preview_session(4, *app_);
  ASSERT_TRUE(mine);
  ASSERT_TRUE(theirs);
  EXPECT_NE(mine->user, theirs->user);
  EXPECT_EQ(mine->session, theirs->session);
  EXPECT_EQ(mine->epoch, theirs->epoch);

  // A PDF view record of the present teacher reaches the student's views
  // with the teacher as its sender.
  auto heard = std::make_shared<HeardPdfViews>();
  with(student, [&](RoomView& v, RoomView::Context&) { inside(v).pdf_views = heard; });
  quro_core::control::pdf_preview::Preview preview;
  preview.class_session = mine->session;
  preview.instance = quro_core::kit::Uuid::v4(quro_core::kit::system_random());
  preview.asset_version = preview.instance;
  preview.connection = preview.instance;
  preview.media_epoch = 1;
  preview.lease_term = 1;
  preview.control_epoch = 1;
  preview.sequence = 1;
  preview.anchor.page_id = preview.instance;
  ASSERT_TRUE(mine->transport->send(quro_core::transport::Channel::Pdf, quro_core::transport::Order::Unordered, *preview.encode()));
  app_->advance_clock(48ms);
  ASSERT_EQ(heard->senders.size(), 1u);
  EXPECT_EQ(heard->senders[0].participant.to_string(), workspace::room::own_id(read(teacher).record().state));
  EXPECT_EQ(read(student).record().pdf_live.applied, 1u);
  EXPECT_FALSE(read(student).preview_session(1, *app_)->transport->receive(quro_core::transport::Channel::Pdf));

  with(teacher, [](RoomView& v, RoomView::Context& cx) { v.smoke_end(cx); });
  ASSERT_TRUE(settle([&] { return read(student).record().state.ended(); }));
  EXPECT_FALSE(read(student).preview_session(0, *app_));
}

// What the engine publishes is taken when it is published, as arrivals
// are: the room's state ticks only every so often for what the clock moves,
// and a chat line sent must not wait for the next one.
TEST_F(RoomViewTest, WhatTheEnginePublishesIsTakenAtOnceWithNoTimerDue) {
  auto room = view(open(true));
  ASSERT_TRUE(settle([&] { return read(room).record().state.live; }));
  read(room).record().chat.update(*app_, [](workspace::input::TextInput& input, auto& cx) { input.set("现在", cx); });
  const auto before = app_->clock().now();
  with(room, [](RoomView& v, RoomView::Context& cx) { v.send_message(cx); });
  ASSERT_TRUE(settle_frozen([&] {
    const auto& messages = read(room).record().state.messages;
    return !messages.empty() && messages.back()["text"] == "现在";
  }));
  EXPECT_EQ(app_->clock().now(), before);
  EXPECT_EQ(read(room).record().chat.read(*app_).content.str(), "") << "cleared once it settled";
}

// A transport that tells of its arrivals has them taken when they come: no
// timer needs to be due, and the virtual clock stands still.
TEST_F(RoomViewTest, WhatArrivesIsTakenAtOnceWithNoTimerDue) {
  auto teacher = view(open(true));
  auto student = view(open(false));
  RoomView::smoke_pair(teacher, student, *app_);
  ASSERT_EQ(failures_.size(), 0u);
  ASSERT_TRUE(settle([&] { return !student_record(teacher).is_null(); }));
  const auto mine = read(teacher).preview_session(1, *app_);
  ASSERT_TRUE(mine);
  auto heard = std::make_shared<HeardPdfViews>();
  with(student, [&](RoomView& v, RoomView::Context&) { inside(v).pdf_views = heard; });
  app_->run_until_idle();
  const auto before = app_->clock().now();
  quro_core::control::pdf_preview::Preview preview;
  preview.class_session = mine->session;
  preview.instance = quro_core::kit::Uuid::v4(quro_core::kit::system_random());
  preview.asset_version = preview.instance;
  preview.connection = preview.instance;
  preview.media_epoch = 1;
  preview.lease_term = 1;
  preview.control_epoch = 1;
  preview.anchor.page_id = preview.instance;
  for (std::uint64_t sequence = 1; sequence <= 3; ++sequence) {
    preview.sequence = sequence;
    ASSERT_TRUE(
        mine->transport->send(quro_core::transport::Channel::Pdf, quro_core::transport::Order::Unordered, *preview.encode()));
  }
  EXPECT_TRUE(heard->senders.empty()) << "taken on the UI thread's loop, not inside the send";
  app_->run_until_idle();
  EXPECT_EQ(app_->clock().now(), before);
  ASSERT_FALSE(heard->senders.empty());
  EXPECT_EQ(heard->senders[0].participant.to_string(), workspace::room::own_id(read(teacher).record().state));
  EXPECT_FALSE(read(student).preview_session(1, *app_)->transport->receive(quro_core::transport::Channel::Pdf))
      << "nothing left for the next pump tick";
}

// A class in which nothing happens pumps at the quiet pace, what arrives
// still taken at once. A pointer that starts to move on the board brings the
// frame rate back at once, for the pen's previews; it holds a while after
// the last move, and a pointer resting on the board lets the pump fall quiet.
TEST_F(RoomViewTest, AQuietClassPumpsAtTheQuietPaceAndAMovingPointerAtFrameRate) {
  const auto pair = paired();
  const auto& teacher = pair.first;
  ASSERT_EQ(failures_.size(), 0u);
  app_->advance_clock(workspace::room::kPumpQuietAfter + 1s);
  const auto ticks_in_a_second = [&] { return pump_ticks_in_a_second(teacher); };
  EXPECT_LE(ticks_in_a_second(), 20u) << "a few quiet ticks a second, and those for what arrived or waits to be sent";
  const auto board = read(teacher).record().classroom.read(*app_).board;
  const auto move = [&] {
    board.update(*app_, [](scene::Board& shown, toolkit::Context<scene::Board>& cx) {
      shown.pointer_over = true;
      shown.pointer_moves += 1;
      cx.notify();
    });
  };
  move();
  const auto before = read(teacher).record().ink_live.ticks;
  app_->advance_clock(workspace::room::kPumpPeriod);
  EXPECT_GT(read(teacher).record().ink_live.ticks, before) << "followed from its first move, not from the next quiet tick";
  EXPECT_GE(ticks_in_a_second(), 55u) << "held after the last move";
  app_->advance_clock(workspace::room::kPumpQuietAfter);
  EXPECT_LE(ticks_in_a_second(), 20u) << "a pointer resting on the board is not followed at frame rate";
  move();
  EXPECT_GE(ticks_in_a_second(), 55u) << "moving again, it is";
}

// The teacher's pointer resting on its board stays shown on the student's
// as a pen, kept alive by a record every 700 ms; a pen that stands still
// keeps neither program's pump at frame rate.
TEST_F(RoomViewTest, APenRestingOnTheBoardKeepsNoPumpAtFrameRate) {
  const auto pair = paired();
  const auto& [teacher, student] = pair;
  ASSERT_EQ(failures_.size(), 0u);
  const auto board_of = [&](const auto& room) { return read(room).record().classroom.read(*app_).board; };
  board_of(teacher).update(*app_, [](scene::Board& shown, toolkit::Context<scene::Board>& cx) {
    shown.pointer_over = true;
    shown.pointer_override = {.set = true, .point = quro_core::model::XY{40, 50}};
    shown.pointer_moves += 1;
    cx.notify();
  });
  const auto shows_pen = [&] { return !board_of(student).read(*app_).remote_pens.empty(); };
  ASSERT_TRUE(settle(shows_pen)) << "the student sees the teacher's pen";
  app_->advance_clock(workspace::room::kPumpQuietAfter + 1s);
  ASSERT_TRUE(shows_pen()) << "kept alive while it rests";
  EXPECT_LE(pump_ticks_in_a_second(student), 20u);
  EXPECT_LE(pump_ticks_in_a_second(teacher), 20u);
  EXPECT_TRUE(shows_pen());
}

TEST_F(RoomViewTest, ReadinessFailsOnAnErrorAndComparesRevisions) {
  auto room = view(open(true));
  ASSERT_TRUE(settle([&] { return workspace::cloud_scene::scene_revision(read(room).record().state.scene).has_value(); }));
  EXPECT_TRUE(with(room, [](RoomView& v, RoomView::Context& cx) { return v.smoke_ready(cx.app()); }));
  for (const auto& failure : failures_) ADD_FAILURE() << failure;
  with(room, [](RoomView& v, RoomView::Context& cx) {
    inside(v).state.scene["revision"] = "+";
    EXPECT_FALSE(v.smoke_ready(cx.app()));
    inside(v).state.scene["revision"] = "18446744073709551616";
    EXPECT_FALSE(v.smoke_ready(cx.app()));
  });
  EXPECT_TRUE(failures_.empty());
  with(room, [](RoomView& v, RoomView::Context& cx) {
    inside(v).error = "同步队列繁忙";
    EXPECT_FALSE(v.smoke_ready(cx.app()));
  });
  ASSERT_EQ(failures_.size(), 1u);
  EXPECT_EQ(failures_[0], "room UI: 同步队列繁忙");
  // A refused "session.end" shows its message and the class stays open.
  with(room, [](RoomView& v, RoomView::Context& cx) {
    inside(v).error.clear();
    { auto gone = std::move(*v.record().connection); }
    v.end_class(cx);
    EXPECT_FALSE(v.record().error.empty());
    EXPECT_FALSE(v.record().state.busy);
  });
  EXPECT_EQ(lefts_, 0);
  const auto read_state = read(room).media_smoke_state(*app_);
  EXPECT_EQ(read_state.phase, 0u);
  EXPECT_EQ(read_state.remote_frame, 0u);
}

}  // namespace

namespace {

// A web page on the free board: the leave bar sits above the classroom, so
// it pushes the board and the page down and cuts no hole into the page;
// the members panel lies over the page, so its area becomes a hole in the
// native page (in page pixels, one larger on each side) until it closes.
// The page's own material window (its bars and resize handles along the
// page's edges) holes it from the start.
TEST_F(RoomViewTest, TheLeaveBarMovesThePageDownAndTheMembersPanelCutsAHoleIntoIt) {
  board_testing::fake_natives() = {};
  auto room = view(open(true, quro_core::control::room::Seats::Solo));
  auto board = read(room).record().classroom.read(*app_).board;
  const quro_core::kit::Uuid page = quro_core::kit::Uuid::v4(quro_core::kit::system_random());
  board.update(*app_, [&](scene::Board& b, toolkit::Context<scene::Board>& cx) {
    b.web_native = &board_testing::fake_web_native();
    // Shifted right, so that the page reaches under the side panel.
    b.model.set_view({700, 0}, 1);
    quro_core::scene::model::WebKind kind;
    kind.type = quro_core::scene::model::WebKind::Type::Courseware;
    b.model.doc.objects.push_back(quro_core::scene::model::BoardObject{
        page, "网页", quro_core::scene::model::Web{page, "https://lessons.example.com/deck/index.html", kind},
        {{0, 0}, {1024, 768}}, std::nullopt});
    b.changed(cx);
  });
  ASSERT_TRUE(read(room).record().window.has_value());
  auto redraw = [&] {
    if (auto* shown = app_->window(read(room).record().window->id())) shown->refresh();
    app_->run_until_idle();
  };
  redraw();
  auto& natives = board_testing::fake_natives();
  ASSERT_EQ(natives.pages.size(), 1u);
  const auto* fake = natives.pages[0].get();
  ASSERT_FALSE(fake->modes.empty());
  EXPECT_EQ(fake->modes.back(), 1u) << "the page is shown";
  const std::vector<float> before = fake->masks.empty() ? std::vector<float>{} : fake->masks.back();
  const toolkit::Bounds first = board.read(*app_).screen_rect({{0, 0}, {1024, 768}});

  with(room, [](RoomView& v, RoomView::Context& cx) { v.request_leave(cx); });
  redraw();
  toolkit::Driver driver(*app_, *read(room).record().window);
  ASSERT_TRUE(driver.exists("stay-board"));
  const toolkit::Bounds pushed = board.read(*app_).screen_rect({{0, 0}, {1024, 768}});
  EXPECT_GT(pushed.origin.y, first.origin.y) << "the bar pushes the board down";
  EXPECT_EQ(pushed.origin.x, first.origin.x);
  // The page's holes are its own window's, along its edges; the bar, which
  // spans the window from its left edge, would start far left of the page.
  const std::vector<float> after = fake->masks.empty() ? std::vector<float>{} : fake->masks.back();
  for (std::size_t at = 0; at + 5 <= after.size(); at += 5) {
    EXPECT_GE(after[at + 1], -8.0f) << "the bar cuts no hole";
  }
  with(room, [](RoomView& v, RoomView::Context& cx) { EXPECT_TRUE(v.dialog_button("stay-board", cx)); });

  with(room, [](RoomView& v, RoomView::Context& cx) { v.handle(workspace::classroom::event::Members{}, cx); });
  redraw();
  const auto list = driver.find("room-participants");
  ASSERT_TRUE(list) << list.error();
  // The panel's occluder: as wide as its list, at the list's left edge.
  std::optional<toolkit::Bounds> covered;
  for (const auto& rect : board.read(*app_).occluders->rects()) {
    if (std::abs(rect.origin.x - list->bounds.origin.x) < 0.01f && std::abs(rect.size.width - list->bounds.size.width) < 0.01f) {
      covered = rect;
    }
  }
  ASSERT_TRUE(covered) << "the members panel carries an occluder";
  const toolkit::Bounds frame = board.read(*app_).screen_rect({{0, 0}, {1024, 768}});
  const std::vector<float> expected{0.0f, covered->origin.x - frame.origin.x - 1, covered->origin.y - frame.origin.y - 1,
                                    covered->size.width + 2, covered->size.height + 2};
  auto holed_by_panel = [&](const std::vector<float>& mask) {
    for (std::size_t at = 0; at + 5 <= mask.size(); at += 5) {
      if (std::equal(expected.begin(), expected.end(), mask.begin() + static_cast<std::ptrdiff_t>(at),
                     [](float a, float b) { return std::abs(a - b) < 0.01f; })) {
        return true;
      }
    }
    return false;
  };
  ASSERT_FALSE(fake->masks.empty());
  EXPECT_FALSE(holed_by_panel(before)) << "nothing lies there before the panel";
  EXPECT_TRUE(holed_by_panel(fake->masks.back())) << "a hole of the panel's area";

  ASSERT_TRUE(driver.click("close-members"));
  redraw();
  EXPECT_EQ(read(room).record().panel, Panel::None);
  EXPECT_FALSE(holed_by_panel(fake->masks.back())) << "the hole goes with the panel";
}

// The student's "hand" sends the opposite of the hand the room shows, as
// drawn: a refused raise, or a hand lowered outside the classroom's
// control, leaves nothing behind that would turn the next press around.
// The teacher listing the student is not enough to press: until the
// student's engine follows the teacher's document it refuses every write
// (it tells the person to wait, and takes the notice back once it may
// write), so a raise pressed then is never listed. A line the teacher sends
// and the student hears shows that it follows.
TEST_F(RoomViewTest, AStudentsHandSendsTheOppositeOfTheRoomsHand) {
  auto teacher = view(open(true));
  auto student = view(open(false));
  RoomView::smoke_pair(teacher, student, *app_);
  const auto classroom = read(student).record().classroom;
  std::vector<bool> sent;
  app_->subscribe<workspace::classroom::ClassroomEvent>(classroom, [&](auto, const workspace::classroom::ClassroomEvent& event,
                                                                       toolkit::App&) {
        if (const auto* hand = std::get_if<workspace::classroom::event::Hand>(&event)) sent.push_back(hand->raised);
      })
      .detach();
  toolkit::Driver driver(*app_, *read(student).record().window);
  // The hand the room view would draw now; each press draws it first.
  auto drawn = [&]() -> std::optional<bool> { return read(student).session_chrome(1, *app_).hand_raised; };
  auto press = [&] {
    ASSERT_TRUE(driver.click(toolkit::ElementId("hand")));
    app_->run_until_idle();
  };
  ASSERT_TRUE(settle([&] { return drawn() == false && !student_record(teacher).is_null(); }));
  const std::string line = quro_core::kit::Uuid::v4(quro_core::kit::system_random()).to_string();
  with(teacher, [&](RoomView& v, RoomView::Context& cx) {
    v.command("chat.send", ordered_json{{"messageId", line}, {"text", "大家好"}}, cx);
  });
  ASSERT_TRUE(settle([&] {
    const auto& heard = read(student).record().state.messages;
    return std::any_of(heard.begin(), heard.end(), [&](const ordered_json& message) { return message.value("id", std::string()) == line; });
  })) << "the student follows the teacher's document";

  press();
  ASSERT_EQ(sent, std::vector<bool>{true});
  ASSERT_TRUE(settle([&] { return drawn() == true; }));
  EXPECT_TRUE(settle([&] { return workspace::room::hand_raised(read(teacher).record().state.room, student_record(teacher)["id"]); }))
      << "the teacher's room lists the hand too";

  // Lowered outside the control: the next press raises it again.
  with(student, [](RoomView& v, RoomView::Context& cx) { v.command("hand.set", ordered_json{{"raised", false}}, cx); });
  ASSERT_TRUE(settle([&] { return drawn() == false; }));
  press();
  ASSERT_EQ(sent, (std::vector<bool>{true, true}));
  ASSERT_TRUE(settle([&] { return drawn() == true; }));

  // A refused lowering leaves the hand up: both presses ask to lower it.
  with(student, [](RoomView& v, RoomView::Context&) {
    // A connection that is gone refuses every command.
    { auto gone = std::move(*v.record().connection); }
  });
  press();
  EXPECT_FALSE(read(student).record().error.empty());
  EXPECT_EQ(drawn(), true);
  EXPECT_EQ(classroom.read(*app_).chrome->hand_raised, true) << "the classroom drew the room's hand";
  press();
  EXPECT_EQ(sent, (std::vector<bool>{true, true, false, false}));
}

}  // namespace
