// The cloud scene against the local test service's room document: text
// writes carry the revisions the room returns and a stale one is refused
// with the draft kept; a live window's insert, move and undone move are
// acknowledged from the room's real replies.
#include <chrono>
#include <thread>

#include "cloud_scene_support.h"
#include "control/room/connection.h"
#include "kit/random.h"
#include "realtime/thread_keeper.h"
#include "testkit/classroom_control.h"
#include "testkit/service_fixture.h"

namespace cloud_scene_service_tests {
namespace {

using namespace cloud_scene_testing;
using namespace std::chrono_literals;
using quro_core::control::room::Connection;

// Runs one real room connection and one scene harness side by side, so a scene's write travels
// through the access the connection hands out and its answer comes from the service. Setup opens a
// new room, waits for its scene record and only then passes the room state to the scene. Tests
// edit through the board or the scene, then wait in a loop that settles the scene and pumps the
// connection in turn. That loop does not refresh the scene's view of the room, so a test that
// needs another client's change must take the room state in again itself.
std::string fresh_text() { return Uuid::v4(quro_core::kit::system_random()).to_string(); }

class CloudSceneService : public quro_test::ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    quro_core::realtime::StartOptions engine;
    engine.record = [](std::string_view, ordered_json) {};
    engine.write_wait = 10s;
    // A new tenant, room and device per test keep tests from meeting each other's objects, and
    // since the room id is random, the room has to be created on opening.
    auto opened = Connection::open(signed_in(), quro_test::new_tenant(), fresh_text(), quro_core::control::room::Absent::Create,
                                   "device-" + fresh_text(), quro_core::control::room::Seats::Tutoring,
                                   quro_core::control::room::OtherDevice::Keep, engine);
    // A failed assertion leaves SetUp with room_ still empty; TearDown copes, as resetting an
    // empty optional does nothing.
    ASSERT_TRUE(opened) << (opened ? "" : opened.error());
    room_.emplace(std::move(*opened));
    ASSERT_TRUE(settle([&] { return room_->state().scene.is_object(); }));
    intake();
  }
  void TearDown() override {
    // The scene goes first because it was given access from the room; the background threads are
    // joined once both owners are gone.
    scene_.reset();
    room_.reset();
    quro_core::realtime::keeper::join_all();
  }

  // Hands the room's latest state to the scene, as the room view does.
  void intake() {
    room_->pump(nullptr);
    const auto state = room_->state();
    auto access = room_->scene_access();
    std::optional<quro_core::control::scene::Access> given;
    // Without access the optional stays empty and the scene is still updated with the rest of the
    // room state.
    if (access) given = std::move(*access);
    scene_->with([&](CloudScene& s, CloudScene::Context& cx) {
      s.update_room(std::move(given), state.role() == "teacher", state.participant, state.room.value("participants", ordered_json()),
                    state.room.value("mediaPlan", ordered_json()), state.scene, cx);
    });
  }
  // Lets background writes land (the engines run on their own threads).
  bool settle(const std::function<bool()>& done, int rounds = 2000) {
    // With the default 2000 rounds of 5 ms this waits at least 10 s, as long as the engine's
    // write_wait. It returns as soon as the condition holds.
    for (int round = 0; round < rounds; ++round) {
      scene_->settle();
      room_->pump(nullptr);
      if (done()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return done();
  }
  // Changes the text in place when the board already has the object, keeping its frame and style,
  // and adds a new object otherwise. The model is edited directly, so changed() has to tell the
  // board.
  void type(const Uuid& id, const std::string& content) {
    scene_->on_board([&](scene::Board& b, auto& cx) {
      if (auto* held = b.model.doc.get_mut(id)) {
        std::get<model::Text>(held->content).text = content;
      } else {
        b.model.doc.objects.push_back(model::BoardObject{id, "文字", model::Text{content, 24, 0x26374B, false, model::TextFont::Sans},
                                                         model::Frame{{40, 40}, {240, 48}}, std::nullopt});
      }
      b.changed(cx);
    });
  }
  const CloudScene& state() { return scene_->state(); }

  std::optional<SceneHarness> scene_{std::in_place};
  std::optional<Connection> room_;
};

TEST_F(CloudSceneService, TextWritesCarryTheRoomsRevisionsAndAStaleOneKeepsTheDraft) {
  const Uuid id = Uuid::v4(quro_core::kit::system_random());
  type(id, "第一稿");
  // An idle writer alone proves little: a refused write also ends idle, but leaves its draft in
  // pending.
  ASSERT_TRUE(settle([&] { return !state().text.active && state().text.pending.empty(); }));
  ASSERT_TRUE(state().text.error.empty()) << state().text.error;
  const std::string first = state().text.revisions.at(id);
  EXPECT_NE(first, "0");
  EXPECT_EQ(state().status(), "课堂已同步");

  // Another client changes the text at that revision.
  auto form = state().text.shown.at(id);
  form["text"] = "别处改过";
  // Written straight through the room's access, past the scene, so the room moves on while the
  // scene still holds the first revision. No intake may come between this and the next edit, or
  // the edit might no longer be stale.
  ASSERT_TRUE(room_->scene_access().value().write("texts/" + id.to_string(),
                                                  {{"expectedObjectRevision", first}, {"object", form}}));
  // This client's next edit still expects the revision it saw: refused, kept.
  type(id, "本机改过");
  ASSERT_TRUE(settle([&] { return !state().text.active && !state().text.error.empty(); }));
  EXPECT_TRUE(state().text.error.starts_with("文字未保存：")) << state().text.error;
  EXPECT_EQ(state().text.pending.at(id).object["text"], "本机改过");
  EXPECT_TRUE(state().status().starts_with("保存失败"));

  // Discarding restores the room's version once the room state shows it.
  ASSERT_TRUE(settle([&] {
    // The intake sits inside the condition because settle only pumps the connection. Discarding
    // before the scene has "别处改过" would leave it no newer version to restore.
    intake();
    auto found = state().text.texts.find(id);
    return found != state().text.texts.end() && found->second.value("text", std::string()) == "别处改过";
  }));
  scene_->with([](CloudScene& s, CloudScene::Context& cx) { s.text_discard(cx); });
  const auto* shown = scene_->shown().model.doc.get(id);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(std::get<model::Text>(shown->content).text, "别处改过");
  EXPECT_TRUE(state().unsaved().empty());
}

TEST_F(CloudSceneService, ALiveWindowIsPlacedMovedAndItsMoveUndone) {
  const auto me = Uuid::parse(room_->state().participant.value("id", std::string())).value();
  Uuid placed;
  scene_->with([&](CloudScene& s, CloudScene::Context& cx) {
    placed = s.place(scene_replica::Proposal{scene_replica::Live{me}, "通话画面"}, scene_replica::Placement{700, 20, 280, 158, 0}, cx);
    s.pump(cx);
  });
  // Both parts are needed: an intent can still be waiting when no job is in flight. Settled does
  // not mean accepted, so each wait is followed by a check of failure.
  const auto settled = [&] { return !state().replica.in_flight && state().replica.layout_intents.empty(); };
  ASSERT_TRUE(settle(settled));
  ASSERT_FALSE(state().replica.failure) << state().replica.failure->second;
  ASSERT_TRUE(state().replica.confirmed.contains(placed));
  scene_->with([&](CloudScene& s, CloudScene::Context& cx) {
    // Only the position changes, from 700,20 to 600,300; the size stays 280 by 158, and the check
    // on x tells the two placements apart.
    s.replica.change(placed, scene_replica::Placement{600, 300, 280, 158, 0});
    s.pump(cx);
  });
  ASSERT_TRUE(settle(settled));
  ASSERT_FALSE(state().replica.failure) << state().replica.failure->second;
  EXPECT_EQ(state().replica.confirmed.at(placed).placement.x, 600);
  scene_->with([](CloudScene& s, CloudScene::Context& cx) { s.undo_layout(false, cx); });
  // Checked before any settling: the undo takes effect locally at once, while confirmed reaches x
  // = 700 again only after the wait below.
  EXPECT_EQ(state().notice, "已在本机撤销布局 · 正在同步");
  ASSERT_TRUE(settle(settled));
  ASSERT_FALSE(state().replica.failure) << state().replica.failure->second;
  EXPECT_EQ(state().replica.confirmed.at(placed).placement.x, 700);
  EXPECT_EQ(state().status(), "课堂已同步");
}

}  // namespace
}  // namespace cloud_scene_service_tests
