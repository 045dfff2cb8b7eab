// The media endpoint and the message backend over a real host on the fake
// engine, and the media of a class as `create` builds it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "media_host_support.h"
#include "native/media/webrtc_cloud.h"
#include "testkit/environment.h"
#include "transport/dual.h"
#include "transport/trtc_media.h"

namespace {

using desktop_testing::MediaHostTest;
using quro_core::transport::Channel;
using quro_core::transport::Order;

// Each test starts with a session that is made but not yet joined, and without a relay grant (the
// nullopt in SetUp). Work asked of the session or delivered by the engine is followed by run()
// before its effect is read.
class TrtcMediaTest : public MediaHostTest {
 protected:
  void SetUp() override {
    credentials = {.user_id = "alice", .user_sig = "sig", .private_map_key = "key", .sdk_app_id = 1400000000};
    session = transport::trtc::create(*window(), credentials, std::nullopt);
  }
  // Lets go of the session's handles before any of the fixture's destructors run.
  void TearDown() override { session = {}; }
  // State 2 is the joined state the tests rely on. An ASSERT that fails in here ends only this
  // helper, not the test that called it.
  void enter_room() {
    session.media->join("r1", {.microphone = true, .camera = true});
    run();
    ASSERT_EQ(session.media->state(), 2);
  }
  // Both events go in one delivery, so after run() bob is present with his camera on. The tests
  // call it after enter_room().
  void show_bob() {
    cloud().deliver([](sdk::CloudEvents& e) {
      e.on_remote_user_enter("bob");
      e.on_user_video_available("bob", true);
    });
    run();
  }

  quro_core::rtc_auth::Credentials credentials;
  transport::RealtimeSession session;
};

// 4 is the answer for whatever is not a known whole number: out of range on either side (7, -1), a
// string, a fraction, a missing key, or a status that is not an object at all.
TEST(MediaPhase, ReadsThePhaseOrFour) {
  struct Case {
    const char* status;
    int phase;
  };
  const Case cases[] = {{R"({"phase":2})", 2}, {R"({"phase":0})", 0}, {R"({"phase":7})", 4}, {R"({"phase":-1})", 4},
                        {R"({"phase":"2"})", 4}, {R"({"phase":2.5})", 4}, {R"({})", 4}, {"[2]", 4}, {"null", 4}};
  for (const Case& c : cases) {
    EXPECT_EQ(transport::trtc::media_phase(nlohmann::json::parse(c.status)), c.phase) << c.status;
  }
  // Text that does not parse and a null pointer both give a JSON null instead of an exception. A
  // lone 0xFF byte, which UTF-8 never contains, costs only itself: it becomes U+FFFD (EF BF BD)
  // and the rest is read.
  EXPECT_TRUE(native::parse_native_json("not json").is_null());
  EXPECT_TRUE(native::parse_native_json(nullptr).is_null());
  EXPECT_EQ(native::parse_native_json("{\"a\":\"\xff\"}")["a"], "\xEF\xBF\xBD") << "invalid UTF-8 replaced";
}

// Pixels are four bytes each and must move whole, so each one here repeats a single value to show
// where it went.
TEST(TurnUpright, TurnsClockwiseByTheCode) {
  // 2 x 1 picture: pixel A then pixel B.
  transport::Image image{2, 1, {1, 1, 1, 1, 2, 2, 2, 2}};
  // Clockwise, the left end of the row goes to the top: A stays first, and only width and height
  // change places.
  auto quarter = transport::turn_upright(image, 1);
  EXPECT_EQ(quarter.width, 1u);
  EXPECT_EQ(quarter.height, 2u);
  EXPECT_EQ(quarter.bytes, (std::vector<std::uint8_t>{1, 1, 1, 1, 2, 2, 2, 2}));
  auto half = transport::turn_upright(image, 2);
  EXPECT_EQ(half.bytes, (std::vector<std::uint8_t>{2, 2, 2, 2, 1, 1, 1, 1}));
  // Three quarters clockwise puts the right end on top, so B comes first in a picture one pixel
  // wide.
  auto three = transport::turn_upright(image, 3);
  EXPECT_EQ(three.width, 1u);
  EXPECT_EQ(three.bytes, (std::vector<std::uint8_t>{2, 2, 2, 2, 1, 1, 1, 1}));
  EXPECT_EQ(transport::turn_upright(image, 9).bytes, image.bytes);
  // A 2 x 2 turned a quarter: top row (A B), bottom (C D) becomes (C A), (D B).
  transport::Image square{2, 2, {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0}};
  auto turned = transport::turn_upright(square, 1);
  EXPECT_EQ(turned.bytes, (std::vector<std::uint8_t>{3, 0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0}));
}

TEST_F(TrtcMediaTest, JoinsInFrameModeWithTheCredentials) {
  EXPECT_EQ(session.provider, std::string_view("trtc"));
  EXPECT_EQ(session.media->state(), 0);
  enter_room();
  ASSERT_TRUE(cloud().entered.has_value());
  EXPECT_EQ(cloud().entered->user_id, "alice");
  EXPECT_EQ(cloud().entered->user_sig, "sig");
  EXPECT_EQ(cloud().entered->private_map_key, "key");
  EXPECT_EQ(cloud().entered->sdk_app_id, 1400000000u);
  EXPECT_EQ(cloud().entered->str_room_id, "r1");
  EXPECT_EQ(session.media->diagnostics()["frameDelegateResult"], 0) << "frame mode";
  EXPECT_TRUE(session.media->renew_authorization("k2"));
  // The explicit lengths keep the NUL inside the views; built from the plain literals they would
  // stop before it, and the refusal would not be tried.
  EXPECT_FALSE(session.media->renew_authorization(std::string_view("k\0z", 3)));
  EXPECT_FALSE(session.media->select_camera(std::string_view("c\0", 2)));
  session.media->leave();
  run();
  EXPECT_EQ(session.media->state(), 0);
}

// A poll is handed the status once for each text the host writes, whole,
// and the next poll of the same text gets nothing; the snapshot read apart
// (`diagnostics`) is the same status, whoever took it before.
TEST_F(TrtcMediaTest, TheStatusIsHandedOnceForEachTextTheHostWrites) {
  enter_room();
  // The caller keeps the version and diagnostics_since moves it on, so the same variable must go
  // into each later poll.
  std::uint64_t version = 0;
  const auto first = session.media->diagnostics_since(version);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ((*first)["phase"], 2);
  EXPECT_FALSE(session.media->diagnostics_since(version).has_value());
  EXPECT_EQ(session.media->diagnostics(), *first);
  EXPECT_FALSE(session.media->diagnostics_since(version).has_value()) << "a snapshot read apart moves no poll on";
  show_bob();
  const auto moved = session.media->diagnostics_since(version);
  ASSERT_TRUE(moved.has_value());
  EXPECT_EQ((*moved)["remotePresent"], true);
  EXPECT_EQ(session.media->diagnostics(), *moved);
  EXPECT_FALSE(session.media->diagnostics_since(version).has_value());
}

// Levels alone hand out no status; they come beside it, and the status
// read apart carries the same. (The device watch may move the status on
// its own meanwhile: a status handed out must differ in more than levels.)
TEST_F(TrtcMediaTest, LevelsAloneHandOutNoStatus) {
  enter_room();
  std::uint64_t version = 0;
  auto first = session.media->diagnostics_since(version);
  ASSERT_TRUE(first.has_value());
  nlohmann::json held = std::move(*first);
  // Takes up what the join still had on its way, so that `held` is the latest status before the
  // levels arrive.
  run();
  if (auto settled = session.media->diagnostics_since(version)) held = std::move(*settled);
  // Works on a copy, so the statuses compared keep their levels.
  const auto but_levels = [](nlohmann::json status) {
    status.erase("micVolume");
    status.erase("remoteVolume");
    return status;
  };
  cloud().deliver([](sdk::CloudEvents& e) { e.on_user_voice_volume({{"bob", 45}}, 0); });
  run();
  if (const auto moved = session.media->diagnostics_since(version)) {
    EXPECT_NE(but_levels(*moved), but_levels(held)) << "handed out for the levels alone";
  }
  const auto levels = session.media->sound_levels();
  ASSERT_TRUE(levels.has_value());
  EXPECT_EQ(levels->remote, 45u);
  EXPECT_EQ(session.media->diagnostics()["remoteVolume"], 45);
  // Bob's arrival changes more than levels, so this poll must hand out a status. The 45 in it was
  // delivered earlier and is not sent again.
  show_bob();
  const auto moved = session.media->diagnostics_since(version);
  ASSERT_TRUE(moved.has_value());
  EXPECT_EQ((*moved)["remoteVolume"], 45) << "a moved status carries the levels too";
}

TEST_F(TrtcMediaTest, FramesComeUprightAndOnlyWhenNewer) {
  enter_room();
  show_bob();
  // 20 MiB, more than the copy length, to show that a larger buffer is cut down. That happens even
  // though bob has no picture yet and the call returns false.
  std::vector<std::uint8_t> buffer(20 << 20);
  transport::Picture picture;
  EXPECT_FALSE(session.media->frame("bob", 0, buffer, picture));
  EXPECT_EQ(buffer.size(), transport::kCopyBufferLength) << "cut to 16 MiB";
  std::vector<std::uint8_t> pixels(640 * 360 * 4, 7);
  // Rotation 1 is a quarter turn, so 640 x 360 must come out as 360 x 640, still 921,600 bytes.
  sdk::VideoFrame frame{.pixels = pixels.data(), .stride = 640 * 4, .width = 640, .height = 360, .rotation = 1};
  ASSERT_TRUE(cloud().render("bob", sdk::kStreamCamera, frame));
  // Far too small for the picture's 921,600 bytes: the call must enlarge the buffer itself, not
  // fail.
  std::vector<std::uint8_t> small(1024);
  ASSERT_TRUE(session.media->frame("bob", 0, small, picture));
  EXPECT_EQ(small.size(), transport::kCopyBufferLength) << "grown to 16 MiB";
  EXPECT_EQ(picture.image.width, 360u);
  EXPECT_EQ(picture.image.height, 640u);
  EXPECT_EQ(picture.image.bytes.size(), 640u * 360u * 4u);
  // The next picture of the size lands in the storage the first one has.
  const auto* storage = picture.image.bytes.data();
  std::fill(pixels.begin(), pixels.end(), std::uint8_t{9});
  frame.rotation = 0;
  ASSERT_TRUE(cloud().render("bob", sdk::kStreamCamera, frame));
  // Kept apart because frame() writes the new sequence into the same `picture`.
  const auto first = picture.sequence;
  ASSERT_TRUE(session.media->frame("bob", first, small, picture));
  EXPECT_GT(picture.sequence, first);
  EXPECT_EQ(picture.image.width, 640u);
  EXPECT_EQ(picture.image.bytes.data(), storage);
  EXPECT_EQ(picture.image.bytes[0], 9);
  EXPECT_FALSE(session.media->frame("bob", picture.sequence, small, picture));
  // Four characters, the NUL included, are not the id "bob": no picture comes even from sequence
  // 0, from which the plain id got one above.
  EXPECT_FALSE(session.media->frame(std::string_view("bob\0", 4), 0, small, picture));
  transport::ScreenPicture screen;
  EXPECT_FALSE(session.media->screen_frame(0, small, screen));
  const auto sources = session.media->screen_sources();
  EXPECT_TRUE(sources.sources.empty());
  EXPECT_FALSE(sources.permitted);
}

TEST_F(TrtcMediaTest, EventsTravelAsCustomMessagesInTheRoom) {
  // Before the room is joined a send fails with NotReady; the same send succeeds after
  // enter_room().
  EXPECT_EQ(session.events->send(Channel::Frames, Order::Ordered, "x").error(),
            quro_core::transport::SendError::NotReady);
  enter_room();
  ASSERT_TRUE(session.events->send(Channel::Frames, Order::Ordered, "frame").has_value());
  ASSERT_FALSE(cloud().sent.empty());
  EXPECT_EQ(cloud().sent.back().command, 5u);
  EXPECT_EQ(cloud().sent.back().data, "frame");
  const std::string pointer(57, 'p');
  // The command number picks the channel: 7 arrives on Pen and 5 on Frames, the number an ordered
  // frame is also sent with. Pen's message comes first but is read last, as each channel is
  // received from separately.
  cloud().deliver([&](sdk::CloudEvents& e) {
    e.on_custom_message("bob", 7, 1, pointer);
    e.on_custom_message("bob", 5, 2, "hello");
  });
  run();
  auto ordered = session.events->receive(Channel::Frames);
  ASSERT_TRUE(ordered.has_value());
  EXPECT_EQ(*ordered, (quro_core::transport::EventMessage{"bob", "hello"}));
  auto pen = session.events->receive(Channel::Pen);
  ASSERT_TRUE(pen.has_value());
  EXPECT_EQ(pen->payload.size(), 57u);
  EXPECT_EQ(pen->sender, "bob");
}

TEST_F(TrtcMediaTest, RelayIsOpenedEvenWhenOnlyMessagesCarryEvents) {
  quro_core::transport::relay::RelayGrant grant;
  grant.address = quro_core::transport::SocketAddress::ipv4({127, 0, 0, 1}, 9);
  grant.ticket = std::string(80, 't');
  // Set only around create, which settles the paths there; paths() still says Vendor after the
  // variable is gone.
  setenv("KELU_EVENT_PATHS", "trtc", 1);
  auto with_relay = transport::trtc::create(*window(), credentials, grant);
  unsetenv("KELU_EVENT_PATHS");
  // The cast succeeds only if create built the dual events, which it must do for a grant even when
  // the vendor's messages are the one path in use.
  auto dual = std::dynamic_pointer_cast<quro_core::transport::dual::DualEvents>(with_relay.events);
  ASSERT_NE(dual, nullptr);
  EXPECT_EQ(dual->paths(), quro_core::transport::dual::EventPaths::Vendor);
}

TEST_F(TrtcMediaTest, TheMediaServerTheCredentialsNameServesTheRoom) {
  quro_test::ScopedEnvironment environment;
  // With the variable gone and the fixture's own session dropped below, only the credentials of
  // each case can name a server.
  environment.unset("KELU_MEDIA_SERVER");
  sdk::set_media_server("");
  session = {};
  struct Case {
    const char* name;
    std::string server;
    bool configured;
  };
  const Case cases[] = {
      {"none named", "", false},
      {"a text with a NUL", std::string("http://127.0.0.2:1/janus\0x", 26), false},
      {"the grant's server", "http://127.0.0.2:1/janus", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    credentials.media_server = c.server;
    auto named = transport::trtc::create(*window(), credentials, std::nullopt);
    named.media->join("r1", {});
    run();
    EXPECT_EQ(sdk::media_server_configured(), c.configured);
    named.media->leave();
    run();
  }
  // The server is set by a free function and not on a session, so it is set back here for the
  // tests that follow.
  sdk::set_media_server("");
}

}  // namespace
