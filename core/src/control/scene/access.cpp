/*
 * Turns the board's operations into paths and JSON bodies for the realtime handle, which carries
 * out the reads and writes. Layout changes go straight to it, each with the revision the caller
 * last saw. Only a media grant and the insertion of a file also need the service, and they reach
 * it through a clone of the client because the methods are const. For a file the service is asked
 * first, and its answer becomes part of the body then written.
 */
#include "control/scene/access.h"

#include <variant>

#include <nlohmann/json.hpp>

namespace quro_core::control::scene {
namespace {

using nlohmann::ordered_json;

// Gives, for example, "materials/{id}/remove" or "live-videos/{id}/placement". Everything but
// LiveVideos falls to "materials/", so a new Collection value needs its own case here.
std::string access_object_path(Collection collection, const kit::Uuid& id, std::string_view operation) {
  std::string path = collection == Collection::LiveVideos ? "live-videos/" : "materials/";
  path.append(id.to_string()).append("/").append(operation);
  return path;
}

// Returns a copy, with null standing for both a missing member and a value that is no object.
// `insert` can therefore set its members without checking the answer's shape, and a member the
// service left out goes into the write as an explicit null.
ordered_json access_value_or_null(const ordered_json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? ordered_json(nullptr) : *found;
}

}  // namespace

// The braces fill the identity by position, so tenant, session, connection and lease term must
// keep the order the grant request declares.
Result<media::TimedGrant> Access::media_grant(const nlohmann::ordered_json& plan,
                                              std::string_view participant_id) const {
  // A clone shares the session and key table, so the access stays const.
  Client requester = client.clone();
  return media::request_grant(requester, {tenant, session_id, connection_id, lease_term}, plan,
                              participant_id);
}

Result<ordered_json> Access::insert(const scene_replica::Source& source, const kit::Uuid& instance,
                                    const ordered_json& placement, std::string_view expected_scene_revision) const {
  // These three members are common to both kinds of source; each branch below adds its own before
  // the body is moved into the write.
  ordered_json body{{"instanceId", instance.to_string()},
                    {"placement", placement},
                    {"expectedSceneRevision", std::string(expected_scene_revision)}};
  if (const auto* live = std::get_if<scene_replica::Live>(&source)) {
    body["participantId"] = live->participant_id.to_string();
    return engine.write("live-videos", std::move(body));
  }
  // Relies on File being the only alternative left once Live is ruled out; with a third one in the
  // variant, std::get would throw here.
  const auto& file = std::get<scene_replica::File>(source);
  const std::string snapshot = file.source_preparation_snapshot_id.to_string();
  const std::string item = file.source_item_id.to_string();
  body["preparationSnapshotId"] = snapshot;
  body["itemId"] = item;
  body["source"] = scene_replica::write_source(source);
  QURO_TRY(const std::string path, material_endpoint());
  Client requester = client.clone();
  // Each window placed is a change of its own: the same item placed twice
  // sends two requests with two keys, and only a repeat of this window's
  // request reuses its key.
  QURO_TRY(const ordered_json answer,
           requester.request_about<ordered_json>("POST", path, ordered_json{{"preparationSnapshotId", snapshot}, {"itemId", item}},
                                                 instance.to_string()));
  // Every client applies what this write carries, without asking the service.
  body["manifest"] = access_value_or_null(answer, "manifest");
  body["item"] = access_value_or_null(answer, "item");
  return engine.write("materials/from-preparation", std::move(body));
}

// The expected revision travels as the text it was given, and a stale one is refused at the commit
// rather than here, so callers handle that in the returned message.
Result<ordered_json> Access::move_object(Collection collection, const kit::Uuid& id, std::string_view expected_revision,
                                         const ordered_json& placement) const {
  return engine.write(access_object_path(collection, id, "placement"),
                      ordered_json{{"expectedObjectRevision", std::string(expected_revision)}, {"placement", placement}});
}

Result<ordered_json> Access::remove(Collection collection, const kit::Uuid& id, std::string_view expected_revision) const {
  return engine.write(access_object_path(collection, id, "remove"),
                      ordered_json{{"expectedObjectRevision", std::string(expected_revision)}});
}

Result<ordered_json> Access::minimize(const kit::Uuid& material, std::string_view expected_revision,
                                      bool minimized) const {
  return engine.write(access_object_path(Collection::Materials, material, "minimize"),
                      ordered_json{{"expectedObjectRevision", std::string(expected_revision)}, {"minimized", minimized}});
}

// Playing state and position go out in one write under one revision, so a pause at 12500 ms cannot
// be committed with its flag but without its position.
Result<ordered_json> Access::playback(const kit::Uuid& material, std::string_view expected_revision, bool playing,
                                      std::uint64_t position_ms) const {
  return engine.write(access_object_path(Collection::Materials, material, "playback"),
                      ordered_json{{"expectedObjectRevision", std::string(expected_revision)},
                                   {"playing", playing},
                                   {"positionMs", position_ms}});
}

// Adds no expected revision of its own; a caller that needs the stale check must put it in `body`.
Result<ordered_json> Access::write(std::string_view path, ordered_json body) const {
  return engine.write(path, std::move(body));
}

Result<ordered_json> Access::snapshot() const { return engine.read("scene"); }

Result<ordered_json> Access::ink_read(const kit::Uuid& id) const { return engine.read("ink/" + id.to_string()); }

}  // namespace quro_core::control::scene
