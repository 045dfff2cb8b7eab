/*
 * Stacks PDF pages in a column and converts between a stored reading position and places in the
 * viewport. Layout::make checks and stacks the sizes once; a View then derives the layout point at
 * the viewport's corner from its page, anchors and zoom in origin. set_origin goes the other way,
 * clamping a wanted corner and re-deriving page and anchors, and go_to and zoom_at both end in it.
 * set_anchor bypasses that clamping. The viewport is not stored, so callers pass the current one
 * to whatever depends on it.
 */
#include "scene/pdf_view.h"

#include <algorithm>
#include <cmath>

namespace quro_core::scene::pdf_view {
namespace {

using model::clamped;

// The smaller ratio wins so that neither side overflows: a 500 by 1000 page in a 1000 by 1000
// viewport gives min(2, 1) = 1.
double fit_page(const Layout& layout, std::size_t page, const Frame& viewport) {
  const XY size = layout.sizes[page];
  return std::fmin(static_cast<double>(viewport.size.x) / size.x,
                   static_cast<double>(viewport.size.y) / size.y);
}

}  // namespace

std::optional<Layout> Layout::make(const SharedPoints& sizes) {
  if (sizes.empty()) return std::nullopt;
  for (const XY& size : sizes.items()) {
    if (!std::isfinite(size.x) || !std::isfinite(size.y) || !(size.x > 0) || !(size.y > 0)) {
      return std::nullopt;
    }
  }
  Layout layout;
  layout.sizes = sizes;
  layout.tops.reserve(sizes.size());
  // Page heights 100 and 200 give tops 0 and 116 and a total height of 316, with no gap after the
  // last page.
  double top = 0;
  for (const XY& size : sizes.items()) {
    layout.tops.push_back(top);
    layout.width = std::max(layout.width, static_cast<double>(size.x));
    top = top + size.y + kPageGap;
  }
  layout.height = layout.tops.back() + sizes.items().back().y;
  return layout;
}

double Layout::left(std::size_t page) const { return (width - sizes[page].x) / 2; }

// A y inside a gap belongs to the page above it: with tops 0 and 116, y = 110 gives page 0.
std::size_t Layout::page_at(double y) const {
  // tops is ascending: the first top above y, minus one.
  const auto after = std::upper_bound(tops.begin(), tops.end(), y);
  if (after == tops.begin()) return 0;
  return static_cast<std::size_t>(after - tops.begin()) - 1;
}

View::View(std::shared_ptr<const Layout> layout, std::size_t page, float zoom)
    : layout_(std::move(layout)), page_(page), zoom_(zoom) {}

std::optional<View> View::make(const SharedPoints& sizes, std::size_t page,
                               const Frame& viewport) {
  auto layout = Layout::make(sizes);
  if (!layout || page >= layout->page_count()) return std::nullopt;
  // The drawing scale is fit * zoom with fit taken from page 0, so this ratio makes it equal the
  // fit of `page`. If page 0 fits at 4 and `page` at 2, the zoom is 0.5.
  const double ratio = fit_page(*layout, page, viewport) / fit_page(*layout, 0, viewport);
  auto zoom = static_cast<float>(clamped(ratio, double{kMinZoom}, double{kMaxZoom}));
  // An empty viewport has no fit scale; start unzoomed rather than with NaN.
  if (!std::isfinite(zoom)) zoom = 1;
  return View(std::make_shared<const Layout>(std::move(*layout)), page, zoom);
}

double View::fit(const Frame& viewport) const { return fit_page(*layout_, 0, viewport); }

double View::scale(const Frame& viewport) const { return fit(viewport) * zoom_; }

// Takes the layout position of the held page point and steps back by that point's distance from
// the viewport's corner, converted to layout units by dividing by the scale.
std::pair<double, double> View::origin(const Frame& viewport) const {
  const double s = scale(viewport);
  const XY size = layout_->sizes[page_];
  const double x = layout_->left(page_) + static_cast<double>(page_anchor_.x) * size.x -
                   static_cast<double>(view_anchor_.x) * viewport.size.x / s;
  const double y = layout_->tops[page_] + static_cast<double>(page_anchor_.y) * size.y -
                   static_cast<double>(view_anchor_.y) * viewport.size.y / s;
  return {x, y};
}

void View::set_origin(const Frame& viewport, double wanted_x, double wanted_y) {
  const Layout& pages = *layout_;
  const double s = scale(viewport);
  const double extent_x = viewport.size.x / s;
  const double extent_y = viewport.size.y / s;
  const auto bound = [](double wanted, double extent, double content) {
    // Content smaller than the viewport gets a negative origin: content 100 in an extent of 300
    // starts at -100, leaving 100 free on both sides.
    if (extent >= content) return (content - extent) / 2;
    return clamped(wanted, 0.0, content - extent);
  };
  const double x = bound(wanted_x, extent_x, pages.width);
  const double y = bound(wanted_y, extent_y, pages.height);

  // The page under the centre line; below the middle of a gap the next page
  // counts, so the page changes halfway between two pages.
  const double centre_y = y + extent_y / 2;
  std::size_t page = pages.page_at(centre_y);
  if (page + 1 < pages.page_count() &&
      centre_y > pages.tops[page] + pages.sizes[page].y + kPageGap / 2) {
    ++page;
  }

  // The viewport's centre may lie beside a narrow page or in a gap. The held point is then the
  // nearest point of the page, and the view anchor records where that point really appears, so
  // origin still returns x and y up to float rounding.
  const double centre_x = x + extent_x / 2;
  const double left = pages.left(page);
  const double top = pages.tops[page];
  const XY size = pages.sizes[page];
  const double fraction_x = clamped((centre_x - left) / size.x, 0.0, 1.0);
  const double fraction_y = clamped((centre_y - top) / size.y, 0.0, 1.0);
  const double point_x = left + fraction_x * size.x;
  const double point_y = top + fraction_y * size.y;

  page_ = page;
  page_anchor_ = {static_cast<float>(fraction_x), static_cast<float>(fraction_y)};
  view_anchor_ = {static_cast<float>((point_x - x) / extent_x),
                  static_cast<float>((point_y - y) / extent_y)};
}

void View::go_to(std::size_t page, const Frame& viewport) {
  page_ = std::min(page, layout_->page_count() - 1);
  page_anchor_ = {0.5f, 0.5f};
  view_anchor_ = {0.5f, 0.5f};
  // With both anchors centred, origin gives the unclamped position; set_origin then pulls it back
  // inside the content, so the first and last pages may end up off centre.
  const auto [x, y] = origin(viewport);
  set_origin(viewport, x, y);
}

void View::set_anchor(const Anchor& anchor) {
  page_ = std::min(anchor.page, layout_->page_count() - 1);
  page_anchor_ = anchor.point;
  view_anchor_ = anchor.viewport;
  zoom_ = anchor.zoom;
}

void View::zoom_at(const Frame& viewport, float x, float y, float factor) {
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(factor) || !(factor > 0)) return;
  const auto [origin_x, origin_y] = origin(viewport);
  const double dx = static_cast<double>(x) - viewport.position.x;
  const double dy = static_cast<double>(y) - viewport.position.y;
  // The old zoom and the origin must be read before zoom_ changes, because origin depends on it.
  const double before = zoom_;
  zoom_ = static_cast<float>(clamped(static_cast<double>(factor) * before, double{kMinZoom}, double{kMaxZoom}));
  // Reading back the clamped zoom makes the shift below zero when the zoom is already at its
  // limit.
  const double after = zoom_;
  const double fit_scale = fit(viewport);
  // The content under the point is origin + d / (fit * zoom) before and after. At fit 1, zooming
  // from 1 to 2 with dx = 100 moves the origin by 100 - 50 = 50.
  set_origin(viewport, origin_x + dx / (fit_scale * before) - dx / (fit_scale * after),
             origin_y + dy / (fit_scale * before) - dy / (fit_scale * after));
}

std::optional<Frame> View::page_frame(std::size_t page, const Frame& viewport) const {
  if (page >= layout_->page_count()) return std::nullopt;
  const auto [origin_x, origin_y] = origin(viewport);
  const double s = scale(viewport);
  const XY size = layout_->sizes[page];
  return Frame{{static_cast<float>(viewport.position.x + (layout_->left(page) - origin_x) * s),
                static_cast<float>(viewport.position.y + (layout_->tops[page] - origin_y) * s)},
               {static_cast<float>(size.x * s), static_cast<float>(size.y * s)}};
}

std::vector<std::pair<std::size_t, Frame>> View::visible(const Frame& viewport) const {
  std::vector<std::pair<std::size_t, Frame>> pages;
  const auto [origin_x, origin_y] = origin(viewport);
  (void)origin_x;
  const double bottom = origin_y + viewport.size.y / scale(viewport);
  // Tops ascend, so the walk can stop at the first page starting at or below the bottom edge. The
  // overlap test drops a first page of which only the gap beneath shows, and narrow pages lying
  // off to the side.
  for (std::size_t page = layout_->page_at(origin_y);
       page < layout_->page_count() && layout_->tops[page] < bottom; ++page) {
    auto frame = page_frame(page, viewport);
    if (frame && frame->overlaps(viewport)) pages.emplace_back(page, *frame);
  }
  return pages;
}

}  // namespace quro_core::scene::pdf_view
