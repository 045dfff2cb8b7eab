// The class window's chrome, headless on a virtual clock: building the
// session chrome for a class of 30 participants beside one of 2; a whole
// frame of the class window at 1300 × 900 with 30 participants and 500
// chat messages, with the members panel, the chat panel or no panel, beside
// the classroom alone in a window of its own with the same chrome (the
// split: the classroom alone, the window's chrome around it, each panel on
// top, and the chrome's build as a counter); the chat panel with 5,000
// messages of 4,000 characters, of which the list builds and shapes only the
// rows in view;
// the allocations of a frame when nothing changed and of a redraw of an
// unchanged class (the class clock's tick); and the pre-class device check
// with its lists over a live call beside the same window without it; and a
// chat of 2,000 messages from a new message, or from a wheel notch, to the
// frame, beside a chat of 20; and a camera picture, the clock's redraw and
// a chat line to their frames at a lesson's end (500 chat lines, 1,075
// strokes) beside a fresh class.
//
// The room is a real class of the local test service; its state is then
// replaced by the 30-participant fixture. The room's loops never tick (the
// clock does not move), so the fixture stays.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_media.h"
#include "control/room/connection.h"
#include "counted_allocations.h"
#include "kit/clock.h"
#include "kit/random.h"
#include "kit/uuid.h"
#include "realtime/thread_keeper.h"
#include "scene/board/board.h"
#include "testkit/catalog_control.h"
#include "testkit/classroom_control.h"
#include "testkit/environment.h"
#include "testkit/service_control.h"
#include "testkit/test_service.h"
#include "toolkit/toolkit.h"
#include "workspace/assets.h"
#include "workspace/class_window.h"
#include "workspace/classroom/classroom_view.h"
#include "workspace/room/class_chrome.h"
#include "workspace/room/room_view.h"
#include "workspace/room/room_view_inside.h"

namespace {

using nlohmann::ordered_json;
using workspace::room::Panel;
using workspace::room::RoomView;

std::string bench_id() { return quro_core::kit::Uuid::v4(quro_core::kit::system_random()).to_string(); }

// A live class of a teacher and `students` students with stars, hands and
// media bindings, seen by the teacher; `messages` chat messages of 40
// characters (or, with `long_text`, of 4,000 without a blank), every third
// the teacher's.
quro_core::control::room::State class_fixture(int students, int messages, bool long_text = false) {
  quro_core::control::room::State state;
  ordered_json participants = ordered_json::array();
  ordered_json rewards = ordered_json::array();
  ordered_json hands = ordered_json::array();
  ordered_json bindings = ordered_json::array();
  for (int i = 0; i <= students; ++i) {
    const std::string id = "p-" + std::to_string(i);
    participants.push_back({{"id", id},
                            {"role", i == 0 ? "teacher" : "student"},
                            {"status", i % 7 == 6 ? "left" : "present"},
                            {"canPublishAudio", true},
                            {"canPublishVideo", i % 2 == 0},
                            {"canShareScreen", false},
                            {"canWriteBoard", i % 3 == 0},
                            {"canEditMaterials", i % 3 == 0}});
    if (i > 0) rewards.push_back({{"participantId", id}, {"count", std::to_string(i % 5)}});
    if (i % 4 == 1) hands.push_back({{"participantId", id}, {"raised", true}});
    bindings.push_back({{"participantId", id}, {"vendorUserId", "u-" + std::to_string(i)}});
  }
  state.room = {{"session", {{"status", "live"}, {"clockOrigin", "2026-12-15T08:00:00Z"}}},
                {"participants", participants},
                {"rewards", rewards},
                {"hands", hands},
                {"mediaPlan", {{"bindings", bindings}}}};
  state.participant = participants[0];
  std::string very_long;
  for (int i = 0; long_text && i < 4000; ++i) very_long += i % 2 == 0 ? "字" : "a";
  for (int i = 0; i < messages; ++i) {
    state.messages.push_back({{"senderParticipantId", i % 3 == 0 ? "p-0" : "p-" + std::to_string(1 + i % students)},
                              {"text", long_text ? very_long
                                                 : "第 " + std::to_string(i) + " 条：老师，这一页的生字我都会写了，请看一看。"}});
  }
  return state;
}

void BM_ChromeBuild(benchmark::State& state) {
  const auto room = class_fixture(static_cast<int>(state.range(0)) - 1, 0);
  workspace::room::ChromeInputs inputs;
  inputs.now = quro_core::kit::WallTime(std::chrono::sys_days{std::chrono::year{2026} / 12 / 15} + std::chrono::hours(9));
  for (auto _ : state) {
    const auto table = workspace::room::star_table(room.room);
    benchmark::DoNotOptimize(workspace::room::build_chrome(room, table, inputs));
  }
  state.SetLabel(state.range(0) == 2 ? "2 participants (baseline)" : "30 participants");
}
BENCHMARK(BM_ChromeBuild)->Arg(2)->Arg(30)->Unit(benchmark::kMicrosecond);

// The teacher's class of the local test service in a class window, on a
// virtual clock, its state replaced by the fixture.
struct ClassWindowScene {
  ClassWindowScene() {
    toolkit::AppOptions options;
    options.clock = &clock;
    options.background_threads = 1;
    options.assets = std::make_shared<workspace::assets::UiAssets>();
    app = toolkit::App::create(toolkit::headless_platform(), options);
    media = app->new_entity<scene::media::MediaSession>([this](scene::media::MediaSession::Context& cx) {
      // Asked only by a benchmark that joins the call itself: the room's
      // loops, which would, do not tick.
      return scene::media::MediaSession::create(
          cx, [shared = transport](toolkit::Window&, const quro_core::rtc_auth::Credentials&) {
            return transport::RealtimeSession{"trtc", shared, nullptr};
          });
    });
    const std::string tenant = quro_test::new_tenant();
    const std::string subject = "teacher-" + bench_id();
    quro_test::CatalogControl(service.url()).join(subject, tenant, "teacher");
    quro_core::control::ClientOptions client_options;
    client_options.login_folder = std::optional(home.path() / "login");
    auto client = quro_core::control::Client::create(service.url(), std::move(client_options));
    quro_test::MintOptions mint;
    mint.subject = subject;
    if (!client ||
        !client->install(quro_test::session_from(control.mint_session(mint), client->clock().wall() + std::chrono::hours(1)))) {
      return;
    }
    auto opened = quro_core::control::room::Connection::open(
        std::move(*client), tenant, bench_id(), quro_core::control::room::Absent::Create, "device-" + bench_id(),
        quro_core::control::room::Seats::Tutoring, quro_core::control::room::OtherDevice::Keep);
    if (!opened) return;
    room = app->new_entity<RoomView>([&](RoomView::Context& cx) {
      return RoomView::create(std::move(*opened), "阅读课", bench_id(), media, cx, {{"quroclass"}, "0"});
    });
    auto shown = workspace::class_window::open<RoomView>(*room, "阅读课", *app);
    if (!shown) return;
    window = app->window(shown->id());
    app->run_until_idle();
  }
  ~ClassWindowScene() {
    room.reset();
    media = {};
    app->run_until_idle();
    app.reset();
    quro_core::realtime::keeper::join_all();
  }
  ClassWindowScene(const ClassWindowScene&) = delete;
  ClassWindowScene& operator=(const ClassWindowScene&) = delete;

  bool ready() const { return window != nullptr; }
  void set(quro_core::control::room::State state, Panel panel) {
    room->update(*app, [&](RoomView& view, RoomView::Context& cx) {
      inside(view).state = std::move(state);
      view.open_panel(panel);
      cx.notify();
    });
    const auto start = std::chrono::steady_clock::now();
    frame();
    first_frame_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  // A redraw of the whole window, as the class clock's tick makes one.
  void frame() {
    app->run_until_idle();
    window->refresh();
    window->draw();
  }

  std::shared_ptr<BenchMedia> transport = std::make_shared<BenchMedia>();
  quro_test::TestService service;
  quro_test::ServiceControl control{service.url()};
  quro_test::TempDir home;
  quro_core::kit::VirtualClock clock;
  std::unique_ptr<toolkit::App> app;
  toolkit::Entity<scene::media::MediaSession> media;
  std::optional<toolkit::Entity<RoomView>> room;
  toolkit::Window* window = nullptr;
  double first_frame_ms = 0;
};

double frame_percentile(std::vector<double> values, double rank) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(rank * static_cast<double>(values.size() - 1))];
}

// 0: the classroom alone in its own window with the same chrome (the
// baseline); 1: the class window, no panel; 2: with the members panel; 3:
// with the chat panel of 500 messages.
void BM_ClassWindowFrame(benchmark::State& state) {
  const std::int64_t shown = state.range(0);
  const auto fixture = shown == 4 ? class_fixture(29, 5000, true) : class_fixture(29, 500);
  ClassWindowScene scene;
  if (!scene.ready()) {
    state.SkipWithError("no class of the test service");
    return;
  }
  std::vector<double> frames;
  if (shown == 0) {
    // A classroom of its own at the window's size, given the chrome the
    // room would build (a classroom drawn in two windows at once would be
    // laid out at two sizes by turns).
    toolkit::AppOptions options;
    options.clock = &scene.clock;
    options.background_threads = 1;
    options.assets = std::make_shared<workspace::assets::UiAssets>();
    auto app = toolkit::App::create(toolkit::headless_platform(), options);
    auto media = app->new_entity<scene::media::MediaSession>([](scene::media::MediaSession::Context& cx) {
      return scene::media::MediaSession::create(
          cx, [shared = std::make_shared<BenchMedia>()](toolkit::Window&, const quro_core::rtc_auth::Credentials&) {
            return transport::RealtimeSession{"trtc", shared, nullptr};
          });
    });
    toolkit::Entity<workspace::classroom::ClassroomView> classroom;
    toolkit::WindowOptions window_options;
    window_options.size = {1300, 900};
    auto opened = app->open_window<workspace::classroom::ClassroomView>(window_options, [&](toolkit::Window&, toolkit::App& cx) {
      classroom = cx.new_entity<workspace::classroom::ClassroomView>([&](workspace::classroom::ClassroomView::Context& inner) {
        return workspace::classroom::ClassroomView::create("阅读课", media, inner);
      });
      return classroom;
    });
    if (!opened) {
      state.SkipWithError("no window");
      return;
    }
    workspace::room::ChromeInputs inputs;
    inputs.now = scene.clock.wall();
    (void)classroom.update(*app, [&](workspace::classroom::ClassroomView& view, auto& cx) {
      view.set_session(workspace::room::build_chrome(fixture, workspace::room::star_table(fixture.room), inputs), cx);
    });
    toolkit::Window* alone = app->window(opened->id());
    app->run_until_idle();
    alone->draw();
    for (auto _ : state) {
      const auto start = std::chrono::steady_clock::now();
      app->run_until_idle();
      alone->refresh();
      alone->draw();
      frames.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    classroom = {};
    media = {};
    app->run_until_idle();
  } else {
    scene.set(fixture, shown == 1 ? Panel::None : shown == 2 ? Panel::Members : Panel::Chat);
    if (shown == 4) state.counters["first_frame_ms"] = scene.first_frame_ms;
    for (auto _ : state) {
      const auto start = std::chrono::steady_clock::now();
      scene.frame();
      frames.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
  }
  // The chrome's share of each class-window frame.
  workspace::room::ChromeInputs inputs;
  inputs.now = scene.clock.wall();
  const auto chrome_from = std::chrono::steady_clock::now();
  constexpr int kChromes = 200;
  for (int n = 0; n < kChromes; ++n) {
    benchmark::DoNotOptimize(workspace::room::build_chrome(fixture, workspace::room::star_table(fixture.room), inputs));
  }
  state.counters["chrome_us"] =
      std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - chrome_from).count() / kChromes;
  state.counters["p50_ms"] = frame_percentile(frames, 0.5);
  state.counters["p99_ms"] = frame_percentile(frames, 0.99);
  const char* const labels[] = {"classroom alone (baseline)", "class window, no panel", "members panel, 30",
                                "chat panel, 500 messages", "chat panel, 5000 messages of 4000 characters"};
  state.SetLabel(labels[shown]);
}
BENCHMARK(BM_ClassWindowFrame)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
// The worst chat: its first frame (a counter) and the frames after.
BENCHMARK(BM_ClassWindowFrame)->Arg(4)->Iterations(3)->Unit(benchmark::kMillisecond);

// The chat panel of `range(0)` messages (20: the baseline; 2,000), from an
// event to the frame that shows it: a new message from a student (1), or a
// wheel notch of 60 px over the list, down and up by turns, once the list
// is scrolled to its middle (2). Each message has its id, as the room's do.
void BM_ChatToFrame(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const bool wheel = state.range(1) == 2;
  auto fixture = class_fixture(29, count);
  for (std::size_t i = 0; i < fixture.messages.size(); ++i) fixture.messages[i]["id"] = "m-" + std::to_string(i);
  ClassWindowScene scene;
  if (!scene.ready()) {
    state.SkipWithError("no class of the test service");
    return;
  }
  scene.set(fixture, Panel::Chat);
  scene.frame();
  toolkit::Driver driver(*scene.app, scene.app->windows().front());
  const auto list = driver.find("room-messages");
  if (!list) {
    state.SkipWithError("no chat list");
    return;
  }
  const toolkit::Point over = list->bounds.center();
  if (wheel) {
    // To the middle of the list, measuring the rows on the way.
    for (int n = 0; n < count / 2; ++n) {
      (void)driver.scroll(over, {0, 60});
      scene.app->run_until_idle();
      if (scene.window->dirty()) scene.window->draw();
    }
  }
  std::vector<double> times;
  int sent = 0;
  bool down = true;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (wheel) {
      (void)driver.scroll(over, {0, down ? 60.0f : -60.0f});
      down = !down;
    } else {
      scene.room->update(*scene.app, [&](RoomView& view, RoomView::Context& cx) {
        inside(view).state.messages.push_back({{"id", "new-" + std::to_string(sent++)},
                                       {"senderParticipantId", "p-1"},
                                       {"text", "老师，我写完了。"}});
        cx.notify();
      });
    }
    scene.app->run_until_idle();
    if (scene.window->dirty()) scene.window->draw();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["p50_ms"] = frame_percentile(times, 0.5);
  state.counters["p99_ms"] = frame_percentile(times, 0.99);
  state.SetLabel(fmt::format("{} messages{}: {}", count, count <= 20 ? " (baseline)" : "", wheel ? "a wheel notch" : "a new message"));
}
BENCHMARK(BM_ChatToFrame)->ArgsProduct({{20, 2000}, {1, 2}})->Unit(benchmark::kMillisecond);

// The call of the scene's class joined, with the injected devices.
bool join_call(ClassWindowScene& scene) {
  const std::string tag = scene.room->read(*scene.app).record().tag;
  return scene.media.update(*scene.app, [&](scene::media::MediaSession& m, scene::media::MediaSession::Context& cx) {
    return m
        .join_with(tag, {.user_id = "u-1", .user_sig = "s", .private_map_key = "k", .sdk_app_id = 1}, std::nullopt, false, true,
                   true, true, *scene.window, cx)
        .has_value();
  });
}

// The pre-class device check over the class window of a student and its
// teacher: the call of this class in the room with the injected device
// lists, the microphone level moving and the own camera sending 30
// pictures a second; per picture one poll of the media session and one
// frame, with the card (1) beside the same window without it (0, the
// baseline), and the allocations of each.
void BM_DeviceCheckFrame(benchmark::State& state) {
  const bool card = state.range(0) == 1;
  ClassWindowScene scene;
  if (!scene.ready()) {
    state.SkipWithError("no class of the test service");
    return;
  }
  scene.set(class_fixture(1, 0), Panel::None);
  if (!join_call(scene)) {
    state.SkipWithError("the call did not join");
    return;
  }
  scene.room->update(*scene.app, [&](RoomView& view, RoomView::Context& cx) {
    view.smoke_device_lists(true, cx);
    inside(view).device_check = card;
  });
  // The transport reports the injected lists, so every poll keeps them.
  scene.transport->status.update(scene.media.read(*scene.app).state);
  scene.transport->status["mic"] = true;
  scene.transport->status["rtt"] = 80;
  auto poll = [&](std::uint64_t picture) {
    scene.transport->status["micVolume"] = picture * 7 % 100;
    scene.media.update(*scene.app, [](scene::media::MediaSession& m, scene::media::MediaSession::Context& cx) { m.poll(cx); });
  };
  for (std::uint64_t warm = 0; warm < 3; ++warm) {
    poll(warm);
    scene.frame();
  }
  std::vector<double> frames;
  std::uint64_t allocations = 0;
  std::uint64_t picture = 0;
  for (auto _ : state) {
    const auto before = counted_allocations.load();
    const auto start = std::chrono::steady_clock::now();
    poll(++picture);
    scene.frame();
    frames.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    allocations += counted_allocations.load() - before;
  }
  state.counters["p50_ms"] = frame_percentile(frames, 0.5);
  state.counters["p99_ms"] = frame_percentile(frames, 0.99);
  state.counters["allocations_per_frame"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
  state.SetLabel(card ? "device check with lists and a live preview" : "class window with the same call (baseline)");
}
BENCHMARK(BM_DeviceCheckFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The class window with the members panel open and nothing changing: a
// pass of the loop that finds nothing to draw (the goal is none), and a
// redraw as the class clock makes one every second (the chrome comes out
// equal and the classroom ignores it).
void BM_ClassWindowIdleAllocations(benchmark::State& state) {
  ClassWindowScene scene;
  if (!scene.ready()) {
    state.SkipWithError("no class of the test service");
    return;
  }
  scene.set(class_fixture(29, 500), Panel::Members);
  scene.frame();
  std::uint64_t idle = 0;
  std::uint64_t drawn = 0;
  std::uint64_t redraws = 0;
  for (auto _ : state) {
    const auto before = counted_allocations.load();
    scene.app->run_until_idle();
    if (scene.window->dirty()) {
      scene.window->draw();
      ++drawn;
    }
    const auto between = counted_allocations.load();
    scene.frame();
    idle += between - before;
    redraws += counted_allocations.load() - between;
  }
  const auto frames = static_cast<double>(state.iterations());
  state.counters["idle_allocations_per_frame"] = static_cast<double>(idle) / frames;
  state.counters["idle_frames_drawn"] = static_cast<double>(drawn);
  state.counters["redraw_allocations_per_frame"] = static_cast<double>(redraws) / frames;
}
BENCHMARK(BM_ClassWindowIdleAllocations)->Unit(benchmark::kMillisecond);

// The class window of a teacher and one student, its board holding 200
// strokes, the call joined with the microphone on, from a change that shows
// on a small part of the window to its frame (the loop run and the window
// drawn): the peer's pointer moved (0), the peer's live ink grew by a point
// (1), a stroke of the peer's arrived (2), the microphone's level lit a dot
// more or less (3), the own stroke under way grew by a point (4); each as it is drawn (0 as the second argument) beside
// the same change with the whole window drawn for it (1), as a tree without
// frames of live parts draws every change.
void BM_ClassSmallChangeFrame(benchmark::State& state) {
  const std::int64_t change = state.range(0);
  const bool whole = state.range(1) == 1;
  ClassWindowScene scene;
  if (!scene.ready()) {
    state.SkipWithError("no class of the test service");
    return;
  }
  scene.set(class_fixture(1, 20), Panel::None);
  if (!join_call(scene)) {
    state.SkipWithError("the call did not join");
    return;
  }
  scene.transport->status.update(scene.media.read(*scene.app).state);
  scene.transport->status["mic"] = true;
  namespace model = quro_core::scene::model;
  auto& random = quro_core::kit::system_random();
  auto stroke = [&](int n) {
    std::vector<model::XY> points;
    for (int i = 0; i < 24; ++i) points.push_back({4.0f * static_cast<float>(i), static_cast<float>((i * 7 + n) % 30)});
    const model::XY at{static_cast<float>(40 + (n * 37) % 560), static_cast<float>(40 + (n * 53) % 420)};
    return model::BoardObject{quro_core::kit::Uuid::v4(random), "笔迹",
                              model::Ink{{100, 30}, model::SharedPoints(std::move(points)), 0xE0785A, 3},
                              model::Frame{at, {100, 30}}, std::nullopt};
  };
  std::vector<model::BoardObject> strokes;
  quro_core::scene::model::IdSet ids;
  for (int n = 0; n < 200; ++n) {
    strokes.push_back(stroke(n));
    ids.insert(strokes.back().id);
  }
  auto board = scene.room->read(*scene.app).record().classroom.read(*scene.app).board;
  board.update(*scene.app, [&](scene::Board& shown, toolkit::Context<scene::Board>& cx) { shown.project_ink(strokes, ids, cx); });
  const auto settle = [&] {
    for (int pass = 0; pass < 20; ++pass) {
      scene.app->run_until_idle();
      if (scene.window->dirty()) scene.window->draw();
      scene.clock.advance(std::chrono::milliseconds(200));
    }
  };
  settle();
  quro_core::scene::ink_preview::Preview live;
  live.stroke = quro_core::kit::Uuid::v4(random);
  live.color = 0x2F6FB3;
  live.width = 3;
  std::uint64_t step = 0;
  const auto make_change = [&] {
    ++step;
    switch (change) {
      case 0:
        board.update(*scene.app, [&](scene::Board& shown, toolkit::Context<scene::Board>& cx) {
          const float x = static_cast<float>(100 + step % 300);
          shown.set_remote_pens({{"学生", {x, 200 + static_cast<float>(step % 7)}, 0xE0785A, false, false}}, cx);
        });
        break;
      case 1:
        if (live.points.size() >= 100) live.points.clear();
        live.points.push_back({static_cast<float>(200 + 3 * live.points.size()), static_cast<float>(300 + step % 11)});
        board.update(*scene.app, [&](scene::Board& shown, toolkit::Context<scene::Board>& cx) {
          shown.set_remote_inks({{live, model::Frame{{0, 0}, {1, 1}}}}, cx);
        });
        break;
      case 2:
        strokes.push_back(stroke(static_cast<int>(200 + step)));
        ids.insert(strokes.back().id);
        board.update(*scene.app, [&](scene::Board& shown, toolkit::Context<scene::Board>& cx) { shown.project_ink(strokes, ids, cx); });
        break;
      case 4:
        // The own stroke under way grows by a point, as a motion of the
        // pen draws it; a new stroke starts every 100 points.
        board.update(*scene.app, [&](scene::Board& shown, toolkit::Context<scene::Board>& cx) {
          const auto* drawn = std::get_if<model::gesture::Stroke>(&shown.model.gesture());
          if (drawn == nullptr || drawn->points.size() >= 100) {
            shown.model.abandon();
            shown.model.set_tool(quro_core::model::Tool::Pen);
            shown.model.begin(150, 250);
            cx.notify();
            return;
          }
          const auto n = static_cast<float>(drawn->points.size());
          shown.model.motion(150 + 3 * n, 250 + 20 * std::sin(0.25f * n));
          if (!shown.stroke_grew(std::nullopt, cx)) cx.notify();
        });
        break;
      default:
        scene.transport->status["micVolume"] = step % 2 == 0 ? 15 : 75;
        scene.media.update(*scene.app, [](scene::media::MediaSession& m, scene::media::MediaSession::Context& cx) { m.poll(cx); });
        break;
    }
    if (whole) scene.window->refresh();
  };
  for (int warm = 0; warm < 5; ++warm) {
    make_change();
    settle();
  }
  std::vector<double> frames;
  std::uint64_t drawn = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const std::uint64_t before = scene.window->frame_count();
    make_change();
    scene.app->run_until_idle();
    if (scene.window->dirty()) scene.window->draw();
    drawn += scene.window->frame_count() - before;
    frames.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    state.PauseTiming();
    // What a change sets going (a stroke's tiles) settles outside the
    // timing, so that each change starts from a still board.
    if (change == 2) settle();
    state.ResumeTiming();
  }
  state.counters["p50_ms"] = frame_percentile(frames, 0.5);
  state.counters["p99_ms"] = frame_percentile(frames, 0.99);
  state.counters["frames"] = static_cast<double>(drawn) / static_cast<double>(state.iterations());
  const char* const labels[] = {"peer's pointer moved", "peer's live ink grew", "peer's stroke arrived", "level dots moved",
                                "own stroke grew"};
  state.SetLabel(std::string(labels[change]) + (whole ? ", whole window drawn" : ""));
}
BENCHMARK(BM_ClassSmallChangeFrame)->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})->Unit(benchmark::kMillisecond);

// The teacher's class window with the chat panel open, the call joined and
// a 200-page PDF on the board, fresh (no chat, no strokes: the baseline)
// or at a lesson's end (500 chat lines, 1,075 strokes); from a change to
// its frame: a new picture of the camera (0, some 15 a second in a class),
// a redraw of the whole window as the class clock makes one (1), a chat
// line arriving (2).
void BM_ClassFrameAtLessonEnd(benchmark::State& state) {
  const bool ended = state.range(0) == 1;
  const std::int64_t change = state.range(1);
  ClassWindowScene scene;
  if (!scene.ready()) {
    state.SkipWithError("no class of the test service");
    return;
  }
  auto fixture = class_fixture(1, ended ? 500 : 0);
  for (std::size_t i = 0; i < fixture.messages.size(); ++i) fixture.messages[i]["id"] = "m-" + std::to_string(i);
  scene.set(fixture, Panel::Chat);
  if (!join_call(scene)) {
    state.SkipWithError("the call did not join");
    return;
  }
  scene.transport->status.update(scene.media.read(*scene.app).state);
  scene.transport->status["mic"] = true;
  namespace model = quro_core::scene::model;
  auto& random = quro_core::kit::system_random();
  std::vector<model::BoardObject> strokes;
  for (int n = 0; ended && n < 1075; ++n) {
    std::vector<model::XY> points;
    for (int i = 0; i < 24; ++i) points.push_back({4.0f * static_cast<float>(i), static_cast<float>((i * 7 + n) % 30)});
    const model::XY at{static_cast<float>(40 + (n * 37) % 560), static_cast<float>(40 + (n * 53) % 420)};
    strokes.push_back(model::BoardObject{quro_core::kit::Uuid::v4(random), "笔迹",
                                         model::Ink{{100, 30}, model::SharedPoints(std::move(points)), 0xE0785A, 3},
                                         model::Frame{at, {100, 30}}, std::nullopt});
  }
  // The board's ink goes into tiles once the clock has moved on past its
  // settling; the room's loops, which then tick, take the service's state
  // for the class in place of the fixture, which is planted again once
  // what they asked for has come back (the timed frames keep the clock
  // still, so they ask for nothing more).
  const auto settle = [&] {
    for (int pass = 0; pass < 20; ++pass) {
      scene.app->run_until_idle();
      if (scene.window->dirty()) scene.window->draw();
      scene.clock.advance(std::chrono::milliseconds(200));
    }
    for (int pass = 0; pass < 20; ++pass) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      scene.app->run_until_idle();
    }
    scene.room->update(*scene.app, [&](RoomView& view, RoomView::Context& cx) {
      inside(view).state = fixture;
      cx.notify();
    });
    for (int pass = 0; pass < 5; ++pass) {
      scene.app->run_until_idle();
      if (scene.window->dirty()) scene.window->draw();
    }
  };
  scene.transport->fresh = false;
  settle();
  auto board = scene.room->read(*scene.app).record().classroom.read(*scene.app).board;
  board.update(*scene.app, [&](scene::Board& shown, toolkit::Context<scene::Board>& cx) {
    model::BoardObject pdf;
    pdf.id = quro_core::kit::Uuid::v4(random);
    pdf.name = "讲义.pdf";
    pdf.content = model::Pdf{quro_core::kit::Uuid::v4(random),
                             model::SharedPoints(std::vector<model::XY>(200, model::XY{800, 1000})), ended ? 90u : 0u};
    pdf.frame = model::Frame{{620, 40}, {300, 375}};
    shown.model.doc.objects.push_back(std::move(pdf));
    cx.notify();
  });
  // The strokes as the board's own objects: projected as the class's ink,
  // the pump's next projection from the (empty) engine would take them off.
  board.update(*scene.app, [&](scene::Board& shown, toolkit::Context<scene::Board>& cx) {
    for (auto& stroke : strokes) shown.model.doc.objects.push_back(std::move(stroke));
    cx.notify();
  });
  settle();
  int sent = 0;
  const auto make_change = [&] {
    switch (change) {
      case 0:
        scene.transport->fresh = true;
        scene.media.update(*scene.app, [](scene::media::MediaSession& m, scene::media::MediaSession::Context& cx) { m.poll(cx); });
        scene.transport->fresh = false;
        break;
      case 1:
        scene.window->refresh();
        break;
      default:
        scene.room->update(*scene.app, [&](RoomView& view, RoomView::Context& cx) {
          inside(view).state.messages.push_back(
              {{"id", "new-" + std::to_string(sent++)}, {"senderParticipantId", "p-1"}, {"text", "老师，我写完了。"}});
          cx.notify();
        });
        break;
    }
  };
  for (int warm = 0; warm < 5; ++warm) {
    make_change();
    settle();
  }
  std::vector<double> frames;
  std::uint64_t drawn = 0;
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    const auto before = counted_allocations.load();
    const std::uint64_t frames_before = scene.window->frame_count();
    const auto start = std::chrono::steady_clock::now();
    make_change();
    scene.app->run_until_idle();
    if (scene.window->dirty()) scene.window->draw();
    frames.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    allocations += counted_allocations.load() - before;
    drawn += scene.window->frame_count() - frames_before;
  }
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["p50_ms"] = frame_percentile(frames, 0.5);
  state.counters["p99_ms"] = frame_percentile(frames, 0.99);
  state.counters["frames"] = static_cast<double>(drawn) / iterations;
  state.counters["allocations_per_frame"] = static_cast<double>(allocations) / iterations;
  // What the frames showed, to read beside the times.
  state.counters["messages"] = static_cast<double>(scene.room->read(*scene.app).record().state.messages.size());
  state.counters["board_objects"] = static_cast<double>(board.read(*scene.app).model.doc.objects.size());
  const char* const labels[] = {"a camera picture", "the clock's whole redraw", "a chat line"};
  state.SetLabel(std::string(labels[change]) + (ended ? ", at a lesson's end" : ", fresh class (baseline)"));
}
BENCHMARK(BM_ClassFrameAtLessonEnd)->ArgsProduct({{0, 1}, {0, 1, 2}})->Unit(benchmark::kMillisecond);

}  // namespace
