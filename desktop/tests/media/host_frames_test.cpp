// The host's frame store behind the C boundary: what is stored, when, and
// how it is copied out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "media_host_support.h"
#include "native/media/frame_store.h"

namespace {

using desktop_testing::MediaHostTest;

struct Picture {
  std::vector<std::uint8_t> pixels;
  sdk::VideoFrame frame;
};

// A width x height picture with `padding` bytes after each row; byte i of
// row y holds (y + i) & 0xFF.
Picture make_picture(std::uint32_t width, std::uint32_t height, std::size_t padding = 0, std::int32_t rotation = 0) {
  Picture picture;
  const std::size_t stride = std::size_t{width} * 4 + padding;
  picture.pixels.resize(stride * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::size_t i = 0; i < stride; ++i) picture.pixels[y * stride + i] = static_cast<std::uint8_t>(y + i);
  }
  picture.frame = {.pixels = picture.pixels.data(), .stride = stride, .width = width, .height = height, .rotation = rotation};
  return picture;
}

class HostFrames : public MediaHostTest {
 protected:
  void SetUp() override {
    kelu_host_frame_mode(host);
    enter();
  }
  // Copies bob's (or the local, for "alice") picture into a buffer of
  // `capacity` bytes.
  std::int32_t copy(const char* user, std::uint64_t since, std::uint32_t capacity) {
    buffer.assign(capacity, 0);
    return kelu_host_copy_frame(host, user, since, buffer.data(), capacity, &width, &height, &sequence, &rotation);
  }
  void show_bob() {
    cloud().deliver([](sdk::CloudEvents& events) {
      events.on_remote_user_enter("bob");
      events.on_user_video_available("bob", true);
    });
    run();
  }

  std::vector<std::uint8_t> buffer;
  std::uint32_t width = 0, height = 0, rotation = 0;
  std::uint64_t sequence = 0;
};

TEST_F(HostFrames, LocalPictureIsStoredPackedAndCopiedWhenNewer) {
  auto padded = make_picture(3, 2, 5);
  ASSERT_TRUE(cloud().render("", sdk::kStreamCamera, padded.frame));
  EXPECT_EQ(copy("alice", 0, 1024), 24);
  EXPECT_EQ(width, 3u);
  EXPECT_EQ(height, 2u);
  const auto packed = make_picture(3, 2);
  EXPECT_TRUE(std::equal(packed.pixels.begin(), packed.pixels.end(), buffer.begin())) << "row padding skipped";
  const auto first = sequence;
  EXPECT_EQ(copy("alice", first, 1024), 0) << "nothing newer";
  ASSERT_TRUE(cloud().render("", sdk::kStreamCamera, padded.frame));
  EXPECT_EQ(copy("alice", first, 1024), 24);
  EXPECT_EQ(sequence, first + 1);
  // One byte too small: -1, out-values untouched, the picture kept.
  width = 77;
  EXPECT_EQ(copy("alice", 0, 23), -1);
  EXPECT_EQ(width, 77u);
  EXPECT_EQ(copy("alice", 0, 24), 24);
  const auto snapshot = counted();
  EXPECT_EQ(snapshot["localFrames"], 2);
  EXPECT_EQ(snapshot["renderFormat"],
            (nlohmann::json{{"width", 3}, {"height", 2}, {"pixelFormat", 6}, {"bufferType", 1}, {"streamType", 0},
                            {"hasPixelBuffer", true}}));
}

TEST_F(HostFrames, MalformedPicturesAreDroppedAndCounted) {
  show_bob();
  auto base = make_picture(4, 4);
  std::vector<std::uint8_t> big(std::size_t{2049} * 2049 * 4);
  struct Case {
    const char* name;
    std::function<void(sdk::VideoFrame&)> spoil;
  };
  const Case cases[] = {
      {"wrong pixel format", [](sdk::VideoFrame& f) { f.pixel_format = 2; }},
      {"short rows", [](sdk::VideoFrame& f) { f.stride = 15; }},
      {"no pixels", [](sdk::VideoFrame& f) { f.pixels = nullptr; }},
      {"zero width", [](sdk::VideoFrame& f) { f.width = 0; }},
      {"2049 wide", [&](sdk::VideoFrame& f) { f = {.pixels = big.data(), .stride = 2049 * 4, .width = 2049, .height = 4}; }},
      {"2049 high", [&](sdk::VideoFrame& f) { f = {.pixels = big.data(), .stride = 16, .width = 4, .height = 2049}; }},
  };
  std::uint64_t rejected = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sdk::VideoFrame frame = base.frame;
    c.spoil(frame);
    ASSERT_TRUE(cloud().render("bob", sdk::kStreamCamera, frame));
    rejected += 1;
    EXPECT_EQ(copy("bob", 0, 1 << 20), 0);
    EXPECT_EQ(counted()["rejectedFrames"], rejected);
  }
  EXPECT_EQ(counted()["remoteFrames"], 0);

  // A stream other than camera and screen never reaches the store.
  kelu_media::FrameStore store;
  store.start_room("alice");
  store.on_render_video_frame(base.frame, "", 1);
  std::uint8_t out[64];
  EXPECT_EQ(store.copy_frame("alice", 0, out, sizeof out).result, 0);
  EXPECT_EQ(store.counters().malformed_frames, 1u);
}

TEST_F(HostFrames, LargestPictureNeedsExactly16MiB) {
  show_bob();
  auto largest = make_picture(2048, 2048);
  ASSERT_TRUE(cloud().render("bob", sdk::kStreamCamera, largest.frame));
  EXPECT_EQ(copy("bob", 0, 16'777'215), -1);
  EXPECT_EQ(copy("bob", 0, 16'777'216), 16'777'216);
}

TEST_F(HostFrames, OnlyAllowedUsersAndTheSharedScreenAreStored) {
  show_bob();
  auto picture = make_picture(2, 2, 0, 1);
  // Carol enters with video too, but bob stays the shown user.
  cloud().deliver([](sdk::CloudEvents& events) { events.on_user_video_available("carol", true); });
  run();
  EXPECT_FALSE(cloud().render("carol", sdk::kStreamCamera, picture.frame)) << "no delegate for carol";
  ASSERT_TRUE(cloud().render("bob", sdk::kStreamCamera, picture.frame));
  EXPECT_EQ(copy("bob", 0, 64), 16);
  EXPECT_EQ(rotation, 1u) << "bytes as delivered, the rotation reported";
  EXPECT_EQ(status()["remoteUser"], "bob");

  // Bob's camera goes off: his picture goes at once; on again, it returns.
  cloud().deliver([](sdk::CloudEvents& events) { events.on_user_video_available("bob", false); });
  run();
  EXPECT_EQ(copy("bob", 0, 64), 0);
  EXPECT_EQ(status()["remoteVideo"], false);
  EXPECT_EQ(status()["remoteUser"], "bob");
  cloud().deliver([](sdk::CloudEvents& events) { events.on_user_video_available("bob", true); });
  run();
  ASSERT_TRUE(cloud().render("bob", sdk::kStreamCamera, picture.frame));
  EXPECT_EQ(copy("bob", 0, 64), 16);

  // A screen share: only the announced user's pictures, rotation 0.
  cloud().deliver([](sdk::CloudEvents& events) { events.on_user_sub_stream_available("bob", true); });
  run();
  EXPECT_EQ(status()["remoteScreen"], "bob");
  std::vector<std::uint8_t> screen(64);
  std::uint32_t w = 0, h = 0;
  std::uint64_t seq = 0;
  ASSERT_TRUE(cloud().render("bob", sdk::kStreamScreen, picture.frame));
  EXPECT_EQ(kelu_host_copy_screen(host, 0, screen.data(), 64, &w, &h, &seq), 16);

  // Bob leaves: picture, screen and presence go.
  cloud().deliver([](sdk::CloudEvents& events) { events.on_remote_user_leave("bob", 0); });
  run();
  EXPECT_EQ(copy("bob", 0, 64), 0);
  EXPECT_EQ(kelu_host_copy_screen(host, 0, screen.data(), 64, &w, &h, &seq), 0);
  const auto snapshot = status();
  EXPECT_FALSE(snapshot.contains("remoteUser"));
  EXPECT_FALSE(snapshot.contains("remoteScreen"));
  EXPECT_EQ(snapshot["remotePresent"], false);
}

TEST_F(HostFrames, NothingIsStoredOutsideTheRoomAndSequencesKeepGrowing) {
  auto picture = make_picture(2, 2);
  ASSERT_TRUE(cloud().render("", sdk::kStreamCamera, picture.frame));
  EXPECT_EQ(copy("alice", 0, 64), 16);
  const auto before = sequence;
  kelu_host_leave(host);
  run();
  EXPECT_EQ(copy("alice", 0, 64), 0) << "a leave empties the store";
  EXPECT_FALSE(cloud().render("", sdk::kStreamCamera, picture.frame)) << "delegate gone";
  join();
  ASSERT_TRUE(cloud().render("", sdk::kStreamCamera, picture.frame));
  EXPECT_EQ(copy("alice", 0, 64), 16);
  EXPECT_GT(sequence, before);
  EXPECT_EQ(counted()["localFrames"], 1) << "counters restart with the room";
}

// The store copies each picture into the storage of one it replaced before:
// pictures of changing shapes, from changing sources, each read back whole
// and alone, and a refused picture changes nothing stored.
TEST(FrameStoreReuse, EachPictureReadsBackExactlyWhateverTheShapeBefore) {
  kelu_media::FrameStore store;
  store.start_room("alice");
  store.allow_user("bob");
  store.set_screen_user("bob");
  struct Render {
    const char* user;
    std::int32_t stream;
    std::uint32_t width, height;
  };
  const Render renders[] = {
      {"", sdk::kStreamCamera, 8, 4},   {"bob", sdk::kStreamCamera, 2, 2}, {"", sdk::kStreamCamera, 3, 1},
      {"bob", sdk::kStreamScreen, 16, 8}, {"", sdk::kStreamCamera, 8, 4},  {"bob", sdk::kStreamScreen, 1, 1},
      {"carol", sdk::kStreamCamera, 4, 4}, {"bob", sdk::kStreamCamera, 5, 3},
  };
  std::vector<std::uint8_t> out(4096);
  std::uint8_t fill = 0;
  std::map<std::string, std::pair<std::size_t, std::uint8_t>> expected;  // source: (bytes, fill)
  for (const auto& render : renders) {
    fill += 1;
    const std::vector<std::uint8_t> pixels(std::size_t{render.width} * render.height * 4, fill);
    const sdk::VideoFrame frame{
        .pixels = pixels.data(), .stride = std::size_t{render.width} * 4, .width = render.width, .height = render.height};
    store.on_render_video_frame(frame, render.user, render.stream);
    const std::string source = render.stream == sdk::kStreamScreen ? "screen" : std::string(render.user);
    if (source != "carol") expected[source] = {pixels.size(), fill};
    for (const auto& [name, want] : expected) {
      std::fill(out.begin(), out.end(), 0xEE);
      const auto copied = name == "screen" ? store.copy_screen(0, out.data(), out.size())
                                           : store.copy_frame(name == "" ? "alice" : name, 0, out.data(), out.size());
      ASSERT_EQ(copied.result, static_cast<std::int32_t>(want.first)) << name << " after render " << int(fill);
      EXPECT_TRUE(std::all_of(out.begin(), out.begin() + copied.result, [&](auto b) { return b == want.second; }))
          << name << " after render " << int(fill);
      EXPECT_EQ(out[static_cast<std::size_t>(copied.result)], 0xEE) << name << ": nothing past the picture";
    }
  }
  EXPECT_EQ(store.counters().local_frames, 3u);
  EXPECT_EQ(store.counters().remote_frames, 2u);
}

}  // namespace
