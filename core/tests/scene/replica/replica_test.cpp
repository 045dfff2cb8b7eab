/*
 * Drives the replica of a shared board through the loop that keeps it level with the room: local
 * edits become intents, next turns them into one job at a time, and the outcome comes back through
 * acknowledged or failed before observe takes a snapshot. FakeScene plays the room's document and
 * carries out jobs under its own revision counter. The projection shows confirmed windows with the
 * pending intents laid over them. Tests that need a race call these steps by hand instead of
 * through pump. An undo takes the same path, as an intent that has to be sent and acknowledged.
 */
#include "scene/replica/replica.h"

#include <gtest/gtest.h>

#include "kit/random.h"

namespace quro_core::control::scene_replica {
namespace {

// The fixed first byte keeps the id from being nil even for 0; only the low 8 bits of n count.
Uuid replica_id(int n) {
  kit::Uuid::Bytes bytes{};
  bytes[0] = 0x10;
  bytes[15] = static_cast<std::uint8_t>(n);
  return Uuid(bytes);
}

Placement spot(float x, std::int32_t z = 0) { return {x, 10, 200, 100, z}; }

// Gives four distinct ids, for example 101, 111, 121 and 131 for n = 1. Keep n within 0 to 9,
// since the first id of 10 equals the second id of 0.
File file_source(int n) { return {replica_id(100 + n), replica_id(110 + n), replica_id(120 + n), replica_id(130 + n)}; }

// The room document's scene as far as the replica sees it: it carries out a
// job the way the reducer does (refusing a stale expected revision), or
// fails it on request.
class FakeScene {
 public:
  // Adds or replaces window n and stamps it with the next scene revision. The reference stays
  // valid while further windows are put, as std::map does not move its entries, so a test can set
  // a label or minimized through it.
  Material& put(int n, Placement placement, Source source) {
    Material material{replica_id(n), std::move(source), placement, std::to_string(++revision), {}, {}, {}, {}};
    auto& stored = windows[material.id];
    stored = std::move(material);
    return stored;
  }
  Snapshot snapshot() const {
    Snapshot out{std::to_string(revision), {}, {}};
    for (const auto& [id, material] : windows) {
      (std::holds_alternative<Live>(material.source) ? out.live_videos : out.materials).push_back(material);
    }
    return out;
  }
  // Carries out `job`; the returned material (none for a removal) and revision.
  Result<std::pair<std::optional<Material>, std::uint64_t>> apply(const Job& job) {
    // Fails once, before anything changes, so the same intent can be tried again.
    if (fail_next) {
      fail_next = false;
      return fail("网络中断");
    }
    if (const auto* insert = std::get_if<job_kind::Insert>(&job.kind)) {
      // A new window has no revision of its own to check, so an insert is held to that of the
      // whole scene, and a change to some other window makes it stale too.
      if (job.expected != std::to_string(revision)) return fail("数据已改变，请刷新后重试");
      Material material{job.id, insert->proposal.source, *job.placement, std::to_string(++revision), {}, {}, {}, {}};
      windows[job.id] = material;
      return std::pair{std::optional(material), revision};
    }
    // Other jobs are held to the revision of their own window, so changes elsewhere do not make
    // them stale. A window already gone is refused with the same message.
    const auto found = windows.find(job.id);
    if (found == windows.end() || found->second.scene_revision != job.expected) {
      return fail("数据已改变，请刷新后重试");
    }
    ++revision;
    auto& window = found->second;
    // Erasing ends the life of `window`, so a removal has to return before the lines below touch
    // it.
    if (std::holds_alternative<job_kind::Remove>(job.kind)) {
      windows.erase(found);
      return std::pair{std::optional<Material>(), revision};
    }
    if (std::holds_alternative<job_kind::Move>(job.kind)) window.placement = *job.placement;
    if (const auto* minimize = std::get_if<job_kind::Minimize>(&job.kind)) {
      // Stores the revision at which the window was minimized, since the replica orders minimized
      // windows by that number.
      window.minimized = minimize->minimized ? std::optional(std::to_string(revision)) : std::nullopt;
    }
    if (const auto* playback = std::get_if<job_kind::Playback>(&job.kind)) {
      window.playback = Playback{playback->intent.playing, playback->intent.position_ms, "t", 60000};
    }
    window.scene_revision = std::to_string(revision);
    return std::pair{std::optional(window), revision};
  }

  std::map<Uuid, Material> windows;
  std::uint64_t revision = 0;
  bool fail_next = false;
};

class BoardReplica : public ::testing::Test {
 protected:
  // One round of the cloud scene's pump: the next job carried out and
  // reported back, then the scene read. Returns the job.
  std::optional<Job> pump() {
    auto job = replica.next();
    if (job) {
      auto outcome = scene.apply(*job);
      if (outcome) {
        replica.acknowledged(std::move(outcome->first), outcome->second);
      } else {
        replica.failed(outcome.error());
      }
    }
    replica.observe(scene.snapshot());
    return job;
  }
  void settle() {
    // Stops at the first round without a job, which also follows a failure, because next gives
    // nothing until retry or discard. The bound of 20 keeps a replica that never runs out of jobs
    // from hanging the test.
    for (int i = 0; i < 20 && pump(); ++i) {
    }
  }

  // Must stay above replica, which is built from it: members are initialised in the order they are
  // declared.
  kit::SeededRandom random{7};
  Replica replica{random};
  FakeScene scene;
};

TEST_F(BoardReplica, InsertIsOneJobAtATime) {
  EXPECT_FALSE(replica.next());
  const auto id = replica.insert({file_source(1), "新课件"}, spot(5));
  auto job = replica.next();
  ASSERT_TRUE(job);
  EXPECT_EQ(job->id, id);
  EXPECT_EQ(job->expected, "0");
  EXPECT_EQ(job->placement, spot(5));
  EXPECT_TRUE(std::holds_alternative<job_kind::Insert>(job->kind));
  EXPECT_FALSE(replica.next());  // one in flight
  ASSERT_EQ(replica.projection().size(), 1u);
  EXPECT_EQ(replica.projection()[0].label, "新课件");

  auto outcome = scene.apply(*job);
  replica.acknowledged(outcome->first, outcome->second);
  EXPECT_FALSE(replica.next());
  EXPECT_TRUE(replica.inserts.empty());
  EXPECT_TRUE(replica.layout_intents.empty());
  // The proposed label lasts only until the acknowledgement. The scene's material carries none, so
  // the projection falls back to the default text.
  EXPECT_EQ(replica.projection()[0].label, "课堂素材");
  EXPECT_EQ(replica.revision, 1u);
}

TEST_F(BoardReplica, SecondMoveWaitsForTheFirst) {
  scene.put(1, spot(0), file_source(1));
  replica.observe(scene.snapshot());
  replica.change(replica_id(1), spot(10));
  const auto first = replica.next();
  ASSERT_TRUE(first);
  // Arrives while the first move is in flight and cannot alter that job. It goes out afterwards
  // against the stamp the first one produced: put gives "1", the first move "2", so the second
  // expects "2".
  replica.change(replica_id(1), spot(20));
  auto outcome = scene.apply(*first);
  replica.acknowledged(outcome->first, outcome->second);
  const auto second = replica.next();
  ASSERT_TRUE(second);
  EXPECT_TRUE(std::holds_alternative<job_kind::Move>(second->kind));
  EXPECT_EQ(second->placement, spot(20));
  EXPECT_EQ(second->expected, scene.windows.at(replica_id(1)).scene_revision);
}

TEST_F(BoardReplica, PendingInsertMovedBeforeSending) {
  const auto id = replica.insert({file_source(1), "x"}, spot(5));
  // The projection shows 50 at once, but the insert keeps 5. The difference goes out as a move
  // after the insert is acknowledged.
  replica.change(id, spot(50));
  EXPECT_EQ(replica.projection()[0].placement, spot(50));
  const auto insert = pump();
  ASSERT_TRUE(insert);
  EXPECT_EQ(insert->placement, spot(5));  // where the insert was asked for
  const auto move = pump();
  ASSERT_TRUE(move);
  EXPECT_TRUE(std::holds_alternative<job_kind::Move>(move->kind));
  EXPECT_EQ(move->placement, spot(50));
  EXPECT_EQ(scene.windows.at(id).placement, spot(50));
}

TEST_F(BoardReplica, InsertCancelledBeforeSending) {
  const auto id = replica.insert({file_source(1), "x"}, spot(5));
  // A change to no placement means removal. Nothing has been sent yet, so the insert and the
  // removal cancel out and no job is made.
  replica.change(id, std::nullopt);
  EXPECT_TRUE(replica.projection().empty());
  EXPECT_FALSE(replica.next());
  EXPECT_TRUE(replica.inserts.empty());
  replica.change(replica_id(99), spot(1));  // unlisted: nothing
  replica.minimize(replica_id(99), true);
  EXPECT_TRUE(replica.layout_intents.empty());
  EXPECT_TRUE(replica.minimizing.empty());
}

TEST_F(BoardReplica, SnapshotsByRevision) {
  scene.put(1, spot(0), file_source(1));
  scene.put(2, spot(0), file_source(2));
  replica.observe(scene.snapshot());
  ASSERT_EQ(replica.confirmed.size(), 2u);
  // Two puts brought the replica to revision 2, so "1" is too old, and the others do not parse as
  // revisions. Their lists are empty, so taking one of them would show up as an empty confirmed.
  for (const char* bad : {"1", "x2", "-3", ""}) {
    replica.observe(Snapshot{bad, {}, {}});
    EXPECT_EQ(replica.confirmed.size(), 2u) << bad;
  }
  replica.observe(Snapshot{"2", {}, {}});  // equal revision is taken
  EXPECT_TRUE(replica.confirmed.empty());
  EXPECT_EQ(replica.gone.size(), 2u);

  // One id in both lists: the live video entry wins.
  auto material = scene.windows.at(replica_id(1));
  auto live = material;
  live.source = Live{replica_id(50)};
  replica.observe(Snapshot{"3", {material}, {live}});
  EXPECT_TRUE(std::holds_alternative<Live>(replica.confirmed.at(replica_id(1)).source));
}

TEST_F(BoardReplica, ProjectionOrderAndLabels) {
  auto& live = scene.put(3, spot(0, 0), Live{replica_id(60)});
  live.label = "老师";
  scene.put(2, spot(0, 0), file_source(2)).label = "讲义";
  scene.put(1, spot(0, -1), file_source(1));
  replica.observe(scene.snapshot());
  const auto windows = replica.projection();
  ASSERT_EQ(windows.size(), 3u);
  // Window 1 has the lowest zIndex, -1, and leads; 2 and 3 tie at 0 and come out in that order
  // although 3 was put first.
  EXPECT_EQ(windows[0].id, replica_id(1));
  EXPECT_EQ(windows[1].id, replica_id(2));
  EXPECT_EQ(windows[2].id, replica_id(3));
  EXPECT_EQ(windows[0].label, "课堂素材");
  EXPECT_EQ(windows[1].label, "讲义");
  // A live video shows this fixed text even though its material has a label of its own.
  EXPECT_EQ(windows[2].label, "通话画面");
  EXPECT_EQ(windows[2].resource, Resource(Participant{replica_id(60)}));
  EXPECT_EQ(windows[0].resource, Resource(Asset{file_source(1).asset_version_id}));
}

TEST_F(BoardReplica, MinimizedOrder) {
  scene.put(1, spot(0), file_source(1)).minimized = "12";
  scene.put(2, spot(0), file_source(2)).minimized = "x";
  scene.put(3, spot(0), file_source(3)).minimized = "3";
  scene.put(4, spot(0), file_source(4));
  replica.observe(scene.snapshot());
  // Sorted as numbers, since as text "12" would come before "3". The unreadable "x" goes ahead of
  // both.
  EXPECT_EQ(replica.minimized(), (std::vector<Uuid>{replica_id(2), replica_id(3), replica_id(1)}));
  replica.minimize(replica_id(3), false);
  replica.minimize(replica_id(2), true);
  replica.minimize(replica_id(4), true);
  // 3 is restored and drops out. 2 was already minimized but moves behind 1, because a pending
  // minimise comes after the confirmed ones.
  EXPECT_EQ(replica.minimized(), (std::vector<Uuid>{replica_id(1), replica_id(2), replica_id(4)}));
  settle();
  EXPECT_TRUE(replica.minimizing.empty());
  EXPECT_FALSE(scene.windows.at(replica_id(3)).minimized);
  EXPECT_TRUE(scene.windows.at(replica_id(4)).minimized);
}

TEST_F(BoardReplica, StaleAcknowledgementKeepsTheNewerCopy) {
  scene.put(1, spot(0), file_source(1));
  replica.observe(scene.snapshot());
  replica.change(replica_id(1), spot(10));
  const auto job = replica.next();
  auto outcome = scene.apply(*job);
  // Someone else moved it further meanwhile, and this client saw that first.
  scene.windows.at(replica_id(1)).placement = spot(99);
  scene.windows.at(replica_id(1)).scene_revision = std::to_string(++scene.revision);
  replica.observe(scene.snapshot());
  // The reply carries revision 2 with x at 10, but the replica has already seen revision 3 with x
  // at 99. Taking the reply would move the window back.
  replica.acknowledged(outcome->first, outcome->second);
  EXPECT_EQ(replica.confirmed.at(replica_id(1)).placement, spot(99));
  EXPECT_TRUE(replica.history.undo.empty());  // its layout history is forgotten
}

TEST_F(BoardReplica, RemovalAcknowledgedThenListedAgain) {
  scene.put(1, spot(0), file_source(1));
  replica.observe(scene.snapshot());
  replica.change(replica_id(1), std::nullopt);
  EXPECT_TRUE(replica.projection().empty());
  const auto job = replica.next();
  ASSERT_TRUE(job && std::holds_alternative<job_kind::Remove>(job->kind));
  // The job is not applied to the scene, so the window is still there to be listed below. That
  // snapshot has revision 5, equal to the acknowledged one, so it counts and brings the window
  // back.
  replica.acknowledged(std::nullopt, 5);
  EXPECT_FALSE(replica.confirmed.contains(replica_id(1)));
  EXPECT_TRUE(replica.gone.contains(replica_id(1)));
  EXPECT_TRUE(replica.projection().empty());
  replica.observe(Snapshot{"5", {scene.windows.at(replica_id(1))}, {}});
  EXPECT_EQ(replica.projection().size(), 1u);
}

TEST_F(BoardReplica, UndoAndRedoOfAMove) {
  scene.put(1, spot(0), file_source(1));
  replica.observe(scene.snapshot());
  replica.change(replica_id(1), spot(10));
  settle();
  ASSERT_EQ(replica.history.undo.size(), 1u);

  ASSERT_TRUE(replica.undo_layout(false));
  EXPECT_EQ(replica.projection()[0].placement, spot(0));  // shown at once
  // The first undo is itself an intent not yet sent, so a second one is refused until settle has
  // carried it out.
  EXPECT_EQ(replica.undo_layout(false), Result<void>(fail(kBusy)));
  settle();
  EXPECT_EQ(scene.windows.at(replica_id(1)).placement, spot(0));
  EXPECT_TRUE(replica.history.undo.empty());
  ASSERT_EQ(replica.history.redo.size(), 1u);

  ASSERT_TRUE(replica.undo_layout(true));
  settle();
  EXPECT_EQ(scene.windows.at(replica_id(1)).placement, spot(10));
  EXPECT_EQ(replica.history.undo.size(), 1u);
  EXPECT_EQ(replica.undo_layout(true), Result<void>(fail(kNoLayoutHistory)));
}

TEST_F(BoardReplica, UndoRefusals) {
  scene.put(1, spot(0), file_source(1));
  replica.observe(scene.snapshot());
  replica.change(replica_id(1), spot(10));
  settle();
  replica.playback_intents[replica_id(1)] = PlaybackIntent{true, 0, kit::MonotonicTime{}};
  // The waiting playback blocks the undo but does not drop the edit: the next refusal is
  // kChangedSince, which an empty history could not give.
  EXPECT_EQ(replica.undo_layout(false), Result<void>(fail(kBusy)));
  settle();

  // Someone else moved the window: the edit is dropped, the window stays.
  scene.windows.at(replica_id(1)).placement = spot(70);
  scene.windows.at(replica_id(1)).scene_revision = std::to_string(++scene.revision);
  replica.observe(scene.snapshot());
  EXPECT_EQ(replica.undo_layout(false), Result<void>(fail(history::kChangedSince)));
  EXPECT_TRUE(replica.history.undo.empty());

  // The window is gone from the board.
  replica.change(replica_id(1), spot(80));
  // Puts a fresh edit into the history, which the refusal above emptied; without it the missing
  // window could not be the reason given.
  settle();
  scene.windows.clear();
  ++scene.revision;
  replica.observe(scene.snapshot());
  EXPECT_EQ(replica.undo_layout(false), Result<void>(fail(kWindowGone)));
  EXPECT_TRUE(replica.history.undo.empty());
}

TEST_F(BoardReplica, RetryAfterAFailedMoveSendsThePlaybackFirst) {
  scene.put(1, spot(0), file_source(1));
  replica.observe(scene.snapshot());
  replica.change(replica_id(1), spot(10));
  scene.fail_next = true;
  const auto failed = pump();
  ASSERT_TRUE(failed && std::holds_alternative<job_kind::Move>(failed->kind));
  ASSERT_TRUE(replica.failure);
  EXPECT_EQ(replica.failure->second, "网络中断");
  EXPECT_FALSE(replica.next());
  replica.playback_intents[replica_id(1)] = PlaybackIntent{true, 500, kit::MonotonicTime{}};
  // Clears the failure but keeps the move's intent. The playback added meanwhile goes first, then
  // the move, whose edit enters the history once it succeeds.
  replica.retry();
  const auto playback = pump();
  ASSERT_TRUE(playback);
  EXPECT_TRUE(std::holds_alternative<job_kind::Playback>(playback->kind));
  EXPECT_TRUE(replica.history.undo.empty());  // a playback records no layout edit
  EXPECT_TRUE(replica.playback_intents.empty());
  const auto move = pump();
  ASSERT_TRUE(move && std::holds_alternative<job_kind::Move>(move->kind));
  EXPECT_EQ(replica.history.undo.size(), 1u);
}

TEST_F(BoardReplica, DiscardDropsTheWindowsIntents) {
  scene.put(1, spot(0), file_source(1));
  replica.observe(scene.snapshot());
  replica.change(replica_id(1), spot(10));
  replica.minimize(replica_id(1), true);
  scene.fail_next = true;
  pump();  // the minimise goes first and fails
  ASSERT_TRUE(replica.failure);
  // Drops the failed minimise together with the move that waited behind it, since both belong to
  // the same window.
  replica.discard();
  EXPECT_FALSE(replica.failure);
  EXPECT_TRUE(replica.layout_intents.empty());
  EXPECT_TRUE(replica.minimizing.empty());
  EXPECT_FALSE(replica.next());
}

TEST_F(BoardReplica, ClearIntentsKeepsTheConfirmedState) {
  scene.put(1, spot(0), file_source(1));
  replica.observe(scene.snapshot());
  replica.change(replica_id(1), spot(10));
  const auto job = replica.next();
  replica.insert({file_source(2), "y"}, spot(1));
  // Clears what is still to be sent but not the job already handed out, whose outcome is yet to
  // come: the acknowledgement below still brings x = 10 into the confirmed state.
  replica.clear_intents();
  EXPECT_TRUE(replica.in_flight);
  EXPECT_TRUE(replica.inserts.empty());
  EXPECT_EQ(replica.confirmed.size(), 1u);
  EXPECT_EQ(replica.page_for(replica_id(1)), std::nullopt);
  auto outcome = scene.apply(*job);
  replica.acknowledged(outcome->first, outcome->second);
  EXPECT_EQ(replica.projection()[0].placement, spot(10));
}

}  // namespace
}  // namespace quro_core::control::scene_replica
