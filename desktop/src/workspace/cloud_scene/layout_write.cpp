/*
 * Carries out one layout job as a single room call chosen by the job's kind, and hands back the
 * result for the caller to apply. The expected value stored in the job goes along with each write.
 * Failures travel in the outcome, and a scene snapshot is added where the reply alone is not
 * enough.
 */
#include "workspace/cloud_scene/layout_write.h"

#include <algorithm>
#include <limits>
#include <variant>

#include "kit/overloaded.h"

namespace workspace::cloud_scene {

namespace {

Collection collection_of(const scene_replica::Source& source) {
  return std::holds_alternative<scene_replica::Live>(source) ? Collection::LiveVideos : Collection::Materials;
}

// No placement is sent as JSON null, the value of a default-built `ordered_json`.
nlohmann::ordered_json placement_json(const std::optional<scene_replica::Placement>& placement) {
  return placement ? scene_replica::write_placement(*placement) : nlohmann::ordered_json();
}

}  // namespace

LayoutOutcome write_layout(const RoomCalls& calls, const scene_replica::Job& job, std::optional<std::uint64_t> limit,
                           quro_core::kit::MonotonicTime now) {
  LayoutOutcome out;
  bool playback = false;
  std::visit(quro_core::kit::Overloaded{
                 [&](const scene_replica::job_kind::Insert& insert) {
                   out.outcome = calls.insert(insert.proposal.source, job.id, placement_json(job.placement), job.expected);
                   if (!out.outcome) return;
                   auto material = scene_replica::read_material(*out.outcome);
                   // A reply counts only if it is a readable material with the job's own id and
                   // the proposed source. Otherwise the success is turned into a failure, which
                   // also triggers the snapshot read below.
                   if (!out.outcome->is_object() || !material) {
                     out.outcome = quro_core::fail(kBadMaterial);
                   } else if (material->id != job.id || material->source != insert.proposal.source) {
                     out.outcome = quro_core::fail(kOtherSource);
                   }
                 },
                 [&](const scene_replica::job_kind::Move& move) {
                   out.outcome = calls.move_object(collection_of(move.source), job.id, job.expected, placement_json(job.placement));
                 },
                 [&](const scene_replica::job_kind::Remove& remove) {
                   out.outcome = calls.remove(collection_of(remove.source), job.id, job.expected);
                   out.removal = true;
                 },
                 [&](const scene_replica::job_kind::Playback& play) {
                   playback = true;
                   // Without a limit the maximum stands in, so the position passes unchanged. With
                   // a limit of 90 and an elapsed position of 120, 90 is sent.
                   const std::uint64_t position =
                       std::min(limit.value_or(std::numeric_limits<std::uint64_t>::max()), play.intent.position(now));
                   out.outcome = calls.playback(job.id, job.expected, play.intent.playing, position);
                 },
                 [&](const scene_replica::job_kind::Minimize& minimize) {
                   out.outcome = calls.minimize(job.id, job.expected, minimize.minimized);
                 },
             },
             job.kind);
  // This must come after the visit, because the insert check can still turn the outcome into a
  // failure. If the snapshot read fails too, the snapshot stays unset and the first outcome is
  // kept.
  if (!out.outcome || playback) {
    if (auto scene = calls.snapshot()) out.snapshot = std::move(*scene);
  }
  return out;
}

}  // namespace workspace::cloud_scene
