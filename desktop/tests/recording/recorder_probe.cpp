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
//
// The mode "resize" records the class window as the X server takes it:
// red, then the window grows to 960×360 (the area with it) in green, then
// it closes (a second window keeps the program running): its pictures are
// lost and tried again once a second while the last one repeats; each step
// prints "PHASE <ms> <name>".
//
// The mode "room" records as a class does: the room's local recording,
// driven every 500 ms by a teacher's live class state with the real
// recorder, into KELU_RECORDING_DIR; the window is red, then green from
// the second second on, and the class turns recording off after the given
// seconds. The teacher is signed in to a local test service of the probe's
// own, and the recording goes up through the room's own upload threads.
// Then it prints "ROOM_SERVICE <address>", "ROOM_STOP_MS <ms the stopping
// tick took>", "ROOM_FILE <mp4>", "ROOM_NOTES <side file>", "ROOM_PROBE
// <the probe's JSON>" and "ROOM_COLOUR <ms> <rrggbb>" for a point of the
// frames at 1 s and 3.5 s (a quarter across, half down: away from the
// pointer, which the capture shows and Xvfb keeps mid-screen); once the
// side file says "uploaded" (or a minute passed), "ROOM_UPLOADED_MS <ms
// after the stop>" and "ROOM_RECORDINGS <the service's recordings, an
// array>"; and
// "ROOM_DONE".
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "control/client.h"
#include "control/recordings/upload.h"
#include "native/media/screen_sources.h"
#include "native/recording/recorder_kelu.h"
#include "native/window_xid.h"
#include "control/recordings/notes.h"
#include "native/recording/probe.h"
#include "testkit/recordings_control.h"
#include "testkit/service_control.h"
#include "testkit/test_service.h"
#include "workspace/room/recording.h"
#include "toolkit/toolkit.h"
#include "drawn_window.h"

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

// Resizes (or moves) X window `window` through xdotool, as a user dragging
// its edge (or title).
bool probe_resize(std::uint64_t window, int width, int height, const char* how = "windowsize") {
  std::vector<std::string> arguments = {"xdotool", how, "--sync", std::to_string(window), std::to_string(width),
                                        std::to_string(height)};
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, "xdotool", nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::uint32_t probe_find_xlogo() {
  const char* display = std::getenv("DISPLAY");
  for (const auto& source : kelu_media::list_screen_sources(display != nullptr ? display : "", 0, 0, {})) {
    if (source.type == kelu_media::kSourceWindow && source.name.find("xlogo") != std::string::npos)
      return static_cast<std::uint32_t>(source.window);
  }
  return 0;
}

// The class's tenant, as a signed-in teacher's connection names it.
constexpr const char* kProbeTenant = "7d1c1d6e-5c1a-4c55-9a6c-0d5e1f0a2b01";

// A teacher's service client signed in to a local test service started
// here; throws when either cannot be had.
struct ProbeService {
  quro_test::TestService service;
  std::optional<quro_core::control::Client> client;
};

std::unique_ptr<ProbeService> probe_sign_in(const std::filesystem::path& logins) {
  auto made = std::make_unique<ProbeService>();
  quro_core::control::ClientOptions options;
  options.login_folder = std::optional(logins);
  auto client = quro_core::control::Client::create(made->service.url(), std::move(options));
  if (!client) throw std::runtime_error("client: " + client.error());
  const auto minted = quro_test::ServiceControl(made->service.url()).mint_session();
  auto installed = client->install(quro_test::session_from(minted, client->clock().wall() + std::chrono::hours(1)));
  if (!installed) throw std::runtime_error("session: " + installed.error());
  made->client = std::move(*client);
  return made;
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
  const bool resize = std::string(argv[3]) == "resize";
  const bool room = std::string(argv[3]) == "room";
  std::unique_ptr<ProbeService> signed_in;
  if (room) {
    const char* folder = std::getenv("KELU_RECORDING_DIR");
    try {
      signed_in = probe_sign_in(std::filesystem::path(folder != nullptr ? folder : ".") / ".." / "logins");
    } catch (const std::exception& error) {
      std::fprintf(stderr, "RECORDER_PROBE_FAILED service %s\n", error.what());
      return 3;
    }
    std::printf("ROOM_SERVICE %s\n", signed_in->client->base_text().c_str());
  }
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
      toolkit::Window* shown = co_await drawn_window::wait(c, handle);
      if (shown == nullptr) {
        std::fprintf(stderr, "RECORDER_PROBE_FAILED never drawn\n");
        status = 5;
        c.quit();
        co_return;
      }
      shown->set_background(toolkit::rgb(kColours[0]));
      shown->refresh();
      co_await c.timer(300ms);
      if (room) {
        namespace rec = workspace::room::recording;
        quro_core::control::room::State state;
        state.room = {{"session", {{"id", "6F1C1F0E-8A43-4C55-9A3B-1F0F2A6C7D01"}, {"status", "live"}, {"recording", true}}}};
        state.participant = {{"role", "teacher"}};
        auto recorder = rec::native_recorder();
        const rec::Uploads uploads = rec::thread_uploads();
        const quro_core::control::Client& teacher = *signed_in->client;
        rec::Effects effects{*recorder, uploads, [&teacher] { return teacher.clone(); },
                             [] { return std::chrono::system_clock::now(); }, nullptr};
        rec::Recording recording;
        const nlohmann::json media_status = nlohmann::json::object();
        // Times count from the moment the recorder runs: a loaded machine
        // takes seconds to start an encoder.
        const auto began = std::chrono::steady_clock::now();
        std::optional<std::chrono::steady_clock::time_point> recording_began;
        bool green = false;
        for (;;) {
          const auto elapsed = std::chrono::steady_clock::now() - recording_began.value_or(std::chrono::steady_clock::now());
          if (recording_began && elapsed >= std::chrono::seconds(seconds)) state.room["session"]["recording"] = false;
          if (!green && elapsed >= 2s) {
            green = true;
            if (toolkit::Window* now = c.window(handle.id())) {
              now->set_background(toolkit::rgb(kColours[1]));
              now->refresh();
            }
          }
          toolkit::Window* now = c.window(handle.id());
          if (now == nullptr) break;
          const bool was_recording = recording.file.has_value();
          const rec::Tick tick{state,        rec::Area{0, 0, 640, 360}, now->scale_factor(), {teacher.base_text(), kProbeTenant},
                               media_status, c.clock().now(),           c.clock().wall(),   rec::directory()};
          const auto file = recording.file;
          const auto drive_began = std::chrono::steady_clock::now();
          rec::drive(recording, tick, *now, effects);
          if (recording.file && !recording_began) recording_began = std::chrono::steady_clock::now();
          if (!recording.file && !recording.notice.empty()) {
            std::fprintf(stderr, "RECORDER_PROBE_FAILED room %s\n", recording.notice.c_str());
            status = 8;
            break;
          }
          if (was_recording && !recording.file && file) {
            std::printf("ROOM_STOP_MS %lld\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                         std::chrono::steady_clock::now() - drive_began)
                                                                         .count()));
            std::printf("ROOM_STATUS %s\n", kelu_record_status());
            std::printf("ROOM_FILE %s\nROOM_NOTES %s\nROOM_PROBE %s\n", file->c_str(),
                        quro_core::control::recordings::notes_of(*file).c_str(), kelu_record_probe(file->c_str()));
            for (const std::uint64_t ms : {1000ULL, 3500ULL}) {
              auto picture = native::read_recording_frame(file->string(), ms);
              if (!picture) continue;
              const std::uint8_t* centre = picture->bgra.data() +
                                           (static_cast<std::size_t>(picture->height / 2) * picture->width + picture->width / 4) * 4;
              std::printf("ROOM_COLOUR %llu %02x%02x%02x\n", static_cast<unsigned long long>(ms), centre[2], centre[1],
                          centre[0]);
            }
            // The upload after the stop runs on its own thread; the side
            // file says when it is done.
            const auto stopped = drive_began;
            const auto notes_path = quro_core::control::recordings::notes_of(*file);
            auto uploaded = [&] {
              const auto notes = quro_core::control::recordings::read_notes(notes_path);
              if (!notes) return false;
              const auto mark = notes->find("uploaded");
              return mark != notes->end() && mark->is_boolean() && mark->get<bool>();
            };
            while (!uploaded() && std::chrono::steady_clock::now() - stopped < 60s) co_await c.timer(250ms);
            while (quro_core::control::recordings::uploading() && std::chrono::steady_clock::now() - stopped < 60s) {
              co_await c.timer(250ms);
            }
            std::printf("ROOM_UPLOADED_MS %lld\n", probe_ms(stopped));
            try {
              std::printf("ROOM_RECORDINGS %s\n",
                          quro_test::RecordingsControl(signed_in->service.url()).recordings().dump().c_str());
            } catch (const std::exception& error) {
              std::printf("ROOM_RECORDINGS %s\n", nlohmann::json::array({error.what()}).dump().c_str());
            }
            std::printf("ROOM_DONE\n");
            status = 0;
            break;
          }
          if (std::chrono::steady_clock::now() - began > std::chrono::seconds(seconds + 60)) {
            std::fprintf(stderr, "RECORDER_PROBE_FAILED room never stopped\n");
            status = 9;
            break;
          }
          co_await c.timer(500ms);
        }
        std::fflush(stdout);
        c.quit();
        co_return;
      }
      const auto asked = std::chrono::steady_clock::now();
      if (kelu_record_start(shown, path.c_str(), 720, 0, 0, 640, 360) != 1) {
        std::fprintf(stderr, "RECORDER_PROBE_FAILED start %s\n", kelu_record_status());
        status = 6;
        c.quit();
        co_return;
      }
      const auto began = std::chrono::steady_clock::now();
      // How long the start took: the sound begins somewhere inside it.
      std::printf("START_CALL %lld\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(began - asked).count()));
      std::fflush(stdout);
      // Stops, printing how long the stop took (the sound ends inside it).
      const auto stop_recording = [] {
        const auto stopping = std::chrono::steady_clock::now();
        kelu_record_stop();
        std::printf("STOP_CALL %lld\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                  std::chrono::steady_clock::now() - stopping)
                                                                  .count()));
      };
      if (resize) {
        const auto phase = [&](const char* name) {
          std::printf("PHASE %lld %s\n", probe_ms(began), name);
          std::fflush(stdout);
        };
        const auto colour = [&](std::uint32_t rgb) {
          if (toolkit::Window* now = c.window(handle.id())) {
            now->set_background(toolkit::rgb(rgb));
            now->refresh();
          }
        };
        phase("small");
        co_await c.timer(2500ms);
        toolkit::Window* now = c.window(handle.id());
        const std::uint64_t xid = now != nullptr ? kelu_window_xid(now, nullptr, nullptr, nullptr) : 0;
        if (xid == 0 || !probe_resize(xid, 960, 360)) {
          std::fprintf(stderr, "RECORDER_PROBE_FAILED resize\n");
          status = 7;
          c.quit();
          co_return;
        }
        colour(kColours[1]);
        kelu_record_area(0, 0, 960, 360);
        phase("wide");
        toolkit::WindowOptions keeper_options;
        keeper_options.title = "recorder probe keeper";
        keeper_options.size = {200, 100};
        auto keeper = c.open_window<ProbeRoot>(
            keeper_options, [](toolkit::Window&, toolkit::App& k) { return k.make_entity<ProbeRoot>(ProbeRoot{}); });
        // Over the middle of the recorded window, which the server keeps in
        // pixels of its own: the recording shows the window, not what
        // covers it on screen.
        std::uint64_t keeper_xid = 0;
        for (int i = 0; i < 200 && keeper && keeper_xid == 0; ++i) {
          co_await c.timer(10ms);
          if (toolkit::Window* shown_keeper = c.window(keeper->id()); shown_keeper != nullptr && shown_keeper->frame_count() >= 1) {
            shown_keeper->set_background(toolkit::rgb(0xf0f0f0));
            shown_keeper->refresh();
            keeper_xid = kelu_window_xid(shown_keeper, nullptr, nullptr, nullptr);
          }
        }
        if (keeper_xid == 0 || !probe_resize(xid, 0, 0, "windowmove") || !probe_resize(keeper_xid, 380, 130, "windowmove")) {
          std::fprintf(stderr, "RECORDER_PROBE_FAILED cover\n");
          status = 10;
          c.quit();
          co_return;
        }
        co_await c.timer(2500ms);
        if ((now = c.window(handle.id())) != nullptr) now->remove_window();
        phase("gone");
        co_await c.timer(3000ms);
        phase("end");
        stop_recording();
        std::printf("RECORDED %s\n", kelu_record_status());
        std::fflush(stdout);
        status = 0;
        c.quit();
        co_return;
      }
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
        stop_recording();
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
      stop_recording();
      std::printf("RECORDED %s\n", kelu_record_status());
      std::fflush(stdout);
      status = 0;
      c.quit();
    }).detach();
  });
  return status;
}
