// The board's material items: a PDF page from its 2048-pixel raster render
// to the painted frame, the page repainted with its raster in hand, a 4000 × 3000 JPEG file from insertion to the
// placed picture (read, decoded, reduced to 2048 × 1536, turned into an
// image and inserted), and that picture repainted at a quarter of its size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "kit/clock.h"
#include "pdf/source.h"
#include "scene/board/board.h"
#include "toolkit/toolkit.h"

#include "board_window.h"
#include "photo_jpeg.h"

namespace {

namespace model = quro_core::scene::model;

struct ItemsBoard : BoardWindow {
  ItemsBoard() : BoardWindow(3) { app->run_until_idle(); }
};

// Frames of the board as it stands: at its zoom (range 0 = 0), or at a
// zoom that changes every frame (1).
void repaint_frames(ItemsBoard& bench, benchmark::State& state) {
  const bool zooming = state.range(0) == 1;
  int turn = 0;
  for (auto _ : state) {
    if (zooming) {
      const float zoom = 0.9f + 0.01f * static_cast<float>(turn++ % 20);
      bench.board.update(*bench.app, [&](scene::Board& b, toolkit::Context<scene::Board>&) { b.model.set_view({0, 0}, zoom); });
    }
    bench.frame();
  }
  state.SetLabel(zooming ? "a new zoom every frame" : "one zoom");
}

// The photo written to a file of its own in the temporary folder.
std::filesystem::path write_photo(const char* name) {
  const auto bytes = photo_jpeg();
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / (std::string(name) + std::to_string(::getpid()) + ".jpg");
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

// One portrait page of the demo document, drawn from a fresh 1447 × 2048
// raster: the render in the background, the image, and the frame.
void BM_PdfPageRasterToPaintedFrame(benchmark::State& state) {
  ItemsBoard bench;
  auto source = pdf::Source::demo();
  if (!source) {
    state.SkipWithError("no demo document");
    return;
  }
  const model::XY first{source->page_sizes[0].width, source->page_sizes[0].height};
  const quro_core::kit::Uuid asset = quro_core::kit::Uuid::v4(quro_core::kit::system_random());
  bench.board.update(*bench.app, [&](scene::Board& b, toolkit::Context<scene::Board>& cx) {
    b.model.set_view({0, 0}, 1);
    b.pdf_sources.insert_or_assign(asset, *source);
    std::vector<model::XY> sizes;
    for (const auto& size : source->page_sizes) sizes.push_back({size.width, size.height});
    (void)b.insert(model::Pdf{asset, model::SharedPoints(std::move(sizes)), 0}, "bench", model::XY{10, 10}, first.x, first.y, cx);
  });
  const auto painted = bench.state().pdf_images_painted;
  for (auto _ : state) {
    state.PauseTiming();
    bench.state().pdf_rasters.clear();
    bench.state().raster_queue.clear();
    state.ResumeTiming();
    bench.frame();  // asks for the raster; the result repaints
    if (bench.state().pdf_rasters.empty()) state.SkipWithError("raster missing");
  }
  state.counters["pages_painted"] = static_cast<double>(bench.state().pdf_images_painted - painted);
}
BENCHMARK(BM_PdfPageRasterToPaintedFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same page, its raster in hand, repainted: frame after frame at one
// zoom (the board's frame with a page on it while anything else changes),
// and at a zoom that changes every frame (a pinch).
void BM_PdfPageRepaint(benchmark::State& state) {
  ItemsBoard bench;
  auto source = pdf::Source::demo();
  if (!source) {
    state.SkipWithError("no demo document");
    return;
  }
  const model::XY first{source->page_sizes[0].width, source->page_sizes[0].height};
  const quro_core::kit::Uuid asset = quro_core::kit::Uuid::v4(quro_core::kit::system_random());
  bench.board.update(*bench.app, [&](scene::Board& b, toolkit::Context<scene::Board>& cx) {
    b.model.set_view({0, 0}, 1);
    b.pdf_sources.insert_or_assign(asset, *source);
    std::vector<model::XY> sizes;
    for (const auto& size : source->page_sizes) sizes.push_back({size.width, size.height});
    (void)b.insert(model::Pdf{asset, model::SharedPoints(std::move(sizes)), 0}, "bench", model::XY{10, 10}, first.x, first.y, cx);
  });
  bench.frame();
  if (bench.state().pdf_rasters.empty()) {
    state.SkipWithError("raster missing");
    return;
  }
  repaint_frames(bench, state);
}
BENCHMARK(BM_PdfPageRepaint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_JpegToPlacedPicture(benchmark::State& state) {
  ItemsBoard bench;
  const std::filesystem::path path = write_photo("quro-bench-photo-");
  for (auto _ : state) {
    bench.board.update(*bench.app, [&](scene::Board& b, toolkit::Context<scene::Board>& cx) { b.insert_image(path, cx); });
    bench.app->run_until_idle();
    state.PauseTiming();
    if (bench.state().model.doc.objects.size() != 1) state.SkipWithError("picture not placed");
    bench.board.update(*bench.app, [&](scene::Board& b, toolkit::Context<scene::Board>&) {
      // Nothing may bring the picture back: the next one starts afresh.
      model::IdSet ids;
      for (const auto& object : b.model.doc.objects) ids.insert(object.id);
      b.model.doc.objects.clear();
      b.model.doc.forget_history(ids);
      b.release_pictures();
    });
    state.ResumeTiming();
  }
  std::filesystem::remove(path);
  state.counters["file_bytes"] = static_cast<double>(photo_jpeg().size());
}
BENCHMARK(BM_JpegToPlacedPicture)->Unit(benchmark::kMillisecond)->UseRealTime();

// The placed photo (2048 × 1536) shown at 512 × 384 and repainted, as
// the board under it is at each stroke, page turn or move of the peer's
// pen: frame after frame at one zoom, and at a zoom that changes every
// frame (each frame resamples the whole picture, as every repaint did
// before the board kept a copy at the shown size).
void BM_PictureRepaint(benchmark::State& state) {
  ItemsBoard bench;
  const std::filesystem::path path = write_photo("quro-bench-shown-");
  bench.board.update(*bench.app, [&](scene::Board& b, toolkit::Context<scene::Board>& cx) {
    b.model.set_view({0, 0}, 1);
    b.insert_image(path, cx);
  });
  bench.app->run_until_idle();
  std::filesystem::remove(path);
  if (bench.state().model.doc.objects.size() != 1) {
    state.SkipWithError("picture not placed");
    return;
  }
  bench.board.update(*bench.app, [&](scene::Board& b, toolkit::Context<scene::Board>&) {
    b.model.set_target(std::nullopt);
    b.model.doc.objects.back().frame = {{40, 40}, {512, 384}};
    b.model.doc.rewrote_objects();
  });
  bench.frame();
  repaint_frames(bench, state);
}
BENCHMARK(BM_PictureRepaint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
