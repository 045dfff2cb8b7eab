// The shared materials of the board: their manifests and originals, from
// the service through a realtime grant or from a local file.
#include <fcntl.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "control/courseware/package.h"
#include "control/materials/originals.h"
#include "control/materials/transfer.h"
#include "control/scene/access.h"
#include "kit/files.h"
#include "kit/json.h"
#include "kit/json_access.h"

namespace quro_core::control::scene {
namespace {

using kit::json_access::member_or_null;
using nlohmann::ordered_json;

constexpr std::string_view kLocalFileUnreadable = "无法读取本机文件";

// A manifest whose "kind" is missing or not a string is not a web link, so `material` goes on to
// fetch an original for it.
bool shared_is_web_link(const ordered_json& manifest) {
  const ordered_json& kind = member_or_null(manifest, "kind");
  return kind.is_string() && kind.get_ref<const std::string&>() == "web_link";
}

}  // namespace

Result<std::string> Access::material_endpoint() const {
  return client.tenant_path(tenant, "sessions/" + session_id + "/realtime/material");
}

// Works in three steps: the realtime read tells which preparation snapshot and item the window
// came from, the service is asked for that item's manifest, and the original is then downloaded.
// The manifest returned is the service's, whereas `material_from_file` returns the board's.
Result<SharedMaterial> Access::material(std::string_view id, materials::Transfer& transfer) const {
  QURO_TRY(const ordered_json shared, engine.read("materials/" + std::string(id)));
  const ordered_json source{{"preparationSnapshotId", member_or_null(shared, "sourcePreparationSnapshotId")},
                            {"itemId", member_or_null(shared, "sourceItemId")}};
  QURO_TRY(const std::string path, material_endpoint());
  Client requester = client.clone();
  // Keyed by the window read, so that two copies of one item read at once
  // never share a key (the second would be refused as a duplicate).
  QURO_TRY(const ordered_json answer, requester.request_about<ordered_json>("POST", path, source, id));
  ordered_json manifest = member_or_null(answer, "manifest");
  // Checked before any download, so bytes of another version are never fetched for this window.
  if (!kit::json_equal(member_or_null(manifest, "manifestId"), member_or_null(shared, "manifestId"))) {
    return fail("素材版本不一致");
  }
  if (shared_is_web_link(manifest)) return SharedMaterial{std::move(manifest), std::nullopt};
  // Names the same endpoint and source as the request just made, so the download refers to the
  // same item.
  const ordered_json context{{"kind", "realtime"}, {"path", path}, {"source", source}};
  QURO_TRY(std::string bytes, requester.read_material_original(tenant, manifest, context, transfer, id));
  return SharedMaterial{std::move(manifest), std::move(bytes)};
}

// Uses a transfer of its own that nobody else sees, so a caller that wants to show progress must
// call `material` instead.
Result<std::string> Access::image(std::string_view id) const {
  materials::Transfer transfer;
  QURO_TRY(SharedMaterial shared, material(id, transfer));
  return std::move(shared.bytes).value_or(std::string());
}

// Looks only at the realtime document and the local cache and does not ask the service. A failed
// read, another kind than "web_package" and a manifest without a usable digest all end in the same
// empty result.
std::optional<std::filesystem::path> Access::cached_package(std::string_view id) const {
  const Result<ordered_json> shared = engine.read("materials/" + std::string(id));
  if (!shared) return std::nullopt;
  const ordered_json& manifest = member_or_null(*shared, "manifest");
  const ordered_json& kind = member_or_null(manifest, "kind");
  if (!kind.is_string() || kind.get_ref<const std::string&>() != "web_package") return std::nullopt;
  const auto digest = materials::original_digest(manifest);
  if (!digest) return std::nullopt;
  return package::cached(digest->first, digest->second);
}

// The checks run from cheap to costly: file type, then size, then the content itself. No service
// request is made, since the manifest comes from the realtime read.
Result<std::pair<ordered_json, std::string>> Access::material_from_file(std::string_view id,
                                                                        const std::filesystem::path& file) const {
  QURO_TRY(const ordered_json shared, engine.read("materials/" + std::string(id)));
  ordered_json manifest = member_or_null(shared, "manifest");
  // O_NONBLOCK matters when the path names a FIFO: a plain read-only open would wait for a writer,
  // while this one returns and lets the S_ISREG test refuse it.
  kit::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat info {};
  // Uses fstat on the open descriptor rather than stat on the path, so the file examined is the
  // one read below even if the path is replaced in between.
  if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return fail(kLocalFileUnreadable);
  // The size decides before anything is read: a file of another size cannot
  // be this material, however large it is.
  QURO_TRY(const std::uint64_t size, materials::original_size(manifest));
  if (static_cast<std::uint64_t>(info.st_size) != size) return fail("图片内容校验失败");
  auto bytes = kit::read_all(fd.get(), static_cast<std::size_t>(size));
  if (!bytes) return fail(kLocalFileUnreadable);
  // An equal size does not prove equal content, so the bytes are still checked against the
  // manifest before they are handed out.
  QURO_TRY_VOID(materials::verify_original(manifest, *bytes));
  return std::pair{std::move(manifest), std::move(*bytes)};
}

}  // namespace quro_core::control::scene
