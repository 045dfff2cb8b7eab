/*
 * Checks how PDF pages are stacked into one long column and how a view scrolls and zooms over it.
 * Layout computes the fixed page positions in document units, and View turns them into frames for
 * a viewport that is passed to each call. Origins are the document point at the viewport's top
 * left corner. Because the view keeps its place relative to a page, the tests compare positions
 * that come back from it with a small tolerance.
 */
#include "scene/pdf_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace quro_core::scene::pdf_view {
namespace {

// A page of 600 by 800 fills this height exactly, so at zoom 1 the scale is 1 and document
// distances equal viewport distances.
const Frame kViewport{{0, 0}, {1000, 800}};

SharedPoints two_pages() { return SharedPoints({{600, 800}, {800, 600}}); }
SharedPoints pages(std::size_t count) { return SharedPoints(std::vector<XY>(count, XY{600, 800})); }

TEST(PdfLayout, StacksPagesWithGaps) {
  const auto layout = Layout::make(two_pages());
  ASSERT_TRUE(layout);
  // The second page starts 16 below the first: 800 + 16 = 816, and 816 + 600 gives the height
  // 1416.
  EXPECT_EQ(layout->tops, (std::vector<double>{0, 816}));
  EXPECT_EQ(layout->width, 800);
  EXPECT_EQ(layout->height, 1416);
  // Pages are centred on the widest one: (800 - 600) / 2 = 100.
  EXPECT_EQ(layout->left(0), 100);
  EXPECT_EQ(layout->left(1), 0);
  // Positions above the column count as the first page, and the gap belongs to the page above it.
  EXPECT_EQ(layout->page_at(-5), 0u);
  EXPECT_EQ(layout->page_at(815.9), 0u);
  EXPECT_EQ(layout->page_at(816), 1u);
}

TEST(PdfLayout, RefusesUnusableSizes) {
  // One bad page spoils the whole list, and an empty list is refused as well.
  const std::vector<std::vector<XY>> bad = {
      {}, {{0, 800}}, {{600, -1}}, {{NAN, 800}}, {{600, 800}, {600, INFINITY}},
  };
  for (const auto& sizes : bad) {
    EXPECT_FALSE(Layout::make(SharedPoints(sizes)));
    EXPECT_FALSE(View::make(SharedPoints(sizes), 0, kViewport));
  }
}

TEST(PdfView, StartsWithThePageFittedAndCentred) {
  struct Case {
    std::size_t page;
    float zoom;
  };
  // The second page is 800 wide, so it can grow by 1000 / 800 = 1.25; its height is then 750 and
  // still fits.
  const Case cases[] = {{0, 1}, {1, 1.25f}};
  for (const auto& c : cases) {
    const auto view = View::make(two_pages(), c.page, kViewport);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->fit(kViewport), 1);
    EXPECT_FLOAT_EQ(view->zoom(), c.zoom);
    EXPECT_EQ(view->page(), c.page);
    EXPECT_EQ(view->page_anchor(), (XY{0.5f, 0.5f}));
  }
  EXPECT_FALSE(View::make(two_pages(), 2, kViewport));
  // The first page at zoom 1, centred: the content is narrower than the viewport.
  const auto view = View::make(two_pages(), 0, kViewport);
  // The column is 800 wide in a viewport of 1000, hence x = (800 - 1000) / 2 = -100. Page 0, at
  // left 100, therefore appears at 200.
  EXPECT_EQ(view->origin(kViewport), (std::pair{-100.0, 0.0}));
  EXPECT_EQ(view->page_frame(0, kViewport), (Frame{{200, 0}, {600, 800}}));
  EXPECT_EQ(view->page_frame(1, kViewport), (Frame{{100, 816}, {800, 600}}));
  EXPECT_FALSE(view->page_frame(2, kViewport));
}

TEST(PdfView, ZoomStaysWithinItsRange) {
  struct Case {
    float factor;
    float zoom;
  };
  // Finite positive factors are clamped to 0.5 and 8. Zero, negative and non-finite ones are
  // ignored, so infinity leaves zoom 1 and doesn't jump to 8.
  const Case cases[] = {{100, 8}, {0.01f, 0.5f}, {2, 2}, {0, 1}, {-2, 1}, {NAN, 1}, {INFINITY, 1}};
  for (const auto& c : cases) {
    auto view = View::make(two_pages(), 0, kViewport);
    view->zoom_at(kViewport, 300, 200, c.factor);
    EXPECT_FLOAT_EQ(view->zoom(), c.zoom) << c.factor;
  }
  auto view = View::make(two_pages(), 0, kViewport);
  view->zoom_at(kViewport, INFINITY, 200, 2);
  view->zoom_at(kViewport, 300, NAN, 2);
  EXPECT_EQ(view->zoom(), 1);
  EXPECT_EQ(view->origin(kViewport), (std::pair{-100.0, 0.0}));
}

TEST(PdfView, ZoomKeepsThePointUnderThePointer) {
  auto view = View::make(two_pages(), 0, kViewport);
  // The pointer is over document point (-100 + 300, 0 + 200) = (200, 200). At scale 2 that needs
  // the origin (50, 100), which is within the scroll range, so no clamping disturbs the result.
  view->zoom_at(kViewport, 300, 200, 2);
  const auto [x, y] = view->origin(kViewport);
  const double scale = view->fit(kViewport) * view->zoom();
  EXPECT_NEAR(x + 300 / scale, 200, 1e-3);
  EXPECT_NEAR(y + 200 / scale, 200, 1e-3);
}

TEST(PdfView, SetOriginClampsAndCentres) {
  auto view = View::make(two_pages(), 0, kViewport);
  view->set_origin(kViewport, 5000, -300);
  // Wider viewport than the widest page: centred, origin x negative.
  EXPECT_EQ(view->origin(kViewport).first, -100);
  EXPECT_NEAR(view->origin(kViewport).second, 0, 1e-4);
  // The lowest origin is 1416 - 800 = 616, where the last page ends at the viewport's bottom.
  view->set_origin(kViewport, 0, 5000);
  EXPECT_NEAR(view->origin(kViewport).second, 616, 1e-3);
  EXPECT_EQ(view->page(), 1u);
}

TEST(PdfView, CurrentPageChangesHalfwayThroughTheGap) {
  struct Case {
    double origin_y;  // the centre line is 400 below it
    std::size_t page;
  };
  // The gap runs from 800 to 816, with its middle at 808. Origin 408 puts the centre line exactly
  // there and the upper page keeps it; 408.5 passes it. Layout::page_at differs, giving the whole
  // gap to the upper page.
  const Case cases[] = {{408, 0}, {408.5, 1}, {0, 0}, {616, 1}};
  for (const auto& c : cases) {
    auto view = View::make(two_pages(), 0, kViewport);
    view->set_origin(kViewport, 0, c.origin_y);
    EXPECT_EQ(view->page(), c.page) << c.origin_y;
  }
}

TEST(PdfView, GoToShowsThePageCentredAndCapsTheIndex) {
  auto view = View::make(pages(3), 0, kViewport);
  view->go_to(9, kViewport);
  EXPECT_EQ(view->page(), 2u);
  view->go_to(1, kViewport);
  EXPECT_EQ(view->page(), 1u);
  // The page is as high as the viewport, so centring it puts its top, 816, at the upper edge.
  EXPECT_NEAR(view->origin(kViewport).second, 816, 1e-3);
  EXPECT_EQ(view->zoom(), 1);
}

TEST(PdfView, VisibleListsOnlyPagesWithArea) {
  auto view = View::make(pages(3), 0, kViewport);
  EXPECT_EQ(view->visible(kViewport).size(), 1u);
  // Page 0 ends at 800 and has no height left in view, while page 2 starts at 1632, below the
  // lower edge at 1600.
  view->set_origin(kViewport, 0, 800);  // page 0's bottom touches the top edge
  const auto shown = view->visible(kViewport);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].first, 1u);
  // Anchors are single precision, so positions come back within a few ulps.
  EXPECT_EQ(shown[0].second.position.x, 200);
  EXPECT_NEAR(shown[0].second.position.y, 16, 1e-4);
  EXPECT_EQ(shown[0].second.size, (XY{600, 800}));
  // Now page 0 shows its lower half and page 1 starts at 816 - 400 = 416.
  view->set_origin(kViewport, 0, 400);
  ASSERT_EQ(view->visible(kViewport).size(), 2u);
}

TEST(PdfView, FollowsTheViewportsSize) {
  auto view = View::make(pages(3), 0, kViewport);
  view->set_origin(kViewport, 0, 400);
  // Twice the size doubles the scale, and the frame's own offset is added once. Page 1 moves from
  // (200, 416) to (410, 852) with no call telling the view about the new size.
  const Frame doubled{{10, 20}, {2000, 1600}};
  const auto small = view->page_frame(1, kViewport);
  const auto large = view->page_frame(1, doubled);
  EXPECT_FLOAT_EQ(large->position.x, 10 + 2 * small->position.x);
  EXPECT_FLOAT_EQ(large->position.y, 20 + 2 * small->position.y);
  EXPECT_FLOAT_EQ(large->size.x, 2 * small->size.x);
}

}  // namespace
}  // namespace quro_core::scene::pdf_view
