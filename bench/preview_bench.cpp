// Live preview records: encoding and decoding KIP1 ink records of 100 points,
// the largest record a drawing client sends once per room tick.
#include <benchmark/benchmark.h>

#include "scene/live/ink_preview.h"

namespace {

using quro_core::scene::ink_preview::Preview;

Preview hundred_point_stroke() {
  Preview preview;
  // The points run in a straight line from (10, 200) to (158.5, 125.75), the same on every call.
  for (int i = 0; i < 100; ++i) preview.points.push_back({10.0f + i * 1.5f, 200.0f - i * 0.75f});
  preview.session = quro_core::kit::Uuid({0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb,
                                          0xcc, 0xdd, 0xee, 0xff});
  preview.media_epoch = 3;
  preview.stroke = quro_core::kit::Uuid({0x10, 0, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, 1});
  preview.sequence = 42;
  preview.author_version = 7;
  preview.color = 0x26374B;
  preview.width = 3;
  return preview;
}

void BM_Kip1Encode100(benchmark::State& state) {
  const auto preview = hundred_point_stroke();
  // The stroke is built before the loop, so only encoding is timed.
  for (auto _ : state) {
    auto bytes = preview.encode();
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations());
  // The byte rate rests on this fixed 910, not on the size of bytes; a change to the point count
  // or the encoding means revisiting it here and in the decode benchmark.
  state.SetBytesProcessed(state.iterations() * 910);
}
BENCHMARK(BM_Kip1Encode100);

void BM_Kip1Decode100(benchmark::State& state) {
  // Encoding happens once, outside the timing, and the dereference relies on it having succeeded.
  // The record is held by value, so it outlives the temporary result.
  const auto bytes = *hundred_point_stroke().encode();
  for (auto _ : state) {
    auto preview = Preview::decode(bytes);
    benchmark::DoNotOptimize(preview);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * 910);
}
BENCHMARK(BM_Kip1Decode100);

}  // namespace
