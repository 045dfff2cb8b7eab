// The room's local recording, stopped on the UI thread.
//
// StopRecording/LINES/SECONDS: a teacher's recorded class drives the room's
// recording (`workspace::room::recording::drive`, the 500 ms tick) with the
// real recorder on a 1280×720 class window whose colour changes every tick,
// for SECONDS; then the class turns recording off and the next tick stops
// it, as `RoomView::stop_recording` does. The time is that stop alone, on
// the UI thread (manual time; the goal is 2 ms). Counters, in milliseconds
// over the iterations: "stop_median", "stop_max", and the recorder's own
// stop on the UI thread ("recorder_median") beside the rest ("rest_median");
// then the file finished on the thread of its own ("finish_median": from
// the stop until the side file's "endedAt", the report and the upload's
// start are done; the upload itself is left out).
//
// With DISPLAY set the class window is a GTK window, captured by the X
// server on a thread of its own as in the product; without it a headless
// window whose pictures the recorder reads back on the UI thread.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "control/client.h"
#include "toolkit/toolkit.h"
#include "workspace/room/recording.h"
#include "drawn_window.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace rec = workspace::room::recording;

struct StopBenchRoot {
  toolkit::AnyElement render(toolkit::Window&, toolkit::Context<StopBenchRoot>&) { return toolkit::div().size_full(); }
};

// The native recorder, with the time of each stop kept.
class TimedRecorder final : public rec::Recorder {
 public:
  explicit TimedRecorder(std::shared_ptr<rec::Recorder> inner) : inner_(std::move(inner)) {}
  bool start(toolkit::Window& window, const std::filesystem::path& path, const rec::Area& area,
             std::uint32_t lines) override {
    return inner_->start(window, path, area, lines);
  }
  nlohmann::json status() override { return inner_->status(); }
  void move(const rec::Area& area) override { inner_->move(area); }
  rec::FinishFile stop() override {
    const auto began = Clock::now();
    auto finish = inner_->stop();
    last_ms = std::chrono::duration<double, std::milli>(Clock::now() - began).count();
    return finish;
  }
  double last_ms = 0;

 private:
  std::shared_ptr<rec::Recorder> inner_;
};

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void StopRecording(benchmark::State& state) {
  const auto lines = static_cast<std::uint32_t>(state.range(0));
  const auto seconds = std::chrono::seconds(state.range(1));
  const auto folder = std::filesystem::temp_directory_path() / ("quro-stop-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  rec::save_lines(folder, lines);

  const bool on_x = std::getenv("DISPLAY") != nullptr;
  // A signed-out client: the stop clones it for the upload, which the
  // bench leaves out.
  auto client = quro_core::control::Client::create("http://127.0.0.1:9");
  if (!client) {
    state.SkipWithError(client.error().c_str());
    return;
  }
  std::unique_ptr<toolkit::Platform> platform;
  if (on_x) {
    auto gtk = toolkit::gtk_platform();
    if (!gtk) {
      state.SkipWithError(gtk.error().c_str());
      return;
    }
    platform = std::move(*gtk);
  } else {
    platform = toolkit::headless_platform({});
  }
  auto app = toolkit::App::create(std::move(platform));
  auto recorder = TimedRecorder(rec::native_recorder());
  int afters = 0;
  const rec::Uploads uploads{nullptr, [&afters](quro_core::control::Client, std::filesystem::path) { ++afters; }};
  rec::Effects effects{recorder, uploads, [&client] { return client->clone(); },
                       [] { return std::chrono::system_clock::now(); }, nullptr, rec::thread_finisher()};
  std::vector<double> stops, recorder_stops, rests, finishes;
  std::string failure;

  app->run([&](toolkit::App& cx) {
    toolkit::WindowOptions options;
    options.title = "stop recording bench";
    options.size = {1280, 720};
    auto window = cx.open_window<StopBenchRoot>(
        options, [](toolkit::Window&, toolkit::App& c) { return c.make_entity<StopBenchRoot>(StopBenchRoot{}); });
    if (!window) {
      failure = window.error();
      cx.quit();
      return;
    }
    cx.spawn([&, handle = *window](toolkit::App& c) -> toolkit::Task<> {
      toolkit::Window* shown = co_await drawn_window::wait(c, handle);
      if (shown == nullptr) {
        failure = "the window was never drawn";
        c.quit();
        co_return;
      }
      quro_core::control::room::State room;
      room.room = {{"session", {{"id", "6F1C1F0E-8A43-4C55-9A3B-1F0F2A6C7D01"}, {"status", "live"}}}};
      room.participant = {{"role", "teacher"}};
      const nlohmann::json media_status = nlohmann::json::object();
      const std::uint32_t colours[] = {0xd02020, 0x20b040, 0x2040d0, 0xe0c020};
      for (auto _ : state) {
        rec::Recording recording;
        room.room["session"]["recording"] = true;
        const auto began = Clock::now();
        for (int tick = 0; failure.empty(); ++tick) {
          toolkit::Window* now = c.window(handle.id());
          if (now == nullptr) {
            failure = "the window closed";
            break;
          }
          now->set_background(toolkit::rgb(colours[tick % 4]));
          now->refresh();
          if (Clock::now() - began >= seconds) room.room["session"]["recording"] = false;
          const rec::Tick at{room,         rec::Area{0, 0, 1280, 720}, now->scale_factor(), {"http://127.0.0.1", "t"},
                             media_status, c.clock().now(),            c.clock().wall(),    folder};
          const bool was_recording = recording.file.has_value();
          const auto drive_began = Clock::now();
          rec::drive(recording, at, *now, effects);
          const double took = std::chrono::duration<double, std::milli>(Clock::now() - drive_began).count();
          if (!was_recording && !recording.file) {
            failure = "the recording did not start: " + recording.notice;
            break;
          }
          if (was_recording && !recording.file) {
            state.SetIterationTime(took / 1000);
            stops.push_back(took);
            recorder_stops.push_back(recorder.last_ms);
            rests.push_back(took - recorder.last_ms);
            // The next recording waits for this one's file anyway.
            while (recording.finishing && !recording.finishing->done.load()) co_await c.timer(std::chrono::milliseconds(1));
            finishes.push_back(std::chrono::duration<double, std::milli>(Clock::now() - drive_began).count());
            break;
          }
          co_await c.timer(std::chrono::milliseconds(500));
        }
        if (!failure.empty()) break;
      }
      c.quit();
    }).detach();
  });
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  if (!failure.empty()) {
    state.SkipWithError(failure.c_str());
    return;
  }
  state.counters["stop_median"] = median(stops);
  state.counters["stop_max"] = stops.empty() ? 0 : *std::max_element(stops.begin(), stops.end());
  state.counters["recorder_median"] = median(recorder_stops);
  state.counters["rest_median"] = median(rests);
  state.counters["finish_median"] = median(finishes);
  state.counters["after_stop_uploads"] = afters;
  state.counters["x_window"] = on_x ? 1 : 0;
}
BENCHMARK(StopRecording)->Args({720, 5})->Args({1080, 5})->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
