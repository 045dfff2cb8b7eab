// The room calls of the cloud scene: the reads and writes of the shared room
// document and the class stage that its pipelines run on the background
// executor. `AccessCalls` makes them through the room connection's scene
// access; tests put a scripted stand-in in its place.
//
// Every call blocks (a realtime write waits up to 60 s for its commit) and
// is made off the UI thread only. The calls of one object may run on several
// background threads at once; the access variant gives each call its own copy
// of the access, as the access's own rules ask.
#pragma once

#include <cstdint>
#include <filesystem>
#include <utility>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "control/pdf_view/replica.h"
#include "control/scene/access.h"
#include "kit/result.h"
#include "scene/replica/records.h"
#include "workspace/cloud_scene/ink/pump.h"

namespace workspace::cloud_scene {

using quro_core::Result;
using quro_core::control::scene::ClassStage;
using quro_core::control::scene::Collection;
using PdfViewState = quro_core::control::pdf_view::State;

// The refusal of room calls that reach no shared materials.
inline constexpr std::string_view kNoMaterials = "课堂未连接，无法读取素材";

// The material service as the room's access reaches it: a clone of the
// access's service client, and the tenant the class belongs to.
struct Service {
  quro_core::control::Client client;
  std::string tenant;
};

class RoomCalls {
 public:
  virtual ~RoomCalls() = default;

  // The material library, uploads, web links and literacy records go
  // through this; none when these calls reach no service.
  [[nodiscard]] virtual std::optional<Service> service() const { return std::nullopt; }

  // The texts that tell one realtime connection of a session from another
  // (session id, connection id, lease term); two calls objects with equal
  // identities write through the same connection.
  [[nodiscard]] virtual std::string identity() const = 0;

  [[nodiscard]] virtual Result<nlohmann::ordered_json> insert(const quro_core::control::scene_replica::Source& source,
                                                              const quro_core::kit::Uuid& id,
                                                              const nlohmann::ordered_json& placement,
                                                              std::string_view expected) const = 0;
  [[nodiscard]] virtual Result<nlohmann::ordered_json> move_object(Collection collection, const quro_core::kit::Uuid& id,
                                                                   std::string_view expected,
                                                                   const nlohmann::ordered_json& placement) const = 0;
  [[nodiscard]] virtual Result<nlohmann::ordered_json> remove(Collection collection, const quro_core::kit::Uuid& id,
                                                              std::string_view expected) const = 0;
  [[nodiscard]] virtual Result<nlohmann::ordered_json> minimize(const quro_core::kit::Uuid& id, std::string_view expected,
                                                                bool minimized) const = 0;
  [[nodiscard]] virtual Result<nlohmann::ordered_json> playback(const quro_core::kit::Uuid& id, std::string_view expected,
                                                                bool playing, std::uint64_t position_ms) const = 0;
  // Any operation of the room document: `body` goes to `path` unchanged.
  [[nodiscard]] virtual Result<nlohmann::ordered_json> write(std::string_view path, nlohmann::ordered_json body) const = 0;
  // The scene part of the room document.
  [[nodiscard]] virtual Result<nlohmann::ordered_json> snapshot() const = 0;
  [[nodiscard]] virtual Result<ClassStage> stage() const = 0;
  [[nodiscard]] virtual Result<ClassStage> set_stage(quro_core::control::materials::LessonStage stage) const = 0;

  // Shared ink goes through the ink pipeline's own room: the connection its
  // jobs are written through (none when these calls cannot carry ink), and a
  // room for one job, used on the background executor only.
  [[nodiscard]] virtual std::optional<ink::Identity> ink_identity() const { return std::nullopt; }
  [[nodiscard]] virtual std::shared_ptr<const ink::Room> ink_room() const { return nullptr; }

  // This connection's id and lease term, for the shared PDF view's lease;
  // none when they do not read (a UUID and an unsigned decimal).
  [[nodiscard]] virtual std::optional<std::pair<quro_core::kit::Uuid, std::uint64_t>> lease() const { return std::nullopt; }

  // Shared material content (the loading pass): the unpacked courseware
  // package of a material when the local cache holds it; the manifest and
  // bytes of a file this machine sent into the class; the manifest and
  // original from the service. Calls that cannot reach materials refuse
  // with `kNoMaterials`.
  [[nodiscard]] virtual std::optional<std::filesystem::path> cached_package(std::string_view) const { return std::nullopt; }
  [[nodiscard]] virtual Result<std::pair<nlohmann::ordered_json, std::string>> material_from_file(
      std::string_view, const std::filesystem::path&) const {
    return quro_core::fail(std::string(kNoMaterials));
  }
  [[nodiscard]] virtual Result<quro_core::control::scene::SharedMaterial> material(
      std::string_view, quro_core::control::materials::Transfer&) const {
    return quro_core::fail(std::string(kNoMaterials));
  }

  // The shared view of a PDF material: read, take control, commit, renew.
  [[nodiscard]] virtual Result<PdfViewState> pdf_view(const quro_core::kit::Uuid&) const {
    return quro_core::fail(std::string(kNoMaterials));
  }
  [[nodiscard]] virtual Result<PdfViewState> pdf_view_control(const quro_core::kit::Uuid&, std::uint64_t,
                                                              const std::optional<quro_core::kit::Uuid>&) const {
    return quro_core::fail(std::string(kNoMaterials));
  }
  [[nodiscard]] virtual Result<PdfViewState> pdf_view_commit(const quro_core::kit::Uuid&,
                                                             const quro_core::control::pdf_view::Step&) const {
    return quro_core::fail(std::string(kNoMaterials));
  }
  [[nodiscard]] virtual Result<PdfViewState> pdf_view_renew(const quro_core::kit::Uuid&, const PdfViewState&) const {
    return quro_core::fail(std::string(kNoMaterials));
  }
};

// The calls through a scene access of the room connection.
class AccessCalls final : public RoomCalls {
 public:
  explicit AccessCalls(quro_core::control::scene::Access access) : access_(std::move(access)) {}

  [[nodiscard]] std::string identity() const override;
  [[nodiscard]] std::optional<Service> service() const override { return Service{access_.client.clone(), access_.tenant}; }
  [[nodiscard]] Result<nlohmann::ordered_json> insert(const quro_core::control::scene_replica::Source& source,
                                                      const quro_core::kit::Uuid& id, const nlohmann::ordered_json& placement,
                                                      std::string_view expected) const override;
  [[nodiscard]] Result<nlohmann::ordered_json> move_object(Collection collection, const quro_core::kit::Uuid& id,
                                                           std::string_view expected,
                                                           const nlohmann::ordered_json& placement) const override;
  [[nodiscard]] Result<nlohmann::ordered_json> remove(Collection collection, const quro_core::kit::Uuid& id,
                                                      std::string_view expected) const override;
  [[nodiscard]] Result<nlohmann::ordered_json> minimize(const quro_core::kit::Uuid& id, std::string_view expected,
                                                        bool minimized) const override;
  [[nodiscard]] Result<nlohmann::ordered_json> playback(const quro_core::kit::Uuid& id, std::string_view expected, bool playing,
                                                        std::uint64_t position_ms) const override;
  [[nodiscard]] Result<nlohmann::ordered_json> write(std::string_view path, nlohmann::ordered_json body) const override;
  [[nodiscard]] Result<nlohmann::ordered_json> snapshot() const override;
  [[nodiscard]] Result<ClassStage> stage() const override;
  [[nodiscard]] Result<ClassStage> set_stage(quro_core::control::materials::LessonStage stage) const override;
  [[nodiscard]] std::optional<ink::Identity> ink_identity() const override { return ink::identity_of(access_); }
  // Holds its own copy of the access, as every call here does.
  [[nodiscard]] std::shared_ptr<const ink::Room> ink_room() const override {
    return std::make_shared<const ink::AccessRoom>(access_);
  }
  [[nodiscard]] std::optional<std::pair<quro_core::kit::Uuid, std::uint64_t>> lease() const override;
  [[nodiscard]] std::optional<std::filesystem::path> cached_package(std::string_view id) const override;
  [[nodiscard]] Result<std::pair<nlohmann::ordered_json, std::string>> material_from_file(
      std::string_view id, const std::filesystem::path& file) const override;
  [[nodiscard]] Result<quro_core::control::scene::SharedMaterial> material(
      std::string_view id, quro_core::control::materials::Transfer& transfer) const override;
  [[nodiscard]] Result<PdfViewState> pdf_view(const quro_core::kit::Uuid& id) const override;
  [[nodiscard]] Result<PdfViewState> pdf_view_control(const quro_core::kit::Uuid& id, std::uint64_t expected,
                                                      const std::optional<quro_core::kit::Uuid>& owner) const override;
  [[nodiscard]] Result<PdfViewState> pdf_view_commit(const quro_core::kit::Uuid& id,
                                                     const quro_core::control::pdf_view::Step& step) const override;
  [[nodiscard]] Result<PdfViewState> pdf_view_renew(const quro_core::kit::Uuid& id, const PdfViewState& state) const override;

  // The access itself, for the pipelines that need more of it.
  [[nodiscard]] const quro_core::control::scene::Access& access() const { return access_; }

 private:
  quro_core::control::scene::Access access_;
};

}  // namespace workspace::cloud_scene
