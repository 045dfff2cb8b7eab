// The board's material items: a PDF page from its 2048-pixel raster render
// to the painted frame, and a 4000 × 3000 JPEG file from insertion to the
// placed picture (read, decoded, reduced to 2048 × 1536, turned into an
// image and inserted).
#include <benchmark/benchmark.h>
#include <jpeglib.h>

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

namespace {

namespace model = quro_core::scene::model;

struct ItemsBoard : BoardWindow {
  ItemsBoard() : BoardWindow(3) { app->run_until_idle(); }
};

// A photo-like 4000 × 3000 JPEG: smooth gradients with some grain.
std::vector<std::uint8_t> items_photo_jpeg() {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = 4000;
  info.image_height = 3000;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 90, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<std::uint8_t> row(4000 * 3);
  std::uint32_t seed = 1;
  while (info.next_scanline < info.image_height) {
    const double y = info.next_scanline;
    for (std::size_t x = 0; x < 4000; ++x) {
      seed = seed * 1103515245u + 12345u;
      const int grain = static_cast<int>((seed >> 16) & 15) - 8;
      row[x * 3] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(128 + 100 * std::sin(x / 300.0)) + grain, 0, 255));
      row[x * 3 + 1] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(y / 3000 * 255) + grain, 0, 255));
      row[x * 3 + 2] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(128 + 90 * std::cos((x + y) / 500.0)) + grain, 0, 255));
    }
    JSAMPROW line = row.data();
    jpeg_write_scanlines(&info, &line, 1);
  }
  jpeg_finish_compress(&info);
  std::vector<std::uint8_t> out(buffer, buffer + size);
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return out;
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

void BM_JpegToPlacedPicture(benchmark::State& state) {
  ItemsBoard bench;
  const auto bytes = items_photo_jpeg();
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("quro-bench-photo-" + std::to_string(::getpid()) + ".jpg");
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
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
  state.counters["file_bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_JpegToPlacedPicture)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
