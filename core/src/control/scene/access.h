// The scene access of one joined class session: what the shared board and
// the class view need to reach the running session besides the room state,
// namely the realtime engine, the service client and the identity of this
// client's realtime connection in the session.
//
// The room connection builds one whenever a view asks for it, from the
// room state of that moment; it is a plain value that copies freely. The
// connection id and lease term are those of that moment too: a later join
// (a new lease) makes an old access stale, and the service says so.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "control/client.h"
#include "control/media/grant.h"
#include "control/scene/class_stage.h"
#include "kit/result.h"
#include "kit/uuid.h"
#include "realtime/engine.h"
#include "scene/replica/records.h"
#include "scene/shared_pdf/view_state.h"

namespace quro_core::control::materials {
struct Transfer;
}

namespace quro_core::control::scene {

// Which collection of the board a layout write names.
enum class Collection { Materials, LiveVideos };

// A shared material's manifest and its original; no bytes for a web link.
struct SharedMaterial {
  nlohmann::ordered_json manifest;
  std::optional<std::string> bytes;
};

struct Access {
  realtime::Handle engine;     // a clone of the running engine's handle
  Client client;               // a clone of the connection's service client
  std::string tenant;          // tenant id
  std::string session_id;      // the room state's "session" → "id"
  std::string connection_id;   // the room state's connection id
  std::string lease_term;      // the room state's lease term text

  // Asks the service for the media grant of `participant_id`'s binding in
  // `plan` (the room state's "mediaPlan") and checks it; blocks for the
  // request (see media::request_grant).
  Result<media::TimedGrant> media_grant(const nlohmann::ordered_json& plan,
                                        std::string_view participant_id) const;

  // ---- Layout writes and reads of the room document (access.cpp) ----------
  // Each write blocks for up to 60 s for the commit and returns its result
  // or the message of the realtime handle (a stale "expectedObjectRevision"
  // gives "对象已更新，请重试"). Object ids go into paths and bodies as
  // lower-case hyphenated text.
  //
  // A live source writes "live-videos" {"instanceId","placement",
  // "expectedSceneRevision","participantId"} without asking the service; a
  // file source first asks the session's realtime material endpoint for the
  // manifest and item and writes "materials/from-preparation" with both
  // (nothing is written when that request fails).
  Result<nlohmann::ordered_json> insert(const scene_replica::Source& source, const kit::Uuid& instance,
                                        const nlohmann::ordered_json& placement,
                                        std::string_view expected_scene_revision) const;
  Result<nlohmann::ordered_json> move_object(Collection collection, const kit::Uuid& id,
                                             std::string_view expected_revision,
                                             const nlohmann::ordered_json& placement) const;
  Result<nlohmann::ordered_json> remove(Collection collection, const kit::Uuid& id,
                                        std::string_view expected_revision) const;
  Result<nlohmann::ordered_json> minimize(const kit::Uuid& material, std::string_view expected_revision,
                                          bool minimized) const;
  Result<nlohmann::ordered_json> playback(const kit::Uuid& material, std::string_view expected_revision,
                                          bool playing, std::uint64_t position_ms) const;
  // Any write: `body` goes to `path` unchanged.
  Result<nlohmann::ordered_json> write(std::string_view path, nlohmann::ordered_json body) const;
  // The scene object, and one ink object {"head","points"}.
  Result<nlohmann::ordered_json> snapshot() const;
  Result<nlohmann::ordered_json> ink_read(const kit::Uuid& id) const;

  // ---- Shared materials (access_materials.cpp) -----------------------------
  // The service path of this session's realtime material endpoint.
  Result<std::string> material_endpoint() const;
  // The manifest the service holds for shared material `id` (its id text
  // goes into the document path as given) and its original, read through a
  // realtime grant with `transfer` showing the progress: "素材版本不一致"
  // when the service's manifest is another than the board's, and no
  // download for a web link.
  Result<SharedMaterial> material(std::string_view id, materials::Transfer& transfer) const;
  // The original alone (empty for a web link).
  Result<std::string> image(std::string_view id) const;
  // The folder of shared material `id`'s unpacked courseware package when the
  // package cache holds a complete copy of its original; none otherwise. It
  // never fails: whatever goes wrong only means the caller fetches the
  // material.
  std::optional<std::filesystem::path> cached_package(std::string_view id) const;
  // The board's manifest of `id` and the bytes of a local file that must be
  // its original: "无法读取本机文件" when the file cannot be read; a file of
  // another size is refused before it is read.
  Result<std::pair<nlohmann::ordered_json, std::string>> material_from_file(std::string_view id,
                                                                            const std::filesystem::path& file) const;

  // ---- Class stage (class_stage.cpp) ---------------------------------------
  // GET and POST {"stage"} on the tenant path "sessions/{session}/stage".
  Result<ClassStage> stage() const;
  Result<ClassStage> set_stage(materials::LessonStage stage) const;

  // The shared view of PDF material `id` (defined in pdf_view_access.cpp).
  // Each blocks for the realtime handle, checks the view it answers (see
  // pdf_view::check_answer, which compares this session's id as a UUID) and
  // returns it, or the first message that applies.
  Result<control::pdf_view::State> pdf_view(const kit::Uuid& id) const;
  // Hands control to `owner`, or takes it from everyone without one.
  Result<control::pdf_view::State> pdf_view_control(const kit::Uuid& id, std::uint64_t expected_control_epoch,
                                                    const std::optional<kit::Uuid>& owner) const;
  // Commits a position; an anchor out of range is refused before anything is sent.
  Result<control::pdf_view::State> pdf_view_commit(const kit::Uuid& id, const control::pdf_view::Step& step) const;
  // Extends the caller's lease by 30 s from the commit.
  Result<control::pdf_view::State> pdf_view_renew(const kit::Uuid& id, const control::pdf_view::State& state) const;
  // Reads "materials/{id}/view" + `suffix` without a body, writes it with one.
  Result<control::pdf_view::State> request_pdf_view(const kit::Uuid& id, std::string_view suffix,
                                                    std::optional<nlohmann::ordered_json> body) const;
};

}  // namespace quro_core::control::scene
