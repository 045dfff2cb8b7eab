// The realtime engine's two hot paths on a class board of 4096 ink strokes:
// - the frame codec, which writes, compresses and cuts every outgoing
//   message and puts every received one back together, against plain zlib
//   at the same level on the same JSON bytes (bytes/s counts JSON text, per
//   second of wall time: the encoder compresses on a thread of its own),
//   both a snapshot built whole, as its target takes it (also with the
//   decoded messages kept, their destruction untimed), and held with its
//   document only checked, as the other clients drop it;
// - the room document reducer: `apply` reduces one operation in place
//   through its undo journal and decides its size check from the kept
//   snapshot segments (items/s counts operations), for a class control
//   operation and for a board operation's writes; a whole snapshot put
//   together from the segments;
// - the teacher's whole commit path in the engine's core: apply, receipt,
//   the second size check, the commit appended to the recovery file's
//   journal (flushed to disk by the keeper's own thread, whose flush is
//   waited for untimed; the file itself is written whole on a thread of its
//   own every few hundred commits, not counted here), then on the engine's
//   next tick the commit message, the reply and the room state published
//   (what changed only) released;
// - the copy that reads are answered from, made whole, with the heap it
//   keeps per stroke.

#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include "kit/clock.h"
#include "kit/random.h"
#include "kit/zlib.h"
#include "realtime/core.h"
#include "realtime/document/document.h"
#include "realtime/document/journal.h"
#include "realtime/document/snapshot_segments.h"
#include "realtime/document_copy.h"
#include "realtime/recovery_file.h"
#include "realtime/recovery_keeper.h"
#include "realtime/wire.h"

namespace {

using nlohmann::ordered_json;
using quro_core::realtime::document::Document;
using quro_core::realtime::wire::Wire;

std::string uuid_like(std::mt19937_64& random) {
  const std::uint64_t high = random();
  const std::uint64_t low = random();
  return fmt::format("{:08x}-{:04x}-4{:03x}-{:04x}-{:012x}", high >> 32, (high >> 16) & 0xFFFF,
                     high & 0xFFF, (low >> 48) | 0x8000, low & 0xFFFFFFFFFFFF);
}

// A room document with `strokes` ink strokes of 24 points each, laid out as
// the ink family writes them.
ordered_json board(int strokes) {
  std::mt19937_64 random(42);
  std::uniform_real_distribution<double> coordinate(0, 2000);
  ordered_json document = Document::create(ordered_json::parse(R"({
    "session": {"id": "8c1f0a52-3c1e-4f0e-9a55-0f3d9a1e2b11", "status": "live", "version": "1"},
    "participants": [{"id": "t-1", "role": "teacher"}, {"id": "s-1", "role": "student"}]})"));
  auto& ink = document["scene"]["ink"];
  auto& content = document["inkContent"];
  for (int i = 0; i < strokes; ++i) {
    const std::string id = uuid_like(random);
    ink.push_back({{"id", id},
                   {"classSessionId", document["room"]},
                   {"placement", {{"x", coordinate(random)}, {"y", coordinate(random)}, {"width", 120.5},
                                  {"height", 80.25}, {"zIndex", i}}},
                   {"sceneRevision", std::to_string(i + 1)},
                   {"revision", std::to_string(i + 1)},
                   {"authorParticipantId", "s-1"},
                   {"color", 2524030},
                   {"width", 3.5}});
    ordered_json points = ordered_json::array();
    double x = coordinate(random);
    double y = coordinate(random);
    for (int p = 0; p < 24; ++p) {
      x += 1.25;
      y += 0.75;
      points.push_back({{"x", x}, {"y", y}});
    }
    content[id] = std::move(points);
  }
  document["sequence"] = std::to_string(strokes);
  return document;
}

const ordered_json& snapshot_message() {
  static const ordered_json message = [] {
    ordered_json snapshot = {{"type", "snapshot"}, {"target", "peer"}, {"document", board(4096)},
                             {"connections", ordered_json::object()}};
    return snapshot;
  }();
  return message;
}

// The frames a sender's codec makes of `message`.
std::vector<std::string> frames_of(const ordered_json& message, benchmark::State& state) {
  Wire sender;
  if (!sender.queue(message)) state.SkipWithError("queue refused");
  std::vector<std::string> frames;
  while (auto frame = sender.take_front()) frames.push_back(std::move(*frame));
  return frames;
}

void WireQueue(benchmark::State& state) {
  const ordered_json& message = snapshot_message();
  const std::size_t bytes = message.dump().size();
  for (auto _ : state) {
    Wire wire;
    if (!wire.queue(message)) state.SkipWithError("queue refused");
    benchmark::DoNotOptimize(wire.frames());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
  state.counters["json_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(WireQueue)->Unit(benchmark::kMillisecond)->UseRealTime();

void WireIngest(benchmark::State& state) {
  const ordered_json& message = snapshot_message();
  const std::size_t bytes = message.dump().size();
  const std::vector<std::string> frames = frames_of(message, state);
  for (auto _ : state) {
    Wire receiver;
    std::optional<ordered_json> decoded;
    for (const auto& frame : frames) decoded = receiver.ingest("peer", frame);
    if (!decoded) state.SkipWithError("not decoded");
    benchmark::DoNotOptimize(decoded);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
  state.counters["frames"] = static_cast<double>(frames.size());
}
BENCHMARK(WireIngest)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same, with each decoded message kept as a receiver keeps the document
// it took: what `WireIngest` adds to this is the previous message's
// destruction (nlohmann's walk of the value and some 250,000 frees).
void WireIngestKept(benchmark::State& state) {
  const ordered_json& message = snapshot_message();
  const std::size_t bytes = message.dump().size();
  const std::vector<std::string> frames = frames_of(message, state);
  std::vector<ordered_json> kept;
  for (auto _ : state) {
    Wire receiver;
    std::optional<ordered_json> decoded;
    for (const auto& frame : frames) decoded = receiver.ingest("peer", frame);
    if (!decoded) state.SkipWithError("not decoded");
    state.PauseTiming();
    kept.push_back(std::move(*decoded));
    if (kept.size() == 4) kept.clear();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
  state.counters["frames"] = static_cast<double>(frames.size());
}
BENCHMARK(WireIngestKept)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the engine's core takes from the codec: the same snapshot with its
// document checked and held as text, as every client but its target drops
// it (compare `WireIngest`, which builds the document as its target does).
// With `target`, as the snapshot's own target takes it: the document built
// as it is read.
void WireReceive(benchmark::State& state, const ordered_json* target) {
  const ordered_json& message = snapshot_message();
  const std::size_t bytes = message.dump().size();
  const std::vector<std::string> frames = frames_of(message, state);
  for (auto _ : state) {
    Wire receiver;
    std::optional<quro_core::realtime::wire::Received> received;
    for (const auto& frame : frames) received = receiver.receive("peer", frame, target);
    if (!received || received->holds() != (target == nullptr)) state.SkipWithError("not as asked");
    benchmark::DoNotOptimize(received);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
  state.counters["frames"] = static_cast<double>(frames.size());
}
const ordered_json kTarget = "peer";
BENCHMARK_CAPTURE(WireReceive, held, nullptr)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(WireReceive, target, &kTarget)->Unit(benchmark::kMillisecond)->UseRealTime();

void ZlibCompressLevel1(benchmark::State& state) {
  const std::string text = snapshot_message().dump();
  std::vector<Bytef> out(compressBound(text.size()));
  for (auto _ : state) {
    uLongf length = out.size();
    compress2(out.data(), &length, reinterpret_cast<const Bytef*>(text.data()), text.size(), 1);
    benchmark::DoNotOptimize(length);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(text.size() * state.iterations()));
}
BENCHMARK(ZlibCompressLevel1)->Unit(benchmark::kMillisecond)->UseRealTime();

void ZlibUncompress(benchmark::State& state) {
  const std::string text = snapshot_message().dump();
  std::vector<Bytef> compressed(compressBound(text.size()));
  uLongf compressed_length = compressed.size();
  compress2(compressed.data(), &compressed_length, reinterpret_cast<const Bytef*>(text.data()),
            text.size(), 1);
  std::vector<Bytef> out(text.size());
  for (auto _ : state) {
    uLongf length = out.size();
    uncompress(out.data(), &length, compressed.data(), compressed_length);
    benchmark::DoNotOptimize(length);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(text.size() * state.iterations()));
}
BENCHMARK(ZlibUncompress)->Unit(benchmark::kMillisecond)->UseRealTime();

// One committed operation on the 4096-stroke board, the whole cost of
// `apply`: copy, reduce, and the snapshot size check.
void ReducerApply(benchmark::State& state) {
  ordered_json document = board(4096);
  const ordered_json connections = {{"t-1", {{"id", "c-1"}, {"leaseTerm", "1"}}}};
  bool raised = false;
  for (auto _ : state) {
    raised = !raised;
    auto reply = Document::apply(document, "s-1", "control/hand.set", {{"raised", raised}},
                                 "2025-03-01T10:00:00Z", connections);
    if (!reply) state.SkipWithError(reply.error().c_str());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ReducerApply)->Unit(benchmark::kMillisecond);

// The earlier way of applying, kept here as the baseline of the same run:
// copy the whole document, reduce the copy, write the whole snapshot message
// as text and compress it whole for the size check.
void ReducerApplyCopying(benchmark::State& state) {
  ordered_json document = board(4096);
  const ordered_json connections = {{"t-1", {{"id", "c-1"}, {"leaseTerm", "1"}}}};
  bool raised = false;
  for (auto _ : state) {
    raised = !raised;
    ordered_json working = document;
    auto reply = Document::reduce(working, "s-1", "control/hand.set", {{"raised", raised}},
                                  "2025-03-01T10:00:00Z", connections);
    if (!reply) state.SkipWithError(reply.error().c_str());
    const std::string text = R"({"type":"snapshot","document":)" + working.dump() +
                             R"(,"connections":)" + connections.dump() + "}";
    auto compressed = quro_core::kit::zlib::compress_fast(text, 2'097'152);
    if (!compressed) state.SkipWithError("too large");
    document = std::move(working);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ReducerApplyCopying)->Unit(benchmark::kMillisecond);

// The same as the engine's core runs it: one journal and one encoder kept
// from commit to commit. The engine's segments are written and compressed
// once when its room is set up, so that first whole write is not timed.
void ReducerControlOperation(benchmark::State& state) {
  ordered_json document = board(4096);
  const ordered_json connections = {{"t-1", {{"id", "c-1"}, {"leaseTerm", "1"}}}};
  quro_core::realtime::document::SnapshotSegments segments;
  quro_core::realtime::document::Journal journal(&segments);
  if (!segments.check(document, connections)) state.SkipWithError("too large");
  (void)segments.compress_pending(SIZE_MAX);
  bool raised = false;
  for (auto _ : state) {
    raised = !raised;
    auto reply = Document::apply(document, "s-1", "control/hand.set", {{"raised", raised}},
                                 "2025-03-01T10:00:00Z", connections, journal, segments);
    if (!reply) state.SkipWithError(reply.error().c_str());
    journal.clear();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ReducerControlOperation)->Unit(benchmark::kMicrosecond);

// A board operation on one stroke of the same board (the teacher moves it).
// The ink family's own steps are not part of this build, so the reducer
// refuses it at that point: the figure is the path up to there and the
// taking back.
void ReducerBoardOperation(benchmark::State& state) {
  ordered_json document = board(4096);
  const ordered_json& stroke = document["scene"]["ink"][2048];
  const std::string path = "ink/" + stroke["id"].get<std::string>() + "/placement";
  const ordered_json body = {{"expectedObjectRevision", stroke["revision"]},
                             {"placement", {{"x", 1}, {"y", 2}, {"width", 3}, {"height", 4}}}};
  const ordered_json connections = {{"t-1", {{"id", "c-1"}, {"leaseTerm", "1"}}}};
  quro_core::realtime::document::SnapshotSegments segments;
  quro_core::realtime::document::Journal journal(&segments);
  for (auto _ : state) {
    auto reply = Document::apply(document, "t-1", path, body, "2025-03-01T10:00:00Z", connections,
                                 journal, segments);
    benchmark::DoNotOptimize(reply);
    journal.clear();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ReducerBoardOperation)->Unit(benchmark::kMillisecond);

// What a board operation writes, through the same write points the board
// families use: one ink record replaced and the document's stamps, then the
// size check from the kept segments (items/s counts operations).
void ReducerBoardWrite(benchmark::State& state) {
  namespace document = quro_core::realtime::document;
  ordered_json room = board(4096);
  const ordered_json connections = {{"t-1", {{"id", "c-1"}, {"leaseTerm", "1"}}}};
  document::SnapshotSegments segments;
  if (!segments.check(room, connections)) state.SkipWithError("too large");
  (void)segments.compress_pending(SIZE_MAX);
  std::size_t index = 0;
  std::uint64_t sequence = 4096;
  for (auto _ : state) {
    document::Journal journal(&segments);
    ordered_json& ink = room["scene"]["ink"];
    index = (index + 977) % ink.size();
    ordered_json record = ink[index];
    const std::string version = std::to_string(++sequence);
    record["placement"]["x"] = static_cast<double>(sequence % 2000);
    record["revision"] = version;
    record["sceneRevision"] = version;
    journal.replace(ink, index, std::move(record));
    Document::finish(room, version, journal);
    if (!segments.check(room, connections)) state.SkipWithError("refused");
    journal.clear();
    // The engine compresses the changed segments while it waits.
    state.PauseTiming();
    (void)segments.compress_pending(SIZE_MAX);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ReducerBoardWrite)->Unit(benchmark::kMicrosecond);

// A whole snapshot put together from the kept segments after one control
// operation: one changed segment compressed, the others laid end to end
// (bytes/s counts JSON text; compare `WireQueue`).
void SnapshotAssemble(benchmark::State& state) {
  namespace document = quro_core::realtime::document;
  ordered_json room = board(4096);
  const ordered_json connections = {{"t-1", {{"id", "c-1"}, {"leaseTerm", "1"}}}};
  document::SnapshotSegments segments;
  const ordered_json shell = {{"type", "snapshot"}, {"target", "peer"}, {"document", nullptr},
                              {"connections", ordered_json::object()}};
  if (!segments.assemble(room, shell)) state.SkipWithError("too large");
  const std::size_t bytes = snapshot_message().dump().size();
  bool raised = false;
  for (auto _ : state) {
    state.PauseTiming();
    document::Journal journal(&segments);
    raised = !raised;
    auto reply = Document::apply(room, "s-1", "control/hand.set", {{"raised", raised}},
                                 "2025-03-01T10:00:00Z", connections, journal, segments);
    journal.clear();
    state.ResumeTiming();
    auto compressed = segments.assemble(room, shell);
    benchmark::DoNotOptimize(compressed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
}
BENCHMARK(SnapshotAssemble)->Unit(benchmark::kMillisecond);

// The teacher's whole commit path on the 4096-stroke board: one chat
// message per iteration through the engine's core, with the recovery file
// in a temporary folder. The argument is how many commits come before the
// timed ones: past 2,048 every commit drops the oldest receipt, past 500
// the oldest chat message. Between commits the core has its idle turn, as
// on the engine thread when nothing is left to send (not timed).
void TeacherCommit(benchmark::State& state) {
  namespace realtime = quro_core::realtime;
  char folder_template[] = "/tmp/quro-commit-bench-XXXXXX";
  const char* folder = mkdtemp(folder_template);
  if (folder == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::filesystem::path recovery_path = std::filesystem::path(folder) / "room.json";
  realtime::Setup setup;
  setup.identity = {{"sender", "t-1"},
                    {"room", "8c1f0a52-3c1e-4f0e-9a55-0f3d9a1e2b11"},
                    {"epoch", "epoch-1"},
                    {"expires", 1'900'000'000},
                    {"participant", {{"id", "t-1"}, {"role", "teacher"}}},
                    {"connection", {{"id", "c-1"}, {"leaseTerm", "1"}}}};
  setup.epoch = "epoch-1";
  setup.document = board(4096);
  realtime::Hooks hooks;
  realtime::recovery::Keeper keeper(recovery_path, "8c1f0a52-3c1e-4f0e-9a55-0f3d9a1e2b11");
  hooks.save_local = [&](const ordered_json& document, std::uint64_t term, const ordered_json* commit) {
    return keeper.save(document, term, commit);
  };
  hooks.durability = [&](bool wait) { return keeper.durability(wait); };
  hooks.record = [](std::string_view, const ordered_json&) {};
  auto published = std::make_shared<realtime::Published>();
  {
    realtime::Core core(std::move(setup), published, quro_core::kit::system_clock(),
                        quro_core::kit::system_random(), std::move(hooks));
    int number = 0;
    std::string failure;
    const auto send = [&] {
      char id[40];
      std::snprintf(id, sizeof id, "0f8fad5b-d9cb-469f-a165-%012d", ++number);
      core.submit("control/chat.send", {{"messageId", id}, {"text", "hello"}},
                  [&](quro_core::Result<ordered_json> result) {
                    if (!result) failure = result.error();
                  });
    };
    // The engine's tick after the flush releases the commit.
    const auto flushed = [&] {
      (void)keeper.durability(/*wait=*/true);
      core.tick();
    };
    // An engine's first save writes the recovery file whole, once.
    send();
    flushed();
    while (core.take_frame()) {
    }
    for (std::int64_t i = 0; i < state.range(0); ++i) {
      send();
      flushed();
      while (core.take_frame()) {
      }
      core.idle();
    }
    for (auto _ : state) {
      send();
      state.PauseTiming();
      (void)keeper.durability(/*wait=*/true);
      state.ResumeTiming();
      core.tick();
      state.PauseTiming();
      if (core.holding()) failure = "a commit was held after its flush";
      while (core.take_frame()) {
      }
      core.idle();
      state.ResumeTiming();
    }
    if (!failure.empty()) state.SkipWithError(failure.c_str());
  }
  state.SetItemsProcessed(state.iterations());
  std::filesystem::remove_all(folder);
}
BENCHMARK(TeacherCommit)->Arg(0)->Arg(2100)->Unit(benchmark::kMillisecond);

// The reducer alone on a copy, without the size check: what the size check
// costs is the difference to `ReducerApply`.
void ReducerReduce(benchmark::State& state) {
  const ordered_json document = board(4096);
  const ordered_json connections = ordered_json::object();
  for (auto _ : state) {
    ordered_json working = document;
    auto reply = Document::reduce(working, "s-1", "control/hand.set", {{"raised", true}},
                                  "2025-03-01T10:00:00Z", connections);
    benchmark::DoNotOptimize(reply);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ReducerReduce)->Unit(benchmark::kMillisecond);

// The copy of the 4096-stroke board that reads are answered from, made
// whole (at start and after a snapshot replaces the document): the argument
// 0 copies the document as a value, 1 holds its growing collections packed
// (`DocumentCopy`). "held/stroke" is the heap the copy keeps, per stroke.
void PublishedCopyWhole(benchmark::State& state) {
  const ordered_json document = board(4096);
  const bool packed = state.range(0) == 1;
  const auto in_use = [] { return static_cast<double>(mallinfo2().uordblks); };
  double held = 0;
  for (auto _ : state) {
    const double before = in_use();
    if (packed) {
      auto copy = quro_core::realtime::DocumentCopy::of(document);
      held = in_use() - before;
      benchmark::DoNotOptimize(copy);
    } else {
      ordered_json copy = document;
      held = in_use() - before;
      benchmark::DoNotOptimize(copy);
    }
  }
  state.counters["held/stroke"] = held / 4096;
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(PublishedCopyWhole)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
