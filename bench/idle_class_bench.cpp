// A class with nothing happening: a teacher and a student of one class of
// the local test service, each in a program of its own (here an
// application of its own on a virtual clock, in a class window of
// 1300 × 900, with a media call that sends no pictures nor sound), after both have
// met. Per client and per second of the class: the frames the window drew,
// the times the UI thread woke for a timer (timers due at one instant are
// one wake, as the platform's loop takes them) and for work posted from
// another thread (what arrived on a transport), and the UI thread's CPU for
// that second's work as a share of a core; and, over the run, how often
// each of the class's views was marked changed (what made the frames).
// The floor is no wake and one frame a second: the class clock shows
// seconds. Beside it, the same figures for the home page of a signed-in
// teacher (its own application and window of 1300 × 900 on a virtual
// clock), the program's quietest page.
//
// The clock moves one second at a time; the room's realtime threads run on
// the real clock meanwhile, so what they post is taken with the next wake.
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench_media.h"
#include "product_window.h"
#include "control/room/connection.h"
#include "kit/clock.h"
#include "kit/random.h"
#include "kit/uuid.h"
#include "realtime/thread_keeper.h"
#include "testkit/catalog_control.h"
#include "testkit/classroom_control.h"
#include "testkit/environment.h"
#include "testkit/service_control.h"
#include "testkit/test_service.h"
#include "toolkit/toolkit.h"
#include "workspace/assets.h"
#include "workspace/class_window.h"
#include "workspace/room/room_view.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::ordered_json;
using workspace::room::RoomView;

std::string bench_id() { return quro_core::kit::Uuid::v4(quro_core::kit::system_random()).to_string(); }

double thread_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// One second of an application as the platform's loop runs it: every
// distinct timer deadline is a wake, and so is work another thread posted
// (a message that arrived) that waits when the loop would next sleep; what
// is ready after it runs, and windows that changed are drawn.
struct Second {
  std::uint64_t frames = 0;
  std::uint64_t wakes = 0;
  std::uint64_t posted_wakes = 0;
  double cpu = 0;
};
Second one_second(toolkit::App& app, quro_core::kit::VirtualClock& clock, toolkit::Window& window) {
  Second out;
  const auto frames_before = window.frame_count();
  const double cpu_before = thread_cpu_seconds();
  app.run_until_idle();
  const auto target = clock.now() + 1s;
  while (auto next = app.scheduler().next_deadline()) {
    if (*next > target) break;
    if (app.scheduler().has_posted()) {
      ++out.posted_wakes;
      app.run_until_idle();
      continue;
    }
    if (*next > clock.now()) clock.advance(*next - clock.now());
    ++out.wakes;
    app.run_until_idle();
  }
  if (target > clock.now()) clock.advance(target - clock.now());
  out.cpu = thread_cpu_seconds() - cpu_before;
  out.frames = window.frame_count() - frames_before;
  return out;
}

// The figures of seconds summed over `seconds` client-seconds.
void report_seconds(benchmark::State& state, const Second& total, double seconds) {
  state.counters["frames_per_s"] = static_cast<double>(total.frames) / seconds;
  state.counters["wakes_per_s"] = static_cast<double>(total.wakes) / seconds;
  state.counters["posted_wakes_per_s"] = static_cast<double>(total.posted_wakes) / seconds;
  state.counters["ui_cpu_percent"] = 100.0 * total.cpu / seconds;
}

// A client's clock for the service: its application's virtual time for
// intervals, so that a grant's expiry and the room's timers are read on one
// time line, and the real calendar, which the service's stamps are written
// in (the virtual clock's own calendar makes every grant look expired).
class AppTimeClock final : public quro_core::kit::Clock {
 public:
  explicit AppTimeClock(const quro_core::kit::Clock& app) : app_(app) {}
  quro_core::kit::MonotonicTime now() const override { return app_.now(); }
  quro_core::kit::WallTime wall() const override { return quro_core::kit::system_clock().wall(); }
  void sleep(std::chrono::nanoseconds duration) override { quro_core::kit::system_clock().sleep(duration); }
  // The application's time moves when told, which wakes no wait.
  std::chrono::nanoseconds wait_slice(std::chrono::nanoseconds span) const override {
    return quro_core::kit::look_again(span);
  }

 private:
  const quro_core::kit::Clock& app_;
};

// One client: its application, media session, room and class window.
struct Client {
  Client() {
    toolkit::AppOptions options;
    options.clock = &clock;
    options.background_threads = 1;
    options.assets = std::make_shared<workspace::assets::UiAssets>();
    app = toolkit::App::create(toolkit::headless_platform(), options);
    transport->fresh = false;
    // Both programs' calls in the room, each with the other's feed in it
    // saying that its camera and microphone are off, as two programs
    // without devices hold a call.
    transport->status = {{"phase", 2},         {"camera", false},       {"mic", false},
                         {"localFrames", 0},   {"remotePresent", true}, {"remoteFeed", 1},
                         {"remoteFeedUp", true}, {"remoteAudio", false}, {"remotePictures", false},
                         {"remoteVideo", false}};
    media = app->new_entity<scene::media::MediaSession>([this](scene::media::MediaSession::Context& cx) {
      return scene::media::MediaSession::create(
          cx, [shared = transport](toolkit::Window&, const quro_core::rtc_auth::Credentials&) {
            // No path of the call's own: the class's events go through the
            // service's relay, which the media session keeps.
            return transport::RealtimeSession{"trtc", shared, nullptr};
          });
    });
  }
  ~Client() {
    room.reset();
    media = {};
    app->run_until_idle();
    app.reset();
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool enter(quro_core::control::room::Connection connection) {
    room = app->new_entity<RoomView>([&](RoomView::Context& cx) {
      return RoomView::create(std::move(connection), "阅读课", bench_id(), media, cx, {{"quroclass"}, "0"});
    });
    auto shown = workspace::class_window::open<RoomView>(*room, "阅读课", *app);
    if (!shown) return false;
    window = app->window(shown->id());
    app->run_until_idle();
    const auto& view = room->read(*app);
    auto count = [](std::uint64_t& into) { return [&into](auto, toolkit::App&) { ++into; }; };
    watches.push_back(app->observe(*room, count(notified[0])));
    watches.push_back(app->observe(view.record().classroom, count(notified[1])));
    watches.push_back(app->observe(view.record().cloud, count(notified[2])));
    watches.push_back(app->observe(media, count(notified[3])));
    watches.push_back(app->observe(view.record().classroom.read(*app).board, count(notified[4])));
    return window != nullptr;
  }

  std::size_t participants() const {
    const auto& listed = room->read(*app).record().state.room;
    const auto found = listed.find("participants");
    return found != listed.end() && found->is_array() ? found->size() : 0;
  }

  Second second() { return one_second(*app, clock, *window); }

  quro_core::kit::VirtualClock clock;
  AppTimeClock service_clock{clock};
  std::unique_ptr<toolkit::App> app;
  std::shared_ptr<BenchMedia> transport = std::make_shared<BenchMedia>();
  toolkit::Entity<scene::media::MediaSession> media;
  std::optional<toolkit::Entity<RoomView>> room;
  toolkit::Window* window = nullptr;
  std::vector<toolkit::Subscription> watches;
  std::uint64_t notified[5] = {};
};

struct IdleClass {
  IdleClass() {
    const std::string tenant = quro_test::new_tenant();
    const std::string lesson = bench_id();
    auto open = [&](const std::string& role, quro_core::control::room::Absent absent,
                    Client& of) -> std::optional<quro_core::control::room::Connection> {
      const std::string subject = role + "-" + bench_id();
      quro_test::CatalogControl(service.url()).join(subject, tenant, role);
      quro_core::control::ClientOptions client_options;
      client_options.login_folder = std::optional(home.path() / subject);
      client_options.clock = &of.service_clock;
      auto client = quro_core::control::Client::create(service.url(), std::move(client_options));
      quro_test::MintOptions mint;
      mint.subject = subject;
      if (!client ||
          !client->install(quro_test::session_from(control.mint_session(mint), client->clock().wall() + 1h))) {
        return std::nullopt;
      }
      auto opened = quro_core::control::room::Connection::open(
          std::move(*client), tenant, lesson, absent, "device-" + bench_id(), quro_core::control::room::Seats::Tutoring,
          quro_core::control::room::OtherDevice::Keep);
      if (!opened) return std::nullopt;
      return std::move(*opened);
    };
    auto teacher_connection = open("teacher", quro_core::control::room::Absent::Create, teacher);
    if (!teacher_connection || !teacher.enter(std::move(*teacher_connection))) return;
    auto student_connection = open("student", quro_core::control::room::Absent::WaitForTeacher, student);
    if (!student_connection || !student.enter(std::move(*student_connection))) return;
    // Until each sees the other (a bound, for a class that never meets),
    // then a few more seconds for what meeting started to settle.
    for (int second = 0; second < 600 && (teacher.participants() < 2 || student.participants() < 2); ++second) {
      (void)teacher.second();
      (void)student.second();
    }
    met = teacher.participants() >= 2 && student.participants() >= 2;
    for (int second = 0; second < 5; ++second) {
      (void)teacher.second();
      (void)student.second();
    }
  }
  ~IdleClass() = default;
  IdleClass(const IdleClass&) = delete;
  IdleClass& operator=(const IdleClass&) = delete;

  quro_test::TestService service;
  quro_test::ServiceControl control{service.url()};
  quro_test::TempDir home;
  Client teacher;
  Client student;
  bool met = false;
};

// Per iteration one second of the class for each client, after `settle`
// (given each client) and five seconds more; the counters are per client
// and second.
void measure_idle_class(benchmark::State& state, const std::function<void(Client&)>& settle, const char* label) {
  std::optional<IdleClass> idle;
  idle.emplace();
  if (!idle->met) {
    state.SkipWithError("the two clients never met in the class");
    return;
  }
  settle(idle->teacher);
  settle(idle->student);
  for (int second = 0; second < 5; ++second) {
    (void)idle->teacher.second();
    (void)idle->student.second();
  }
  Second total;
  for (auto _ : state) {
    for (Client* client : {&idle->teacher, &idle->student}) {
      const auto second = client->second();
      total.frames += second.frames;
      total.wakes += second.wakes;
      total.posted_wakes += second.posted_wakes;
      total.cpu += second.cpu;
    }
  }
  report_seconds(state, total, 2.0 * static_cast<double>(state.iterations()));
  const char* names[] = {"room", "classroom", "cloud", "media", "board"};
  for (int i = 0; i < 5; ++i) {
    state.counters[std::string("notify_") + names[i]] =
        static_cast<double>(idle->teacher.notified[i] + idle->student.notified[i]);
  }
  state.SetLabel(label);
  idle.reset();
  quro_core::realtime::keeper::join_all();
}

void BM_IdleClass(benchmark::State& state) {
  measure_idle_class(state, [](Client&) {}, "per client; floor: 1 frame (the clock), 0 wakes");
}
BENCHMARK(BM_IdleClass)->Iterations(30)->Unit(benchmark::kMillisecond);

// The same class with each user's pointer resting on the board, where it
// came to rest once: the room follows a moving pointer, not a resting one.
void BM_IdleClassPointersResting(benchmark::State& state) {
  measure_idle_class(
      state,
      [](Client& client) {
        const auto board = client.room->read(*client.app).record().classroom.read(*client.app).board;
        board.update(*client.app, [](scene::Board& shown, toolkit::Context<scene::Board>& cx) {
          shown.pointer_over = true;
          shown.pointer_override = {.set = true, .point = quro_core::model::XY{40, 50}};
          shown.pointer_moves += 1;
          cx.notify();
        });
      },
      "per client, beside the idle class");
}
BENCHMARK(BM_IdleClassPointersResting)->Iterations(30)->Unit(benchmark::kMillisecond);

// The same class with both microphones live, as a spoken lesson holds it:
// the own level wanders inside one dot of the top bar's five and above the
// voice threshold, and the peer's sound arrives, its packets counted and its
// level above the threshold too. Nothing shown moves, so the floor is the
// idle class's.
void BM_IdleClassLiveMicrophones(benchmark::State& state) {
  measure_idle_class(
      state,
      [](Client& client) {
        client.transport->status.update({{"mic", true},
                                         {"micReady", true},
                                         {"remoteAudio", true},
                                         {"micVolume", 50},
                                         {"remoteVolume", 50},
                                         {"remoteSoundPackets", 0}});
        client.transport->moving = [ask = std::uint64_t{0}](nlohmann::json& status) mutable {
          ask += 1;
          status["micVolume"] = 41 + ask * 7 % 19;
          status["remoteVolume"] = 30 + ask * 11 % 60;
          status["remoteSoundPackets"] = ask * 5;
          status["decodedAudioFrames"] = ask * 5;
        };
      },
      "per client, both microphones live; floor: the idle class's");
}
BENCHMARK(BM_IdleClassLiveMicrophones)->Iterations(30)->Unit(benchmark::kMillisecond);

// The home page beside it: a teacher signed in with a catalog of three
// courses (the product's check mode, which starts no connection of its
// own), after a few seconds to settle; per iteration one second.
void BM_IdleHomePage(benchmark::State& state) {
  quro_core::kit::VirtualClock clock;
  ProductWindow home({"quroclass", "--product-ui-smoke"}, &clock);
  home.update([&](workspace::product::ProductRoot& root, workspace::product::ProductRoot::Context& cx) {
    root.client = *quro_core::control::Client::create("http://127.0.0.1:9/");
    quro_core::control::Catalog catalog;
    catalog.account.user = {"00000000-0000-4000-8000-000000000001", "王老师"};
    for (int index = 0; index < 3; ++index) {
      catalog.courses.push_back(
          quro_core::control::Course{std::to_string(index), "课程 " + std::to_string(index), {}, "active", "1"});
    }
    root.catalog = std::move(catalog);
    root.sync_account(cx);
    root.page = workspace::product::Page(workspace::product::Page::Home);
    cx.notify();
  });
  toolkit::Window* window = home.app->window(home.window.id());
  for (int second = 0; second < 5; ++second) (void)one_second(*home.app, clock, *window);
  Second total;
  for (auto _ : state) {
    const auto second = one_second(*home.app, clock, *window);
    total.frames += second.frames;
    total.wakes += second.wakes;
    total.posted_wakes += second.posted_wakes;
    total.cpu += second.cpu;
  }
  report_seconds(state, total, static_cast<double>(state.iterations()));
  state.SetLabel("the home page beside the idle class");
}
BENCHMARK(BM_IdleHomePage)->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace
