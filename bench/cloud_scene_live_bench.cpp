// Live-stroke latency through the cloud scene on the real board, with a
// scripted room document in the process (so the figures are the client's
// own work, without the network): a pen stroke finished on the board until
// its create is written in the room and settled, and a stroke another
// participant created until this board shows it (the room intake, then the
// pump pass that reads its points; the wait for the 150 ms pump period is
// not counted).
//
// The loopback rows run the same on two clients of one class on the local
// test service, a teacher's and a student's in this process, their events
// through the service's relay on loopback, each with its room connection,
// cloud scene and board, pumped from this thread as the room loops do: a
// stroke the teacher finishes until it is settled in the teacher's scene and
// shown settled on the student's board (the student's scene takes each new
// room state in and pumps at once; the wait for its 150 ms pump period is
// not counted; strokes are 300 ms apart, so that a stroke's commit does not
// wait for the realtime bridge's 130 ms between frames behind the one
// before, which hid the link's delay when strokes came back to back), and the teacher's newest pointer sample until the student's
// live-ink follower has put it on the student's board (the teacher's
// follower sends every 75 ms, so this includes the wait for its send).
//
// The page-turn rows hold a class whose board is a PDF, both sides also
// running the shared PDF view's follower: a page the teacher turns until
// the student's board shows it.
//
// The cut rows (BM_NetCut) cut one host's link for a while, one side
// mid-stroke when the cut begins and strokes drawn during it, and count the
// seconds into the cut after which each side's room state shows the other
// as "left" and its status line the class interrupted, and the time from
// the link's return until every stroke is settled on both boards and each
// shows the other and its class as before; the notices the engine gave
// either side are printed ("CUT_NOTICE"), and when each status line read
// interrupted ("CUT_TOLD"). The lossy stretch
// row draws on both sides in turn while the student's delayed link loses
// 10 % of its packets for 30 s. Their sides never wait for background work
// in a step: a write held by the cut would hold the other side's steps too.
//
// The network rows run the same two clients over a test network (see
// desktop/tests/checks/network_rig.h): the service with its relay on a host
// of its own, the teacher's client on another, and the student's on a third
// whose link is delayed (and loses packets) both ways, as a student on home
// Wi-Fi or a phone's hotspot meets it. The clients stay in this process:
// each side's work runs with this thread inside that side's network
// namespace, so its sockets and the threads its connection starts belong to
// its host. The counter round_trip_ms is the student's TCP round trip to the
// service, measured before the class. These rows want the private network of
// scripts/private-network and skip themselves without it.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "../desktop/tests/checks/network_rig.h"
#include "../desktop/tests/workspace/cloud_scene/ink_support.h"
#include "control/checks/memory_events.h"
#include "kit/clock.h"
#include "realtime/thread_keeper.h"
#include "scene/board/board.h"
#include "testkit/classroom_control.h"
#include "testkit/environment.h"
#include "testkit/room_pair.h"
#include "testkit/service_control.h"
#include "testkit/test_service.h"
#include "toolkit/toolkit.h"
#include "unused_room_calls.h"
#include "workspace/cloud_scene/cloud_scene.h"
#include "workspace/room/class_chrome.h"
#include "workspace/room/ink_live.h"
#include "workspace/room/pdf_live.h"

namespace {

using nlohmann::ordered_json;
using quro_core::kit::Uuid;
using workspace::cloud_scene::CloudScene;
namespace model = quro_core::scene::model;

// Room calls whose only working part is the ink room.
class LiveCalls final : public UnusedRoomCalls {
 public:
  explicit LiveCalls(std::shared_ptr<const workspace::cloud_scene::ink::Room> room)
      : UnusedRoomCalls("live"), room_(std::move(room)) {}
  std::optional<workspace::cloud_scene::ink::Identity> ink_identity() const override {
    return workspace::cloud_scene::ink::Identity{"live", "", ""};
  }
  std::shared_ptr<const workspace::cloud_scene::ink::Room> ink_room() const override { return room_; }

 private:
  std::shared_ptr<const workspace::cloud_scene::ink::Room> room_;
};

struct LiveClass {
  LiveClass() {
    toolkit::AppOptions options;
    options.clock = &clock;
    options.background_threads = 1;
    options.text.system_fonts = toolkit::TextSystemOptions::SystemFonts::Exclude;
    app = toolkit::App::create(toolkit::headless_platform({}), options);
    board = app->new_entity<scene::Board>([](toolkit::Context<scene::Board>& cx) { return scene::Board::create(cx); });
    scene = app->new_entity<CloudScene>([&](CloudScene::Context& cx) { return CloudScene::create(board, "course", cx); });
    room->author = ink_testing::kInkMe;
    intake();
  }
  ~LiveClass() {
    scene = {};
    board = {};
  }
  void intake() {
    ordered_json document = room->scene();
    document["materials"] = ordered_json::array();
    document["liveVideos"] = ordered_json::array();
    document["texts"] = ordered_json::array();
    const ordered_json me = {{"id", ink_testing::kInkMe.to_string()}, {"version", "1"}, {"canWriteBoard", true}};
    scene.update(*app, [&](CloudScene& s, CloudScene::Context& cx) { s.update_room(calls, false, me, nullptr, nullptr, document, cx); });
  }

  quro_core::kit::VirtualClock clock;
  std::unique_ptr<toolkit::App> app;
  toolkit::Entity<scene::Board> board;
  toolkit::Entity<CloudScene> scene;
  std::shared_ptr<ink_testing::FakeRoom> room = std::make_shared<ink_testing::FakeRoom>();
  std::shared_ptr<LiveCalls> calls = std::make_shared<LiveCalls>(room);
};

void BM_BoardStrokeToRoomCreate(benchmark::State& state) {
  LiveClass c;
  c.app->run_until_idle();
  float y = 0;
  for (auto _ : state) {
    const std::size_t before = c.room->heads.size();
    y += 3;
    c.board.update(*c.app, [&](scene::Board& b, toolkit::Context<scene::Board>& cx) {
      b.model.set_tool(quro_core::model::Tool::Pen);
      b.model.begin(100, 100 + y);
      for (int i = 1; i <= 30; ++i) b.model.motion(100 + 5.0f * i, 100 + y + (i % 5));
      b.finish(cx);
    });
    c.app->run_until_idle();
    if (c.room->heads.size() != before + 1 || c.scene.read(*c.app).ink.pending()) {
      state.SkipWithError("the stroke was not created and settled");
      break;
    }
  }
}
BENCHMARK(BM_BoardStrokeToRoomCreate)->Unit(benchmark::kMicrosecond)->Iterations(200);

void BM_RemoteCreateToBoard(benchmark::State& state) {
  LiveClass c;
  c.app->run_until_idle();
  std::uint32_t n = 0;
  for (auto _ : state) {
    const Uuid id = ink_testing::ink_id(++n, 0x30);
    c.room->put(id, ink_testing::kInkOther, static_cast<std::int32_t>(n), 30);
    c.intake();
    c.scene.update(*c.app, [](CloudScene& s, CloudScene::Context& cx) { s.pump(cx); });
    c.app->run_until_idle();
    if (c.board.read(*c.app).model.doc.get(id) == nullptr) {
      state.SkipWithError("the remote stroke did not reach the board");
      break;
    }
  }
}
BENCHMARK(BM_RemoteCreateToBoard)->Unit(benchmark::kMicrosecond)->Iterations(200);

// --- Two clients on loopback -------------------------------------------------

using namespace std::chrono_literals;

// One client's side of the loopback class: its app (system clock), board,
// cloud scene and live-ink follower over its room connection.
struct LoopbackSide {
  // With `alongside` a step never waits for the side's background work (a
  // write held by a cut link would hold the other side's steps too).
  LoopbackSide(quro_core::control::room::Connection& room, bool teacher, bool alongside = false)
      : room(room), teacher(teacher) {
    toolkit::AppOptions options;
    options.background_threads = 1;
    if (alongside) options.background_work = toolkit::BackgroundWork::Alongside;
    options.text.system_fonts = toolkit::TextSystemOptions::SystemFonts::Exclude;
    app = toolkit::App::create(toolkit::headless_platform({}), options);
    board = app->new_entity<scene::Board>([](toolkit::Context<scene::Board>& cx) { return scene::Board::create(cx); });
    scene = app->new_entity<CloudScene>([&](CloudScene::Context& cx) { return CloudScene::create(board, "course", cx); });
    intake();
  }
  ~LoopbackSide() {
    scene = {};
    board = {};
  }
  // The room state into the scene when it changed, then one pump pass.
  void intake() {
    auto state = room.state();
    if (state.version != seen) {
      seen = state.version;
      auto access = room.scene_access();
      std::optional<quro_core::control::scene::Access> given;
      if (access) given = std::move(*access);
      scene.update(*app, [&](CloudScene& s, CloudScene::Context& cx) {
        s.update_room(std::move(given), teacher, state.participant, state.room.value("participants", ordered_json()),
                      state.room.value("mediaPlan", ordered_json()), state.scene, cx);
        s.pump(cx);
      });
    }
    app->run_until_idle();
  }
  // The live followers' session of `state` on `events`, as the room view
  // makes it.
  static std::optional<workspace::room::PreviewSession> preview_session(
      const quro_core::control::room::State& state, const std::shared_ptr<quro_core::transport::EventTransport>& events) {
    auto user = quro_core::control::checks::media_user_id(state);
    auto id = Uuid::parse(state.room.value("session", ordered_json::object()).value("id", std::string()));
    auto epoch = workspace::room::ink_live::read_version(state.room.value("mediaPlan", ordered_json::object()).value("mediaEpoch", ordered_json()));
    if (!user || !id || !epoch) return std::nullopt;
    return workspace::room::PreviewSession{*user, events, *id, *epoch};
  }
  // One tick of the live-ink follower on `events`.
  void tick_live(const std::shared_ptr<quro_core::transport::EventTransport>& events) {
    const auto state = room.state();
    live.tick(app->clock().now(), preview_session(state, events), state, board, *app);
    app->run_until_idle();
  }
  // One tick of the shared PDF view's follower on `events`.
  void tick_pdf(const std::shared_ptr<quro_core::transport::EventTransport>& events) {
    const auto state = room.state();
    workspace::room::pdf_live::CloudPdfViews views(scene, *app);
    pdf.tick(app->clock().now(), preview_session(state, events), state, views);
    app->run_until_idle();
  }
  // Whether this side leads the shared PDF's view (holds its control).
  bool pdf_controlled() const { return scene.read(*app).smoke_pdf_live(*app).leading; }
  // The shared PDF on the board and its page, when one is there.
  std::optional<std::pair<Uuid, std::size_t>> pdf_page() const {
    const auto& shown = board.read(*app);
    for (const auto& object : shown.model.doc.objects) {
      if (!std::holds_alternative<model::Pdf>(object.content)) continue;
      if (auto page = shown.pdf_page(object.id)) return std::pair{object.id, page->first};
    }
    return std::nullopt;
  }
  bool settled(const Uuid& stroke) {
    const auto& s = scene.read(*app);
    return s.ink.heads.contains(stroke) && !s.ink.pending() && !s.ink.active && board.read(*app).model.doc.get(stroke) != nullptr;
  }

  quro_core::control::room::Connection& room;
  bool teacher;
  std::uint64_t seen = 0;
  std::unique_ptr<toolkit::App> app;
  toolkit::Entity<scene::Board> board;
  toolkit::Entity<CloudScene> scene;
  workspace::room::ink_live::LiveInk live;
  workspace::room::pdf_live::PdfFollower pdf;
};

using Side = quro_test::RoomPair::Side;

// The test network of a class whose student's link is `link`: the hosts
// "service", "teacher" and "student", the service on its host, and each
// client's loopback port of the service forwarded to it (a client takes
// plain HTTP only from its loopback). Throws std::runtime_error with what
// failed.
struct ClassNetwork {
  explicit ClassNetwork(const network_rig::Link& link) {
    if (auto missing = network_rig::Rig::unavailable()) throw std::runtime_error(*missing);
    std::string problem;
    rig = network_rig::Rig::make(folder.path() / "rig", problem);
    if (!rig) throw std::runtime_error(problem);
    for (const char* host : {"service", "teacher", "student"}) {
      if (!rig->add_host(host, problem)) throw std::runtime_error(problem);
    }
    if (!rig->connect(problem) || !rig->impair("student", link, problem)) throw std::runtime_error(problem);
    quro_test::TestService::Options options;
    options.arguments = {"--listen", rig->address("service")};
    options.wrapper = rig->enter("service");
    service.emplace(std::move(options));
    const std::string& url = service->url();  // "http://ADDRESS:PORT/"
    port = std::stoi(url.substr(url.rfind(':') + 1));
    for (const char* host : {"teacher", "student"}) {
      if (!rig->forward_loopback(host, port, rig->address("service"), problem)) throw std::runtime_error(problem);
    }
    const auto trips = rig->round_trips("student", "service", port, 20, std::chrono::seconds(5));
    if (!trips) throw std::runtime_error(trips.error());
    round_trip_ms = trips->median;
    own = namespace_of("/proc/thread-self/ns/net");
    teacher = namespace_of(rig->namespace_file("teacher"));
    student = namespace_of(rig->namespace_file("student"));
  }
  ~ClassNetwork() {
    for (const int fd : {own, teacher, student}) {
      if (fd >= 0) ::close(fd);
    }
  }
  ClassNetwork(const ClassNetwork&) = delete;
  ClassNetwork& operator=(const ClassNetwork&) = delete;

  static int namespace_of(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + file.string());
    return fd;
  }
  static void join(int fd) {
    if (::setns(fd, CLONE_NEWNET) != 0) throw std::runtime_error("cannot join a host's network namespace");
  }
  // `work` with this thread on the side's host, then back on its own.
  void within(Side side, const std::function<void()>& work) const {
    join(side == Side::Teacher ? teacher : student);
    try {
      work();
    } catch (...) {
      join(own);
      throw;
    }
    join(own);
  }
  std::string client_url() const { return "http://127.0.0.1:" + std::to_string(port) + "/"; }

  quro_test::TempDir folder;
  std::unique_ptr<network_rig::Rig> rig;
  std::optional<quro_test::TestService> service;
  int port = 0;
  double round_trip_ms = 0;
  int own = -1;
  int teacher = -1;
  int student = -1;
};

// What the class's board holds at the start.
enum class StartBoard { Empty, Pdf };

// The class on loopback, or over a test network whose student's link is
// `link`; with StartBoard::Pdf its board is the demo PDF, as the service lays it
// out for a PDF class.
struct LoopbackClass {
  explicit LoopbackClass(std::optional<network_rig::Link> link = std::nullopt, bool alongside = false,
                         StartBoard board = StartBoard::Empty) {
    if (link) {
      network = std::make_unique<ClassNetwork>(*link);
    } else {
      own_service.emplace();
    }
    control.emplace(service().url());
    quro_core::realtime::StartOptions engine;
    engine.record = [](std::string_view, ordered_json) {};
    quro_test::RoomPair::Within sides;
    if (network) sides = [this](Side side, const std::function<void()>& work) { network->within(side, work); };
    auto teacher_client = signed_in(Side::Teacher);
    auto student_client = signed_in(Side::Student);
    std::optional<std::string> lesson;
    if (board == StartBoard::Pdf) {
      lesson = Uuid::v4(quro_core::kit::system_random()).to_string();
      quro_test::ClassroomControl classroom(service().url());
      (void)classroom.create_session(quro_test::SessionSetup{
          .tenant = kTenant, .lesson = lesson, .teacher = teacher_subject, .board = "pdf", .pdf_file = QURO_BENCH_PDF});
    }
    pair.emplace(std::move(teacher_client), std::move(student_client), kTenant, engine, std::move(sides), lesson);
    on(Side::Teacher, [&] { teacher.emplace(pair->teacher(), true, alongside); });
    on(Side::Student, [&] { student.emplace(pair->student(), false, alongside); });
  }
  ~LoopbackClass() {
    on(Side::Student, [&] { student.reset(); });
    on(Side::Teacher, [&] { teacher.reset(); });
    pair.reset();
    quro_core::realtime::keeper::join_all();
  }
  const quro_test::TestService& service() const { return network ? *network->service : *own_service; }
  // `work` as the side's own: on its host where the class has a network.
  void on(Side side, const std::function<void()>& work) {
    if (network) {
      network->within(side, work);
    } else {
      work();
    }
  }
  quro_core::control::Client signed_in(Side side) {
    std::optional<quro_core::control::Client> client;
    on(side, [&] {
      quro_core::control::ClientOptions options;
      options.login_folder = std::optional(home.path() / ("login-" + std::to_string(++clients)));
      auto made = quro_core::control::Client::create(network ? network->client_url() : service().url(), std::move(options));
      if (!made) throw std::runtime_error(made.error());
      const auto minted = control->mint_session();
      if (side == Side::Teacher) teacher_subject = minted.subject;
      auto installed = made->install(quro_test::session_from(minted, made->clock().wall() + std::chrono::hours(1)));
      if (!installed) throw std::runtime_error(installed.error());
      client.emplace(std::move(*made));
    });
    return std::move(*client);
  }
  // One step of both room loops and both scenes.
  void step() {
    pair->pump();
    on(Side::Teacher, [&] { teacher->intake(); });
    on(Side::Student, [&] { student->intake(); });
  }

  static constexpr const char* kTenant = "31111111-2222-4333-8444-555555555555";
  std::unique_ptr<ClassNetwork> network;
  std::optional<quro_test::TestService> own_service;
  std::string teacher_subject;
  std::optional<quro_test::ServiceControl> control;
  quro_test::TempDir home;
  int clients = 0;
  std::optional<quro_test::RoomPair> pair;
  std::optional<LoopbackSide> teacher;
  std::optional<LoopbackSide> student;
};

double loopback_ms(std::chrono::steady_clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

double loopback_percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(share * static_cast<double>(values.size())))];
}

// Both room loops and scenes run for `period`, with nothing drawn.
void idle(LoopbackClass& c, std::chrono::milliseconds period) {
  const auto until = std::chrono::steady_clock::now() + period;
  while (std::chrono::steady_clock::now() < until) {
    c.step();
    std::this_thread::sleep_for(1ms);
  }
}
// Past the realtime bridge's send spacing, with room for a frame that left
// just before (a hello).
constexpr auto kStrokeGap = 300ms;

// Wall time from the teacher's finished stroke to its being settled on both
// sides, each stroke drawn a while after the one before; the counters give
// each side's own median.
void stroke_finish_to_settled_on_both(benchmark::State& state, std::optional<network_rig::Link> link) {
  std::optional<LoopbackClass> made;
  try {
    made.emplace(link);
  } catch (const std::exception& failed) {
    state.SkipWithError(failed.what());
    return;
  }
  LoopbackClass& c = *made;
  std::vector<double> teacher_ms, student_ms;
  float y = 0;
  for (auto _ : state) {
    y += 4;
    // A stroke drawn at once after the last one's frame left would wait
    // for the realtime bridge's send spacing (130 ms between frames) and
    // not for the link: strokes are drawn apart, as a hand draws them.
    idle(c, kStrokeGap);
    const auto start = std::chrono::steady_clock::now();
    Uuid stroke;
    c.on(Side::Teacher, [&] {
      c.teacher->board.update(*c.teacher->app, [&](scene::Board& b, toolkit::Context<scene::Board>& cx) {
        b.model.set_tool(quro_core::model::Tool::Pen);
        b.model.begin(100, 100 + y);
        for (int i = 1; i <= 30; ++i) b.model.motion(100 + 5.0f * i, 100 + y + (i % 5));
        b.finish(cx);
      });
      c.teacher->app->run_until_idle();
      const auto& objects = c.teacher->board.read(*c.teacher->app).model.doc.objects;
      if (!objects.empty()) stroke = objects.back().id;
    });
    std::optional<double> teacher_done, student_done;
    const auto limit = start + 20s;
    while ((!teacher_done || !student_done) && std::chrono::steady_clock::now() < limit) {
      c.step();
      const auto now = std::chrono::steady_clock::now();
      if (!teacher_done && c.teacher->settled(stroke)) teacher_done = loopback_ms(now - start);
      if (!student_done && c.student->settled(stroke)) student_done = loopback_ms(now - start);
      if (!teacher_done || !student_done) std::this_thread::sleep_for(1ms);
    }
    if (!teacher_done || !student_done) {
      state.SkipWithError("the stroke did not settle on both sides");
      break;
    }
    teacher_ms.push_back(*teacher_done);
    student_ms.push_back(*student_done);
    state.SetIterationTime(std::max(*teacher_done, *student_done) / 1000.0);
  }
  state.counters["teacher_p50_ms"] = loopback_percentile(teacher_ms, 0.5);
  state.counters["student_p50_ms"] = loopback_percentile(student_ms, 0.5);
  state.counters["student_p95_ms"] = loopback_percentile(student_ms, 0.95);
  if (c.network) state.counters["round_trip_ms"] = c.network->round_trip_ms;
}
void BM_LoopbackStrokeFinishToSettledOnBoth(benchmark::State& state) { stroke_finish_to_settled_on_both(state, std::nullopt); }
BENCHMARK(BM_LoopbackStrokeFinishToSettledOnBoth)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

// The teacher draws one long stroke, a pointer sample every 16 ms as a
// pointer gives them; each sample's wall time until the student's board
// holds it (or a later one) as the live stroke's newest point. One
// iteration is one stroke of 150 samples; the counters are over all samples.
void live_sample_to_student_board(benchmark::State& state, std::optional<network_rig::Link> link) {
  std::optional<LoopbackClass> made;
  try {
    made.emplace(link);
  } catch (const std::exception& failed) {
    state.SkipWithError(failed.what());
    return;
  }
  LoopbackClass& c = *made;
  std::vector<double> waits;
  constexpr int kSamples = 150;
  float row = 0;
  for (auto _ : state) {
    row += 40;
    c.on(Side::Teacher, [&] {
      c.teacher->board.update(*c.teacher->app, [&](scene::Board& b, toolkit::Context<scene::Board>&) {
        b.model.set_tool(quro_core::model::Tool::Pen);
        b.model.begin(100, 200 + row);
      });
    });
    std::vector<std::chrono::steady_clock::time_point> added;
    std::size_t seen = 0;
    const auto begun = std::chrono::steady_clock::now();
    const auto limit = begun + 30s;
    while (seen < kSamples && std::chrono::steady_clock::now() < limit) {
      const auto now = std::chrono::steady_clock::now();
      if (added.size() < kSamples && now >= begun + 16ms * added.size()) {
        const float x = 100 + 2.0f * static_cast<float>(added.size() + 1);
        c.on(Side::Teacher, [&] {
          c.teacher->board.update(*c.teacher->app, [&](scene::Board& b, toolkit::Context<scene::Board>&) { b.model.motion(x, 200 + row); });
        });
        added.push_back(std::chrono::steady_clock::now());
      }
      c.on(Side::Teacher, [&] { c.teacher->tick_live(c.pair->teacher_events()); });
      c.pair->pump();
      c.on(Side::Student, [&] { c.student->tick_live(c.pair->student_events()); });
      float newest = 0;
      for (const auto& ink : c.student->board.read(*c.student->app).remote_inks) {
        if (!ink.preview.points.empty()) newest = std::max(newest, ink.preview.points.back().x);
      }
      const auto shown = static_cast<std::size_t>(std::max(0.0f, std::round((newest - 100) / 2.0f)));
      const auto at = std::chrono::steady_clock::now();
      for (; seen < std::min(shown, added.size()); ++seen) waits.push_back(loopback_ms(at - added[seen]));
      std::this_thread::sleep_for(1ms);
    }
    if (seen < kSamples) {
      state.SkipWithError("the samples did not reach the student's board");
      break;
    }
    c.on(Side::Teacher, [&] {
      c.teacher->board.update(*c.teacher->app, [](scene::Board& b, toolkit::Context<scene::Board>& cx) { b.finish(cx); });
    });
    state.SetIterationTime(loopback_ms(std::chrono::steady_clock::now() - begun) / 1000.0);
  }
  state.counters["p50_ms"] = loopback_percentile(waits, 0.5);
  state.counters["p95_ms"] = loopback_percentile(waits, 0.95);
  if (c.network) state.counters["round_trip_ms"] = c.network->round_trip_ms;
}
void BM_LoopbackLiveSampleToStudentBoard(benchmark::State& state) { live_sample_to_student_board(state, std::nullopt); }
BENCHMARK(BM_LoopbackLiveSampleToStudentBoard)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Runs `round` until `done` holds or `within` passed; false at the limit.
template <class Round, class Done>
bool rounds_until(std::chrono::seconds within, Round&& round, Done&& done) {
  const auto limit = std::chrono::steady_clock::now() + within;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= limit) return false;
    round();
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// The same over the test network: the student's link delayed 80 ms, varying
// by up to 20 ms, each way; then with 3 % of its packets lost each way too.
constexpr network_rig::Link kHomeLink{.delay_ms = 80, .jitter_ms = 20};
constexpr network_rig::Link kLossyLink{.delay_ms = 80, .jitter_ms = 20, .loss_percent = 3};
void BM_NetStrokeFinishToSettledOnBoth(benchmark::State& state, network_rig::Link link) {
  stroke_finish_to_settled_on_both(state, link);
}
BENCHMARK_CAPTURE(BM_NetStrokeFinishToSettledOnBoth, student_80ms_20ms, kHomeLink)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK_CAPTURE(BM_NetStrokeFinishToSettledOnBoth, student_80ms_20ms_loss_3, kLossyLink)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);
void BM_NetLiveSampleToStudentBoard(benchmark::State& state, network_rig::Link link) {
  live_sample_to_student_board(state, link);
}
BENCHMARK_CAPTURE(BM_NetLiveSampleToStudentBoard, student_80ms_20ms, kHomeLink)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_NetLiveSampleToStudentBoard, student_80ms_20ms_loss_3, kLossyLink)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// A class whose board is the demo PDF (four pages): the teacher turns a page
// (scrolls its view on until the page changes, as a reader turns it), then
// waits a while; each turn's wall time until the student's board shows that
// page, by the teacher's live preview or its commit, whichever comes first.
// The pages go forth and back. One iteration is one turn; the counters are
// over all turns.
void pdf_page_turn_to_student_board(benchmark::State& state, std::optional<network_rig::Link> link) {
  std::optional<LoopbackClass> made;
  try {
    made.emplace(link, false, StartBoard::Pdf);
  } catch (const std::exception& failed) {
    state.SkipWithError(failed.what());
    return;
  }
  LoopbackClass& c = *made;
  // A board loads the shared materials it shows: each side's board as a
  // class window of 1600 × 1000 shows it.
  for (const Side side : {Side::Teacher, Side::Student}) {
    c.on(side, [&] {
      LoopbackSide& s = side == Side::Teacher ? *c.teacher : *c.student;
      s.board.update(*s.app, [](scene::Board& b, toolkit::Context<scene::Board>&) {
        b.bounds = toolkit::Bounds{{0, 0}, {1600, 1000}};
      });
    });
  }
  // Both sides' loops and followers, as the room loops run them.
  const auto round = [&] {
    c.on(Side::Teacher, [&] { c.teacher->tick_pdf(c.pair->teacher_events()); });
    c.step();
    c.on(Side::Student, [&] { c.student->tick_pdf(c.pair->student_events()); });
  };
  // The PDF shown on both boards and the teacher in control of its view
  // (its first read goes out as the teacher's, not as a local one).
  std::optional<std::pair<Uuid, std::size_t>> on_teacher, on_student;
  const bool loaded = rounds_until(60s, round, [&] {
    on_teacher = c.teacher->pdf_page();
    on_student = c.student->pdf_page();
    return on_teacher && on_student && on_teacher->first == on_student->first && c.teacher->pdf_controlled();
  });
  if (!loaded) {
    std::fprintf(stderr, "PDF_NOT_READY the teacher's board %s, the student's %s, the teacher leads %s; %s\n",
                 on_teacher ? "shows it" : "does not show it", on_student ? "shows it" : "does not show it",
                 c.teacher->pdf_controlled() ? "yes" : "no",
                 c.teacher->scene.read(*c.teacher->app).smoke_pdf_debug().c_str());

    state.SkipWithError("the PDF did not load on both boards with the teacher in control of its view");
    return;
  }
  const Uuid pdf = on_teacher->first;
  std::size_t count = 0;
  c.on(Side::Teacher, [&] { count = c.teacher->board.read(*c.teacher->app).pdf_page(pdf)->second; });
  std::vector<double> waits;
  int direction = 1;
  for (auto _ : state) {
    // Between turns, as a teacher reads a page before the next.
    const auto until = std::chrono::steady_clock::now() + 1s;
    while (std::chrono::steady_clock::now() < until) {
      round();
      std::this_thread::sleep_for(1ms);
    }
    std::size_t from = 0;
    c.on(Side::Teacher, [&] { from = c.teacher->board.read(*c.teacher->app).pdf_page(pdf)->first; });
    if (from + 1 >= count) direction = -1;
    if (from == 0) direction = 1;
    std::optional<std::size_t> to;
    std::chrono::steady_clock::time_point turned;
    // At most 40 steps of a quarter of the window each.
    for (int step = 0; step < 40 && !to; ++step) {
      c.on(Side::Teacher, [&] {
        LoopbackSide& t = *c.teacher;
        t.board.update(*t.app, [&](scene::Board& b, toolkit::Context<scene::Board>& cx) {
          const float height = b.model.doc.get(pdf)->frame.size.y;
          (void)b.read_pdf(pdf, std::nullopt, 0, -static_cast<float>(direction) * height / 4, cx);
        });
        t.app->run_until_idle();
        const std::size_t now_on = t.board.read(*t.app).pdf_page(pdf)->first;
        if (now_on != from) {
          to = now_on;
          turned = std::chrono::steady_clock::now();
        }
      });
    }
    if (!to) {
      state.SkipWithError("the teacher's page did not turn");
      break;
    }
    std::optional<double> seen;
    const auto limit = turned + 20s;
    while (!seen && std::chrono::steady_clock::now() < limit) {
      round();
      const auto shown = c.student->pdf_page();
      if (shown && shown->second == *to) seen = loopback_ms(std::chrono::steady_clock::now() - turned);
      if (!seen) std::this_thread::sleep_for(1ms);
    }
    if (!seen) {
      state.SkipWithError("the student's board did not show the turned page");
      break;
    }
    waits.push_back(*seen);
    state.SetIterationTime(*seen / 1000.0);
  }
  state.counters["p50_ms"] = loopback_percentile(waits, 0.5);
  state.counters["p95_ms"] = loopback_percentile(waits, 0.95);
  state.counters["turns"] = static_cast<double>(waits.size());
  if (c.network) state.counters["round_trip_ms"] = c.network->round_trip_ms;
}
void BM_LoopbackPdfPageTurnToStudentBoard(benchmark::State& state) { pdf_page_turn_to_student_board(state, std::nullopt); }
BENCHMARK(BM_LoopbackPdfPageTurnToStudentBoard)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(12);
void BM_NetPdfPageTurnToStudentBoard(benchmark::State& state, network_rig::Link link) {
  pdf_page_turn_to_student_board(state, link);
}
BENCHMARK_CAPTURE(BM_NetPdfPageTurnToStudentBoard, student_80ms_20ms, kHomeLink)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(12);
BENCHMARK_CAPTURE(BM_NetPdfPageTurnToStudentBoard, student_80ms_20ms_loss_3, kLossyLink)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(12);

// --- A class through a cut or a lossy stretch --------------------------------

// One side's pen on its board: a stroke begun, moved along and lifted.
struct Pen {
  LoopbackClass& c;
  Side side;
  void begin(float y) {
    on_board([&](scene::Board& b) {
      b.model.set_tool(quro_core::model::Tool::Pen);
      b.model.begin(100, y);
      for (int i = 1; i <= 10; ++i) b.model.motion(100 + 5.0f * i, y + (i % 5));
    });
  }
  // Lifts the pen; the new stroke's id.
  Uuid lift(float y) {
    Uuid stroke;
    c.on(side, [&] {
      LoopbackSide& s = side == Side::Teacher ? *c.teacher : *c.student;
      s.board.update(*s.app, [&](scene::Board& b, toolkit::Context<scene::Board>& cx) {
        for (int i = 11; i <= 30; ++i) b.model.motion(100 + 5.0f * i, y + (i % 5));
        b.finish(cx);
      });
      s.app->run_until_idle();
      const auto& objects = s.board.read(*s.app).model.doc.objects;
      if (!objects.empty()) stroke = objects.back().id;
    });
    return stroke;
  }
  Uuid draw(float y) {
    begin(y);
    return lift(y);
  }
  template <class F>
  void on_board(F&& body) {
    c.on(side, [&] {
      LoopbackSide& s = side == Side::Teacher ? *c.teacher : *c.student;
      s.board.update(*s.app, [&](scene::Board& b, toolkit::Context<scene::Board>&) { body(b); });
      s.app->run_until_idle();
    });
  }
};

// What one side's room state tells of the other participant: its status
// as shown (the engine shows a participant it no longer hears as "left"),
// the engine's notice, and the class status line the window shows.
struct Told {
  std::string peer_status;
  std::string notice;
  bool live = true;
  std::string status_line;
  bool interrupted() const { return status_line.starts_with("连接中断 · 正在恢复"); }
};
Told told(quro_core::control::room::Connection& room, std::string_view peer_role) {
  const auto state = room.state();
  Told said{.peer_status = {},
            .notice = state.error,
            .live = state.live,
            .status_line = workspace::room::phase_text(state, {}, quro_core::kit::system_clock().wall())};
  const auto& participants = state.room.value("participants", ordered_json::array());
  for (const auto& participant : participants) {
    if (participant.is_object() && participant.value("role", std::string()) == peer_role) {
      said.peer_status = participant.value("status", std::string());
    }
  }
  return said;
}

// Whether every stroke of `strokes` is settled on both boards.
bool in_step(LoopbackClass& c, const std::vector<Uuid>& strokes) {
  for (const auto& stroke : strokes) {
    if (!c.teacher->settled(stroke) || !c.student->settled(stroke)) return false;
  }
  return true;
}

// A cut of one host's link and what is drawn around it: the side mid-stroke
// when the cut begins (lifting its pen a third of the way into the cut),
// and the strokes each side draws during the cut, evenly spread.
struct CutPlan {
  std::string host;
  std::chrono::seconds length;
  std::optional<Side> mid_stroke;
  int teacher_strokes = 0;
  int student_strokes = 0;
};

// Runs until `done` holds or `limit` passed, both sides' room loops going;
// false at the limit.
template <class F>
bool run_until(LoopbackClass& c, std::chrono::steady_clock::time_point limit, F&& done) {
  while (!done()) {
    if (std::chrono::steady_clock::now() >= limit) return false;
    c.step();
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// A client tells a silent link at the earliest 10 s after the last
// confirmation or greeting it had, which come every 3 s: a cut at least
// this long must have been told by the side cut off.
constexpr auto kToldWithin = 15s;

// The counters: the seconds into the cut after which each side's room
// state first shows the other as "left" and its status line the class
// interrupted (-1: never), and the time from the link's return until every
// stroke drawn by either side is settled on both boards, each side shows
// the other as it was before the cut and neither shows the class
// interrupted. The side not cut off must never show it interrupted; the
// side cut off must, in a cut of 15 s or more. The notices each side was
// given are printed.
void cut_and_heal(benchmark::State& state, network_rig::Link link, CutPlan plan) {
  std::optional<LoopbackClass> made;
  try {
    made.emplace(link, true);
  } catch (const std::exception& failed) {
    state.SkipWithError(failed.what());
    return;
  }
  LoopbackClass& c = *made;
  std::vector<double> in_step_ms, teacher_told, student_told, teacher_interrupted, student_interrupted;
  float y = 100;
  for (auto _ : state) {
    std::vector<Uuid> strokes;
    Pen teacher{c, Side::Teacher};
    Pen student{c, Side::Student};
    strokes.push_back(teacher.draw(y += 20));
    if (!run_until(c, std::chrono::steady_clock::now() + 30s, [&] { return in_step(c, strokes); })) {
      state.SkipWithError("the class was not in step before the cut");
      break;
    }
    const std::string teacher_saw = told(c.pair->teacher(), "student").peer_status;
    const std::string student_saw = told(c.pair->student(), "teacher").peer_status;
    std::optional<Pen> mid;
    float mid_y = 0;
    if (plan.mid_stroke) {
      mid.emplace(Pen{c, *plan.mid_stroke});
      mid->begin(mid_y = (y += 20));
    }
    std::string problem;
    if (!c.network->rig->partition(plan.host, true, problem)) {
      state.SkipWithError(problem.c_str());
      break;
    }
    const auto cut = std::chrono::steady_clock::now();
    const auto heal = cut + plan.length;
    std::optional<double> teacher_left, student_left, teacher_cut_told, student_cut_told;
    std::vector<std::string> notices;
    const int drawn_total = plan.teacher_strokes + plan.student_strokes;
    int drawn = 0;
    bool lifted = !mid.has_value();
    while (std::chrono::steady_clock::now() < heal) {
      const auto into = std::chrono::steady_clock::now() - cut;
      if (!lifted && into >= plan.length / 3) {
        strokes.push_back(mid->lift(mid_y));
        lifted = true;
      }
      if (drawn < drawn_total && into >= plan.length * (drawn + 1) / (drawn_total + 1)) {
        Pen& pen = drawn % 2 == 0 ? (drawn / 2 < plan.teacher_strokes ? teacher : student)
                                  : (drawn / 2 < plan.student_strokes ? student : teacher);
        strokes.push_back(pen.draw(y += 20));
        ++drawn;
      }
      c.step();
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - cut).count();
      const Told by_teacher = told(c.pair->teacher(), "student");
      const Told by_student = told(c.pair->student(), "teacher");
      if (!teacher_left && by_teacher.peer_status == "left") teacher_left = seconds;
      if (!student_left && by_student.peer_status == "left") student_left = seconds;
      if (!teacher_cut_told && by_teacher.interrupted()) teacher_cut_told = seconds;
      if (!student_cut_told && by_student.interrupted()) student_cut_told = seconds;
      for (const auto& said : {by_teacher.notice, by_student.notice}) {
        if (!said.empty() && std::find(notices.begin(), notices.end(), said) == notices.end()) notices.push_back(said);
      }
      std::this_thread::sleep_for(1ms);
    }
    if (!c.network->rig->partition(plan.host, false, problem)) {
      state.SkipWithError(problem.c_str());
      break;
    }
    const auto back = std::chrono::steady_clock::now();
    const bool levelled = run_until(c, back + 60s, [&] {
      const Told by_teacher = told(c.pair->teacher(), "student");
      const Told by_student = told(c.pair->student(), "teacher");
      return in_step(c, strokes) && by_teacher.peer_status == teacher_saw && by_student.peer_status == student_saw &&
             !by_teacher.interrupted() && !by_student.interrupted();
    });
    for (const auto& said : notices) std::fprintf(stderr, "CUT_NOTICE %s: %s\n", plan.host.c_str(), said.c_str());
    std::fprintf(stderr, "CUT_TOLD %s cut %llds: the teacher's status line interrupted at %.1f s, the student's at %.1f s (-1: never)\n",
                 plan.host.c_str(), static_cast<long long>(plan.length.count()), teacher_cut_told.value_or(-1),
                 student_cut_told.value_or(-1));
    if (!levelled) {
      int teacher_missing = 0, student_missing = 0;
      for (const auto& stroke : strokes) {
        teacher_missing += c.teacher->settled(stroke) ? 0 : 1;
        student_missing += c.student->settled(stroke) ? 0 : 1;
      }
      std::fprintf(stderr,
                   "CUT_NOT_IN_STEP %zu strokes, unsettled: teacher %d, student %d; the teacher shows \"%s\" "
                   "(was \"%s\") under \"%s\", the student \"%s\" (was \"%s\") under \"%s\"\n",
                   strokes.size(), teacher_missing, student_missing,
                   told(c.pair->teacher(), "student").peer_status.c_str(), teacher_saw.c_str(),
                   told(c.pair->teacher(), "student").status_line.c_str(),
                   told(c.pair->student(), "teacher").peer_status.c_str(), student_saw.c_str(),
                   told(c.pair->student(), "teacher").status_line.c_str());
      state.SkipWithError("the class did not come in step within 60 s of the link's return");
      break;
    }
    const bool teacher_cut = plan.host == "teacher";
    const std::optional<double>& cut_side = teacher_cut ? teacher_cut_told : student_cut_told;
    const std::optional<double>& other_side = teacher_cut ? student_cut_told : teacher_cut_told;
    if (other_side) {
      state.SkipWithError("the side whose link stayed up showed the class interrupted");
      break;
    }
    if (plan.length >= kToldWithin && !cut_side) {
      state.SkipWithError("the side cut off was never told the class connection was interrupted");
      break;
    }
    const double took = loopback_ms(std::chrono::steady_clock::now() - back);
    in_step_ms.push_back(took);
    teacher_told.push_back(teacher_left.value_or(-1));
    student_told.push_back(student_left.value_or(-1));
    teacher_interrupted.push_back(teacher_cut_told.value_or(-1));
    student_interrupted.push_back(student_cut_told.value_or(-1));
    state.SetIterationTime(took / 1000.0);
  }
  state.counters["in_step_ms"] = loopback_percentile(in_step_ms, 0.5);
  state.counters["teacher_sees_left_s"] = loopback_percentile(teacher_told, 0.5);
  state.counters["student_sees_left_s"] = loopback_percentile(student_told, 0.5);
  state.counters["teacher_interrupted_s"] = loopback_percentile(teacher_interrupted, 0.5);
  state.counters["student_interrupted_s"] = loopback_percentile(student_interrupted, 0.5);
}

// Scenario rows: the student cut off 10 s mid-stroke while the teacher
// draws; the teacher cut off 10 s mid-stroke while the student draws; the
// student cut off 60 s with nothing drawn.
void BM_NetCut(benchmark::State& state, CutPlan plan) { cut_and_heal(state, {}, std::move(plan)); }
BENCHMARK_CAPTURE(BM_NetCut, student_10s_mid_stroke,
                  CutPlan{.host = "student", .length = 10s, .mid_stroke = Side::Student, .teacher_strokes = 6, .student_strokes = 0})
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_NetCut, teacher_10s_mid_stroke,
                  CutPlan{.host = "teacher", .length = 10s, .mid_stroke = Side::Teacher, .teacher_strokes = 0, .student_strokes = 3})
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_NetCut, student_60s, CutPlan{.host = "student", .length = 60s, .mid_stroke = std::nullopt})
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// The student's link delayed 80 ± 20 ms with 10 % loss for 30 s while both
// draw, a stroke each in turn every 500 ms; each stroke's time until it is
// settled on the other side's board, and the time after the loss ends until
// every stroke is on both.
void BM_NetLossyStretchBothDraw(benchmark::State& state) {
  std::optional<LoopbackClass> made;
  try {
    made.emplace(kHomeLink, true);
  } catch (const std::exception& failed) {
    state.SkipWithError(failed.what());
    return;
  }
  LoopbackClass& c = *made;
  std::vector<double> across_ms, in_step_ms;
  for (auto _ : state) {
    std::string problem;
    if (!c.network->rig->impair("student", {.delay_ms = 0, .jitter_ms = 0, .loss_percent = 10}, problem)) {
      state.SkipWithError(problem.c_str());
      break;
    }
    struct Drawn {
      Uuid stroke;
      Side by;
      std::chrono::steady_clock::time_point at;
      bool seen = false;
    };
    std::vector<Drawn> drawn;
    float y = 100;
    const auto begun = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < begun + 30s) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= begun + 500ms * static_cast<int>(drawn.size())) {
        const Side by = drawn.size() % 2 == 0 ? Side::Teacher : Side::Student;
        drawn.push_back({Pen{c, by}.draw(y += 12), by, std::chrono::steady_clock::now()});
      }
      c.step();
      for (auto& d : drawn) {
        if (d.seen) continue;
        LoopbackSide& other = d.by == Side::Teacher ? *c.student : *c.teacher;
        if (other.settled(d.stroke)) {
          d.seen = true;
          across_ms.push_back(loopback_ms(std::chrono::steady_clock::now() - d.at));
        }
      }
      std::this_thread::sleep_for(1ms);
    }
    if (!c.network->rig->impair("student", {}, problem)) {
      state.SkipWithError(problem.c_str());
      break;
    }
    std::vector<Uuid> strokes;
    for (const auto& d : drawn) strokes.push_back(d.stroke);
    const auto clean = std::chrono::steady_clock::now();
    if (!run_until(c, clean + 60s, [&] { return in_step(c, strokes); })) {
      state.SkipWithError("the strokes were not on both boards within 60 s of the loss's end");
      break;
    }
    const double took = loopback_ms(std::chrono::steady_clock::now() - clean);
    in_step_ms.push_back(took);
    state.SetIterationTime(took / 1000.0);
    state.counters["strokes"] = static_cast<double>(drawn.size());
  }
  state.counters["across_p50_ms"] = loopback_percentile(across_ms, 0.5);
  state.counters["across_p95_ms"] = loopback_percentile(across_ms, 0.95);
  state.counters["in_step_ms"] = loopback_percentile(in_step_ms, 0.5);
  if (c.network) state.counters["round_trip_ms"] = c.network->round_trip_ms;
}
BENCHMARK(BM_NetLossyStretchBothDraw)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
