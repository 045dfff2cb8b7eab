// Rooms of one lesson on the local test service in one process: a teacher
// and, on demand, a student, each a real room view running headless on
// virtual time while the realtime engines run on their own threads.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kit/png.h"
#include "control/room/connection.h"
#include "fake_media_support.h"
#include "headless_support.h"
#include "kit/random.h"
#include "kit/uuid.h"
#include "realtime/thread_keeper.h"
#include "testkit/catalog_control.h"
#include "testkit/classroom_control.h"
#include "testkit/environment.h"
#include "testkit/recordings_control.h"
#include "testkit/service_fixture.h"
#include "workspace/assets.h"
#include "workspace/class_window.h"
#include "workspace/room/room_view.h"
#include "workspace/room/room_view_inside.h"

namespace room_testing {

using namespace std::chrono_literals;
using nlohmann::ordered_json;
using quro_core::control::room::Connection;
using workspace::room::RoomStart;
using workspace::room::RoomView;

inline std::string room_test_id() { return quro_core::kit::Uuid::v4(quro_core::kit::system_random()).to_string(); }

// The clients' clock: the app's virtual time for intervals, so that a
// grant's expiry (taken on the client's clock) and the room's timers (on
// the app's) are read on one time line, and the real calendar, which the
// service's expiry stamps are written in. Mixing the virtual clock with the
// machine's monotonic one made the grant look expired on a machine up for
// less than the virtual clock's one-hour origin.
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

// How a test moves the views' virtual time.
enum class Pace {
  // In steps of its own, each waiting for the background work under way.
  Stepped,
  // By waits of the test's own that keep it no faster than real time, from
  // the real calendar, so that the engines' and the service's real-time
  // stamps read as the views' own. Background work runs alongside, not
  // awaited: a student's write waits for its room loop to send it, which an
  // awaiting step would hold still until the write gave up.
  Real,
};

// A class of the local test service with a teacher and, on demand, a
// student; the views run headless on virtual time while the realtime
// engines run on their own threads, so waits give them real time too.
class RoomViewTest : public quro_test::ServiceFixture {
 protected:
  explicit RoomViewTest(Pace pace = Pace::Stepped)
      : app_(std::make_shared<workspace::assets::UiAssets>(),
             pace == Pace::Real ? toolkit::BackgroundWork::Alongside : toolkit::BackgroundWork::Run,
             pace == Pace::Real ? std::optional(quro_core::kit::system_clock().wall()) : std::nullopt) {}

  void SetUp() override {
    ServiceFixture::SetUp();
    app_->run_until_idle();
    maker_.first_status = {{"phase", 0}};
    media_ = app_->new_entity<scene::media::MediaSession>(
        [this](scene::media::MediaSession::Context& cx) { return scene::media::MediaSession::create(cx, maker_.maker()); });
  }
  void TearDown() override {
    views_.clear();
    app_->run_until_idle();
    quro_core::realtime::keeper::join_all();
  }
  // The app goes first, with the threads its rooms leave behind (a closing
  // connection saves once more through its client), while the clients'
  // clock is still there.
  ~RoomViewTest() override {
    app_.app.reset();
    quro_core::realtime::keeper::join_all();
  }

  Connection open(bool teacher, quro_core::control::room::Seats seats = quro_core::control::room::Seats::Tutoring) {
    quro_test::MintOptions mint;
    mint.subject = teacher ? teacher_subject_ : student_subject_;
    // Members of the studio, so that the class's course library reads.
    quro_test::CatalogControl(service().url()).join(teacher ? teacher_subject_ : student_subject_, tenant_, teacher ? "teacher" : "student");
    quro_core::control::ClientOptions options;
    options.clock = &client_clock_;
    auto opened = Connection::open(signed_in(options, mint), tenant_, lesson_,
                                   teacher ? quro_core::control::room::Absent::Create
                                           : quro_core::control::room::Absent::WaitForTeacher,
                                   "device-" + room_test_id(), seats, quro_core::control::room::OtherDevice::Keep);
    EXPECT_TRUE(opened) << (opened ? "" : opened.error());
    return std::move(*opened);
  }

  // A room view over `connection`, shown in a class window unless `shown`
  // is false.
  toolkit::Entity<RoomView> view(Connection connection, bool shown = true, RoomStart start = {{"quroclass"}, "0"}) {
    auto made = app_->new_entity<RoomView>([&](RoomView::Context& cx) {
      return RoomView::create(std::move(connection), "测试课", course_, media_, cx, start);
    });
    app_->subscribe<workspace::room::Left>(made, [this](auto, const workspace::room::Left&, toolkit::App&) { ++lefts_; })
        .detach();
    made.update(*app_, [&](RoomView& room, auto&) {
      room.fail_checks_through([this](std::string message) { failures_.push_back(std::move(message)); });
    });
    if (shown) {
      auto window = workspace::class_window::open<RoomView>(made, "测试课", *app_);
      EXPECT_TRUE(window.has_value());
    }
    app_->run_until_idle();
    views_.push_back(made);
    return made;
  }

  // A teacher and a student of the class, paired, once the teacher's room
  // lists the student; each in a class window unless `shown` is false.
  std::pair<toolkit::Entity<RoomView>, toolkit::Entity<RoomView>> paired(bool shown = true) {
    auto teacher = view(open(true), shown);
    auto student = view(open(false), shown);
    RoomView::smoke_pair(teacher, student, *app_);
    EXPECT_TRUE(settle([&] { return !student_record(teacher).is_null(); }));
    return {teacher, student};
  }

  template <class F>
  decltype(auto) with(const toolkit::Entity<RoomView>& room, F f) {
    return room.update(*app_, [&](RoomView& v, RoomView::Context& cx) { return f(v, cx); });
  }
  const RoomView& read(const toolkit::Entity<RoomView>& room) { return room.read(*app_); }
  // `room`'s pump ticks over one second of virtual time, in steps shorter
  // than the fast period.
  std::uint64_t pump_ticks_in_a_second(const toolkit::Entity<RoomView>& room) {
    const auto before = read(room).record().ink_live.ticks;
    for (int step = 0; step < 125; ++step) app_->advance_clock(std::chrono::milliseconds(8));
    return read(room).record().ink_live.ticks - before;
  }

  // Lets background results land without moving virtual time.
  bool settle_frozen(const std::function<bool()>& done, int rounds = 400) {
    for (int round = 0; round < rounds; ++round) {
      app_->run_until_idle();
      if (done()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return done();
  }

  // Runs the loops (virtual time) and the engines (real time) until `done`.
  bool settle(const std::function<bool()>& done, int rounds = 1500) {
    for (int round = 0; round < rounds; ++round) {
      app_->advance_clock(16ms);
      if (done()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return done();
  }

  // The student's record in the teacher's latest room state.
  ordered_json student_record(const toolkit::Entity<RoomView>& room) {
    for (const auto& entry : read(room).record().state.room["participants"]) {
      if (entry["role"] == "student") return entry;
    }
    return nullptr;
  }

  // A file published by the teacher in a preparation of the class's
  // course, as the proposal a cloud scene places: a 320 × 240 picture
  // unless `file` names another.
  quro_core::control::scene_replica::Proposal published(std::optional<std::filesystem::path> file = std::nullopt) {
    namespace materials = quro_core::control::materials;
    using quro_core::kit::Uuid;
    quro_core::control::ClientOptions options;
    options.clock = &client_clock_;
    auto teacher = member_of(tenant_, options, "teacher");
    if (!file) {
      file = folder_.path() / "花.png";
      quro_test::write_file(*file, quro_core::kit::solid_png(320, 240, {40, 160, 90, 255}).value());
    }
    std::atomic<bool> cancel{false};
    materials::Transfer transfer;
    const auto asset = teacher.upload_file(tenant_, course_, *file, cancel, transfer, [](std::string_view) {});
    EXPECT_TRUE(asset) << (asset ? "" : asset.error());
    auto preparation = teacher.create_preparation(tenant_, course_, "植物观察 · 备课").value();
    preparation.items = {teacher.material_item(tenant_, *asset).value()};
    preparation = teacher.save_preparation(tenant_, preparation).value();
    const std::string snapshot = teacher.publish_preparation(tenant_, preparation).value();
    const auto& version = std::get<materials::Source::AssetVersion>(preparation.items[0].source.value);
    return {quro_core::control::scene_replica::File{Uuid::parse(version.asset_version_id).value(),
                                                    Uuid::parse(version.manifest_id).value(), Uuid::parse(snapshot).value(),
                                                    Uuid::parse(preparation.items[0].id).value()},
            file->filename().string()};
  }
  // Places `proposal` on the room's shared board as its cloud scene does.
  quro_core::kit::Uuid place(const toolkit::Entity<RoomView>& room, quro_core::control::scene_replica::Proposal proposal,
                             quro_core::control::scene_replica::Placement placement = {60, 90, 400, 300, 1}) {
    return read(room).record().cloud.update(*app_, [&](workspace::cloud_scene::CloudScene& scene, auto& cx) {
      return scene.place(std::move(proposal), placement, cx);
    });
  }

  quro_test::TempDir folder_;
  std::string course_ = room_test_id();
  // The program's own icons, so that what the room draws can be sampled.
  desktop_testing::HeadlessApp app_;
  AppTimeClock client_clock_{app_.clock};
  desktop_testing::FakeMaker maker_;
  toolkit::Entity<scene::media::MediaSession> media_;
  std::vector<toolkit::Entity<RoomView>> views_;
  std::vector<std::string> failures_;
  int lefts_ = 0;
  std::string tenant_ = quro_test::new_tenant();
  std::string lesson_ = room_test_id();
  std::string teacher_subject_ = "teacher-" + room_test_id();
  std::string student_subject_ = "student-" + room_test_id();
};

}  // namespace room_testing
