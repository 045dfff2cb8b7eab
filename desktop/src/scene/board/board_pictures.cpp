// The board's pictures: local picture files decoded in the background and
// kept within the board's picture budget, the pictures the cloud scene
// loaded for shared image materials, and the release of local pictures
// that nothing refers to any more.
#include "scene/board/board.h"
#include "scene/board/pictures.h"

namespace scene {

// Decoding runs in the background, and the object is inserted only after the budget check has
// passed.
void Board::insert_image(std::filesystem::path path, toolkit::Context<Board>& cx) {
  if (loading) return;
  loading = true;
  notice = "正在读取图片…";
  changed(cx);
  cx.spawn([path = std::move(path)](toolkit::WeakEntity<Board> self, toolkit::App& app) -> toolkit::Task<void> {
      auto work = app.background_spawn([path] { return pictures::load(path); });
      quro_core::Result<pictures::Picture> loaded = co_await std::move(work);
      (void)self.update(app, [&](Board& board, toolkit::Context<Board>& inner) {
        board.loading = false;
        // Refusals are stamped so that a class shows them too.
        if (!loaded) {
          board.notice = loaded.error();
          board.notice_at = inner.app().clock().now();
          board.changed(inner);
          return;
        }
        // Pictures that nothing refers to are released before the check, so they do not count
        // against the new one.
        board.release_pictures();
        if (board.picture_bytes() + loaded->raster.pixels.size() > pictures::kBudget) {
          board.notice = "当前课堂图片缓存已达 96 MB，请开启新的课堂";
          board.notice_at = inner.app().clock().now();
          board.changed(inner);
          return;
        }
        const Uuid asset = Uuid::v4(board.model.doc.random());
        // Only the raster is moved out. The name and the fitted size are still read from loaded
        // below.
        board.images.insert_or_assign(asset, pdf::into_image(std::move(loaded->raster)));
        board.local_images.insert(asset);
        board.notice = loaded->name;
        const pictures::Placed placed = pictures::placed_size(loaded->fitted);
        (void)board.insert(model::Image{asset}, loaded->name, std::nullopt, placed.width, placed.height, inner);
      });
    }).detach();
}

void Board::shared_images(const std::unordered_map<Uuid, std::shared_ptr<const toolkit::Raster>, model::UuidHash>& loaded,
                          toolkit::Context<Board>& cx) {
  bool any = false;
  // The union of the previous and the new set is visited, so pictures that are gone are found too.
  // With A and B known and B and C loaded, A is erased, B is replaced only if its pointer differs,
  // and C is added.
  IdSet assets = known_images;
  for (const auto& entry : loaded) assets.insert(entry.first);
  for (const Uuid& asset : assets) {
    auto fresh = loaded.find(asset);
    auto held = images.find(asset);
    if (fresh == loaded.end()) {
      if (held != images.end()) {
        images.erase(held);
        any = true;
      }
    } else if (held == images.end() || held->second != fresh->second) {
      images.insert_or_assign(asset, fresh->second);
      any = true;
    }
  }
  // Remembered for the next call. Local pictures are not entered here, so a later call does not
  // erase them.
  known_images.clear();
  for (const auto& entry : loaded) known_images.insert(entry.first);
  if (any) cx.notify();
}

void Board::release_pictures() {
  if (local_images.empty()) return;
  const IdSet retained = model.doc.retained_assets();
  // The predicate erases from images as well, so the two containers stay in step.
  std::erase_if(local_images, [&](const Uuid& asset) {
    if (retained.contains(asset)) return false;
    images.erase(asset);
    return true;
  });
}

// Counts local and shared pictures alike at four bytes per pixel, so 4000 by 3000 pixels make
// 48,000,000 bytes. An entry without an image counts as nothing.
std::size_t Board::picture_bytes() const {
  std::size_t sum = 0;
  for (const auto& entry : images) {
    if (entry.second) sum += static_cast<std::size_t>(entry.second->width) * static_cast<std::size_t>(entry.second->height) * 4;
  }
  return sum;
}

}  // namespace scene
