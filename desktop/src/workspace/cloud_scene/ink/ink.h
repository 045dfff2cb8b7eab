// Shared ink of the cloud scene, as one include for the entity.
//
// The entity keeps one `InkState ink` and drives it from these places, all
// on the UI thread:
//
// - room intake: `ink.participant` and `ink.enabled` from the participant
//   record ("canWriteBoard" true and an access present; `clear_history()`
//   when it turns false), then `ink.observe(scene)` and the projection;
// - board change (`scene::Changed`): `detect(ink, view_of(board),
//   surroundings(replica, teacher, pdf_pages))`, on true the projection,
//   then the pump;
// - projection (`ink_project`): `apply(board, project(ink, view_of(board),
//   around), board_cx)`;
// - pump (`ink_pump`, every pump pass): with an access, `start(ink,
//   identity_of(access))`; when it gives a job, run `run(AccessRoom(access),
//   started)` on the background executor and hand its `Outcome` to
//   `complete(ink, outcome, started, current identity, hooks)` on the UI
//   thread if the entity still exists;
// - `scene::InkUndo`: `undo(ink, redo, teacher, gesture, confirmed, trace)`,
//   then on `started` the projection and the pump; the notice goes to the
//   board and the panel;
// - panel: "retry-ink" → `retry(ink)` then the pump; "discard-ink" →
//   `discard(ink)`, on true the projection and the pump;
// - room view: `erasable(ink, participant, everyone)` and `pages(replica,
//   pdf_pages, material)`; the save status reads `ink.summary()`,
//   `ink.pending()`, `ink.error` and `ink.load_error`.
#pragma once

#include "workspace/cloud_scene/ink/board_link.h"
#include "workspace/cloud_scene/ink/detect.h"
#include "workspace/cloud_scene/ink/history.h"
#include "workspace/cloud_scene/ink/job.h"
#include "workspace/cloud_scene/ink/lookups.h"
#include "workspace/cloud_scene/ink/pump.h"
#include "workspace/cloud_scene/ink/records.h"
#include "workspace/cloud_scene/ink/state.h"
#include "workspace/cloud_scene/ink/undo.h"
