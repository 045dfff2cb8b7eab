// Joining by link, headless: a class link taken by the window's link poll
// to the drawn frame of the join dialog, and the "join-guest" press to the
// first drawn frame of the class, against the local test service on
// loopback; then the class of a teacher and a guest where nothing happens.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kit/clock.h"
#include "links.h"
#include "product_window.h"
#include "realtime/thread_keeper.h"
#include "testkit/catalog_control.h"
#include "testkit/environment.h"
#include "testkit/test_service.h"

namespace {

using namespace std::chrono_literals;
using workspace::product::ProductRoot;

void BM_LinkTakenToTheDialogsFrame(benchmark::State& state) {
  quro_test::ScopedEnvironment environment;
  environment.set("KELU_CLASSROOM_URL", "http://127.0.0.1:9/");
  quro_core::kit::VirtualClock clock;
  ProductWindow scene({"quroclass", "--product-ui-smoke"}, &clock);
  (void)links::take();
  // The first dialog's glyphs are laid out once, outside the measure.
  scene.update([](ProductRoot& root, ProductRoot::Context& cx) { root.open_join(std::string("ABCDEFGHJK"), cx); });
  scene.draw();
  for (auto _ : state) {
    state.PauseTiming();
    scene.update([](ProductRoot& root, ProductRoot::Context& cx) {
      root.join.reset();
      cx.notify();
    });
    scene.draw();
    links::arrived(std::optional<std::string>("quroclass://join/ABCDEFGHJK"));
    state.ResumeTiming();
    // The poll's tick takes the link; the dialog is drawn.
    scene.app->advance_clock(300ms);
    scene.draw();
    if (!scene.root().join) state.SkipWithError("no dialog");
  }
}
BENCHMARK(BM_LinkTakenToTheDialogsFrame)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_GuestPressToTheClassFrame(benchmark::State& state) {
  quro_test::TestService service;
  quro_test::TempDir home;
  quro_test::ScopedEnvironment environment;
  environment.set("HOME", home.path().string());
  environment.set("XDG_DATA_HOME", (home.path() / "data").string());
  environment.set("XDG_STATE_HOME", (home.path() / "state").string());
  environment.set("XDG_CACHE_HOME", (home.path() / "cache").string());
  environment.set("KELU_LOG_DIR", (home.path() / "logs").string());
  environment.set("KELU_CLASSROOM_URL", service.url());
  environment.set("KELU_DEVICE_CHECK", "0");
  const std::string tenant = "31111111-2222-4333-8444-555555555555";
  {
    ProductWindow scene({"quroclass", "--product-ui-smoke"}, nullptr);
    scene.update([](ProductRoot& root, ProductRoot::Context& cx) { root.connect(cx); });
    scene.spin([&] { return !scene.root().busy; });
    scene.update([](ProductRoot& root, ProductRoot::Context& cx) { root.login(std::string("teacher"), cx); });
    scene.spin([&] { return !scene.root().busy; });
    if (!scene.root().catalog) {
      state.SkipWithError("no teacher");
      return;
    }
    quro_test::CatalogControl catalog(service.url());
    catalog.join(scene.root().catalog->account.user.id, tenant, "teacher");
    catalog.set_tenant(tenant, nlohmann::json::array(), nlohmann::json::array());
    scene.update([](ProductRoot& root, ProductRoot::Context& cx) { root.refresh(cx); });
    scene.spin([&] { return !scene.root().busy; });
    auto leave = [&] {
      scene.update([](ProductRoot& root, ProductRoot::Context& cx) {
        if (root.room) {
          root.room->update(cx.app(), [](workspace::room::RoomView& view, auto& inner) { view.request_leave(inner); });
        }
      });
      scene.spin([&] { return !scene.root().busy && !scene.root().room.has_value(); });
    };
    // A class takes one guest: the teacher opens a fresh one for each press
    // and steps out; the guest comes in.
    auto fresh_class = [&]() -> std::string {
      scene.update([](ProductRoot& root, ProductRoot::Context& cx) { root.open_quick(cx); });
      scene.spin([&] { return !scene.root().busy && scene.root().room.has_value(); });
      if (!scene.root().room) return "";
      const std::string made =
          quro_core::control::quick::code(scene.root().room->read(*scene.app).record().class_link.value_or("")).value_or("");
      leave();
      return made;
    };
    toolkit::Driver driver(*scene.app, scene.window);
    for (auto _ : state) {
      state.PauseTiming();
      const std::string code = fresh_class();
      if (code.empty()) {
        state.SkipWithError(("no quick class: " + scene.root().status).c_str());
        break;
      }
      scene.update([&](ProductRoot& root, ProductRoot::Context& cx) {
        root.open_join(code, cx);
        root.join->by_name = true;
        root.guest_name_input.update(cx.app(), [](workspace::input::TextInput& input, auto& inner) {
          input.set(toolkit::SharedString(std::string("小明")), inner);
        });
        cx.notify();
      });
      scene.spin([&] { return scene.root().join && scene.root().join->about.has_value(); });
      scene.draw();
      state.ResumeTiming();
      (void)driver.click(toolkit::ElementId("join-guest"));
      const bool entered = scene.spin([&] { return !scene.root().busy && scene.root().room.has_value(); });
      scene.draw();
      state.PauseTiming();
      if (!entered) {
        const std::string why = scene.root().join ? scene.root().join->message : scene.root().status;
        state.SkipWithError(("no class: " + why).c_str());
        break;
      }
      leave();
      catalog.change_quick_class(code, nlohmann::json{{"open", false}});
      state.ResumeTiming();
    }
  }
  quro_core::realtime::keeper::join_all();
}
BENCHMARK(BM_GuestPressToTheClassFrame)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3)->ReportAggregatesOnly(true);

// A class with nothing happening: the teacher's quick class with a guest in
// it, two product windows of this process on the local test service (with
// its media server inside scripts/private-network, else the calls stay
// offline), then ten seconds of the real clock
// in which nobody does anything. Each client runs its own UI loop on a
// thread of its own, as the program does. Per client and second: frames
// drawn ("frames_per_s"), the loop's wake-ups ("wakeups_per_s": turns in
// which a runnable or a timer was due) and its UI thread's CPU time over the
// wall time ("ui_cpu_percent"; goal at most 1 % of a core). Teacher first,
// guest second.
struct IdleFigures {
  std::uint64_t frames = 0;
  std::uint64_t wakeups = 0;
  double cpu_seconds = 0;
};

double thread_cpu_seconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Runs `scene`'s UI loop on this thread until `end`, as the program's loop
// does: what is due runs and dirty windows draw, else it sleeps until the
// next timer or until something is posted.
IdleFigures idle_loop(ProductWindow& scene, std::chrono::steady_clock::time_point end) {
  IdleFigures figures;
  toolkit::Scheduler& queue = scene.app->scheduler();
  toolkit::Window* shown = scene.app->window(scene.window.id());
  const std::uint64_t frames = shown != nullptr ? shown->frame_count() : 0;
  const double cpu = thread_cpu_seconds();
  while (std::chrono::steady_clock::now() < end) {
    if (queue.has_ready()) {
      ++figures.wakeups;
      scene.app->run_until_idle();
      continue;
    }
    auto until = end;
    if (auto next = queue.next_deadline()) {
      const auto wait = *next - scene.app->clock().now();
      until = std::min(until, std::chrono::steady_clock::now() +
                                  std::chrono::duration_cast<std::chrono::steady_clock::duration>(wait));
    }
    queue.wait(until);
  }
  figures.cpu_seconds = thread_cpu_seconds() - cpu;
  shown = scene.app->window(scene.window.id());
  figures.frames = (shown != nullptr ? shown->frame_count() : 0) - frames;
  return figures;
}

void BM_IdleClass(benchmark::State& state) {
  // Inside scripts/private-network the service starts its Janus and the
  // class has live media, as scripts/run gives it.
  const char* media_address = std::getenv("KELU_MEDIA_ADDRESS");
  const char* media_interface = std::getenv("KELU_MEDIA_INTERFACE");
  std::vector<std::string> service_arguments;
  if (media_address != nullptr && media_interface != nullptr) {
    service_arguments = {"--demo", "--media-address", media_address, "--media-interface", media_interface};
  }
  quro_test::TestService service(service_arguments);
  quro_test::TempDir home;
  quro_test::ScopedEnvironment environment;
  environment.set("HOME", home.path().string());
  environment.set("XDG_DATA_HOME", (home.path() / "data").string());
  environment.set("XDG_STATE_HOME", (home.path() / "state").string());
  environment.set("XDG_CACHE_HOME", (home.path() / "cache").string());
  environment.set("KELU_LOG_DIR", (home.path() / "logs").string());
  environment.set("KELU_CLASSROOM_URL", service.url());
  environment.set("KELU_DEVICE_CHECK", "0");
  const std::string tenant = "31111111-2222-4333-8444-555555555555";
  {
    ProductWindow teacher({"quroclass", "--product-ui-smoke"}, nullptr);
    ProductWindow guest({"quroclass", "--product-ui-smoke"}, nullptr);
    teacher.update([](ProductRoot& root, ProductRoot::Context& cx) { root.connect(cx); });
    teacher.spin([&] { return !teacher.root().busy; });
    teacher.update([](ProductRoot& root, ProductRoot::Context& cx) { root.login(std::string("teacher"), cx); });
    teacher.spin([&] { return !teacher.root().busy; });
    if (!teacher.root().catalog) {
      state.SkipWithError("no teacher");
      return;
    }
    quro_test::CatalogControl catalog(service.url());
    catalog.join(teacher.root().catalog->account.user.id, tenant, "teacher");
    catalog.set_tenant(tenant, nlohmann::json::array(), nlohmann::json::array());
    teacher.update([](ProductRoot& root, ProductRoot::Context& cx) { root.refresh(cx); });
    teacher.spin([&] { return !teacher.root().busy; });
    teacher.update([](ProductRoot& root, ProductRoot::Context& cx) { root.open_quick(cx); });
    teacher.spin([&] { return !teacher.root().busy && teacher.root().room.has_value(); });
    if (!teacher.root().room) {
      state.SkipWithError(("no quick class: " + teacher.root().status).c_str());
      return;
    }
    const std::string code =
        quro_core::control::quick::code(teacher.root().room->read(*teacher.app).record().class_link.value_or("")).value_or("");
    guest.update([&](ProductRoot& root, ProductRoot::Context& cx) {
      root.open_join(code, cx);
      root.join->by_name = true;
      root.guest_name_input.update(cx.app(), [](workspace::input::TextInput& input, auto& inner) {
        input.set(toolkit::SharedString(std::string("小明")), inner);
      });
      cx.notify();
    });
    guest.spin([&] { return guest.root().join && guest.root().join->about.has_value(); });
    toolkit::Driver driver(*guest.app, guest.window);
    (void)driver.click(toolkit::ElementId("join-guest"));
    if (!guest.spin([&] { return !guest.root().busy && guest.root().room.has_value(); })) {
      state.SkipWithError("the guest did not come in");
      return;
    }
    // Both settle: the class's first states, pictures and layout.
    for (int round = 0; round < 10; ++round) {
      teacher.spin([] { return true; });
      guest.spin([] { return true; });
      std::this_thread::sleep_for(200ms);
    }
    IdleFigures taught, guested;
    double seconds = 0;
    for (auto _ : state) {
      const auto began = std::chrono::steady_clock::now();
      const auto end = began + 10s;
      std::jthread other([&] { guested = idle_loop(guest, end); });
      taught = idle_loop(teacher, end);
      other.join();
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    }
    state.counters["teacher_frames_per_s"] = static_cast<double>(taught.frames) / seconds;
    state.counters["guest_frames_per_s"] = static_cast<double>(guested.frames) / seconds;
    state.counters["teacher_wakeups_per_s"] = static_cast<double>(taught.wakeups) / seconds;
    state.counters["guest_wakeups_per_s"] = static_cast<double>(guested.wakeups) / seconds;
    state.counters["teacher_ui_cpu_percent"] = 100 * taught.cpu_seconds / seconds;
    state.counters["guest_ui_cpu_percent"] = 100 * guested.cpu_seconds / seconds;
    auto leave = [](ProductWindow& scene) {
      scene.update([](ProductRoot& root, ProductRoot::Context& cx) {
        if (root.room) root.room->update(cx.app(), [](workspace::room::RoomView& view, auto& inner) { view.request_leave(inner); });
      });
      scene.spin([&] { return !scene.root().busy && !scene.root().room.has_value(); });
    };
    leave(guest);
    leave(teacher);
  }
  quro_core::realtime::keeper::join_all();
}
BENCHMARK(BM_IdleClass)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
