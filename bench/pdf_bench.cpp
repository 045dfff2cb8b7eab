// Page rasters at 1617 × 2048 (the size rule's raster of a portrait page)
// against poppler's own command-line renderer, pdftoppm, on the same page at
// the same size: the demo document's first page and a dense generated page
// (a thousand strokes and two thousand words). Each side runs 20 times; the
// reported figures are medians, and "ratio" is ours over pdftoppm's (goal:
// at most 1.2). pdftoppm runs as a process writing PPM to /dev/null, so its
// time includes starting up and writing; "ratio_drawing" compares against
// its run less a run of the same page at 1 x 1 pixel, about its drawing
// alone. Ours opens and parses the document in every run too (a `Data` of
// its own each time), as pdftoppm does; the program opens a PDF once and
// draws every page of it with that document.
//
// The page-turn rows hold what a lesson's board holds: the lesson soak's
// 200-page PDF (the demo document's four pages fifty times over, made with
// qpdf as scripts/soak makes it), arrived from the service as a cache file,
// its pages turned in order at the board's raster size, one turn every 10 s
// of a 90-minute lesson (540 turns). They report the allocator's bytes in
// use (as the soak counts them) after opening, after 5 and 10 minutes and
// at the end, RSS alike, and the growth per minute in the first ten
// minutes and after them (the soak's rule: at most 1 MiB a minute after
// the first ten). "Held" draws with the documents the PDF keeps open (a new
// one every 256 pages drawn); "Reopened" opens one for every turn, as the
// program once did, to compare with in one run; here its growth ends after
// some sixty turns, at Cairo's own limit on the fonts it keeps. Cairo's
// caches are the process's: run each of these rows in a process of its own
// (--benchmark_filter=BM_LessonPageTurnsHeld/ and so on) for figures that
// the rows before it leave alone.
//
// QURO_PDF_BENCH_PNG=folder writes each page's raster there as a picture,
// to look at.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <malloc.h>
#include <string>
#include <vector>

#include "pdf/backend.h"
#include "pdf/source.h"
#include "toolkit/raster.h"

namespace {

constexpr std::uint32_t kWidth = 1617;
constexpr std::uint32_t kHeight = 2048;
constexpr int kRuns = 20;

// A one-page 600 × 760 PDF thick with paths and text.
std::vector<std::uint8_t> dense_page() {
  std::string content = "1 w\n";
  for (int i = 0; i < 1000; ++i) {
    const int x = (i * 37) % 560 + 20;
    const int y = (i * 53) % 720 + 20;
    content += std::to_string((i % 7) / 7.0) + " 0.3 0.6 RG " + std::to_string(x) + " " + std::to_string(y) + " m " +
               std::to_string(x + 30) + " " + std::to_string(y + 10) + " " + std::to_string(x + 10) + " " + std::to_string(y + 40) + " " +
               std::to_string(x + 40) + " " + std::to_string(y + 30) + " c S\n";
  }
  content += "BT /F1 9 Tf 11 TL 30 740 Td\n";
  for (int line = 0; line < 64; ++line) content += "(Reading practice line " + std::to_string(line) + ": the quick brown fox jumps over the lazy dog again and again) '\n";
  content += "ET\n";
  std::string out = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  auto object = [&](const std::string& body) {
    offsets.push_back(out.size());
    out += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  object("<< /Type /Catalog /Pages 2 0 R >>");
  object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 760] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>");
  object("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  const std::size_t xref = out.size();
  out += "xref\n0 6\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    char line[24];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    out += line;
  }
  out += "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return std::vector<std::uint8_t>(out.begin(), out.end());
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return (values[values.size() / 2 - 1] + values[values.size() / 2]) / 2;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void compare(benchmark::State& state, const std::vector<std::uint8_t>& bytes, const std::string& name) {
  const auto path = std::filesystem::temp_directory_path() / "quro-pdf-bench.pdf";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  auto pdftoppm = [&](std::uint32_t width, std::uint32_t height) {
    return "pdftoppm -f 1 -l 1 -scale-to-x " + std::to_string(width) + " -scale-to-y " + std::to_string(height) + " '" + path.string() +
           "' > /dev/null";
  };
  const std::string command = pdftoppm(kWidth, kHeight);
  // The same page at 1 x 1 pixel: what pdftoppm spends starting and parsing.
  const std::string startup = pdftoppm(1, 1);
  const pdf::SharedBytes shared = std::make_shared<const std::vector<std::uint8_t>>(bytes);
  double ours = 0;
  double theirs = 0;
  double overhead = 0;
  for (auto _ : state) {
    std::vector<double> our_times;
    std::vector<double> their_times;
    std::vector<double> startup_times;
    for (int run = 0; run < kRuns; ++run) {
      const pdf::Data data{shared};
      auto start = std::chrono::steady_clock::now();
      auto raster = pdf::backend::render(data, 0, kWidth, kHeight);
      our_times.push_back(seconds_since(start));
      if (!raster) {
        state.SkipWithError(raster.error().c_str());
        return;
      }
      benchmark::DoNotOptimize(raster->pixels.data());
      if (const char* folder = std::getenv("QURO_PDF_BENCH_PNG"); folder != nullptr && run == 0) {
        (void)toolkit::write_png(*raster, std::filesystem::path(folder) / (name + ".png"));
      }
      start = std::chrono::steady_clock::now();
      if (std::system(command.c_str()) != 0) {
        state.SkipWithError("pdftoppm failed (scripts/setup installs poppler-utils)");
        return;
      }
      their_times.push_back(seconds_since(start));
      start = std::chrono::steady_clock::now();
      if (std::system(startup.c_str()) != 0) {
        state.SkipWithError("pdftoppm failed");
        return;
      }
      startup_times.push_back(seconds_since(start));
    }
    ours = median(our_times);
    theirs = median(their_times);
    overhead = median(startup_times);
    state.SetIterationTime(ours);
  }
  state.counters["ours_ms"] = ours * 1000;
  state.counters["pdftoppm_ms"] = theirs * 1000;
  state.counters["pdftoppm_1px_ms"] = overhead * 1000;
  state.counters["ratio"] = ours / theirs;
  // Against pdftoppm's drawing alone: its whole run less its 1 x 1 run.
  state.counters["ratio_drawing"] = ours / std::max(theirs - overhead, 1e-6);
  std::filesystem::remove(path);
}

void BM_DemoPageRaster(benchmark::State& state) {
  const auto demo = pdf::demo_document();
  compare(state, std::vector<std::uint8_t>(demo.begin(), demo.end()), "demo");
}
BENCHMARK(BM_DemoPageRaster)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_DensePageRaster(benchmark::State& state) { compare(state, dense_page(), "dense"); }
BENCHMARK(BM_DensePageRaster)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

constexpr std::size_t kLessonTurns = 540;
constexpr std::size_t kTenMinuteTurns = 60;

struct Held {
  double heap_kib = 0;
  double rss_kib = 0;
};

Held held_now() {
  Held held;
  const struct mallinfo2 heap = mallinfo2();
  held.heap_kib = static_cast<double>(heap.uordblks + heap.hblkhd) / 1024;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) held.rss_kib = std::strtod(line.c_str() + 6, nullptr);
  }
  return held;
}

// The soak's 200-page document, or an empty vector when qpdf fails.
std::vector<std::uint8_t> lesson_pdf() {
  const auto folder = std::filesystem::temp_directory_path();
  const auto demo_path = folder / "quro-pdf-bench-demo.pdf";
  const auto lesson_path = folder / "quro-pdf-bench-200.pdf";
  const auto demo = pdf::demo_document();
  std::ofstream(demo_path, std::ios::binary).write(reinterpret_cast<const char*>(demo.data()), static_cast<std::streamsize>(demo.size()));
  std::string command = "qpdf --empty --pages";
  for (int copy = 0; copy < 50; ++copy) command += " '" + demo_path.string() + "' 1-z";
  command += " -- '" + lesson_path.string() + "'";
  std::vector<std::uint8_t> bytes;
  if (std::system(command.c_str()) == 0) {
    std::ifstream in(lesson_path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::filesystem::remove(demo_path);
  std::filesystem::remove(lesson_path);
  return bytes;
}

enum class Documents { Kept, Reopened };

void page_turns(benchmark::State& state, Documents documents) {
  auto bytes = lesson_pdf();
  if (bytes.empty()) {
    state.SkipWithError("qpdf failed (scripts/setup installs it)");
    return;
  }
  Held opened;
  Held five_minutes;
  Held ten_minutes;
  Held end;
  for (auto _ : state) {
    auto source = pdf::Source::from_shared_bytes("lesson.pdf", bytes);
    if (!source) {
      state.SkipWithError(source.error().c_str());
      return;
    }
    opened = held_now();
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t turn = 0; turn < kLessonTurns; ++turn) {
      const std::size_t page = turn % source->page_sizes.size();
      const auto size = source->page_sizes[page];
      const pdf::PixelSize pixels = pdf::raster_size(size.width, size.height);
      {
        // The board hands a copy of the source to the background render.
        const pdf::Source copy = documents == Documents::Kept ? *source : pdf::Source{pdf::Data{source->data.value}, source->name, {}};
        auto raster = pdf::backend::render(copy.data, page, pixels.width, pixels.height);
        if (!raster) {
          state.SkipWithError(raster.error().c_str());
          return;
        }
        benchmark::DoNotOptimize(raster->pixels.data());
      }
      // Measured with the page's raster gone: the board keeps rasters
      // under a budget of their own.
      if (turn + 1 == kTenMinuteTurns / 2) five_minutes = held_now();
      if (turn + 1 == kTenMinuteTurns) ten_minutes = held_now();
    }
    end = held_now();
    state.SetIterationTime(seconds_since(start));
  }
  constexpr double kLaterMinutes = (kLessonTurns - kTenMinuteTurns) / 6.0;
  state.counters["heap_kib_open"] = opened.heap_kib;
  state.counters["heap_kib_5min"] = five_minutes.heap_kib;
  state.counters["heap_kib_10min"] = ten_minutes.heap_kib;
  state.counters["heap_kib_90min"] = end.heap_kib;
  state.counters["heap_kib_per_min_first_10"] = (ten_minutes.heap_kib - opened.heap_kib) / 10;
  state.counters["heap_kib_per_min_after_10"] = (end.heap_kib - ten_minutes.heap_kib) / kLaterMinutes;
  state.counters["rss_kib_open"] = opened.rss_kib;
  state.counters["rss_kib_10min"] = ten_minutes.rss_kib;
  state.counters["rss_kib_90min"] = end.rss_kib;
  state.counters["rss_kib_per_min_after_10"] = (end.rss_kib - ten_minutes.rss_kib) / kLaterMinutes;
}

void BM_LessonPageTurnsHeld(benchmark::State& state) { page_turns(state, Documents::Kept); }
BENCHMARK(BM_LessonPageTurnsHeld)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_LessonPageTurnsHeldReopened(benchmark::State& state) { page_turns(state, Documents::Reopened); }
BENCHMARK(BM_LessonPageTurnsHeldReopened)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
