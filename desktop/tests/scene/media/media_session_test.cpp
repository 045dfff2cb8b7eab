// The media session over an in-process transport, headless on virtual time:
// joining by owner, permissions and switches, renewal, leaving, the voice
// flags, and the frame images of the live sources.
#include "scene/media/media_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>

#include "session_fixture.h"
#include "transport/dual.h"
#include "transport/fake_relay.h"

namespace {

// One-letter values are assigned as std::string: GCC 12 takes the
// assignment of a one-letter literal for an overlapping copy
// (-Wrestrict) in an optimised build.
using namespace std::string_literals;

using namespace std::chrono_literals;
using desktop_testing::FakeMaker;
using desktop_testing::solid_picture;
using nlohmann::json;
using quro_core::scene::model::LiveSource;
using scene::media::MediaSession;

class MediaSessionTest : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    make_session();
  }

  // Status reads over one second of virtual time, in steps shorter than
  // the fast period.
  int polls_in_a_second() {
    const int before = maker_.last().reads;
    for (int step = 0; step < 125; ++step) app_->advance_clock(8ms);
    return maker_.last().reads - before;
  }

  void make_session() {
    create_session();
    changes_ = 0;
    frame_events_ = 0;
    levels_moved_ = 0;
    watches_.push_back(app_->subscribe<scene::media::LevelsMoved>(
        session_, [this](auto, const scene::media::LevelsMoved&, toolkit::App&) { ++levels_moved_; }));
    watches_.push_back(app_->subscribe<scene::media::SessionChanged>(
        session_, [this](auto, const scene::media::SessionChanged&, toolkit::App&) { ++changes_; }));
    watches_.push_back(app_->subscribe<scene::media::FramesChanged>(
        session_, [this](auto, const scene::media::FramesChanged&, toolkit::App&) { ++frame_events_; }));
  }

  quro_core::Result<void> join_with(std::string owner, bool audio = true, bool video = true, bool screen = true,
                                    std::string user = "me",
                                    std::optional<quro_core::transport::relay::RelayGrant> relay = std::nullopt) {
    auto result = with([&](MediaSession& s, MediaSession::Context& cx) {
      return s.join_with(owner, {.user_id = user, .user_sig = "sig", .private_map_key = "key", .sdk_app_id = 1},
                         std::move(relay), false, audio, video, screen, window(), cx);
    });
    app_->run_until_idle();
    return result;
  }
  std::vector<toolkit::Subscription> watches_;
  int changes_ = 0;
  int frame_events_ = 0;
  int levels_moved_ = 0;
};

TEST_F(MediaSessionTest, TheTestRoomComesFromTheEnvironmentAndItsNameIsChecked) {
  EXPECT_EQ(session().room, "nz-cn-test");
  EXPECT_EQ(session().phase(), 0u);
  struct Case {
    std::string room;
    bool valid;
  };
  const Case cases[] = {{std::string(32, 'a'), true}, {std::string(33, 'a'), false}, {" ", false}, {".", false},
                        {"", false},                   {"room_1-x", true}};
  env_.set("KELU_TRTC_ENV", "/nonexistent/trtc.env");
  env_.unset("TRTC_SDK_APP_ID");
  for (const auto& c : cases) {
    auto joined = with([&](MediaSession& s, MediaSession::Context& cx) {
      s.room = c.room;
      return s.join("tag", false, window(), cx);
    });
    ASSERT_FALSE(joined) << c.room;
    // A good name gets as far as the development credentials, which are absent here.
    EXPECT_EQ(joined.error() == scene::media::kBadRoomName, !c.valid) << c.room << ": " << joined.error();
  }
  env_.set("KELU_RTC_TEST_ROOM", "");
  make_session();
  EXPECT_EQ(session().room, "");
  EXPECT_TRUE(maker_.made.empty()) << "no transport is made for a refused join";
}

TEST_F(MediaSessionTest, AJoinWaitsForThePreviousCallToFinishLeaving) {
  ASSERT_TRUE(join_with("a"));
  status({{"phase", 3}});
  auto refused = join_with("b");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), scene::media::kWaitForLeave);
  EXPECT_EQ(session().owner, "a") << "the refused owner is dropped";
  EXPECT_EQ(maker_.made.size(), 1u);
  status({{"phase", 0}});
  EXPECT_TRUE(join_with("b"));
  EXPECT_EQ(maker_.made.size(), 2u);
}

TEST_F(MediaSessionTest, TheSameOwnerKeepsChoicesAndSwitchesAnotherStartsAfresh) {
  ASSERT_TRUE(join_with("a"));
  with([](MediaSession& s, auto&) {
    s.camera = {"cam-2", "USB"};
    s.microphone = {"mic-2", "Mic"};
  });
  with([](MediaSession& s, MediaSession::Context& cx) { s.permissions("a", false, true, true, cx); });
  EXPECT_FALSE(session().microphone_on);
  EXPECT_TRUE(session().microphone_held);
  status({{"phase", 0}});
  ASSERT_TRUE(join_with("a", true, true, true));
  const auto& again = maker_.last().calls;
  ASSERT_GE(again.size(), 3u);
  EXPECT_EQ(again[0], "select_camera:cam-2");
  EXPECT_EQ(again[1], "select_microphone:mic-2");
  EXPECT_TRUE(session().microphone_on) << "the held microphone comes back with audio";
  EXPECT_TRUE(maker_.last().joined_switches.microphone);

  status({{"phase", 0}});
  ASSERT_TRUE(join_with("b", false, true, true));
  EXPECT_EQ(maker_.last().calls.front(), "join:nz-cn-test") << "no device of the former owner is chosen";
  EXPECT_TRUE(session().camera.id.empty());
  EXPECT_FALSE(session().microphone_on);
  EXPECT_TRUE(session().microphone_held) << "a new owner starts on, then the withheld audio holds it";
  EXPECT_EQ(session().user, "me");
  EXPECT_EQ(session().owner, "b");
}

// A running call's figures move on every poll: kept in the status for those
// who read them, but no view draws them, so they alone change nothing.
TEST_F(MediaSessionTest, RunningFiguresUpdateTheStatusWithoutAChange) {
  ASSERT_TRUE(join_with("a"));
  status({{"phase", 2}, {"rtt", 10}, {"localFrames", 1}, {"remoteSoundPackets", 50}, {"remotePicturePackets", 0},
          {"remoteLastPacketMs", 1000}});
  changes_ = 0;
  // The peer's feed's packets, and when the newest came, move with every
  // packet the call receives.
  status({{"phase", 2}, {"rtt", 40}, {"localFrames", 9}, {"upLoss", 3}, {"remoteSoundPackets", 100},
          {"remotePicturePackets", 7}, {"remoteLastPacketMs", 2000}, {"rejectedScreenFrames", 1}});
  EXPECT_EQ(changes_, 0);
  EXPECT_EQ(session().state["rtt"], 40);
  EXPECT_EQ(session().state["upLoss"], 3);
  EXPECT_EQ(session().state["remoteSoundPackets"], 100);
  status({{"phase", 2}, {"rtt", 40}, {"localFrames", 9}, {"upLoss", 3}, {"remoteSoundPackets", 150},
          {"remotePicturePackets", 7}, {"rejectedScreenFrames", 1}, {"sharing", true}});
  EXPECT_EQ(changes_, 1);
}

// A host tells when its status moved: a poll of an unchanged one reads
// nothing and keeps the held status, while the camera's health still
// follows the clock; a new call is read afresh whatever its version.
TEST_F(MediaSessionTest, AStatusWhoseVersionHoldsIsNotReadAgain) {
  ASSERT_TRUE(join_with("a"));
  const json waiting = {{"phase", 2},       {"camera", true},        {"cameraStartRequested", true},
                        {"cameraAttempt", 1}, {"cameraDeviceCount", 1}, {"localFrames", 0}};
  maker_.last().version = 7;
  status(waiting);
  const int reads = maker_.last().reads;
  EXPECT_EQ(session().state, waiting);
  EXPECT_EQ(session().camera_watch.state(), quro_core::scene::camera::CameraState::Starting);

  changes_ = 0;
  json unread = waiting;
  unread["sharing"] = true;
  status(unread);
  EXPECT_EQ(maker_.last().reads, reads) << "the same version is not read";
  EXPECT_EQ(session().state, waiting);
  EXPECT_EQ(changes_, 0);

  app_->advance_clock(quro_core::scene::camera::kFrameWait);
  status(unread);
  EXPECT_EQ(maker_.last().reads, reads);
  EXPECT_EQ(session().camera_watch.state(), quro_core::scene::camera::CameraState::NoFrames)
      << "the wait for frames runs on the held status";
  EXPECT_EQ(changes_, 1);

  maker_.last().version = 8;
  status(unread);
  EXPECT_EQ(maker_.last().reads, reads + 1);
  EXPECT_EQ(session().state, unread);
  EXPECT_EQ(changes_, 2);

  maker_.last().version = 9;
  status({{"phase", 0}});
  maker_.first_status = {{"phase", 1}};
  maker_.first_version = 9;
  ASSERT_TRUE(join_with("a"));
  EXPECT_EQ(session().phase(), 1u) << "a new call's first status is read though its version matches the old one";
}

TEST_F(MediaSessionTest, PermissionsFollowTheHeldMicrophoneAndOnlyTheOwner) {
  ASSERT_TRUE(join_with("a"));
  status({{"phase", 2}});
  auto& calls = maker_.last().calls;
  calls.clear();
  changes_ = 0;
  struct Step {
    const char* owner;
    bool audio, video, screen;
    bool microphone_on, camera_on;
    std::vector<std::string> calls;
    int changes;
  };
  const Step steps[] = {
      {"a", true, true, true, true, true, {}, 0},                             // equal: nothing
      {"other", false, false, false, true, true, {}, 0},                      // another owner: ignored
      {"a", false, true, true, false, true, {"microphone:off"}, 1},           // audio withdrawn
      {"a", true, true, true, true, true, {"microphone:on"}, 1},              // granted again: on
      {"a", true, false, true, true, false, {"camera:off"}, 1},               // video withdrawn
      {"a", true, true, true, true, false, {}, 1},                            // granted: camera stays off
      {"a", true, true, false, true, false, {"stop_screen"}, 1},              // screen withdrawn
  };
  for (const auto& step : steps) {
    calls.clear();
    changes_ = 0;
    with([&](MediaSession& s, auto&) { s.picker = scene::media::ScreenPicker{}; });
    with([&](MediaSession& s, MediaSession::Context& cx) { s.permissions(step.owner, step.audio, step.video, step.screen, cx); });
    app_->run_until_idle();
    EXPECT_EQ(session().microphone_on, step.microphone_on);
    EXPECT_EQ(session().camera_on, step.camera_on);
    EXPECT_EQ(calls, step.calls);
    EXPECT_EQ(changes_, step.changes);
    EXPECT_EQ(session().picker.has_value(), step.screen || step.changes == 0);
  }
  // Switches: only in the room, and only on when permitted.
  with([](MediaSession& s, MediaSession::Context& cx) { s.set_camera(true, cx); });
  EXPECT_TRUE(session().camera_on);
  with([](MediaSession& s, MediaSession::Context& cx) { s.permissions("a", false, true, true, cx); });
  with([](MediaSession& s, MediaSession::Context& cx) { s.set_microphone(true, cx); });
  EXPECT_FALSE(session().microphone_on) << "audio is not permitted";
  status({{"phase", 1}});
  with([](MediaSession& s, MediaSession::Context& cx) { s.set_camera(false, cx); });
  EXPECT_TRUE(session().camera_on) << "not in the room";
}

TEST_F(MediaSessionTest, RenewalGoesAheadOnlyForTheCallItWasGrantedFor) {
  ASSERT_TRUE(join_with("a", true, true, true, "vendor-1"));
  with([](MediaSession& s, auto&) { s.room = "room-1"; });
  status({{"phase", 2}});
  quro_core::control::media::Grant grant;
  grant.provider_room_id = "room-1";
  grant.vendor_user_id = "vendor-1";
  grant.private_map_key = "key-2";
  struct Case {
    const char* name;
    std::function<void(quro_core::control::media::Grant&, std::string&)> bend;
  };
  const Case refusals[] = {
      {"owner", [](auto&, std::string& owner) { owner = "b"s; }},
      {"room", [](auto& g, std::string&) { g.provider_room_id = "room-2"; }},
      {"user", [](auto& g, std::string&) { g.vendor_user_id = "vendor-2"; }},
  };
  for (const auto& c : refusals) {
    auto bent = grant;
    std::string owner = "a";
    c.bend(bent, owner);
    auto renewed = with([&](MediaSession& s, MediaSession::Context& cx) { return s.renew(owner, bent, cx); });
    ASSERT_FALSE(renewed) << c.name;
    EXPECT_EQ(renewed.error(), scene::media::kRenewRefused);
  }
  EXPECT_TRUE(maker_.last().calls.empty() || maker_.last().calls.back().rfind("renew:", 0) != 0)
      << "the transports stay untouched";
  maker_.last().accept_renewal = false;
  EXPECT_FALSE(with([&](MediaSession& s, MediaSession::Context& cx) { return s.renew("a", grant, cx); }));
  maker_.last().accept_renewal = true;
  EXPECT_TRUE(with([&](MediaSession& s, MediaSession::Context& cx) { return s.renew("a", grant, cx); }));
  EXPECT_EQ(maker_.last().calls.back(), "renew:key-2");
  EXPECT_EQ(maker_.events.back()->renewals, 0) << "no relay part, the event transport is not touched";
  status({{"phase", 1}});
  EXPECT_FALSE(with([&](MediaSession& s, MediaSession::Context& cx) { return s.renew("a", grant, cx); }));
}

TEST_F(MediaSessionTest, LeavingSilencesEventsAndKeepsTheRealtimeSession) {
  ASSERT_TRUE(join_with("a"));
  status({{"phase", 2}});
  frame_events_ = 0;
  with([](MediaSession& s, MediaSession::Context& cx) { s.leave(cx); });
  app_->run_until_idle();
  EXPECT_EQ(maker_.last().calls.back(), "leave");
  EXPECT_FALSE(maker_.events.back()->enabled);
  EXPECT_TRUE(session().realtime.has_value());
  EXPECT_EQ(frame_events_, 1) << "images cleared";
}

// A class's relay is made once and kept from one call to the next: while
// the call is joined again (the media server down, a cut) the class goes on
// over it, and the next call's path joins it. Another class has its own.
TEST_F(MediaSessionTest, TheClassRelayOutlivesEachCallOfItsClass) {
  using quro_core::transport::Channel;
  using quro_core::transport::ConnectionState;
  using quro_core::transport::Order;
  quro_test::FakeRelay relay;
  ASSERT_TRUE(join_with("a", true, true, true, "me", quro_test::test_grant(relay.address(), 'A')));
  const auto events = session().realtime->events;
  ASSERT_TRUE(events);
  relay.next();  // the registration
  relay.send(quro_core::transport::relay::encode_registered(quro_test::test_grant(relay.address(), 'A').ticket_id()));
  ASSERT_TRUE(quro_test::eventually([&] { return events->state() == ConnectionState::Connected; }));

  with([](MediaSession& s, MediaSession::Context& cx) { s.leave(cx); });
  EXPECT_FALSE(maker_.events.back()->enabled) << "the ended call's own path is off";
  EXPECT_EQ(events->state(), ConnectionState::Connected) << "the relay carries the class while the call is down";
  relay.drain();
  ASSERT_TRUE(events->send(Channel::Pen, Order::Unordered, std::string(57, 'p')));
  EXPECT_EQ(relay.drain().size(), 1u);

  // The next call of the class: the same transport beside the new call's
  // path. The relay, registered, is asked for its ticket and keeps it
  // while it answers: a renewal would leave the class without its path
  // until the new one is confirmed.
  maker_.first_status = {{"phase", 0}};
  status({{"phase", 0}});
  ASSERT_TRUE(join_with("a", true, true, true, "me", quro_test::test_grant(relay.address(), 'B')));
  const auto kept = quro_test::test_grant(relay.address(), 'A');
  ASSERT_EQ(relay.next(), quro_core::transport::relay::encode_register(kept.ticket));
  relay.send(quro_core::transport::relay::encode_registered(kept.ticket_id()));
  EXPECT_EQ(session().realtime->events, events);
  EXPECT_TRUE(maker_.events.back()->enabled);
  auto* dual = dynamic_cast<quro_core::transport::dual::DualEvents*>(events.get());
  ASSERT_NE(dual, nullptr);
  EXPECT_TRUE(dual->relay_connected()) << "the class's path stays up through the join";
  relay.drain();
  ASSERT_TRUE(events->send(Channel::Pen, Order::Unordered, std::string(57, 'q')));
  EXPECT_EQ(relay.drain().size(), 1u);

  // Over: the relay closes and the next class makes its own.
  with([](MediaSession& s, MediaSession::Context& cx) { s.leave(cx); });
  with([](MediaSession& s, MediaSession::Context&) { s.end_class("a"); });
  EXPECT_EQ(events->state(), ConnectionState::Disconnected);
  status({{"phase", 0}});
  ASSERT_TRUE(join_with("b", true, true, true, "me", quro_test::test_grant(relay.address(), 'C')));
  EXPECT_NE(session().realtime->events, events);
}

TEST_F(MediaSessionTest, VoiceFlagsNeedAVolumeAboveTwelveAndFallBackAfter800Ms) {
  ASSERT_TRUE(join_with("a"));
  status({{"phase", 2}, {"mic", true}, {"micVolume", 12}, {"remoteVolume", 12}});
  status({{"phase", 2}, {"mic", true}, {"micVolume", 12}, {"remoteVolume", 12}, {"x", 1}});
  EXPECT_FALSE(session().local_voice);
  EXPECT_FALSE(session().remote_voice);
  status({{"phase", 2}, {"mic", true}, {"micVolume", 13}, {"remoteVolume", 13}});
  // The flags are computed from the status of the previous poll.
  with([](MediaSession& s, MediaSession::Context& cx) { s.poll(cx); });
  EXPECT_TRUE(session().local_voice);
  EXPECT_TRUE(session().remote_voice);
  status({{"phase", 2}, {"mic", false}, {"micVolume", 13}, {"remoteVolume", 0}});
  app_->advance_clock(700ms);
  EXPECT_TRUE(session().local_voice);
  app_->advance_clock(120ms);
  EXPECT_FALSE(session().local_voice);
  EXPECT_FALSE(session().remote_voice);
}

// A capture that delivers nothing is told on the own side, in the device
// notice the status line shows, and taken back when sound comes; a notice
// of the user's own device choice is neither replaced nor taken back.
TEST_F(MediaSessionTest, AMicrophoneThatDeliversNothingIsToldAsTheDeviceNotice) {
  ASSERT_TRUE(join_with("a"));
  const json on = {{"phase", 2}, {"mic", true}, {"micReady", true}};
  status(on);
  changes_ = 0;
  auto silent = on;
  silent["micNoSound"] = true;
  status(silent);
  EXPECT_EQ(session().device_notice.text, scene::media::kNoMicSound);
  EXPECT_EQ(session().device_notice.kind, scene::media::DeviceNotice::Kind::NoMicSound);
  EXPECT_GE(changes_, 1);
  auto heard = on;
  heard["micNoSound"] = false;
  status(heard);
  EXPECT_EQ(session().device_notice.text, "");

  with([](MediaSession& s, auto&) { s.device_notice.choice("切换麦克风失败，请检查设备连接或占用情况"); });
  status(silent);
  status(heard);
  EXPECT_EQ(session().device_notice.text, "切换麦克风失败，请检查设备连接或占用情况");
}

// A call that shows no picture and hears no own microphone reads its
// host's status four times a second, not at frame rate; the microphone
// brings the pace of its level (ten a second), a picture the frame rate.
TEST_F(MediaSessionTest, AQuietCallPollsItsStatusAtTheQuietPace) {
  ASSERT_TRUE(join_with("a"));
  maker_.last().status = {{"phase", 2}, {"camera", false}, {"mic", false}};
  app_->advance_clock(scene::media::kQuietPollPeriod);
  EXPECT_LE(polls_in_a_second(), 11);
  // Asked for with no microphone plugged in: no level moves.
  maker_.last().status = {{"phase", 2}, {"camera", false}, {"mic", true}, {"micReady", false}};
  app_->advance_clock(scene::media::kQuietPollPeriod);
  EXPECT_LE(polls_in_a_second(), 11);
  maker_.last().status = {{"phase", 2}, {"camera", false}, {"mic", true}, {"micReady", true}};
  app_->advance_clock(scene::media::kQuietPollPeriod);
  const int level_paced = polls_in_a_second();
  EXPECT_GE(level_paced, 9);
  EXPECT_LE(level_paced, 11);
  with([](MediaSession& s, MediaSession::Context& cx) { s.picture_changed_at = cx.app().clock().now(); });
  EXPECT_GE(polls_in_a_second(), 55);
}

// The microphone's level is redrawn when the top bar's dots show it
// otherwise (one dot for each 20 begun), not on every move of the figure.
// The dots read the level as they paint: a move builds no window again,
// and a window that shows no dots draws nothing for it; the microphone's
// switch is a change of its own.
TEST_F(MediaSessionTest, TheLevelRedrawsOnlyWhenItsLitDotsChange) {
  ASSERT_TRUE(join_with("a"));
  auto shown = desktop_testing::open_view(*app_, {200, 40}, [this](auto&, toolkit::Window&, auto&) {
    (void)session_.read(*app_);
    return toolkit::div();
  });
  toolkit::Window& view = *app_->window(shown.id());
  app_->run_until_idle();
  const auto level = [&](int volume, bool mic = true) {
    status({{"phase", 2}, {"camera", false}, {"mic", mic}, {"micReady", true}, {"micVolume", volume}});
  };
  // Loud from the start, and the clock stands: the voice flag stays up
  // throughout and redraws nothing of its own.
  level(13);
  level(13);
  ASSERT_TRUE(session().local_voice);
  struct Step {
    int volume;
    bool redraw;
  };
  const Step steps[] = {{15, false}, {20, false}, {21, true}, {39, false}, {40, false}, {41, true},
                        {100, true}, {100, false}, {0, true},  {1, true},   {0, true}};
  for (const auto& step : steps) {
    changes_ = 0;
    levels_moved_ = 0;
    const std::uint64_t frames = view.frame_count();
    level(step.volume);
    EXPECT_EQ(changes_, 0) << "to " << step.volume << ": not the whole window";
    EXPECT_EQ(levels_moved_ > 0, step.redraw) << "to " << step.volume;
    EXPECT_EQ(view.frame_count(), frames) << "to " << step.volume << ": a window without dots draws nothing";
  }
  level(45);
  changes_ = 0;
  // The microphone turned off: its dots go, whatever the figure says.
  level(45, false);
  EXPECT_GT(changes_, 0);
  changes_ = 0;
  level(70, false);
  EXPECT_EQ(changes_, 0) << "an off microphone draws no level";
}

// A host hands the sound levels apart and keeps its status's version
// while they alone move: the held status carries them as fresh as a read
// one would, without a read, the voice flags follow them and only the lit
// dots redraw.
TEST_F(MediaSessionTest, LevelsHandedApartReachTheHeldStatusWithoutARead) {
  ASSERT_TRUE(join_with("a"));
  auto shown = desktop_testing::open_view(*app_, {200, 40}, [this](auto&, toolkit::Window&, auto&) {
    (void)session_.read(*app_);
    return toolkit::div();
  });
  toolkit::Window& view = *app_->window(shown.id());
  const json held = {{"phase", 2}, {"camera", false}, {"mic", true}, {"micReady", true}, {"micVolume", 0},
                     {"remoteVolume", 0}};
  maker_.last().version = 4;
  maker_.last().levels = transport::SoundLevels{};
  status(held);
  const int reads = maker_.last().reads;
  struct Step {
    std::uint64_t mic;
    std::uint64_t remote;
    bool redraw;  // the lit dots moved
  };
  // Quiet levels (12 and under): the voice flags stay down, and a redraw
  // is the dots' alone.
  const Step steps[] = {{5, 0, true}, {12, 0, false}, {12, 12, false}, {0, 12, true}, {0, 0, false}, {0, 0, false}};
  for (const auto& step : steps) {
    SCOPED_TRACE(std::to_string(step.mic) + "/" + std::to_string(step.remote));
    changes_ = 0;
    levels_moved_ = 0;
    const std::uint64_t frames = view.frame_count();
    maker_.last().levels = transport::SoundLevels{.mic = step.mic, .remote = step.remote};
    status(held);
    EXPECT_EQ(session().state["micVolume"], step.mic);
    EXPECT_EQ(session().state["remoteVolume"], step.remote);
    EXPECT_EQ(changes_, 0) << "not the whole window";
    EXPECT_EQ(levels_moved_ > 0, step.redraw);
    EXPECT_EQ(view.frame_count(), frames) << "a window without dots draws nothing";
  }
  // A loud peer raises its voice flag from the held status, as from a read one.
  maker_.last().levels = transport::SoundLevels{.mic = 0, .remote = 40};
  status(held);
  status(held);
  EXPECT_TRUE(session().remote_voice);
  EXPECT_EQ(session().state["remoteVolume"], 40);
  EXPECT_EQ(maker_.last().reads, reads) << "no status was read for the levels";
  changes_ = 0;
  json moved = held;
  moved["sharing"] = true;
  maker_.last().version = 5;
  maker_.last().levels = transport::SoundLevels{.mic = 30, .remote = 0};
  status(moved);
  EXPECT_EQ(session().state, moved) << "a moved status is taken whole, its levels with it";
  EXPECT_EQ(changes_, 1);
}

// A quiet call whose status shows nothing new for a while rests at a poll a
// second; a change it shows, or an action of the user's, brings back the
// quiet pace at once.
TEST_F(MediaSessionTest, AQuietCallRestsAndAnActionOrAChangeBringsBackTheQuietPace) {
  ASSERT_TRUE(join_with("a"));
  maker_.last().status = {{"phase", 2}, {"camera", false}, {"mic", false}};
  app_->advance_clock(scene::media::kQuietPollPeriod);
  EXPECT_GE(polls_in_a_second(), 3) << "quiet, not resting, just after the join";
  app_->advance_clock(scene::media::kRestAfter);
  EXPECT_LE(polls_in_a_second(), 2);

  // A peer arrives: shown within the resting poll, then the quiet pace.
  maker_.last().status = {{"phase", 2}, {"camera", false}, {"mic", false}, {"remotePresent", true}};
  app_->advance_clock(scene::media::kRestPollPeriod);
  EXPECT_TRUE(session().state.value("remotePresent", false));
  EXPECT_GE(polls_in_a_second(), 3);

  app_->advance_clock(scene::media::kRestAfter);
  EXPECT_LE(polls_in_a_second(), 2);
  // The user acts: read at once, and the quiet pace from the next wake on.
  const int before = maker_.last().reads;
  with([](MediaSession& s, MediaSession::Context& cx) { s.set_camera(false, cx); });
  EXPECT_GT(maker_.last().reads, before);
  app_->advance_clock(scene::media::kQuietPollPeriod);
  EXPECT_GE(polls_in_a_second(), 3);
}

// A picture that repeats is shown, but one that stands still needs no
// frame-rate poll.
// A new picture brings the frame rate back; it falls quiet again once the
// pictures stand still.
TEST_F(MediaSessionTest, ARepeatedPictureLetsTheCallFallQuietAndANewOneWakesIt) {
  ASSERT_TRUE(join_with("a", true, true, true, "me"));
  with([](MediaSession& s, auto&) { s.room = "r"; });
  auto& media = maker_.last();
  media.status = {{"phase", 2}, {"camera", false}, {"mic", false}, {"remotePresent", true}, {"remoteUser", "you"},
                  {"remoteVideo", true}};
  std::uint64_t sequence = 1;
  media.frames["you"] = solid_picture(sequence, 4, 2, 0xFF000000);
  auto second = [&](bool changing) {
    const int before = media.reads;
    for (int step = 0; step < 125; ++step) {
      // A new frame every 200 ms, the same picture or another one.
      if (step % 25 == 0) {
        ++sequence;
        media.frames["you"] = solid_picture(sequence, 4, 2, changing ? 0xFF000000 | static_cast<std::uint32_t>(sequence) : 0xFF000000);
      }
      app_->advance_clock(8ms);
    }
    return media.reads - before;
  };
  (void)second(false);
  (void)second(false);
  (void)second(false);
  ASSERT_TRUE(session().image(LiveSource{"r", "you"}));
  EXPECT_LE(second(false), 11) << "the same picture again and again";
  EXPECT_GE(second(true), 45) << "pictures that change";
  (void)second(false);
  (void)second(false);
  EXPECT_LE(second(false), 11) << "quiet again once the picture stood still";
}

TEST_F(MediaSessionTest, ImagesFollowTheWantedSourcesAndEmitOnlyOnChange) {
  ASSERT_TRUE(join_with("a", true, true, true, "me"));
  with([](MediaSession& s, auto&) { s.room = "r"; });
  auto& media = maker_.last();
  media.frames["me"] = solid_picture(1, 4, 2);
  media.frames["you"] = solid_picture(5, 4, 2);
  const LiveSource mine{"r", "me"};
  const LiveSource theirs{"r", "you"};
  // Joining: the local source is listed but nothing is wanted yet.
  status({{"phase", 1}, {"camera", true}});
  EXPECT_EQ(session().sources(), (std::vector<LiveSource>{mine}));
  EXPECT_TRUE(session().images.empty());

  frame_events_ = 0;
  json in_room{{"phase", 2},           {"camera", true},      {"cameraStartRequested", true}, {"localFrames", 1},
               {"remotePresent", true}, {"remoteUser", "you"}, {"remoteVideo", true}};
  status(in_room);
  EXPECT_EQ(session().sources(), (std::vector<LiveSource>{mine, theirs}));
  ASSERT_TRUE(session().image(mine));
  ASSERT_TRUE(session().image(theirs));
  EXPECT_EQ(session().frames_shown, 2u);
  EXPECT_EQ(frame_events_, 1);

  // Nothing newer: the transport is asked with the held numbers, no event.
  media.asked.clear();
  with([](MediaSession& s, MediaSession::Context& cx) { s.poll(cx); });
  app_->run_until_idle();
  EXPECT_EQ(frame_events_, 1);
  EXPECT_EQ(media.asked, (std::vector<std::pair<std::string, std::uint64_t>>{{"me", 1}, {"you", 5}}));

  // A newer frame with the pixels shown (a call without a camera repeats
  // black): taken and counted, nothing to redraw; other pixels are news.
  // The picture's version (what views keep a resampled copy by) moves
  // with the pixels only.
  const auto shown = session().image(theirs);
  const auto version = session().image_version(theirs);
  EXPECT_NE(version, 0u);
  media.frames["you"] = solid_picture(6, 4, 2);
  with([](MediaSession& s, MediaSession::Context& cx) { s.poll(cx); });
  EXPECT_EQ(frame_events_, 1);
  EXPECT_EQ(session().image(theirs), shown);
  EXPECT_EQ(session().image_version(theirs), version);
  EXPECT_EQ(session().frames_shown, 3u);
  media.frames["you"] = solid_picture(7, 4, 2, 0xFF00FF00);
  with([](MediaSession& s, MediaSession::Context& cx) { s.poll(cx); });
  EXPECT_EQ(frame_events_, 2);
  EXPECT_NE(session().image(theirs), shown);
  EXPECT_NE(session().image_version(theirs), version);
  EXPECT_EQ(session().image_version(LiveSource{"r", "nobody"}), 0u);

  // A frame of the wrong length is dropped and counted, even when what it
  // holds matches the picture shown.
  auto broken = solid_picture(8, 4, 2, 0xFF00FF00);
  broken.image.bytes.pop_back();
  media.frames["you"] = broken;
  with([](MediaSession& s, MediaSession::Context& cx) { s.poll(cx); });
  EXPECT_EQ(session().frames_dropped, 1u);
  EXPECT_EQ(frame_events_, 2);

  // Camera off: the local image goes once.
  auto off = in_room;
  off["camera"] = false;
  status(off);
  EXPECT_FALSE(session().image(mine));
  EXPECT_TRUE(session().image(theirs));
  EXPECT_EQ(frame_events_, 3);
  with([](MediaSession& s, MediaSession::Context& cx) { s.poll(cx); });
  EXPECT_EQ(frame_events_, 3);

  // A status without keys: phase 0, no sources, every image released.
  status(json::object());
  EXPECT_EQ(session().phase(), 0u);
  EXPECT_TRUE(session().sources().empty());
  EXPECT_TRUE(session().images.empty());
  EXPECT_EQ(frame_events_, 4);
}

TEST_F(MediaSessionTest, PicturesOfOneSizeReuseTheirStorageAndNeverWriteARasterStillHeld) {
  ASSERT_TRUE(join_with("a", true, true, true, "me"));
  with([](MediaSession& s, auto&) { s.room = "r"; });
  auto& media = maker_.last();
  const LiveSource theirs{"r", "you"};
  std::uint64_t sequence = 1;
  auto send = [&](std::uint32_t width, std::uint32_t height) {
    ++sequence;
    media.frames["you"] = solid_picture(sequence, width, height, 0xFF000000u | static_cast<std::uint32_t>(sequence));
    with([](MediaSession& s, MediaSession::Context& cx) { s.poll(cx); });
  };
  media.frames["you"] = solid_picture(sequence, 4, 2);
  status({{"phase", 2}, {"remotePresent", true}, {"remoteUser", "you"}, {"remoteVideo", true}});
  ASSERT_TRUE(session().image(theirs));

  // Nothing else holds the pictures: a few rasters and byte buffers serve
  // every picture of the size, each showing the picture just sent.
  std::set<const toolkit::Raster*> rasters;
  std::set<const std::uint8_t*> storage;
  for (int i = 0; i < 8; ++i) {
    send(4, 2);
    const auto image = session().image(theirs);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixels, media.frames["you"].image.bytes) << "picture " << sequence;
    rasters.insert(image.get());
    storage.insert(image->pixels.data());
  }
  EXPECT_LE(rasters.size(), 2u);
  EXPECT_LE(storage.size(), 3u);

  // A drawn frame holds the picture it shows: later pictures go elsewhere
  // and leave its pixels as they were.
  const auto drawn = session().image(theirs);
  const auto drawn_pixels = drawn->pixels;
  for (int i = 0; i < 3; ++i) {
    send(4, 2);
    EXPECT_NE(session().image(theirs), drawn);
    EXPECT_EQ(session().image(theirs)->pixels, media.frames["you"].image.bytes);
    EXPECT_EQ(drawn->pixels, drawn_pixels);
  }

  // Another size: shown at that size.
  send(6, 3);
  const auto resized = session().image(theirs);
  EXPECT_EQ(resized->width, 6);
  EXPECT_EQ(resized->height, 3);
  EXPECT_EQ(resized->stride, 24);
  EXPECT_EQ(resized->pixels, media.frames["you"].image.bytes);
  EXPECT_EQ(session().frames_dropped, 0u);
}

TEST_F(MediaSessionTest, AStalledCameraShowsNothingAndItsFrameIsReleased) {
  ASSERT_TRUE(join_with("a", true, true, true, "me"));
  auto& media = maker_.last();
  media.frames["me"] = solid_picture(1, 2, 2);
  json live{{"phase", 2}, {"camera", true}, {"cameraStartRequested", true}, {"localFrames", 0}};
  status(live);
  const LiveSource mine{session().room, "me"};
  ASSERT_TRUE(session().image(mine));
  app_->advance_clock(8100ms);  // no frames for 8 s: NoFrames
  EXPECT_EQ(session().camera_watch.state(), quro_core::scene::camera::CameraState::NoFrames);
  EXPECT_FALSE(session().image(mine));
  EXPECT_TRUE(session().images.empty());
}

TEST_F(MediaSessionTest, ASharerSwitchReleasesTheFirstShareBeforeAskingAfresh) {
  ASSERT_TRUE(join_with("a"));
  auto& media = maker_.last();
  media.screen = transport::ScreenPicture{3, std::vector<std::uint8_t>(16, 0xFF), 2, 2};
  status({{"phase", 2}, {"remoteScreen", "s1"}});
  ASSERT_TRUE(session().remote_screen);
  EXPECT_EQ(session().remote_screen->sharer, "s1");
  media.asked.clear();
  media.screen.reset();
  frame_events_ = 0;
  status({{"phase", 2}, {"remoteScreen", "s2"}});
  EXPECT_FALSE(session().remote_screen) << "released although the new sharer has no frame yet";
  EXPECT_EQ(media.asked.back(), (std::pair<std::string, std::uint64_t>{"", 0}));
  EXPECT_EQ(frame_events_, 1);
  // Clearing an empty session still says so and closes the picker.
  with([](MediaSession& s, auto&) { s.picker = scene::media::ScreenPicker{}; });
  with([](MediaSession& s, MediaSession::Context& cx) { s.clear_images(cx); });
  app_->run_until_idle();
  EXPECT_EQ(frame_events_, 2);
  EXPECT_FALSE(session().picker);
}

}  // namespace
