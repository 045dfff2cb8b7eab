/*
 * Creates the cloud scene, wires it to the board's events and keeps its pipelines moving. A pump
 * loop runs every pipeline at a fixed period, and a second loop redraws only while a transfer or
 * load is in progress. Layout writes make a round trip: a job taken from the replica runs in the
 * background, its outcome is settled in the replica on the UI thread, and the result is projected
 * before the pump runs again.
 */
#include "workspace/cloud_scene/cloud_scene.h"

#include <algorithm>
#include <chrono>

#include "workspace/cloud_scene/board_items.h"
#include "workspace/cloud_scene/layout_write.h"
#include "workspace/cloud_scene/scene_json.h"

namespace workspace::cloud_scene {

using namespace std::chrono_literals;
using nlohmann::ordered_json;

namespace {

constexpr auto kPumpPeriod = 150ms;
constexpr auto kRedrawPeriod = 200ms;

// Holds the scene weakly, so the loop does not keep it alive; the first update that finds the
// entity gone ends the loop.
toolkit::Task<void> cloud_pump_loop(toolkit::WeakEntity<CloudScene> self, toolkit::App& app) {
  while (true) {
    co_await app.timer(kPumpPeriod);
    if (!self.update(app, [](CloudScene& scene, CloudScene::Context& cx) { scene.pump(cx); })) co_return;
  }
}

toolkit::Task<void> cloud_redraw_loop(toolkit::WeakEntity<CloudScene> self, toolkit::App& app) {
  while (true) {
    co_await app.timer(kRedrawPeriod);
    auto going = self.update(app, [](CloudScene& scene, CloudScene::Context& cx) {
      // Failed entries stay in the list with their error, so they are not counted; otherwise one
      // failure would keep the redraws going.
      const bool sending = std::any_of(scene.sending.begin(), scene.sending.end(),
                                       [](const Sending& entry) { return !entry.error; });
      if (!sending && !scene.load_progress) {
        // Cleared in the same update that decides to stop, so a later tick() can start a new loop
        // and two never overlap.
        scene.ticking = false;
        return false;
      }
      cx.notify();
      return true;
    });
    // An empty result means the scene is gone; a false one means nothing is left to show.
    if (!going || !*going) co_return;
  }
}

}  // namespace

std::optional<std::uint64_t> scene_revision(const ordered_json& scene) {
  return scene_json::decimal(scene_json::member(scene, "revision"));
}

CloudScene CloudScene::create(toolkit::Entity<scene::Board> board, std::string course_id, Context& cx) {
  // The subscriptions live as long as the board and the scene both do.
  cx.subscribe<scene::LayoutUndo>(board, [](CloudScene& self, toolkit::Entity<scene::Board>, const scene::LayoutUndo& event,
                                            Context& inner) { self.undo_layout(event.redo, inner); })
      .detach();
  cx.subscribe<scene::InkUndo>(board, [](CloudScene& self, toolkit::Entity<scene::Board>, const scene::InkUndo& event,
                                         Context& inner) { self.undo_ink(event.redo, inner); })
      .detach();
  board_items::subscribe_video_intents(board, cx);
  cx.subscribe<scene::PdfRead>(board, [](CloudScene& self, toolkit::Entity<scene::Board>, const scene::PdfRead& event,
                                         Context& inner) { self.pdf_read(event, inner); })
      .detach();
  board_items::subscribe_courseware_messages(board, cx);
  cx.subscribe<scene::Changed>(board, [](CloudScene& self, toolkit::Entity<scene::Board>, const scene::Changed&,
                                         Context& inner) { self.changed(inner); })
      .detach();
  cx.spawn([](toolkit::WeakEntity<CloudScene> self, toolkit::App& app) { return cloud_pump_loop(std::move(self), app); })
      .detach();
  CloudScene scene;
  scene.reading.clock = &cx.app().clock();
  // Moved only now because every subscription above still needs the handle.
  scene.board = std::move(board);
  scene.course_id = std::move(course_id);
  return scene;
}

// Called from the loop and also directly after a video intent or a finished layout job, so passes
// can follow each other without the 150 ms gap.
void CloudScene::pump(Context& cx) {
  text_pump(cx);
  movie_project(cx);
  pdf_pump(cx);
  ink_pump(cx);
  courseware_sync(cx);
  layout_job(cx);
  load_images(cx);
}

void CloudScene::tick(Context& cx) {
  if (ticking) return;
  ticking = true;
  cx.spawn([](toolkit::WeakEntity<CloudScene> self, toolkit::App& app) { return cloud_redraw_loop(std::move(self), app); })
      .detach();
}

void CloudScene::video_intent(const VideoIntent& intent, Context& cx) {
  if (!can_edit_materials) return;
  if (intent.playing) {
    // At most one video waits to start playing; pending pauses stay.
    std::erase_if(replica.playback_intents,
                  [&](const auto& entry) { return entry.first != intent.object && entry.second.playing; });
  }
  // Replaces an earlier intent for the same video. With A waiting to play and B waiting to pause,
  // playing C drops A, keeps B and adds C.
  replica.playback_intents.insert_or_assign(
      intent.object, scene_replica::PlaybackIntent{intent.playing, intent.position_ms, cx.app().clock().now()});
  pump(cx);
}

// No running flag is kept here: whether another job may start is decided by replica.next() alone.
void CloudScene::layout_job(Context& cx) {
  if (!access || !can_edit_materials) return;
  auto job = replica.next();
  if (!job) return;
  // Stays empty when the material is unconfirmed or has no playback. It is looked up before the
  // job is moved into the background closure.
  std::optional<std::uint64_t> limit;
  if (auto found = replica.confirmed.find(job->id); found != replica.confirmed.end() && found->second.playback) {
    limit = found->second.playback->duration_ms;
  }
  auto& app = cx.app();
  app.background_run(
      [calls = access, job = std::move(*job), limit, now = app.clock().now()]() { return write_layout(*calls, job, limit, now); },
      [weak = cx.weak_entity()](LayoutOutcome outcome, toolkit::App& inner) {
        (void)weak.update(inner, [&](CloudScene& scene, Context& scx) { scene.layout_done(std::move(outcome), scx); });
      });
}

void CloudScene::layout_done(LayoutOutcome outcome, Context& cx) {
  if (outcome.outcome) {
    const auto& reply = *outcome.outcome;
    const auto written = scene_json::decimal(scene_json::member(reply, "sceneRevision"));
    // Checked before anything else in the reply, since both kinds of acknowledgement need the
    // revision.
    if (!written) {
      replica.failed(std::string(kNoSceneRevision));
    } else if (outcome.removal) {
      // A removal leaves no material to read, so only the revision is passed on.
      replica.acknowledged(std::nullopt, *written);
    } else if (auto material = scene_replica::read_material(reply); material && reply.is_object()) {
      replica.acknowledged(std::move(*material), *written);
    } else {
      replica.failed(std::string(kBadMaterial));
    }
  } else {
    replica.failed(outcome.outcome.error());
  }
  // The right to edit can be lost while the write runs; intents still waiting are then dropped
  // before the pump below could send them.
  if (!can_edit_materials) replica.clear_intents();
  // Taken in even when the write failed, so a refused change still brings the replica up to the
  // scene that was read afterwards.
  if (outcome.snapshot) {
    clock.observe(*outcome.snapshot, cx.app().clock().wall(), cx.app().clock().now());
    if (auto snapshot = scene_replica::read_snapshot(*outcome.snapshot)) replica.observe(std::move(*snapshot));
  }
  // Projecting first puts the settled state on the board; the pump then starts the next waiting
  // job without waiting for the loop.
  project(cx);
  pump(cx);
}

}  // namespace workspace::cloud_scene
