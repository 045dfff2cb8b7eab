// Shared ink in the cloud scene: the board's strokes become pending ink
// work (`ink_changed`), the ink state becomes the board's shared ink layer
// and policy (`ink_project`), and the ink pump writes and reads one job at a
// time on the background executor (`ink_pump`, `ink_done`). The pipeline
// itself lives in ink/; this file only connects it to the board, the room
// calls and the layout replica.
#include <cstdio>
#include <variant>

#include "workspace/cloud_scene/cloud_scene.h"

namespace workspace::cloud_scene {

namespace {

bool ink_gesture_running(const scene::Board& shown) {
  return !std::holds_alternative<quro_core::scene::model::gesture::Idle>(shown.model.gesture());
}

}  // namespace

// Records what the board changed as pending ink work; the caller pumps.
void CloudScene::ink_changed(Context& cx) {
  bool recorded = false;
  {
    const auto& shown = board.read(cx.app());
    recorded = ink::detect(ink, ink::view_of(shown), ink::surroundings(replica, teacher, pdf_pages));
  }
  if (recorded) ink_project(cx);
}

// The ink step of the pump: starts at most one ink job.
void CloudScene::ink_pump(Context& cx) {
  if (!access) return;
  auto identity = access->ink_identity();
  if (!identity) return;
  ink::resume_refused(ink, cx.app().clock().now());
  auto started = ink::start(ink, *identity);
  if (!started) return;
  auto room = access->ink_room();
  // The job is read by the background part and, after it, by the completion;
  // never by both at once.
  auto job = std::make_shared<const ink::Started>(std::move(*started));
  cx.app().background_run([room, job]() { return ink::run(*room, *job); },
                          [weak = cx.weak_entity(), job](ink::Outcome outcome, toolkit::App& inner) {
                            (void)weak.update(inner, [&](CloudScene& scene, Context& scx) {
                              scene.ink_done(std::move(outcome), *job, scx);
                            });
                          });
}

void CloudScene::ink_done(ink::Outcome outcome, const ink::Started& started, Context& cx) {
  std::optional<ink::Identity> current;
  if (access) current = access->ink_identity();
  ink::Hooks hooks;
  hooks.observe_layout = [&](const ink::Json& snapshot) {
    if (auto read = scene_replica::read_snapshot(snapshot)) replica.observe(std::move(*read));
  };
  hooks.confirmed = [this](const Uuid& material) { return replica.confirmed.contains(material); };
  hooks.project = [&] { project(cx); };
  hooks.ink_project = [&] { ink_project(cx); };
  hooks.pump = [&] { ink_pump(cx); };
  hooks.redraw = [&] { cx.notify(); };
  ink::complete(ink, std::move(outcome), started, current, hooks);
  cx.notify();
}

// Projects the shared strokes and the ink policy onto the board.
void CloudScene::ink_project(Context& cx) {
  board.update(cx.app(), [&](scene::Board& shown, toolkit::Context<scene::Board>& bcx) {
    auto projection = ink::project(ink, ink::view_of(shown), ink::surroundings(replica, teacher, pdf_pages));
    ink::apply(shown, std::move(projection), bcx);
  });
}

// Takes in the scene's ink list at each room intake (the intake projects).
void CloudScene::ink_observe(const nlohmann::ordered_json& scene, Context&) { ink.observe(scene); }

// Drops the ink history and unwritten ink work when board writing is taken away.
void CloudScene::ink_clear_history(Context&) { ink.clear_history(); }

// The board's ink undo and redo: the step is laid over the board at once and
// written by the pump.
void CloudScene::undo_ink(bool redo, Context& cx) {
  const bool gesture = ink_gesture_running(board.read(cx.app()));
  const auto done = ink::undo(
      ink, redo, teacher, gesture, [this](const Uuid& material) { return replica.confirmed.contains(material); },
      checking ? stderr : nullptr);
  if (done.started) {
    ink_project(cx);
    ink_pump(cx);
  }
  notice = done.notice;
  show_board_notice(notice, cx);
  cx.notify();
}

// "retry-ink": empties both ink error texts, asks for a re-read of the
// shared ink and pumps.
void CloudScene::ink_retry(Context& cx) {
  ink::retry(ink);
  ink_pump(cx);
  cx.notify();
}

// "discard-ink": throws the local ink changes away and starts over from the
// shared state (not while a job is in flight).
void CloudScene::ink_discard(Context& cx) {
  if (ink::discard(ink)) {
    ink_project(cx);
    ink_pump(cx);
  }
  cx.notify();
}

InkStatus CloudScene::ink_status() const { return {ink.error, ink.load_error, ink.pending(), ink.summary()}; }

}  // namespace workspace::cloud_scene
