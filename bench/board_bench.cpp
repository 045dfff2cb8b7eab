// Costs of the board's pointer paths: one eraser sweep sample over a dense
// board, and one hit test per pointer move.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "kit/random.h"
#include "scene/eraser.h"
#include "scene/model/document.h"

namespace {

using namespace quro_core::scene;
using model::XY;

// The side of the grid is 64 * 50 = 3,200 units, which the sweep in eraser_sweep_sample relies on:
// its samples reach 2,997 + 10 at most and so stay on the board.
constexpr int kStrokeGrid = 64;  // 64 x 64 = 4,096 strokes
constexpr int kStrokePoints = 200;
constexpr float kCell = 50;

// 4,096 free strokes of 200 points each, one per 50-unit cell of a
// 3,200 x 3,200 board: gentle waves 40 units long.
model::Document dense_board(quro_core::kit::Random& random) {
  model::Document document;
  document.use_random(random);
  document.objects.reserve(kStrokeGrid * kStrokeGrid);
  for (int row = 0; row < kStrokeGrid; ++row) {
    for (int column = 0; column < kStrokeGrid; ++column) {
      std::vector<XY> points;
      points.reserve(kStrokePoints);
      for (int at = 0; at < kStrokePoints; ++at) {
        // Dividing by one less than the count makes t run from 0 to 1 with both ends included, so
        // x goes from 4 to exactly 44.
        const float t = static_cast<float>(at) / (kStrokePoints - 1);
        // The points keep to x 4 to 44 and y 4 to 14, inside the 48 × 18 box given to the ink and
        // the frame. The row shifts the phase, so strokes in different rows are not copies of one
        // wave.
        points.push_back({4 + 40 * t, 9 + 5 * std::sin(12 * t + static_cast<float>(row))});
      }
      // Boxes of 48 × 18 in cells of 50 never overlap: neighbours are 2 units apart sideways and
      // 32 downwards.
      const model::Frame frame{{static_cast<float>(column) * kCell, static_cast<float>(row) * kCell}, {48, 18}};
      document.objects.push_back({quro_core::kit::Uuid::v4(random), "笔迹",
                                  model::Ink{{48, 18}, model::SharedPoints(std::move(points)), 0x333333, 2},
                                  frame, std::nullopt});
    }
  }
  return document;
}

// One pointer sample of an eraser dragged diagonally across the board, 3
// units per sample; a new trail every 1,000 samples keeps the strokes whole.
void eraser_sweep_sample(benchmark::State& state) {
  quro_core::kit::SeededRandom random(1);
  const model::Document document = dense_board(random);
  const eraser::Filter everything = [](const quro_core::kit::Uuid&) { return true; };
  eraser::Trail trail(4, random);
  int sample = 0;
  for (auto _ : state) {
    // This also replaces the trail built before the loop, at sample 0. Samples 0 to 999 put
    // `along` at 0 to 2,997, then the diagonal starts again from the corner.
    if (sample % 1000 == 0) trail = eraser::Trail(4, random);
    const float along = static_cast<float>(sample % 1000) * 3;
    benchmark::DoNotOptimize(trail.sweep(document, everything, along, along + 10));
    ++sample;
  }
  state.counters["strokes"] = static_cast<double>(document.objects.size());
}
BENCHMARK(eraser_sweep_sample)->Unit(benchmark::kMicrosecond);

// 1,000 objects: pictures, a PDF with ink on its page, free text and ink.
model::Document mixed_board(quro_core::kit::Random& random) {
  model::Document document;
  document.use_random(random);
  // The id is kept because the page ink below is attached to the PDF by it.
  const auto pdf = quro_core::kit::Uuid::v4(random);
  document.objects.push_back({pdf, "PDF", model::Pdf{quro_core::kit::Uuid::v4(random),
                                                     model::SharedPoints({{600, 800}, {600, 800}}), 0},
                              {{0, 0}, {600, 800}}, std::nullopt});
  // Counting from 1 leaves room for the PDF already added, so the total is 1,000.
  for (int index = 1; index < 1000; ++index) {
    // The multipliers share no factor with 1500 and 1000, so no x and no y comes twice, and the
    // layout is the same in every run. Index 100 lands at 3700 % 1500 = 700 and 5300 % 1000 = 300.
    const float x = static_cast<float>((index * 37) % 1500);
    const float y = static_cast<float>((index * 53) % 1000);
    model::BoardObject object{quro_core::kit::Uuid::v4(random), "", model::Image{}, {{x, y}, {60, 40}},
                              std::nullopt};
    switch (index % 4) {
      // Keeps the picture the object was made with; the other three cases replace it.
      case 0:
        break;
      case 1:
        object.content = model::Text{"文字", 20, 0, false, model::TextFont::Sans};
        break;
      case 2:
        object.content = model::Ink{{60, 40}, model::SharedPoints({{1, 1}, {59, 39}}), 0, 2};
        break;
      case 3:
        object.content = model::Ink{{60, 40}, model::SharedPoints({{1, 1}, {59, 39}}), 0, 2};
        // Page 0 is the page the PDF was created showing.
        object.attachment = model::Attachment{model::AttachmentKind::Page, 0, pdf, {}};
        break;
    }
    document.objects.push_back(std::move(object));
  }
  // Called during setup, so its cost stays out of the timed loop.
  document.layer();
  return document;
}

void hit_test_pointer_move(benchmark::State& state) {
  quro_core::kit::SeededRandom random(2);
  const model::Document document = mixed_board(random);
  std::vector<XY> pointer;
  for (int at = 0; at < 4096; ++at) {
    // The range goes past the last object origins (below 1500 and 1000), so some positions fall on
    // empty board. Braces evaluate left to right, so x always takes the first draw and y the
    // second.
    pointer.push_back({static_cast<float>(random.next_u64() % 1600), static_cast<float>(random.next_u64() % 1100)});
  }
  std::size_t at = 0;
  for (auto _ : state) {
    // The positions were drawn beforehand, so only the hit test and the index step are timed;
    // after 4,096 moves the list starts over.
    benchmark::DoNotOptimize(document.hit(pointer[at++ % pointer.size()], model::Marks::Include));
  }
  state.counters["objects"] = static_cast<double>(document.objects.size());
}
BENCHMARK(hit_test_pointer_move)->Unit(benchmark::kMicrosecond);

}  // namespace
