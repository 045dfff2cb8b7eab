// The board's 33 ms poll with four videos and four web views, all quiet (a
// state read each, no new frame, no message): the cost every tick pays.
// Then the copy of one 1024 × 768 page snapshot into the board's image, and
// one 1280 × 720 video frame from the player's buffer to the image.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "kit/clock.h"
#include "scene/board/board.h"
#include "toolkit/toolkit.h"

#include "board_window.h"

namespace {

namespace model = quro_core::scene::model;
using quro_core::kit::Uuid;

// Quiet natives: every player is ready and paused, every page ready and
// shown; frames and snapshots arrive only when a benchmark asks for them.
struct MediaBenchNatives {
  bool video_frame = false;
  std::vector<std::uint8_t> snapshot = std::vector<std::uint8_t>(static_cast<std::size_t>(768) * 4096, 0x7F);
  std::uint64_t frames = 0;
  std::string page_status = R"({"ready":true,"shown":true,"frames":0,"nonblank":true,"crashes":0,"error":"","title":"课","url":"https://c.example.com/"})";
};
MediaBenchNatives& media_bench() {
  static MediaBenchNatives natives;
  return natives;
}

constexpr char kQuietPlayer[] =
    R"({"ready":true,"playing":false,"muted":false,"volume":1,"seeking":false,"position":3.5,"duration":60,"width":1280,"height":720,"error":""})";

const scene::video::Native kBenchVideo{
    [](const char*, double) -> void* { return &media_bench(); },
    [](void*) {},
    [](void*, std::uint32_t, double) {},
    [](void*) { return kQuietPlayer; },
    [](void*, std::uint8_t* buffer, std::uint32_t capacity, std::int32_t* width, std::int32_t* height) -> std::uint32_t {
      if (!media_bench().video_frame) return 0;
      const std::uint32_t bytes = 1280 * 720 * 4;
      if (capacity < bytes) return 0;
      std::fill_n(buffer, bytes, 0x40);
      *width = 1280;
      *height = 720;
      return bytes;
    }};

const scene::web::Native kBenchWeb{
    [](void*, const char*, const char*, const char*, std::int32_t, std::int32_t, double) -> void* { return &media_bench(); },
    [](void*, const char*, const char*) -> void* { return nullptr; },
    [](void*) {},
    [](void*, std::uint32_t, double, double, double, double, double, double, double, double) {},
    [](void*, const float*, std::int32_t) {},
    [](void*, std::uint32_t) {},
    [](void*, const char*) {},
    [](void*, const char*) {},
    [](void*) -> const char* { return nullptr; },
    [](void*) { return media_bench().page_status.c_str(); },
    [](void*, std::uint8_t* buffer, std::uint32_t capacity) -> std::int32_t {
      const auto& pixels = media_bench().snapshot;
      if (capacity < pixels.size()) return 0;
      std::copy(pixels.begin(), pixels.end(), buffer);
      return static_cast<std::int32_t>(pixels.size());
    },
    [](void*, std::uint32_t) {}};

Uuid media_bench_id(std::uint8_t n) {
  Uuid::Bytes bytes{};
  bytes[0] = n;
  bytes[6] = 0x40;
  bytes[8] = 0x80;
  return Uuid(bytes);
}

struct MediaBoard : BoardWindow {
  MediaBoard() : BoardWindow(2) {
    board.update(*app, [](scene::Board& b, toolkit::Context<scene::Board>& cx) {
      b.video_native = &kBenchVideo;
      b.web_native = &kBenchWeb;
      model::WebKind kind;
      kind.type = model::WebKind::Type::Courseware;
      for (std::uint8_t i = 0; i < 4; ++i) {
        const Uuid asset = media_bench_id(static_cast<std::uint8_t>(100 + i));
        b.video_paths[asset] = "/bench/video.mp4";
        b.model.doc.objects.push_back(model::BoardObject{media_bench_id(i), "视频", model::Video{asset, 0},
                                                         {{static_cast<float>(i) * 300, 0}, {280, 160}}, std::nullopt});
        b.model.doc.objects.push_back(model::BoardObject{media_bench_id(static_cast<std::uint8_t>(10 + i)), "课件",
                                                         model::Web{asset, "https://c.example.com/deck/", kind},
                                                         {{static_cast<float>(i) * 300, 400}, {280, 210}}, std::nullopt});
      }
      b.changed(cx);
    });
    frame();
    poll();
  }
  void poll() {
    board.update(*app, [](scene::Board& b, toolkit::Context<scene::Board>& cx) { b.poll_videos(cx); });
  }
};

// Goal: at most 2 ms a quiet tick.
void BM_QuietPollFourVideosFourPages(benchmark::State& state) {
  MediaBoard bench;
  if (bench.state().videos.size() != 4 || bench.state().webs.size() != 4) state.SkipWithError("media not set up");
  for (auto _ : state) bench.poll();
}
BENCHMARK(BM_QuietPollFourVideosFourPages)->Unit(benchmark::kMicrosecond);

// One page's frame counter moves: its 3 MiB snapshot becomes the image.
void BM_SnapshotCopy768(benchmark::State& state) {
  MediaBoard bench;
  for (auto _ : state) {
    auto& natives = media_bench();
    natives.page_status = R"({"ready":true,"shown":true,"frames":)" + std::to_string(++natives.frames) + "}";
    bench.board.update(*bench.app, [](scene::Board& b, toolkit::Context<scene::Board>& cx) {
      // One page only: the others keep their counter.
      auto first = b.webs.begin();
      first->second.state.frames = 0;
      std::for_each(std::next(first), b.webs.end(), [](auto& entry) { entry.second.state.frames = media_bench().frames; });
      b.poll_webs(cx);
    });
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 768 * 4096);
}
BENCHMARK(BM_SnapshotCopy768)->Unit(benchmark::kMicrosecond);

// One 1280 × 720 frame from the player's buffer into the painted image.
void BM_VideoFrameToImage(benchmark::State& state) {
  media_bench().video_frame = true;
  std::vector<std::uint8_t> buffer;
  auto player = scene::video::Player::open("/bench/video.mp4", 0, kBenchVideo);
  for (auto _ : state) {
    auto frame = player->frame(buffer);
    benchmark::DoNotOptimize(pdf::into_image(std::move(*frame)));
  }
  media_bench().video_frame = false;
}
BENCHMARK(BM_VideoFrameToImage)->Unit(benchmark::kMicrosecond);

}  // namespace
