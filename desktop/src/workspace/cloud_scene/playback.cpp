// Shared playback (the board's players follow the shared records), the kept
// class stage, and live video windows (on request, and laid out once for
// every new live source on the teacher's client).
#include <algorithm>

#include "scene/stage.h"
#include "workspace/cloud_scene/board_items.h"
#include "workspace/cloud_scene/cloud_scene.h"

namespace workspace::cloud_scene {

// Playback needs a clock sample, since the targets are worked out from service time; until one
// exists the players are left as they are. An empty target list returns before board.update, so a
// pass with nothing to change does not touch the board.
void CloudScene::movie_project(Context& cx) {
  if (!clock.sample) return;
  const auto players = board_items::video_positions(board.read(cx.app()));
  const auto targets = movie::project(clock, replica, players, access != nullptr, cx.app().clock().now());
  if (targets.empty()) return;
  board.update(cx.app(), [&](scene::Board& shown, toolkit::Context<scene::Board>& bcx) {
    for (const auto& target : targets) board_items::apply_video_clock(shown, target.id, target.playing, target.seconds, bcx);
  });
}

// --- class stages ---------------------------------------------------------------------

void CloudScene::keep_steps(Context& cx) {
  // Set before the access check, so the flag holds even when no stage can be read yet;
  // switch_stage and open_latest do nothing without it.
  steps.stages_kept = true;
  if (!access) return;
  cx.app().background_run([calls = access]() { return calls->stage(); },
                          [weak = cx.weak_entity()](quro_core::Result<ClassStage> answer, toolkit::App& app) {
                            (void)weak.update(app, [&](CloudScene& scene, Context& scx) {
                              if (!answer) {
                                scene.steps.stage_error = answer.error();
                              } else {
                                // The second value is a time on this application's clock, the same
                                // kind switch_stage stores, so a stage read from the service and
                                // one switched here can be compared with now alike.
                                scene.steps.stage = std::pair{answer->stage, answer->since(app.clock().now())};
                                scene.steps.stage_error.clear();
                              }
                              scx.notify();
                            });
                          });
}

// The wanted stage is stored before the service answers, so the client shows it at once. Asking
// for the stage already kept sends nothing and leaves its start time alone.
void CloudScene::switch_stage(stages::LessonStage wanted, Context& cx) {
  if (!access || !steps.stages_kept) return;
  if (steps.stage && steps.stage->first == wanted) return;
  steps.stage = std::pair{wanted, cx.app().clock().now()};
  cx.app().background_run([calls = access, wanted]() { return calls->set_stage(wanted); },
                          [weak = cx.weak_entity()](quro_core::Result<ClassStage> answer, toolkit::App& app) {
                            (void)weak.update(app, [&](CloudScene& scene, Context& scx) {
                              if (!answer) {
                                // The stage stored ahead of the answer was not accepted, so the
                                // service's own stage is read again to replace it. If that read
                                // succeeds, it also clears the error set here.
                                scene.keep_steps(scx);
                                scene.steps.stage_error = answer.error();
                              } else if (scene.steps.stage && scene.steps.stage->first == answer->stage) {
                                // An answer for an older switch finds another stage kept.
                                scene.steps.stage = std::pair{answer->stage, answer->since(app.clock().now())};
                                scene.steps.stage_error.clear();
                              }
                              scx.notify();
                            });
                          });
  cx.notify();
}

// --- live windows -------------------------------------------------------------------------

bool CloudScene::may_insert(Context& cx) {
  // A teacher without access is told to wait for the connection, anyone else that inserting is for
  // teachers. A false return has already set the notice, so callers just stop.
  if (access && teacher) return true;
  notice = teacher ? "请等待课堂连接恢复后插入" : "仅老师可以插入课堂对象";
  cx.notify();
  return false;
}

// Puts the window above those in the projection, whatever z_index the caller passed. Windows at 0,
// 3 and 1 give 4; an empty scene gives 0.
Uuid CloudScene::place(scene_replica::Proposal proposal, scene_replica::Placement placement, Context& cx) {
  const auto list = replica.projection();
  if (list.empty()) {
    placement.z_index = 0;
  } else {
    std::int32_t largest = list.front().placement.z_index;
    for (const auto& entry : list) largest = std::max(largest, entry.placement.z_index);
    // At the largest int32 the new window shares that value, because adding one would overflow a
    // signed integer.
    placement.z_index = largest == std::numeric_limits<std::int32_t>::max() ? largest : largest + 1;
  }
  const Uuid id = replica.insert(std::move(proposal), placement);
  project(cx);
  return id;
}

namespace {

scene_replica::Proposal live_proposal(const Uuid& participant) {
  return scene_replica::Proposal{scene_replica::Live{participant}, std::string(scene_replica::kLiveLabel)};
}

scene_replica::Placement live_placement(const model::Frame& rect) {
  return scene_replica::Placement{rect.position.x, rect.position.y, rect.size.x, rect.size.y, 0};
}

}  // namespace

void CloudScene::insert_live(const model::LiveSource& source, std::optional<model::XY> point, Context& cx) {
  // live_sources is keyed by participant, so the source is looked up by value to find whose
  // picture it is.
  auto found = std::find_if(live_sources.begin(), live_sources.end(), [&](const auto& entry) { return entry.second == source; });
  if (found == live_sources.end()) {
    notice = "此画面已离线，请等待通话恢复";
    cx.notify();
    return;
  }
  // A copy, so the id does not depend on the iterator while the calls below run.
  const Uuid participant = found->first;
  if (!may_insert(cx)) return;
  const auto rect = quro_core::scene::stage::open_window(board.read(cx.app()).model, point);
  place(live_proposal(participant), live_placement(rect), cx);
  pump(cx);
}

void CloudScene::arrange_live(Context& cx) {
  if (!can_edit_materials || !teacher) return;
  const auto viewport = board.read(cx.app()).model.viewport();
  // Written as a negated test so that NaN is refused along with zero and negative sizes. Returning
  // here leaves `arranged` untouched, so the sources still count as new on a later call.
  if (!(viewport.x > 0) || !(viewport.y > 0)) return;
  std::vector<Uuid> candidates;
  for (const auto& entry : live_sources) {
    if (!arranged.contains(entry.first)) candidates.push_back(entry.first);
  }
  if (candidates.empty()) return;
  std::sort(candidates.begin(), candidates.end());
  for (const Uuid& participant : live::layout_order(std::move(candidates), participants.is_array() ? participants : nlohmann::ordered_json::array())) {
    // Marked before the check for an existing window, so a participant already shown counts as
    // laid out too, and closing that window later does not make this method open another.
    arranged.insert(participant);
    // Read again for each participant, because the placement in the previous pass changed the
    // projection.
    const auto list = replica.projection();
    const bool shown = std::any_of(list.begin(), list.end(), [&](const scene_replica::Window& window) {
      const auto* live = std::get_if<scene_replica::Participant>(&window.resource);
      return live != nullptr && live->id == participant;
    });
    if (shown) continue;
    // Placing projects at once, so the next slot already avoids this window.
    const auto rect = quro_core::scene::stage::free_slot(board.read(cx.app()).model);
    place(live_proposal(participant), live_placement(rect), cx);
    pump(cx);
  }
}

}  // namespace workspace::cloud_scene
