// Shared playback on the service clock, the kept class stage, and live video
// windows: sources, roster order and the teacher's automatic layout.
#include <chrono>

#include "cloud_scene_support.h"
#include "kit/rfc3339.h"
#include "scene/stage.h"
#include "workspace/cloud_scene/live.h"
#include "workspace/cloud_scene/movie.h"

namespace cloud_scene_playback_tests {
namespace {

// One-letter values are assigned as std::string: GCC 12 takes the
// assignment of a one-letter literal for an overlapping copy
// (-Wrestrict) in an optimised build.
using namespace std::string_literals;

using namespace cloud_scene_testing;
using namespace std::chrono_literals;
namespace movie = workspace::cloud_scene::movie;
namespace live = workspace::cloud_scene::live;
using quro_core::control::materials::LessonStage;

const Uuid kVideoA = id_of(60);
const Uuid kVideoB = id_of(61);

// Turns milliseconds since the Unix epoch into RFC 3339 text by way of whole nanoseconds. At
// 1.7e18 ns a double resolves steps of 256 ns, but the whole-second offsets used here stay exact,
// so the projected positions can be compared without a tolerance.
std::string rfc3339_at(double ms) {
  return quro_core::kit::write_rfc3339_utc(
      std::chrono::sys_time<std::chrono::nanoseconds>(std::chrono::nanoseconds(static_cast<std::int64_t>(ms * 1e6))));
}

// A shared file material whose playback record says where the video was (position, in ms) at the
// moment named by anchor. The anchor stays plain text so that a case can pass one that does not
// parse. The source ids are the same for each video, so the material id is what tells two of them
// apart.
scene_replica::Material video(const Uuid& id, bool playing, std::uint64_t position, std::string anchor, std::uint64_t duration) {
  scene_replica::Material material;
  material.id = id;
  material.source = scene_replica::File{id_of(70), id_of(71), id_of(72), id_of(73)};
  material.scene_revision = "1"s;
  material.playback = scene_replica::Playback{playing, position, std::move(anchor), duration};
  return material;
}

// Each observation pairs a receipt time on the local wall clock with the service time at that
// receipt. The estimate is the service time plus the document's age, capped at 10 s: 1000 +
// min(25000, 10000) = 11000. After that it runs on the app's steady time.
TEST(CloudSceneClock, SamplesComeFromNewerReceiptsAndAdvanceAtMostTenSeconds) {
  quro_core::kit::VirtualClock time;
  const double wall_ms = std::chrono::duration<double, std::milli>(time.wall().time_since_epoch()).count();
  movie::Clock clock;
  clock.observe({{"_receiptTimeMs", wall_ms - 25000}, {"_serverAtReceiptMs", 1000}}, time.wall(), time.now());
  EXPECT_DOUBLE_EQ(*clock.service_ms(time.now()), 11000) << "a document 25 s late advances the estimate by 10 s";
  // Had this sample been taken, the estimate would have fallen to 5 + 10000 = 10005.
  clock.observe({{"_receiptTimeMs", wall_ms - 25000}, {"_serverAtReceiptMs", 5}}, time.wall(), time.now());
  EXPECT_DOUBLE_EQ(*clock.service_ms(time.now()), 11000) << "an equal receipt time changes nothing";
  // A receipt time that is text is no sample. The earlier one stays in force, so the 1.5 s that
  // pass next give 11000 + 1500 = 12500.
  clock.observe({{"_receiptTimeMs", "soon"}, {"_serverAtReceiptMs", 5}}, time.wall(), time.now());
  time.advance(1500ms);
  EXPECT_DOUBLE_EQ(*clock.service_ms(time.now()), 12500);
}

// Projection turns confirmed records into what the local player should do: material, position in
// seconds, and whether to play. The first half runs one record at a time; the second adds a play
// that the room has not confirmed yet.
TEST(CloudSceneClock, ProjectionFollowsTheRecordsAndHoldsOthersForAPendingPlay) {
  quro_core::kit::VirtualClock time;
  movie::Clock clock;
  const double server_now = 1'700'000'000'000.0;
  // Setting the sample by hand makes service time equal server_now at this instant, so an anchor
  // of server_now - 3000 is exactly 3 s old.
  clock.sample = std::pair{server_now, time.now()};
  struct Case {
    const char* name;
    scene_replica::Material material;
    bool access;
    movie::Target target;
  };
  // Position is the recorded one plus the time since the anchor: 5 + 3 = 8 s. At 5 + 70 = 75 s it
  // is capped at the 60 s length and playing turns false. A zero length holds the video at its
  // position. An unreadable anchor adds no elapsed time but keeps it playing from 5 s. Without
  // access the position still advances, yet the player does not run.
  const std::vector<Case> cases{
      {"playing 3 s since 5 s", video(kVideoA, true, 5000, rfc3339_at(server_now - 3000), 60000), true, {kVideoA, 8, true}},
      {"anchored 70 s ago", video(kVideoA, true, 5000, rfc3339_at(server_now - 70000), 60000), true, {kVideoA, 60, false}},
      {"no length", video(kVideoA, true, 0, rfc3339_at(server_now), 0), true, {kVideoA, 0, false}},
      {"unreadable anchor", video(kVideoA, true, 5000, "yesterday", 60000), true, {kVideoA, 5, true}},
      {"without access", video(kVideoA, true, 5000, rfc3339_at(server_now - 3000), 60000), false, {kVideoA, 8, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scene_replica::Replica replica;
    replica.confirmed[c.material.id] = c.material;
    const auto targets = movie::project(clock, replica, {}, c.access, time.now());
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0], c.target);
  }
  // A pending play of A holds B, playing in the room, where its player is.
  scene_replica::Replica replica;
  // The room has A paused at 0 and B playing for 9 s, so the records alone would start B and not
  // A.
  replica.confirmed[kVideoA] = video(kVideoA, false, 0, rfc3339_at(server_now), 60000);
  replica.confirmed[kVideoB] = video(kVideoB, true, 0, rfc3339_at(server_now - 9000), 60000);
  // The intent starts A at 2 s and was made 1 s ago, so A is expected at 3 s although its
  // confirmed record is still paused.
  replica.playback_intents[kVideoA] = {true, 2000, time.now() - 1s};
  // The map gives the position of B's own player. B is held at that 4.5 s rather than sent to the
  // 9 s its record implies, so it does not jump while A's play is pending.
  const auto targets = movie::project(clock, replica, {{kVideoB, 4.5}}, true, time.now());
  EXPECT_EQ(targets, (std::vector<movie::Target>{{kVideoA, 3, true}, {kVideoB, 4.5, false}}));
  EXPECT_TRUE(movie::project(movie::Clock{}, replica, {}, true, time.now()).empty()) << "no sample, nothing projected";
}

// The service answers with both the start and its own current time. Their difference is the time
// spent in the stage, which needs no agreement between the service's clock and the local one.
ordered_json stage_answer(const char* stage, const char* started, const char* now) {
  return {{"stage", stage}, {"startedAt", started}, {"serverNow", now}};
}

// Covers the whole life of a stage switch: shown at once, confirmed by its answer, and undone by a
// fresh read when the service refuses. The fake captures refuse by reference, so setting it later
// changes the answers of the same calls object.
TEST(CloudSceneStages, AnOlderSwitchAnswerIsIgnoredAndARejectedSwitchReadsAgain) {
  SceneHarness h;
  auto calls = std::make_shared<FakeCalls>();
  std::vector<const char*> names{"warmup", "review", "teach", "wrapup"};
  bool refuse = false;
  // Reads are answered before refuse is looked at, so a refused switch can still be followed by a
  // successful read. A switch sends the stage as a number, which indexes names; at() throws if the
  // two orders ever drift out of range.
  calls->set_answer([&](const std::string& call, const ordered_json& argument) -> Result<ordered_json> {
    if (call == "stage") return stage_answer("warmup", "2026-12-14T00:00:00Z", "2026-12-14T00:00:10Z");
    if (refuse) return quro_core::fail("阶段暂停");
    return stage_answer(names.at(argument.get<std::size_t>()), "2026-12-14T00:00:00Z", "2026-12-14T00:00:02Z");
  });
  h.intake(calls, true, me(), scene_record("1"));
  h.with([](CloudScene& s, CloudScene::Context& cx) { s.switch_stage(LessonStage::Teach, cx); });
  EXPECT_TRUE(calls->calls().empty()) << "nothing is switched before the stage is kept";
  h.with([](CloudScene& s, CloudScene::Context& cx) { s.keep_steps(cx); });
  h.settle();
  ASSERT_TRUE(h.state().steps.stage);
  EXPECT_EQ(h.state().steps.stage->first, LessonStage::Warmup);
  // The answer says 10 s passed between startedAt and serverNow, so the start is placed 10 s back
  // on the app's clock.
  EXPECT_EQ(h.state().steps.stage->second, h.app().clock().now() - 10s);
  // Three switches in one go: Warmup is already kept, while Review and Wrapup each send a call.
  // Before either answer is in, the last choice is shown with a start of now.
  h.with([](CloudScene& s, CloudScene::Context& cx) {
    s.switch_stage(LessonStage::Warmup, cx);
    s.switch_stage(LessonStage::Review, cx);
    s.switch_stage(LessonStage::Wrapup, cx);
    EXPECT_EQ(s.steps.stage->first, LessonStage::Wrapup);
    EXPECT_EQ(s.steps.stage->second, cx.app().clock().now());
  });
  h.settle();
  EXPECT_EQ(calls->arguments("set_stage").size(), 2u) << "switching to the kept stage sends nothing";
  EXPECT_EQ(h.state().steps.stage->first, LessonStage::Wrapup);
  // Wrapup's answer replaces the provisional start: 00:00:02 less 00:00:00 puts it 2 s back.
  EXPECT_EQ(h.state().steps.stage->second, h.app().clock().now() - 2s);
  refuse = true;
  h.with([](CloudScene& s, CloudScene::Context& cx) { s.switch_stage(LessonStage::Teach, cx); });
  h.settle();
  EXPECT_EQ(h.state().steps.stage->first, LessonStage::Warmup) << "the re-read brings the service's stage back";
  EXPECT_TRUE(h.state().steps.stage_error.empty()) << "the rejection stays only when the read fails too";
  // Now the read after the refusal fails as well, so nothing can replace the locally chosen
  // Review, and the error is left for the user to see.
  calls->set_answer([](const std::string&, const ordered_json&) -> Result<ordered_json> { return quro_core::fail("阶段暂停"); });
  h.with([](CloudScene& s, CloudScene::Context& cx) { s.switch_stage(LessonStage::Review, cx); });
  h.settle();
  EXPECT_EQ(h.state().steps.stage_error, "阶段暂停");
  EXPECT_EQ(h.state().steps.stage->first, LessonStage::Review) << "a failed read keeps the kept stage";
}

const Uuid kTeacher = id_of(80, 0xB0);
const Uuid kEarly = id_of(81, 0xB0);
const Uuid kLate = id_of(82, 0xB0);

// By default a participant is present and may publish video, so a test names just what departs
// from that.
ordered_json participant(const Uuid& id, const char* role, const char* status = "present", bool publish = true) {
  return {{"id", id.to_string()}, {"role", role}, {"status", status}, {"canPublishVideo", publish}};
}

// The teacher is bound with an empty vendor user and kLate has left, so neither gives a source.
// kEarly is bound twice and the later binding, u1b, wins. An empty room id yields no sources
// whatever the bindings say.
TEST(CloudSceneLive, SourcesNeedABindingOfAPresentPublisher) {
  const ordered_json roster = ordered_json::array(
      {participant(kEarly, "student"), participant(kTeacher, "teacher"), participant(kLate, "student", "left")});
  const ordered_json plan = {{"providerRoomId", "room-9"},
                             {"bindings", ordered_json::array({{{"participantId", kEarly.to_string()}, {"vendorUserId", "u1"}},
                                                               {{"participantId", kTeacher.to_string()}, {"vendorUserId", ""}},
                                                               {{"participantId", kLate.to_string()}, {"vendorUserId", "u3"}},
                                                               {{"participantId", kEarly.to_string()}, {"vendorUserId", "u1b"}}})}};
  const auto sources = live::sources(roster, plan);
  ASSERT_EQ(sources.size(), 1u);
  EXPECT_EQ(sources.at(kEarly), (model::LiveSource{"room-9", "u1b"}));
  EXPECT_TRUE(live::sources(roster, {{"providerRoomId", ""}, {"bindings", plan["bindings"]}}).empty());
}

// The input order is deliberately wrong within each group too: 84 comes before kTeacher and kLate
// before kEarly.
TEST(CloudSceneLive, RosterOrderPutsUnlistedFirstThenTeachersThenOthers) {
  const Uuid unlisted = id_of(83, 0xB0);
  const ordered_json roster = ordered_json::array(
      {participant(kEarly, "student"), participant(kTeacher, "teacher"), participant(kLate, "student"), participant(id_of(84, 0xB0), "teacher")});
  EXPECT_EQ(live::layout_order({kLate, id_of(84, 0xB0), kEarly, unlisted, kTeacher}, roster),
            (std::vector<Uuid>{unlisted, kTeacher, id_of(84, 0xB0), kEarly, kLate}));
}

// Checks when automatic placing happens, in what order, and that it is not repeated. Nothing
// settles after the intakes, so the proposed inserts are still waiting in the replica when they
// are inspected.
TEST(CloudSceneLive, TheTeacherPlacesEachNewSourceOnceInFreeSlots) {
  const ordered_json roster = ordered_json::array(
      {participant(kEarly, "student"), participant(kTeacher, "teacher"), participant(kLate, "student")});
  const ordered_json plan = {{"providerRoomId", "room-9"},
                             {"bindings", ordered_json::array({{{"participantId", kEarly.to_string()}, {"vendorUserId", "u1"}},
                                                               {{"participantId", kTeacher.to_string()}, {"vendorUserId", "u2"}},
                                                               {{"participantId", kLate.to_string()}, {"vendorUserId", "u3"}}})}};
  SceneHarness h;
  auto calls = std::make_shared<FakeCalls>();
  calls->set_answer([](const std::string&, const ordered_json&) -> Result<ordered_json> { return quro_core::fail("暂停"); });
  // Before the board has a size nothing is placed and nobody is marked.
  h.intake(calls, true, me(), scene_record("1"), roster, plan);
  EXPECT_TRUE(h.state().arranged.empty());
  h.on_board([](scene::Board& b, auto&) { b.model.set_viewport({1600, 900}); });
  auto removed = scene_record("1");
  // The entry that is not an id is passed over and does not spoil the valid one beside it.
  removed["_removedPictures"] = ordered_json::array({kLate.to_string(), "not an id"});
  h.intake(calls, true, me(), removed, roster, plan);
  const auto& replica = h.state().replica;
  std::map<Uuid, scene_replica::Placement> placed;
  // Inserts are keyed by their own new ids, so they are regrouped by participant to be checked.
  // Each must be a Live source with a placement under the same id; otherwise std::get or at()
  // throws.
  for (const auto& [id, proposal] : replica.inserts) {
    placed[std::get<scene_replica::Live>(proposal.source).participant_id] = replica.insert_placements.at(id);
  }
  ASSERT_EQ(placed.size(), 2u) << "a participant listed as removed gets no window";
  const auto& board_model = h.shown().model;
  const auto first = quro_core::scene::stage::slot(board_model, 0);
  const auto second = quro_core::scene::stage::slot(board_model, 1);
  EXPECT_EQ(placed.at(kTeacher).y, first.position.y) << "the teacher first";
  EXPECT_EQ(placed.at(kEarly).y, second.position.y);
  h.with([](CloudScene& s, CloudScene::Context& cx) { s.arrange_live(cx); });
  EXPECT_EQ(h.state().replica.inserts.size(), 2u) << "each source once";
  // A student's client never places windows by itself.
  SceneHarness student;
  student.on_board([](scene::Board& b, auto&) { b.model.set_viewport({1600, 900}); });
  student.intake(calls, false, me(true, true), scene_record("1"), roster, plan);
  EXPECT_TRUE(student.state().replica.inserts.empty());
  // The source is looked up before the role: an unknown user reads as offline even for a student,
  // while the bound u1 gets as far as the teacher check.
  student.with([&](CloudScene& s, CloudScene::Context& cx) { s.insert_live({"room-9", "gone"}, std::nullopt, cx); });
  EXPECT_EQ(student.state().notice, "此画面已离线，请等待通话恢复");
  student.with([&](CloudScene& s, CloudScene::Context& cx) { s.insert_live({"room-9", "u1"}, std::nullopt, cx); });
  EXPECT_EQ(student.state().notice, "仅老师可以插入课堂对象");
}

}  // namespace
}  // namespace cloud_scene_playback_tests
