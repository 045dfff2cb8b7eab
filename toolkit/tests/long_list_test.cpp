#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <vector>

#include "test_support.h"
#include "toolkit/long_list.h"

namespace toolkit {
namespace {

using testing::Fonts;
using testing::FunctionView;
using testing::HeadlessApp;

// A 300 px box that scrolls a long list of rows, each `heights(id)` px high,
// built through `LongList`; `ids` may change between frames.
struct ListWindow {
  ListWindow(HeadlessApp& app, std::vector<std::uint64_t> start, std::function<float(std::uint64_t)> heights)
      : ids(std::move(start)), height_of(std::move(heights)) {
    rows = std::make_shared<LongList>(20, 60);
    window = testing::open(*app, {200, 300}, [this](Window& shown, Context<FunctionView>&) -> AnyElement {
      ++renders;
      const ListSlice slice = plan_long_list(shown, *rows, ids, "rows", "box");
      auto list = div().id("rows").flex_col();
      fill_long_list(list, rows, slice, ids, [&](std::size_t index) {
        return div().id(ElementId("row", ids[index])).height(px(height_of(ids[index])));
      });
      built = slice.end - slice.first;
      return div().id("box").size_full().overflow_y_scroll().child(std::move(list));
    });
    app->run_until_idle();
  }
  std::vector<std::uint64_t> ids;
  std::function<float(std::uint64_t)> height_of;
  std::shared_ptr<LongList> rows;
  WindowHandle<FunctionView> window;
  std::size_t built = 0;
  int renders = 0;
};

std::vector<std::uint64_t> numbered(std::uint64_t from, std::uint64_t count) {
  std::vector<std::uint64_t> ids(count);
  std::iota(ids.begin(), ids.end(), from);
  return ids;
}

// Rows of 30 and 50 px by turns: estimates (20 px) turn into real heights.
float mixed(std::uint64_t id) { return id % 2 == 0 ? 30.0f : 50.0f; }

TEST(LongList, BuildsOnlyTheRowsNearTheViewAndFindsARowOnceScrolledTo) {
  HeadlessApp app(Fonts::Latin);
  ListWindow list(app, numbered(0, 2000), mixed);
  Driver driver(*app, list.window);
  EXPECT_TRUE(driver.find(ElementId("row", 0))->visible);
  EXPECT_FALSE(driver.exists(ElementId("row", 500))) << "a row far below is not built";
  EXPECT_LT(list.built, 40u);

  // Row 500 lies at 250 * 30 + 250 * 50 px: scroll there by the wheel, a
  // notch at a time as a person would, far enough to pass it.
  for (int notch = 0; notch < 400 && !(driver.exists(ElementId("row", 500)) && driver.find(ElementId("row", 500))->visible); ++notch) {
    ASSERT_TRUE(driver.scroll({100, 150}, {0, 60}).has_value());
    app->run_until_idle();
  }
  const auto row = driver.find(ElementId("row", 500));
  ASSERT_TRUE(row.has_value());
  EXPECT_TRUE(row->visible);
  EXPECT_EQ(row->bounds.size.height, 30);
  EXPECT_LT(list.built, 40u);
  // The rows in view are each other's neighbours, with no gap or overlap.
  const auto next = driver.find(ElementId("row", 501));
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(next->bounds.top(), row->bounds.bottom());
}

TEST(LongList, TheScrollRangeIsThatOfTheWholeList) {
  HeadlessApp app(Fonts::Latin);
  ListWindow list(app, numbered(0, 1000), [](std::uint64_t) { return 30.0f; });
  Driver driver(*app, list.window);
  // Once the first frame has laid rows out, the range counts their height.
  app->window(list.window.id())->refresh();
  app->run_until_idle();
  // Scrolled as far as it goes, the last row's bottom meets the box's.
  ASSERT_TRUE(driver.scroll({100, 150}, {0, 1e6f}).has_value());
  app->run_until_idle();
  app->window(list.window.id())->refresh();
  app->run_until_idle();
  const auto last = driver.find(ElementId("row", 999));
  ASSERT_TRUE(last.has_value());
  EXPECT_TRUE(last->visible);
  EXPECT_EQ(last->bounds.bottom(), 300);
  EXPECT_EQ(list.rows->height(), 30000);
  const auto key = app->window(list.window.id())->key_of("box");
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(app->window(list.window.id())->scroll_offset(*key).y, 30000 - 300);
  // And back at the top, the first row's top meets the box's.
  ASSERT_TRUE(driver.scroll({100, 150}, {0, -1e6f}).has_value());
  app->run_until_idle();
  EXPECT_EQ(driver.find(ElementId("row", 0))->bounds.top(), 0);
}

TEST(LongList, RowsComingAndGoingAboveKeepTheRowUnderThePointerInPlace) {
  struct Case {
    const char* what;
    std::vector<std::uint64_t> after;
  };
  // The pointer rests on row 120; rows 0..299 at first.
  std::vector<std::uint64_t> fewer = numbered(0, 300);
  fewer.erase(fewer.begin() + 10, fewer.begin() + 40);
  std::vector<std::uint64_t> more = numbered(1000, 25);
  const auto rest = numbered(0, 300);
  more.insert(more.end(), rest.begin(), rest.end());
  std::vector<std::uint64_t> reversed_above = numbered(0, 300);
  std::reverse(reversed_above.begin(), reversed_above.begin() + 100);
  const Case cases[] = {{"rows removed above", fewer}, {"rows added above", more}, {"rows above reordered", reversed_above}};
  for (const auto& each : cases) {
    HeadlessApp app(Fonts::Latin);
    ListWindow list(app, numbered(0, 300), mixed);
    Driver driver(*app, list.window);
    for (int notch = 0; notch < 200 && !(driver.exists(ElementId("row", 120)) && driver.find(ElementId("row", 120))->visible &&
                                         driver.find(ElementId("row", 120))->bounds.top() >= 100);
         ++notch) {
      ASSERT_TRUE(driver.scroll({100, 150}, {0, 60}).has_value());
      app->run_until_idle();
    }
    const auto before = driver.find(ElementId("row", 120));
    ASSERT_TRUE(before.has_value()) << each.what;
    ASSERT_TRUE(before->visible) << each.what;
    const Point pointer = before->bounds.center();
    ASSERT_TRUE(driver.move_pointer(pointer).has_value());
    app->run_until_idle();

    list.ids = each.after;
    app->window(list.window.id())->refresh();
    app->run_until_idle();
    const auto after = driver.find(ElementId("row", 120));
    ASSERT_TRUE(after.has_value()) << each.what;
    // Within a pixel: the layout rounds the boxes that stand in for rows.
    EXPECT_NEAR(after->bounds.top(), before->bounds.top(), 0.5f) << each.what;
    EXPECT_TRUE(app->window(list.window.id())->hits(*app->window(list.window.id())->key_of(ElementId("row", 120)), pointer)) << each.what;
  }
}

TEST(LongList, RowsMeasuredTallerThanEstimatedKeepTheFirstRowInViewInPlace) {
  // No pointer over the list: the first row in view is the one kept.
  LongList rows(20, 0);
  const auto ids = numbered(0, 100);
  ListView view{.from = 400, .to = 500, .pointer = std::nullopt, .scroll = 400, .drawn = true};
  ListSlice slice = rows.place(ids, view);
  EXPECT_EQ(slice.first, 20u);
  EXPECT_EQ(slice.end, 25u);
  EXPECT_EQ(slice.above, 400);
  EXPECT_EQ(slice.below, 75 * 20);
  // The built rows turn out 40 px: unmeasured rows above now count 40 px
  // too, so row 20 moved down by 20 * 20 px and the scroll follows it.
  for (std::size_t i = slice.first; i < slice.end; ++i) rows.laid_out(ids[i], {{0, 0}, {100, 40}});
  slice = rows.place(ids, view);
  EXPECT_EQ(slice.shift, 400);
  EXPECT_EQ(rows.span_of(20)->first, 800);
  EXPECT_EQ(rows.height(), 4000);
  // An empty list builds nothing and stands nothing in.
  EXPECT_EQ(rows.place({}, view), ListSlice{});
}

}  // namespace
}  // namespace toolkit
