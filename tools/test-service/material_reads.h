// The read side of the material area: grants for originals and thumbnails,
// the storage GETs they point at, and the class session's realtime material
// endpoint, which hands a published preparation item's manifest to the
// board and grants its original to the class's participants.
//
// API routes (bearer token; POSTs need an idempotency key, see server.h):
//
//   POST /asset-api/v1/tenants/{t}/read-grants  {"manifestId","renditionIds":
//        [the original's id],"context":{"kind":"course","courseId"}}
//        {"items":[{"url","headers":[]}]}; members of the tenant only (403),
//        404 for an unknown manifest or a course other than the asset's,
//        422 for rendition ids other than [the original's]
//   POST /asset-api/v1/tenants/{t}/thumbnail-grants  {"courseId","assetIds"}
//        {"items":[{"assetVersionId","url","headers":[],"blob":{"bytes",
//        "sha256"}}]} for the listed assets of that course that have a
//        current version, in request order; a picture's thumbnail is its
//        original when that is at most 2 MiB, any other a few bytes made
//        from the version id
//   POST /v1/tenants/{t}/sessions/{s}/realtime/material
//        {"preparationSnapshotId","itemId"}: {"manifest","item"} (the
//        item without its teacher-only note); with "renditionIds" as well:
//        the read grant {"items":[...]} of the item's original. Only the
//        session's joined participants (403); 404 for an unknown snapshot or
//        item; 410 once the session's saved checkpoint archives a material
//        of that source and shows none on the board.
//
// Storage (open; the fault switches apply, path prefix "/storage/assets/"):
//   GET /storage/assets/reads/{token}       the granted original
//   GET /storage/assets/thumbnails/{token}  the granted thumbnail
//
// Test control (open, never logged or faulted):
//   GET  /_test/material-reads   {"downloads": storage GETs answered,
//        "maxConcurrent": the most that ran at once}
//   POST /_test/material-reads/reset   zeroes both; 204
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quro_test_service {

class Routes;
struct MaterialSeed;

// What the read side may look up in the material area's store; each call
// takes the store's own lock.
struct AssetShelf {
  struct Original {
    std::string tenant;
    std::string course;
    std::string asset_id;
    std::string version_id;
    std::string kind;
    nlohmann::ordered_json manifest;
    std::string bytes;  // empty when the version has no stored original
  };
  // The current version of an asset by its manifest id, or by its asset id.
  std::function<std::optional<Original>(const std::string& tenant, const std::string& manifest_id)> by_manifest;
  std::function<std::optional<Original>(const std::string& tenant, const std::string& asset_id)> by_asset;
  // The item `item` of the published snapshot `snapshot` of a preparation
  // of `tenant`.
  std::function<std::optional<nlohmann::ordered_json>(const std::string& tenant, const std::string& snapshot,
                                                      const std::string& item)>
      snapshot_item;
  // Takes materials the service was given since the area's last request
  // (a test session's board), so a class reads them before any asset call.
  std::function<void(const std::vector<MaterialSeed>& seeds)> take;
};

void add_material_read_routes(Routes& routes, AssetShelf shelf);

}  // namespace quro_test_service
