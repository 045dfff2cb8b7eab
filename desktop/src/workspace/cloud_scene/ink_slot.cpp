// The ink pipeline plugs into the cloud scene here. Each operation below is
// the one call site the scene, the board's events and the panel use; they
// are empty until the ink pipeline (ink/) is connected, and `ink_status`
// then reads its state (error, load_error, creates, desired, history_job,
// retry, summary).
#include "workspace/cloud_scene/cloud_scene.h"

namespace workspace::cloud_scene {

// Ink change detection after a board change.
void CloudScene::ink_changed(Context&) {}
// The ink step of the pump: starts at most one ink job.
void CloudScene::ink_pump(Context&) {}
// Projects the shared strokes and the ink policy onto the board.
void CloudScene::ink_project(Context&) {}
// Takes in the scene's ink list at each room intake.
void CloudScene::ink_observe(const nlohmann::ordered_json&, Context&) {}
// Drops the ink history and unwritten ink work when board writing is taken away.
void CloudScene::ink_clear_history(Context&) {}
// The board's ink undo and redo.
void CloudScene::undo_ink(bool, Context&) {}

// "retry-ink": empties both ink error texts, asks for a re-read of the
// shared ink and pumps.
void CloudScene::ink_retry(Context& cx) {
  ink.status.error.clear();
  ink.status.load_error.clear();
  ink_pump(cx);
}

// "discard-ink": throws the local ink changes away and starts over from the
// shared state.
void CloudScene::ink_discard(Context&) {}

InkStatus CloudScene::ink_status() const { return ink.status; }

}  // namespace workspace::cloud_scene
