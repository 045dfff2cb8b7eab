// The cards' pictures: one background load at a time asks the service for
// every current version not yet in `thumbnails`, decodes the answers off the
// UI thread and stores them by version id, a version without a picture as
// none so that it is not asked for again.
#include <algorithm>
#include <utility>
#include <vector>

#include "workspace/library/library_view.h"

namespace workspace::library {

namespace {

constexpr std::uint32_t kThumbnailWidth = 480;
constexpr std::uint32_t kThumbnailHeight = 360;

using Thumbnails = std::vector<std::pair<std::string, std::optional<Picture>>>;

}  // namespace

void LibraryView::load_thumbnails(Context& cx) {
  if (!library || loading_thumbnails) return;
  std::vector<materials::Asset> candidates;
  for (const auto& asset : library->assets) {
    if (asset.current_version_id && !thumbnails.contains(*asset.current_version_id)) candidates.push_back(asset);
  }
  if (candidates.empty()) return;
  loading_thumbnails = true;
  auto task = cx.app().background_spawn([client = client_.clone(), tenant = tenant_, course = course_id_,
                                         candidates = std::move(candidates)]() mutable -> quro_core::Result<Thumbnails> {
    auto fetched = client.material_thumbnails(tenant, course, candidates);
    if (!fetched) return std::unexpected(std::move(fetched.error()));
    Thumbnails decoded;
    decoded.reserve(fetched->size());
    for (auto& [version, bytes] : *fetched) {
      std::optional<Picture> made;
      if (bytes) {
        if (auto picture_made = picture(*bytes, kThumbnailWidth, kThumbnailHeight)) made = std::move(*picture_made);
      }
      decoded.emplace_back(std::move(version), std::move(made));
    }
    return decoded;
  });
  cx.spawn([task = std::move(task)](toolkit::WeakEntity<LibraryView> self, toolkit::App& app) mutable -> toolkit::Task<void> {
      auto result = co_await std::move(task);
      (void)self.update(app, [&](LibraryView& view, Context& inner) {
        view.loading_thumbnails = false;
        if (result) {
          for (auto& [version, made] : *result) view.thumbnails.insert_or_assign(std::move(version), std::move(made));
          view.load_thumbnails(inner);
        }
        inner.notify();
      });
    }).detach();
}

}  // namespace workspace::library
