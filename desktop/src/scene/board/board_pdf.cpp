// The board's PDF items: local insertion with the document opened in the
// background, page rasters rendered in the background on demand of the
// painting and kept under a byte budget, local reading inside a PDF object,
// a reading position shared by another participant, and the PDFs and page
// numbers that come from the shared room document.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "scene/board/board.h"

namespace scene {

namespace {

namespace pdf_view = quro_core::scene::pdf_view;

model::SharedPoints pdf_item_sizes(const pdf::Source& source) {
  std::vector<model::XY> sizes;
  sizes.reserve(source.page_sizes.size());
  for (const auto& size : source.page_sizes) sizes.push_back({size.width, size.height});
  return model::SharedPoints(std::move(sizes));
}

// The object of a loaded PDF: its first page at the first page's size.
void pdf_item_place(Board& board, const Uuid& asset, std::optional<model::XY> position, toolkit::Context<Board>& cx) {
  // The asset must already be in pdf_sources, since at() throws otherwise, and the document needs
  // at least one page, whose size becomes the size of the object.
  const pdf::Source& source = board.pdf_sources.at(asset);
  model::SharedPoints sizes = pdf_item_sizes(source);
  // This is a copy, so the size is still there after the list of sizes has been moved into the
  // object's content.
  const model::XY first = sizes.items().front();
  (void)board.insert(model::Pdf{asset, std::move(sizes), 0}, source.name, position, first.x, first.y, cx);
}

void pdf_item_emit_read(const Uuid& id, const pdf_view::View& view, toolkit::Context<Board>& cx) {
  cx.emit(PdfRead{view.page(), view.page_anchor(), view.view_anchor(), view.zoom(), id});
}

}  // namespace

// Without a path the demo document is opened. The object appears at once when the file is already
// known, otherwise when the background work has finished.
void Board::insert_pdf(std::optional<std::filesystem::path> path, std::optional<model::XY> position,
                       toolkit::Context<Board>& cx) {
  // The flag is shared with insert_image, so one insertion runs at a time and a further one is
  // dropped without a notice.
  if (loading) return;
  std::string key = pdf_path_key(path);
  // Both maps are checked because a path can outlive its document: retain_shared_pdfs erases from
  // pdf_sources and leaves pdf_paths as it is. Such a path is opened again under a new asset id.
  if (auto known = pdf_paths.find(key); known != pdf_paths.end() && pdf_sources.contains(known->second)) {
    pdf_item_place(*this, known->second, position, cx);
    return;
  }
  loading = true;
  notice = "正在读取 PDF…";
  changed(cx);
  cx.spawn([path = std::move(path), key = std::move(key), position](toolkit::WeakEntity<Board> self,
                                                                    toolkit::App& app) -> toolkit::Task<void> {
      auto work = app.background_spawn([path] { return path ? pdf::Source::open(*path) : pdf::Source::demo(); });
      quro_core::Result<pdf::Source> opened = co_await std::move(work);
      (void)self.update(app, [&](Board& board, toolkit::Context<Board>& inner) {
        // The flag falls before the result is looked at, so a failed file does not block later
        // insertions.
        board.loading = false;
        if (!opened) {
          // A failure must be seen also in a class, where only stamped
          // notices show: it is stamped, the progress notice is not.
          board.notice = opened.error();
          board.notice_at = inner.app().clock().now();
          board.changed(inner);
          return;
        }
        const Uuid asset = Uuid::v4(board.model.doc.random());
        // The name is read here because the next line moves the document away.
        board.notice = opened->name;
        // The document has to be in the map before pdf_item_place, which looks it up by its asset
        // id.
        board.pdf_sources.insert_or_assign(asset, std::move(*opened));
        board.pdf_paths.insert_or_assign(key, asset);
        pdf_item_place(board, asset, position, inner);
      });
    }).detach();
}

// Nothing is returned to the painting: a page that is missing now is rendered in the background,
// and the notify at the end brings a new painting that finds it.
void Board::request(const model::BoardObject& object, toolkit::Context<Board>& cx) {
  const auto* content = std::get_if<model::Pdf>(&object.content);
  if (content == nullptr) return;
  // The key is the asset and the page, not the object, so two objects that show the same page of
  // one document share one raster.
  const CacheKey key{content->asset, content->page};
  if (pdf_rasters.contains(key)) {
    // Moving the key to the back keeps raster_queue ordered by last use, with the page unused for
    // longest at the front, where the eviction below takes from.
    std::erase(raster_queue, key);
    raster_queue.push_back(key);
    return;
  }
  // Over the limit the request is dropped, not queued. A later painting asks again.
  if (raster_pending.size() >= kMaxPendingRasters) return;
  // A page already being rendered is not started twice, and a page that failed is not tried again
  // while its key stays in raster_failed.
  if (raster_pending.contains(key) || raster_failed.contains(key)) return;
  auto loaded = pdf_sources.find(content->asset);
  if (loaded == pdf_sources.end()) return;
  raster_pending.insert(key);
  // The task holds its own copy of the source, so the entry in pdf_sources may be erased while the
  // page is being rendered.
  cx.spawn([key, source = loaded->second](toolkit::WeakEntity<Board> self, toolkit::App& app) -> toolkit::Task<void> {
      auto work = app.background_spawn([source, page = key.page] { return render_pdf_page(source, page); });
      quro_core::Result<pdf::Raster> raster = co_await std::move(work);
      (void)self.update(app, [&](Board& board, toolkit::Context<Board>& inner) {
        // The key leaves the pending set before any return below. Otherwise it would hold one of
        // the limited places and this page could not be requested again.
        board.raster_pending.erase(key);
        // A document that nothing refers to any more (not even undo) keeps
        // no pages; the page is asked for anew if it comes back.
        if (!board.model.doc.retained_assets().contains(key.asset)) return;
        if (!raster) {
          board.notice = raster.error();
          board.notice_at = inner.app().clock().now();
          board.raster_failed.insert(key);
        } else {
          // The byte count is taken before the raster is moved into the image, and is stored
          // beside the image for the sum below.
          const std::size_t bytes = raster->pixels.size();
          board.pdf_rasters.insert_or_assign(key, std::pair{pdf::into_image(std::move(*raster)), bytes});
          board.raster_queue.push_back(key);
          auto total = [&board] {
            std::size_t sum = 0;
            for (const auto& entry : board.pdf_rasters) sum += entry.second.second;
            return sum;
          };
          // The pages unused for longest go first, until the sum fits. With a budget of 100 and
          // three pages of 40 the sum is 120, so one page is dropped and 80 remain.
          while (total() > kRasterBudget && !board.raster_queue.empty()) {
            const CacheKey oldest = board.raster_queue.front();
            board.raster_queue.pop_front();
            // Dropping the board's reference releases the image.
            board.pdf_rasters.erase(oldest);
          }
        }
        inner.notify();
      });
    }).detach();
}

// Gives the page index and the number of pages, or none when the id is unknown or is not a PDF.
std::optional<std::pair<std::size_t, std::size_t>> Board::pdf_page(const Uuid& id) const {
  const model::BoardObject* object = model.doc.get(id);
  if (object == nullptr) return std::nullopt;
  const auto* content = std::get_if<model::Pdf>(&object->content);
  if (content == nullptr) return std::nullopt;
  auto view = model.doc.views.find(id);
  // A local reading position wins over the page stored in the object, which is the one the room
  // sets through apply_shared_pages.
  const std::size_t page = view != model.doc.views.end() ? view->second.page() : content->page;
  return std::pair{page, content->sizes.size()};
}

// Moves or zooms inside the PDF on this board only: the position is kept in the document's views
// and the object's own page stays. False means that nothing was read, though a running gesture may
// have been finished by then.
bool Board::read_pdf(const Uuid& id, std::optional<model::PdfZoom> zoom, float dx, float dy, toolkit::Context<Board>& cx) {
  if (!pdf_paging) return false;
  finish_gesture();
  if (!model.doc.read_pdf(id, zoom, dx, dy)) return false;
  model.set_target(id);
  notice = "PDF 阅读 · 滚轮翻阅，Ctrl+滚轮缩放内容";
  // The event carries the position as it stands after the move, so it is looked up again here.
  if (auto view = model.doc.views.find(id); view != model.doc.views.end()) pdf_item_emit_read(id, view->second, cx);
  changed(cx);
  return true;
}

bool Board::pdf_reading() const {
  const auto& target = model.target();
  return target && model.doc.views.contains(*target);
}

void Board::reset_pdf_reading(toolkit::Context<Board>& cx) {
  finish_gesture();
  // Without a view, pdf_page falls back to the page stored in the object.
  if (const auto& target = model.target()) model.doc.views.erase(*target);
  notice = "已回到课堂页码 · 课件内滚轮为本机阅读，Ctrl+滚轮缩放内容，手形工具移动白板";
  changed(cx);
}

// Takes over a position that came from elsewhere. Unlike read_pdf it emits no PdfRead, so the
// position is not announced again as this user's own reading.
void Board::apply_pdf_view(const Uuid& id, const pdf_view::Anchor& anchor, toolkit::Context<Board>& cx) {
  const model::BoardObject* object = model.doc.get(id);
  if (object == nullptr) return;
  const auto* content = std::get_if<model::Pdf>(&object->content);
  // The page index comes from outside and is checked against this document: with 10 pages, 9 is
  // accepted and 10 is ignored.
  if (content == nullptr || anchor.page >= content->sizes.size()) return;
  // An unchanged position returns before finish_gesture, so a repeated message does not interrupt
  // what the user is doing.
  if (auto view = model.doc.views.find(id); view != model.doc.views.end() && view->second.anchor() == anchor) return;
  auto fresh = pdf_view::View::make(content->sizes, anchor.page, object->frame);
  if (!fresh) return;
  fresh->set_anchor(anchor);
  finish_gesture();
  model.doc.views.insert_or_assign(id, std::move(*fresh));
  changed(cx);
}

// A shared PDF starts as an Image, because shared_content cannot yet tell what the asset is. Once
// the document is loaded, the objects that show it are turned into PDFs here.
void Board::install_shared_pdf(const Uuid& asset, pdf::Source source, toolkit::Context<Board>& cx) {
  model::SharedPoints sizes = pdf_item_sizes(source);
  pdf_sources.insert_or_assign(asset, std::move(source));
  // This set marks the documents that retain_shared_pdfs may drop. PDFs from insert_pdf are not
  // entered in it and so survive that call.
  loaded_pdfs.insert(asset);
  for (auto& object : model.doc.objects) {
    if (!shared_layout.contains(object.id)) continue;
    const auto* picture = std::get_if<model::Image>(&object.content);
    if (picture == nullptr || picture->asset != asset) continue;
    // The assignment destroys the Image that picture points to, so picture must not be used after
    // it.
    object.content = model::Pdf{asset, sizes, 0};
    // Only the default name is replaced. A name given to the object stays.
    if (object.name == kSharedMaterialName) object.name = kSharedPdfName;
  }
  // The objects were changed in place, so the document is told once after the loop.
  model.doc.rewrote_objects();
  cx.notify();
}

void Board::retain_shared_pdfs(const IdSet& keep, toolkit::Context<Board>&) {
  // The ids are collected first, because erasing from loaded_pdfs while iterating over it would
  // invalidate the loop.
  std::vector<Uuid> dropped;
  for (const Uuid& asset : loaded_pdfs) {
    if (!keep.contains(asset)) dropped.push_back(asset);
  }
  for (const Uuid& asset : dropped) {
    loaded_pdfs.erase(asset);
    pdf_sources.erase(asset);
    // Everything kept per page goes with the document. Clearing raster_failed below also lets a
    // page that failed be tried again if the document returns. Pending renders are left alone, as
    // each removes its own key when it ends.
    std::erase_if(pdf_rasters, [&](const auto& entry) { return entry.first.asset == asset; });
    std::erase_if(pdf_scaled, [&](const auto& entry) { return entry.first.asset == asset; });
    std::erase_if(raster_queue, [&](const CacheKey& key) { return key.asset == asset; });
    std::erase_if(raster_failed, [&](const CacheKey& key) { return key.asset == asset; });
  }
}

model::Content Board::shared_content(const Uuid& asset) const {
  if (auto web = web_sources.find(asset); web != web_sources.end()) {
    return model::Web{asset, web->second.first, web->second.second};
  }
  if (video_sources.contains(asset)) return model::Video{asset, 0};
  // A second window of a PDF that is already loaded (the same file placed
  // twice) is a PDF at once: the loading turns only the objects it finds.
  if (auto pdf = pdf_sources.find(asset); pdf != pdf_sources.end()) return model::Pdf{asset, pdf_item_sizes(pdf->second), 0};
  // The fallback for an asset of still unknown kind. If it proves to be a PDF, install_shared_pdf
  // converts the object later.
  return model::Image{asset};
}

// Maps each shared PDF object to its asset and the page shown here, with a local reading position
// taking precedence over the stored page.
std::unordered_map<Uuid, std::pair<Uuid, std::size_t>, model::UuidHash> Board::shared_pdf_pages() const {
  std::unordered_map<Uuid, std::pair<Uuid, std::size_t>, model::UuidHash> pages;
  for (const auto& object : model.doc.objects) {
    if (!shared_layout.contains(object.id)) continue;
    const auto* content = std::get_if<model::Pdf>(&object.content);
    if (content == nullptr) continue;
    auto view = model.doc.views.find(object.id);
    pages[object.id] = {content->asset, view != model.doc.views.end() ? view->second.page() : content->page};
  }
  return pages;
}

// Sets the stored pages only. An object with a local view keeps showing that view until
// reset_pdf_reading removes it.
void Board::apply_shared_pages(const std::unordered_map<Uuid, std::size_t, model::UuidHash>& pages,
                               toolkit::Context<Board>& cx) {
  bool any = false;
  for (auto& object : model.doc.objects) {
    auto* content = std::get_if<model::Pdf>(&object.content);
    if (content == nullptr) continue;
    auto wanted = pages.find(object.id);
    // Skips objects without a wanted page, pages beyond the end, and pages already set, so that an
    // update without news causes no repaint.
    if (wanted == pages.end() || wanted->second >= content->sizes.size() || wanted->second == content->page) continue;
    content->page = wanted->second;
    any = true;
  }
  if (any) model.doc.rewrote_objects();
  // This runs even when no page has changed, and reports a change of its own.
  if (model.reconcile_active_ink()) cx.emit(Changed{});
  if (any) cx.notify();
}

}  // namespace scene
