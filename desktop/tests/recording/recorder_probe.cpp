// Records a GTK window of the toolkit whose colour changes every second,
// with a 1 kHz tone at half scale as the program's own sound, for the
// recorder test under its own Xvfb. Arguments: the file, the seconds to
// record, and "stop" (finish the file, print "RECORDED", exit 0) or "hold"
// (print "HOLDING" once the seconds have passed and wait to be killed).
// Each colour change prints "COLOUR <ms since the start> <rrggbb>".
//
// The mode "share" follows shares instead: the class window, an unlisted
// window (no change), the whole screen, a window of another program
// (xlogo, one colour) that is then killed (the recorder retries), and the
// class window again in a new colour; each switch prints
// "PHASE <ms> <name>".
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "native/media/screen_sources.h"
#include "native/recording/recorder_kelu.h"
#include "toolkit/toolkit.h"

using namespace std::chrono_literals;

namespace {

struct ProbeRoot {
  toolkit::AnyElement render(toolkit::Window&, toolkit::Context<ProbeRoot>&) { return toolkit::div().size_full(); }
};

constexpr std::uint32_t kColours[] = {0xd02020, 0x20b040, 0x2040d0, 0xe0c020, 0x20c0c0, 0xc020c0, 0xf0f0f0, 0x404040};

extern "C" char** environ;

// A one-colour window of another program: xlogo drawn blue on blue.
pid_t probe_start_xlogo() {
  std::vector<std::string> arguments = {"xlogo", "-bg", "#2040d0", "-fg", "#2040d0", "-geometry", "640x360+620+420"};
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, "xlogo", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

std::uint32_t probe_find_xlogo() {
  const char* display = std::getenv("DISPLAY");
  for (const auto& source : kelu_media::list_screen_sources(display != nullptr ? display : "", 0, 0, {})) {
    if (source.type == kelu_media::kSourceWindow && source.name.find("xlogo") != std::string::npos)
      return static_cast<std::uint32_t>(source.window);
  }
  return 0;
}

long long probe_ms(std::chrono::steady_clock::time_point began) {
  return static_cast<long long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const std::string path = argv[1];
  const int seconds = std::stoi(argv[2]);
  const bool hold = std::string(argv[3]) == "hold";
  const bool share = std::string(argv[3]) == "share";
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
      if (share) {
        const auto phase = [&](const char* name) {
          std::printf("PHASE %lld %s\n", probe_ms(began), name);
          std::fflush(stdout);
        };
        phase("window");
        const pid_t xlogo = probe_start_xlogo();
        std::uint32_t xlogo_window = 0;
        for (int i = 0; i < 300 && xlogo_window == 0; ++i) {
          co_await c.timer(10ms);
          xlogo_window = probe_find_xlogo();
        }
        co_await c.timer(1200ms);
        kelu_recorder_share(2, 0x7ffffff0);  // not listed: nothing changes
        co_await c.timer(1200ms);
        kelu_recorder_share(1, 0);
        phase("screen");
        co_await c.timer(2000ms);
        kelu_recorder_share(2, xlogo_window);
        phase(xlogo_window != 0 ? "xlogo" : "no-xlogo");
        co_await c.timer(2000ms);
        if (xlogo > 0) {
          ::kill(xlogo, SIGKILL);
          ::waitpid(xlogo, nullptr, 0);
        }
        phase("gone");
        co_await c.timer(2500ms);
        if (toolkit::Window* now = c.window(handle.id())) {
          now->set_background(toolkit::rgb(kColours[1]));
          now->refresh();
        }
        kelu_recorder_share(0, 0);
        phase("window-again");
        co_await c.timer(2000ms);
        phase("end");
        kelu_record_stop();
        std::printf("RECORDED %s\n", kelu_record_status());
        std::fflush(stdout);
        status = 0;
        c.quit();
        co_return;
      }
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
