// The ink pipeline's lookups over the layout replica: which materials are
// shared (in the replica's display list), which are confirmed, and the
// page ids of a shared PDF whose pages are loaded (`ink_pages`).
#pragma once

#include <map>
#include <optional>
#include <vector>

#include "scene/replica/replica.h"
#include "workspace/cloud_scene/ink/detect.h"

namespace workspace::cloud_scene::ink {

// Page id lists by asset version id (the cloud scene's loaded PDFs).
using PdfPages = std::map<Uuid, std::vector<Uuid>>;

// The page ids of `material` when it is a file of the display list whose
// PDF pages are loaded; none for a live video, a material not shown, or an
// asset whose pages are not loaded.
[[nodiscard]] std::optional<std::vector<Uuid>> pages(const quro_core::control::scene_replica::Replica& replica,
                                                     const PdfPages& pdf_pages, const Uuid& material);
// `Surroundings` over a snapshot of the display list taken now; `pdf_pages`
// must outlive the result.
[[nodiscard]] Surroundings surroundings(const quro_core::control::scene_replica::Replica& replica, bool teacher,
                                        const PdfPages& pdf_pages);

}  // namespace workspace::cloud_scene::ink
