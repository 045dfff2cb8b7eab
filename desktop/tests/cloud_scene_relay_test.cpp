// A student's cloud scene against the local test service, with the
// teacher's client beside it in this process and both clients' events going
// through the service's relay. The relay's "refuse" switch answers the
// student's ink proposals in the teacher's name, as a teacher client that
// refuses them would: a refused create shows in the panel and "retry-ink"
// saves it; batches refused "未知对象操作" (a teacher client that does not
// know them) are written again as single operations.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "cloud_scene_support.h"
#include "realtime/thread_keeper.h"
#include "testkit/classroom_control.h"
#include "testkit/control_call.h"
#include "testkit/room_pair.h"
#include "testkit/service_fixture.h"

namespace cloud_scene_relay_tests {
namespace {

using namespace cloud_scene_testing;
using namespace std::chrono_literals;

class CloudSceneRelay : public quro_test::ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    set_relay_faults(nlohmann::json::object());
    refusals_before_ = relay_refusal_count();
    quro_core::realtime::StartOptions engine;
    engine.record = [](std::string_view, ordered_json) {};
    engine.write_wait = 10s;
    // The scene's writes block its background thread while this thread
    // waits for them: the pair pumps on a thread of its own.
    pair_.emplace(signed_in(), signed_in(), quro_test::new_tenant(), engine);
    pair_->pump_in_background();
    ASSERT_EQ(pair_->student().state().role(), "student");
    intake();
  }
  void TearDown() override {
    set_relay_faults(nlohmann::json::object());
    panel_.reset();
    pair_.reset();
    quro_core::realtime::keeper::join_all();
  }

  static ordered_json relay_call(const std::string& method, const std::string& path, const nlohmann::json* body) {
    return quro_test::ControlCall(service().url(), "relay control")(method, path, body);
  }
  static void set_relay_faults(const nlohmann::json& faults) { (void)relay_call("POST", "_test/relay/faults", &faults); }
  static std::uint64_t relay_refusal_count() { return relay_call("GET", "_test/relay", nullptr).value("refusals", 0u); }
  // Proposals the relay refused during this test (its count lives as long as the service).
  std::uint64_t relay_refusals() { return relay_refusal_count() - refusals_before_; }

  bool wait(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }

  // Hands the student's latest room state to its scene, as the room view does.
  void intake() {
    const auto state = pair_->student().state();
    auto access = pair_->student().scene_access();
    std::optional<quro_core::control::scene::Access> given;
    if (access) given = std::move(*access);
    panel_->with([&](CloudScene& s, CloudScene::Context& cx) {
      s.update_room(std::move(given), false, state.participant, state.room.value("participants", ordered_json()),
                    state.room.value("mediaPlan", ordered_json()), state.scene, cx);
    });
    panel_->settle();
  }

  // Pen strokes drawn in one go on the student's board (their changes reach
  // the scene together); the ids they got.
  std::vector<Uuid> draw(int strokes) {
    std::vector<Uuid> before;
    for (const auto& object : panel_->shown().model.doc.objects) before.push_back(object.id);
    panel_->on_board([&](scene::Board& b, toolkit::Context<scene::Board>& cx) {
      b.model.set_tool(quro_core::model::Tool::Pen);
      for (int stroke = 0; stroke < strokes; ++stroke) {
        const float y = 100.0f + 60.0f * static_cast<float>(stroke);
        b.model.begin(100, y);
        b.model.motion(160, y + 30);
        b.model.motion(220, y + 10);
        b.finish(cx);
      }
    });
    panel_->settle();
    std::vector<Uuid> drawn;
    for (const auto& object : panel_->shown().model.doc.objects) {
      if (std::holds_alternative<model::Ink>(object.content) && std::ranges::find(before, object.id) == before.end()) {
        drawn.push_back(object.id);
      }
    }
    return drawn;
  }

  bool teacher_holds(const std::vector<Uuid>& strokes) {
    const auto held = quro_test::RoomPair::ink_ids(pair_->teacher());
    return std::ranges::all_of(strokes, [&](const Uuid& id) { return std::ranges::find(held, id.to_string()) != held.end(); });
  }
  // Pump passes of the scene (its 150 ms loop) until `done`.
  bool run_scene_until(const std::function<bool()>& done) {
    for (int pass = 0; pass < 200; ++pass) {
      intake();
      if (done()) return true;
      panel_->app().advance_clock(150ms);
      std::this_thread::sleep_for(20ms);
    }
    return done();
  }
  const CloudScene& scene() { return panel_->state(); }

  std::uint64_t refusals_before_ = 0;
  std::optional<quro_test::RoomPair> pair_;
  std::optional<PanelHarness> panel_{std::in_place};
};

TEST_F(CloudSceneRelay, ARefusedCreateIsShownInThePanelAndRetryInkSavesIt) {
  set_relay_faults({{"refuse", {{"pathPrefix", "ink"}, {"error", "对象数量达到上限"}, {"times", 1}}}});
  const auto drawn = draw(1);
  ASSERT_EQ(drawn.size(), 1u);
  ASSERT_TRUE(run_scene_until([&] { return !scene().ink.active && !scene().ink.error.empty(); }));
  EXPECT_EQ(relay_refusals(), 1u);
  EXPECT_EQ(scene().ink.error, "对象数量达到上限");
  EXPECT_EQ(scene().status(), "保存失败 · 请点左下角「同步问题」重试");
  EXPECT_EQ(scene().unsaved(), (std::vector<std::string>{"笔迹"}));
  auto driver = panel_->driver();
  ASSERT_TRUE(driver.exists("retry-ink"));
  EXPECT_FALSE(teacher_holds(drawn));
  // The stroke stays on the student's board while it waits.
  EXPECT_NE(panel_->shown().model.doc.get(drawn[0]), nullptr);

  ASSERT_TRUE(driver.click("retry-ink"));
  ASSERT_TRUE(run_scene_until([&] { return !scene().ink.active && !scene().ink.pending() && scene().ink.heads.contains(drawn[0]); }))
      << scene().ink.error;
  EXPECT_TRUE(scene().ink.error.empty());
  EXPECT_TRUE(wait([&] { return teacher_holds(drawn); }));
  EXPECT_TRUE(scene().unsaved().empty());
  EXPECT_FALSE(driver.exists("retry-ink"));
  EXPECT_EQ(relay_refusals(), 1u);
}

TEST_F(CloudSceneRelay, BatchesATeacherDoesNotKnowAreWrittenAsSingleOperations) {
  set_relay_faults({{"refuse", {{"pathPrefix", "ink/batch"}, {"error", "未知对象操作"}}}});
  const auto first = draw(2);
  ASSERT_EQ(first.size(), 2u);
  ASSERT_TRUE(run_scene_until([&] { return !scene().ink.active && !scene().ink.pending(); })) << scene().ink.error;
  EXPECT_EQ(relay_refusals(), 1u) << "the two creates went out as one batch first";
  EXPECT_TRUE(scene().ink.singles);
  EXPECT_TRUE(scene().ink.error.empty()) << "the user reads no refusal";
  EXPECT_TRUE(wait([&] { return teacher_holds(first); }));

  // From then on every job goes out as single operations: nothing more reaches the switch.
  const auto second = draw(2);
  ASSERT_EQ(second.size(), 2u);
  ASSERT_TRUE(run_scene_until([&] { return !scene().ink.active && !scene().ink.pending(); })) << scene().ink.error;
  EXPECT_TRUE(wait([&] { return teacher_holds(second); }));
  EXPECT_EQ(relay_refusals(), 1u);
  EXPECT_TRUE(scene().ink.error.empty());
  EXPECT_TRUE(scene().unsaved().empty());
  for (const auto& id : first) EXPECT_TRUE(scene().ink.heads.contains(id));
  for (const auto& id : second) EXPECT_TRUE(scene().ink.heads.contains(id));
}

}  // namespace
}  // namespace cloud_scene_relay_tests
