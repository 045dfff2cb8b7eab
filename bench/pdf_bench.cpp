// Page rasters at 1617 × 2048 (the size rule's raster of a portrait page)
// against poppler's own command-line renderer, pdftoppm, on the same page at
// the same size: the demo document's first page and a dense generated page
// (a thousand strokes and two thousand words). Each side runs 20 times; the
// reported figures are medians, and "ratio" is ours over pdftoppm's (goal:
// at most 1.2). pdftoppm runs as a process writing PPM to /dev/null, so its
// time includes starting up and writing; "ratio_drawing" compares against
// its run less a run of the same page at 1 x 1 pixel, about its drawing
// alone. Ours opens and parses the document in every run, as the program
// does.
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
  const pdf::Data data{std::make_shared<const std::vector<std::uint8_t>>(bytes)};
  double ours = 0;
  double theirs = 0;
  double overhead = 0;
  for (auto _ : state) {
    std::vector<double> our_times;
    std::vector<double> their_times;
    std::vector<double> startup_times;
    for (int run = 0; run < kRuns; ++run) {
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

}  // namespace
