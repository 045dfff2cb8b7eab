// Records a GTK window of the toolkit whose colour changes every second,
// with a 1 kHz tone at half scale as the program's own sound, for the
// recorder test under its own Xvfb. Arguments: the file, the seconds to
// record, and "stop" (finish the file, print "RECORDED", exit 0) or "hold"
// (print "HOLDING" once the seconds have passed and wait to be killed).
// Each colour change prints "COLOUR <ms since the start> <rrggbb>".
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "native/recording/recorder_kelu.h"
#include "toolkit/toolkit.h"

using namespace std::chrono_literals;

namespace {

struct ProbeRoot {
  toolkit::AnyElement render(toolkit::Window&, toolkit::Context<ProbeRoot>&) { return toolkit::div().size_full(); }
};

constexpr std::uint32_t kColours[] = {0xd02020, 0x20b040, 0x2040d0, 0xe0c020, 0x20c0c0, 0xc020c0, 0xf0f0f0, 0x404040};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const std::string path = argv[1];
  const int seconds = std::stoi(argv[2]);
  const bool hold = std::string(argv[3]) == "hold";
  auto platform = toolkit::gtk_platform();
  if (!platform) {
    std::fprintf(stderr, "RECORDER_PROBE_FAILED %s\n", platform.error().c_str());
    return 3;
  }
  auto app = toolkit::App::create(std::move(*platform));
  int status = 10;
  app->run([&](toolkit::App& cx) {
    toolkit::WindowOptions options;
    options.title = "recorder probe";
    options.size = {640, 360};
    auto window = cx.open_window<ProbeRoot>(
        options, [](toolkit::Window&, toolkit::App& c) { return c.make_entity<ProbeRoot>(ProbeRoot{}); });
    if (!window) {
      std::fprintf(stderr, "RECORDER_PROBE_FAILED open %s\n", window.error().c_str());
      status = 4;
      cx.quit();
      return;
    }
    cx.spawn([&, handle = *window](toolkit::App& c) -> toolkit::Task<> {
      toolkit::Window* shown = nullptr;
      for (int i = 0; i < 500 && shown == nullptr; ++i) {
        toolkit::Window* candidate = c.window(handle.id());
        if (candidate != nullptr && candidate->frame_count() >= 1) shown = candidate;
        co_await c.timer(10ms);
      }
      if (shown == nullptr) {
        std::fprintf(stderr, "RECORDER_PROBE_FAILED never drawn\n");
        status = 5;
        c.quit();
        co_return;
      }
      shown->set_background(toolkit::rgb(kColours[0]));
      shown->refresh();
      co_await c.timer(300ms);
      if (kelu_record_start(shown, path.c_str(), 720, 0, 0, 640, 360) != 1) {
        std::fprintf(stderr, "RECORDER_PROBE_FAILED start %s\n", kelu_record_status());
        status = 6;
        c.quit();
        co_return;
      }
      const auto began = std::chrono::steady_clock::now();
      std::printf("COLOUR 0 %06x\n", kColours[0]);
      std::fflush(stdout);
      std::uint64_t tone_frames = 0;
      int colour = 0;
      while (std::chrono::steady_clock::now() - began < std::chrono::seconds(seconds)) {
        // The tone runs 20 ms at a time with 60 ms of lead, as a call's sound does.
        const auto elapsed = std::chrono::steady_clock::now() - began;
        const auto due = static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(elapsed + 80ms).count() * 48 / 1000);
        while (tone_frames + 960 <= due) {
          std::vector<float> block(960);
          for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 1000 * static_cast<double>(tone_frames + i) / 48000));
          kelu_recorder_app_sound(block.data(), block.size(), 48000, 1);
          tone_frames += 960;
        }
        const int second = static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
        if (second != colour && second < static_cast<int>(std::size(kColours))) {
          colour = second;
          toolkit::Window* now = c.window(handle.id());
          if (now != nullptr) {
            now->set_background(toolkit::rgb(kColours[colour]));
            now->refresh();
          }
          std::printf("COLOUR %lld %06x\n",
                      static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()),
                      kColours[colour]);
          std::fflush(stdout);
        }
        co_await c.timer(10ms);
      }
      if (hold) {
        std::printf("HOLDING %s\n", kelu_record_status());
        std::fflush(stdout);
        for (;;) co_await c.timer(1s);
      }
      // A loaded machine can run the loop past its seconds: the test compares
      // the file with the span the recorder really ran.
      std::printf("SPAN %lld\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                            std::chrono::steady_clock::now() - began)
                                                            .count()));
      kelu_record_stop();
      std::printf("RECORDED %s\n", kelu_record_status());
      std::fflush(stdout);
      status = 0;
      c.quit();
    }).detach();
  });
  return status;
}
