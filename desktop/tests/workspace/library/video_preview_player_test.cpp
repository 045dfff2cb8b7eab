// The library's video preview over the system's player: a short MP4 made by
// GStreamer's test sources plays on a headless window, starts muted, shows
// a picture, and its cache file goes when the preview does.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "headless_support.h"
#include "media_fixtures_support.h"
#include "workspace/library_video/preview.h"

namespace {

using namespace std::chrono_literals;

TEST(VideoPreviewPlayer, ATwoSecondClipBecomesReadyMutedWithAPictureAndItsFileGoesWithThePreview) {
  media_fixtures::start_gstreamer();
  const auto folder = media_fixtures::scratch("library-video-preview");
  const auto clip_path = folder / "two-seconds.mp4";
  media_fixtures::Clip clip;
  clip.frames = 30;  // 2 s at 15 frames a second
  media_fixtures::make_clip(clip_path, clip);
  std::ifstream in(clip_path, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  auto source = scene::video::Source::from_bytes_in(std::move(bytes), folder / "cache");
  ASSERT_TRUE(source.has_value()) << source.error();
  const auto cached = source->path();

  desktop_testing::HeadlessApp ui;
  std::optional<toolkit::Entity<workspace::library_video::Preview>> preview;
  preview = ui->new_entity<workspace::library_video::Preview>([&](workspace::library_video::Preview::Context& cx) {
    return workspace::library_video::Preview::create(std::move(*source), cx);
  });
  const auto& read = [&]() -> const workspace::library_video::Preview& { return preview->read(*ui); };
  ASSERT_TRUE(read().player.has_value()) << read().state.error;
  // The native player decodes on threads of its own: poll as the 33 ms loop
  // does until it reports ready with a picture, within a generous limit.
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (!(read().state.ready && read().image && read().state.muted) && read().state.error.empty() &&
         std::chrono::steady_clock::now() < until) {
    ui->advance_clock(33ms);
    ui->run_until_idle();
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(read().state.error.empty()) << read().state.error;
  ASSERT_TRUE(read().state.ready);
  ASSERT_TRUE(read().image.has_value());
  EXPECT_TRUE(read().muted_at_start);
  EXPECT_TRUE(read().state.muted);
  EXPECT_NEAR(read().state.duration, 2.0, 0.2);
  const auto& pixels = (**read().image).pixels;
  const bool nonblank = std::ranges::any_of(pixels, [&](std::uint8_t value) { return value != pixels.front(); });
  EXPECT_TRUE(nonblank) << "the first picture is not one flat colour";

  ASSERT_TRUE(std::filesystem::exists(cached));
  preview.reset();
  ui->run_until_idle();
  EXPECT_FALSE(std::filesystem::exists(cached));
}

}  // namespace
