/*
 * Both lookups rest on one map from material id to optional asset id, built from the replica's
 * projection: a page query goes from material to asset and from asset to page list, and a miss at
 * either step gives none.
 */
#include "workspace/cloud_scene/ink/lookups.h"

#include <memory>

namespace workspace::cloud_scene::ink {

namespace {

namespace replica_records = quro_core::control::scene_replica;

// Material id → the asset version it shows (none for a live video).
using ShownAssets = std::map<Uuid, std::optional<Uuid>>;

ShownAssets ink_shown_assets(const replica_records::Replica& replica) {
  ShownAssets shown;
  for (const auto& window : replica.projection()) {
    const auto* asset = std::get_if<replica_records::Asset>(&window.resource);
    // A window whose resource is no Asset still gets an entry, holding none, so `shared` answers
    // true for it while `pages` finds nothing.
    shown.insert_or_assign(window.id, asset ? std::optional(asset->id) : std::nullopt);
  }
  return shown;
}

std::optional<std::vector<Uuid>> ink_pages_of(const ShownAssets& shown, const PdfPages& pdf_pages, const Uuid& material) {
  auto window = shown.find(material);
  if (window == shown.end() || !window->second) return std::nullopt;
  auto listed = pdf_pages.find(*window->second);
  if (listed == pdf_pages.end()) return std::nullopt;
  return listed->second;
}

}  // namespace

std::optional<std::vector<Uuid>> pages(const replica_records::Replica& replica, const PdfPages& pdf_pages,
                                       const Uuid& material) {
  return ink_pages_of(ink_shown_assets(replica), pdf_pages, material);
}

Surroundings surroundings(const replica_records::Replica& replica, bool teacher, const PdfPages& pdf_pages) {
  // Both closures co-own this one map, so copies of the result stay usable after the replica
  // changes. Only `pdf_pages` is held by reference, so pages loaded later are found too.
  auto shown = std::make_shared<const ShownAssets>(ink_shown_assets(replica));
  Surroundings out;
  out.teacher = teacher;
  out.shared = [shown](const Uuid& material) { return shown->contains(material); };
  out.pages = [shown, &pdf_pages](const Uuid& material) { return ink_pages_of(*shown, pdf_pages, material); };
  return out;
}

}  // namespace workspace::cloud_scene::ink
