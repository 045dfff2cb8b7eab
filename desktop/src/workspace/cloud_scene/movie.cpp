/*
 * Estimates the service's time from room documents and works out where each shared video should be
 * at a given moment. `observe` must have accepted a document before `project` yields targets.
 * After that, positions are computed from the replica's records, or from this client's pending
 * intents where there are any.
 */
#include "workspace/cloud_scene/movie.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "kit/rfc3339.h"
#include "workspace/cloud_scene/scene_json.h"

namespace workspace::cloud_scene::movie {

namespace scene_replica = quro_core::control::scene_replica;

void Clock::observe(const nlohmann::ordered_json& scene, WallTime wall, MonotonicTime now) {
  const auto receipt = scene_json::number(scene_json::member(scene, "_receiptTimeMs"));
  // Only a strictly newer receipt counts, so reading the same document again cannot move the
  // sample. A document without a server time returns before anything is stored.
  if (!receipt || !(*receipt > last_receipt_ms)) return;
  const auto server = scene_json::number(scene_json::member(scene, "_serverAtReceiptMs"));
  if (!server) return;
  const double wall_ms =
      std::max(0.0, std::chrono::duration<double, std::milli>(wall.time_since_epoch()).count());
  // With receipt 1000, server 5000 and wall time 1300, the sample is 5300. A wall clock behind the
  // receipt adds 0, and one far ahead adds 10000 at most.
  sample = std::pair{*server + std::min(std::max(0.0, wall_ms - *receipt), 10000.0), now};
  last_receipt_ms = *receipt;
  uncertainty_ms = scene_json::number(scene_json::member(scene, "_serverUncertaintyMs"));
}

std::optional<double> Clock::service_ms(MonotonicTime now) const {
  if (!sample) return std::nullopt;
  // Elapsed time comes from the monotonic clock, so changing the machine's wall clock between
  // samples does not move the estimate.
  return sample->first + std::chrono::duration<double, std::milli>(now - sample->second).count();
}

namespace {

std::optional<double> movie_anchor_ms(const std::string& text) {
  auto parsed = quro_core::kit::parse_rfc3339(text);
  if (!parsed) return std::nullopt;
  return std::chrono::duration<double, std::milli>(parsed->instant.time_since_epoch()).count();
}

}  // namespace

std::vector<Target> project(const Clock& clock, const scene_replica::Replica& replica, const std::map<Uuid, double>& players,
                            bool has_access, MonotonicTime now) {
  std::vector<Target> targets;
  const auto service_now = clock.service_ms(now);
  if (!service_now) return targets;
  // The first playing intent in the map's order leads; further ones are held paused like the other
  // videos.
  std::optional<Uuid> leading;
  for (const auto& [id, intent] : replica.playback_intents) {
    if (intent.playing) {
      leading = id;
      break;
    }
  }
  for (const auto& [id, material] : replica.confirmed) {
    if (!material.playback) continue;
    const auto& record = *material.playback;
    // Without a known duration the end is infinitely far, so neither the cap nor the end check
    // below takes effect.
    const double duration =
        record.duration_ms ? static_cast<double>(*record.duration_ms) : std::numeric_limits<double>::infinity();
    double position = 0;
    bool playing = false;
    if (auto intent = replica.playback_intents.find(id); intent != replica.playback_intents.end()) {
      position = static_cast<double>(intent->second.position(now));
      playing = intent->second.playing;
    } else {
      // An unreadable anchor is taken as now, adding no elapsed time. Otherwise a playing record
      // at 4000 ms anchored 10 s ago stands at 14000 ms.
      const double anchor = movie_anchor_ms(record.anchor_at).value_or(*service_now);
      position = static_cast<double>(record.position_ms) + (record.playing ? std::max(0.0, *service_now - anchor) : 0.0);
      playing = record.playing;
    }
    if (leading && *leading != id) {
      // A video without a player keeps the position computed above.
      if (auto player = players.find(id); player != players.end()) position = player->second * 1000.0;
      position = std::min(position, duration);
      playing = false;
    } else {
      position = std::min(position, duration);
      // Reaching the end stops playback: 14000 ms in a 12000 ms video becomes 12 s, paused.
      // Lacking access pauses the video but leaves its position as computed.
      playing = playing && position < duration && has_access;
    }
    targets.push_back({id, position / 1000.0, playing});
  }
  return targets;
}

}  // namespace workspace::cloud_scene::movie
