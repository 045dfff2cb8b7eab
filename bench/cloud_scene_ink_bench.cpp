// The cloud scene's ink pipeline on a crowded board: change detection after
// one board change with 10,000 shared strokes (one of them moved), the
// projection that follows it, and an idle pump pass.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "workspace/cloud_scene/ink/detect.h"
#include "workspace/cloud_scene/ink/pump.h"

namespace {

namespace ink = workspace::cloud_scene::ink;
namespace model = quro_core::scene::model;
using quro_core::kit::Uuid;

Uuid bench_id(std::uint32_t n) {
  Uuid::Bytes bytes{};
  bytes[0] = static_cast<std::uint8_t>(n >> 24);
  bytes[1] = static_cast<std::uint8_t>(n >> 16);
  bytes[2] = static_cast<std::uint8_t>(n >> 8);
  bytes[3] = static_cast<std::uint8_t>(n);
  bytes[6] = 0x40;
  bytes[8] = 0x80;
  return Uuid(bytes);
}

struct Crowd {
  ink::InkState state;
  std::vector<model::BoardObject> objects;
};

Crowd crowd(std::uint32_t strokes) {
  Crowd out;
  const Uuid me = bench_id(0xFFFFFFFF);
  out.state.enabled = true;
  out.state.participant = me;
  const model::SharedPoints points(std::vector<model::XY>(40, model::XY{1, 2}));
  for (std::uint32_t i = 0; i < strokes; ++i) {
    const Uuid id = bench_id(i);
    ink::Head head;
    head.id = id;
    head.author_participant_id = me;
    head.placement = {static_cast<float>(i % 100) * 10, static_cast<float>(i / 100) * 10, 50, 20,
                      static_cast<std::int32_t>(i)};
    head.size = {50, 20};
    head.width = 3;
    head.color = 0xD36D61;
    head.revision = std::to_string(i + 1);
    out.state.heads.emplace(id, head);
    out.state.content.emplace(id, points);
  }
  auto projection = ink::project(out.state, {}, {});
  out.objects = std::move(projection.layer->first);
  return out;
}

// After the first pass the moved stroke's placement is pending, and every
// further pass compares all 10,000 strokes again, as each board change does.
void BM_ChangeDetection10000(benchmark::State& run) {
  Crowd board = crowd(10000);
  board.objects[5000].frame.position.x += 3;  // the one change
  ink::BoardView view;
  view.objects = board.objects;
  const ink::Surroundings around;
  for (auto _ : run) {
    benchmark::DoNotOptimize(ink::detect(board.state, view, around, [](std::string_view, ink::Json) {}));
  }
  if (board.state.desired.size() != 1) run.SkipWithError("the moved stroke was not recorded");
}
BENCHMARK(BM_ChangeDetection10000)->Unit(benchmark::kMillisecond);

void BM_Projection10000(benchmark::State& run) {
  Crowd board = crowd(10000);
  ink::BoardView view;
  view.objects = board.objects;
  const ink::Surroundings around;
  for (auto _ : run) {
    auto projection = ink::project(board.state, view, around);
    benchmark::DoNotOptimize(projection.layer->first.size());
  }
}
BENCHMARK(BM_Projection10000)->Unit(benchmark::kMillisecond);

void BM_IdlePumpPass(benchmark::State& run) {
  Crowd board = crowd(10000);
  const ink::Identity identity{"session", "connection", "1"};
  for (auto _ : run) benchmark::DoNotOptimize(ink::start(board.state, identity));
}
BENCHMARK(BM_IdlePumpPass)->Unit(benchmark::kMicrosecond);

}  // namespace
