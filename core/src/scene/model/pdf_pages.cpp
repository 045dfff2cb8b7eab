/*
 * Shows and changes which part of a PDF is on the board, in one of two modes. Without an entry in
 * `views` the object shows its single current page; read_pdf() opens a view on first use, and
 * pdf_page() closes it again.
 */
#include <algorithm>
#include <cmath>

#include "scene/model/document.h"

namespace quro_core::scene::model {

std::vector<std::pair<std::size_t, Frame>> Document::pdf_frames(const BoardObject& object) const {
  if (const auto view = views.find(object.id); view != views.end()) {
    return view->second.visible(object.frame);
  }
  if (const auto* pdf = std::get_if<Pdf>(&object.content)) return {{pdf->page, object.frame}};
  return {};
}

void Document::pdf_page(const Uuid& id, std::size_t page) {
  // The view closes even when the object turns out to be missing or not a PDF.
  views.erase(id);
  BoardObject* object = get_mut(id);
  if (object == nullptr) return;
  auto* pdf = std::get_if<Pdf>(&object->content);
  if (pdf == nullptr || pdf->sizes.empty()) return;
  const std::size_t last = pdf->sizes.size() - 1;
  const float width = object->frame.size.x;
  // This must be read before the page changes. A frame 300 wide on a page 600 wide gives 0.5, so
  // turning to a page of 800 by 400 makes the frame 400 by 200.
  const float current_width = pdf->sizes[std::min(pdf->page, last)].x;
  // Pages of equal width keep the same frame width.
  const float scale = width / current_width;
  pdf->page = std::min(page, last);
  const XY size = pdf->sizes[pdf->page];
  object->frame.size = {size.x * scale, size.y * scale};
}

bool Document::read_pdf(const Uuid& id, std::optional<PdfZoom> zoom, float dx, float dy) {
  const BoardObject* object = get(id);
  if (object == nullptr) return false;
  const auto* pdf = std::get_if<Pdf>(&object->content);
  if (pdf == nullptr) return false;
  auto view = views.find(id);
  if (view == views.end()) {
    auto made = pdf_view::View::make(pdf->sizes, pdf->page, object->frame);
    if (!made) return false;
    view = views.emplace(id, std::move(*made)).first;
  }
  // The view moves what is attached to the object's pages.
  log_.note(id, frame(*object));
  // From here on this name hides the frame() method called above.
  const Frame& frame = object->frame;
  // A zoom takes precedence and the deltas are then ignored. Deltas that are not finite move
  // nothing, yet the call still returns true.
  if (zoom) {
    view->second.zoom_at(frame, zoom->x, zoom->y, zoom->factor);
  } else if (std::isfinite(dx) && std::isfinite(dy)) {
    // Board deltas become layout deltas at the view's scale, so the content
    // follows the pointer.
    const auto [origin_x, origin_y] = view->second.origin(frame);
    const XY first = pdf->sizes[0];
    // With a first page of 600 by 800 in a frame of 300 by 400 at zoom 1 the scale is 0.5, so a
    // drag of 10 shifts the origin by 20.
    const double scale = std::fmin(static_cast<double>(frame.size.x) / first.x,
                                   static_cast<double>(frame.size.y) / first.y) *
                         view->second.zoom();
    view->second.set_origin(frame, origin_x - dx / scale, origin_y - dy / scale);
  }
  return true;
}

}  // namespace quro_core::scene::model
