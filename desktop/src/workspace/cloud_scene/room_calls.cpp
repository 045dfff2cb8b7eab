/*
 * Carries out the room calls by handing each one to a fresh copy of the stored scene access and
 * returning that copy's result unchanged, failures included. The forwarding methods add no checks
 * of their own, so a revision, id or path that the access refuses comes back as its refusal. Only
 * the identity and lease readers skip the copy, because they just read texts from the stored
 * access. Nothing here writes to the stored access, which is what lets calls of one object
 * overlap.
 */
#include "workspace/cloud_scene/room_calls.h"

#include "workspace/cloud_scene/scene_json.h"

namespace workspace::cloud_scene {

// Each call works on a copy of the access: the engine handle and the service
// client are clones made for one user at a time.

std::string AccessCalls::identity() const {
  // The line breaks keep the three texts apart: without them, "a" + "bc" and "ab" + "c" would
  // compare equal. Session "s1", connection "c2" and term "7" give "s1\nc2\n7", so a new lease
  // term alone already makes a different identity.
  return access_.session_id + "\n" + access_.connection_id + "\n" + access_.lease_term;
}

Result<nlohmann::ordered_json> AccessCalls::insert(const quro_core::control::scene_replica::Source& source,
                                                   const quro_core::kit::Uuid& id, const nlohmann::ordered_json& placement,
                                                   std::string_view expected) const {
  auto own = access_;
  return own.insert(source, id, placement, expected);
}

// Here `expected` comes before the placement, while `insert` takes it last.
Result<nlohmann::ordered_json> AccessCalls::move_object(Collection collection, const quro_core::kit::Uuid& id,
                                                        std::string_view expected, const nlohmann::ordered_json& placement) const {
  auto own = access_;
  return own.move_object(collection, id, expected, placement);
}

Result<nlohmann::ordered_json> AccessCalls::remove(Collection collection, const quro_core::kit::Uuid& id,
                                                   std::string_view expected) const {
  auto own = access_;
  return own.remove(collection, id, expected);
}

Result<nlohmann::ordered_json> AccessCalls::minimize(const quro_core::kit::Uuid& id, std::string_view expected,
                                                     bool minimized) const {
  auto own = access_;
  return own.minimize(id, expected, minimized);
}

Result<nlohmann::ordered_json> AccessCalls::playback(const quro_core::kit::Uuid& id, std::string_view expected, bool playing,
                                                     std::uint64_t position_ms) const {
  auto own = access_;
  return own.playback(id, expected, playing, position_ms);
}

// `body` is taken by value and moved on, so a caller that moves its JSON in pays for no deep copy.
Result<nlohmann::ordered_json> AccessCalls::write(std::string_view path, nlohmann::ordered_json body) const {
  auto own = access_;
  return own.write(path, std::move(body));
}

Result<nlohmann::ordered_json> AccessCalls::snapshot() const {
  auto own = access_;
  return own.snapshot();
}

Result<ClassStage> AccessCalls::stage() const {
  auto own = access_;
  return own.stage();
}

Result<ClassStage> AccessCalls::set_stage(quro_core::control::materials::LessonStage stage) const {
  auto own = access_;
  return own.set_stage(stage);
}

// Both parts must read, or there is no lease at all: a valid connection id with the term "7a"
// gives none.
std::optional<std::pair<quro_core::kit::Uuid, std::uint64_t>> AccessCalls::lease() const {
  auto connection = quro_core::kit::Uuid::parse(access_.connection_id);
  // `decimal` accepts JSON strings only, so the term text is wrapped in one first; "7" becomes 7.
  const auto term = scene_json::decimal(nlohmann::ordered_json(access_.lease_term));
  if (!connection || !term) return std::nullopt;
  return std::pair{*connection, *term};
}

std::optional<std::filesystem::path> AccessCalls::cached_package(std::string_view id) const {
  auto own = access_;
  return own.cached_package(id);
}

Result<std::pair<nlohmann::ordered_json, std::string>> AccessCalls::material_from_file(std::string_view id,
                                                                                      const std::filesystem::path& file) const {
  auto own = access_;
  return own.material_from_file(id, file);
}

// The access is copied but `transfer` is not: it stays the caller's own object, so it must outlive
// this blocking call.
Result<quro_core::control::scene::SharedMaterial> AccessCalls::material(std::string_view id,
                                                                        quro_core::control::materials::Transfer& transfer) const {
  auto own = access_;
  return own.material(id, transfer);
}

Result<PdfViewState> AccessCalls::pdf_view(const quro_core::kit::Uuid& id) const {
  auto own = access_;
  return own.pdf_view(id);
}

// `expected` is a number here, not a revision text as in the scene calls, and an empty `owner` is
// passed on as empty.
Result<PdfViewState> AccessCalls::pdf_view_control(const quro_core::kit::Uuid& id, std::uint64_t expected,
                                                   const std::optional<quro_core::kit::Uuid>& owner) const {
  auto own = access_;
  return own.pdf_view_control(id, expected, owner);
}

Result<PdfViewState> AccessCalls::pdf_view_commit(const quro_core::kit::Uuid& id,
                                                  const quro_core::control::pdf_view::Step& step) const {
  auto own = access_;
  return own.pdf_view_commit(id, step);
}

Result<PdfViewState> AccessCalls::pdf_view_renew(const quro_core::kit::Uuid& id, const PdfViewState& state) const {
  auto own = access_;
  return own.pdf_view_renew(id, state);
}

}  // namespace workspace::cloud_scene
