// The geometry of reading a PDF inside its frame on the board: the pages
// stacked top to bottom 16 layout units apart, a current page, a point of that
// page held at a point of the viewport, and a zoom relative to the fit scale.
// It knows nothing of rendering or of the board.
//
// Units: page sizes and the layout are PDF units; the viewport is a rectangle
// in the caller's coordinates, and returned frames are in those coordinates.
// The fit scale of a viewport is min(vw / w0, vh / h0), at which the first
// page fits wholly; the view draws at s = fit * zoom viewport units per layout
// unit. Arithmetic is double precision; anchors, zoom and returned frames are
// rounded to 32-bit floats.
//
// Because the view stores a page, anchors and a relative zoom (not an
// absolute offset), resizing the viewport keeps the same page point at the
// same relative place. A viewport of zero or non-finite size gives undefined
// positions but never fails.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "scene/model/board_object.h"
#include "scene/model/frame.h"

namespace quro_core::scene::pdf_view {

using model::Frame;
using model::SharedPoints;
using model::XY;

// Vertical gap between two pages, in layout units.
inline constexpr double kPageGap = 16;
// The zoom range, relative to the fit scale.
inline constexpr float kMinZoom = 0.5f;
inline constexpr float kMaxZoom = 8.0f;

// The pages laid out in one column, immutable once built and shared by every
// view of the same page list.
struct Layout {
  SharedPoints sizes;        // at least one page; all finite and positive
  std::vector<double> tops;  // tops[0] = 0, tops[i+1] = tops[i] + h_i + 16
  double width = 0;          // the widest page's width
  double height = 0;         // all page heights plus 16 per gap

  // The layout, or none when the list is empty or any width or height is not
  // finite or not above 0.
  [[nodiscard]] static std::optional<Layout> make(const SharedPoints& sizes);

  [[nodiscard]] std::size_t page_count() const { return sizes.size(); }
  // Left edge of page `page`: pages are centred horizontally.
  [[nodiscard]] double left(std::size_t page) const;
  // The last page whose top is at most `y`, page 0 when none is.
  [[nodiscard]] std::size_t page_at(double y) const;
};

// A reading position: the current page, the point of that page held (as
// fractions of the page) and where in the viewport it is held (fractions of
// the viewport), and the zoom relative to the fit scale. Compared field by
// field, floats as floats.
struct Anchor {
  std::size_t page = 0;
  XY point{0.5f, 0.5f};
  XY viewport{0.5f, 0.5f};
  float zoom = 1;

  friend bool operator==(const Anchor&, const Anchor&) = default;
};

class View {
 public:
  // A view over `sizes` starting at `page`, centred, with the zoom at which
  // that page fits the viewport (fit_page / fit_0, within [0.5, 8]); none when
  // the layout is refused or `page` is not below the number of pages.
  [[nodiscard]] static std::optional<View> make(const SharedPoints& sizes, std::size_t page,
                                                const Frame& viewport);

  // The layout point shown at the viewport's top-left corner.
  [[nodiscard]] std::pair<double, double> origin(const Frame& viewport) const;
  // Moves the view so that its origin is (x, y), clamped to the content
  // (centred on an axis where the content is smaller than the viewport), and
  // re-derives the current page and the anchors.
  void set_origin(const Frame& viewport, double x, double y);
  // Shows page min(page, last) centred; the zoom is kept.
  void go_to(std::size_t page, const Frame& viewport);
  // Multiplies the zoom by `factor` (kept within [0.5, 8]) so that the
  // viewport point (x, y) stays over the same content. Nothing when x or y is
  // not finite or `factor` is not finite and above 0.
  void zoom_at(const Frame& viewport, float x, float y, float factor);
  // The (page, frame) of every page that overlaps the viewport with positive
  // area, top to bottom.
  [[nodiscard]] std::vector<std::pair<std::size_t, Frame>> visible(const Frame& viewport) const;
  // The frame of page `page` in viewport coordinates (not clipped), or none
  // when `page` is not below the number of pages.
  [[nodiscard]] std::optional<Frame> page_frame(std::size_t page, const Frame& viewport) const;

  // The fit scale of the viewport: min(vw / w0, vh / h0).
  [[nodiscard]] double fit(const Frame& viewport) const;
  [[nodiscard]] const Layout& layout() const { return *layout_; }
  [[nodiscard]] std::size_t page() const { return page_; }
  [[nodiscard]] XY page_anchor() const { return page_anchor_; }
  [[nodiscard]] XY view_anchor() const { return view_anchor_; }
  [[nodiscard]] float zoom() const { return zoom_; }
  [[nodiscard]] Anchor anchor() const { return {page_, page_anchor_, view_anchor_, zoom_}; }
  // Takes over a reading position as given (a page past the end shows the
  // last page); another participant's view is followed exactly.
  void set_anchor(const Anchor& anchor);

 private:
  View(std::shared_ptr<const Layout> layout, std::size_t page, float zoom);
  [[nodiscard]] double scale(const Frame& viewport) const;

  std::shared_ptr<const Layout> layout_;
  std::size_t page_ = 0;
  XY page_anchor_{0.5f, 0.5f};
  XY view_anchor_{0.5f, 0.5f};
  float zoom_ = 1;
};

}  // namespace quro_core::scene::pdf_view
