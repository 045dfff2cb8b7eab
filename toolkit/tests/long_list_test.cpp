#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "test_support.h"
#include "toolkit/long_list.h"

namespace toolkit {
namespace {

using testing::Fonts;
using testing::FunctionView;
using testing::HeadlessApp;

TOOLKIT_ACTION(ListNextFocus, "long_list_test::ListNextFocus");
TOOLKIT_ACTION(ListPreviousFocus, "long_list_test::ListPreviousFocus");

// A 300 px box that scrolls a long list of rows, each `heights(id)` px high,
// built through `LongList`; `ids` may change between frames. With
// `controls`, the rows are tab stops that count their clicks, between a
// focusable control above the box ("before") and one below ("after"), and
// Tab and Shift+Tab move the focus. Rows have a `border` that wide.
struct ListWindow {
  ListWindow(HeadlessApp& app, std::vector<std::uint64_t> start, std::function<float(std::uint64_t)> heights, bool with_controls = false,
             float margin = 60, float border = 0)
      : ids(std::move(start)), height_of(std::move(heights)), controls(with_controls) {
    rows = std::make_shared<LongList>(20, margin);
    if (controls) {
      app->bind_keys({*KeyBinding::make<ListNextFocus>("tab", "ListTest"), *KeyBinding::make<ListPreviousFocus>("shift-tab", "ListTest")});
    }
    window = testing::open(*app, {200, controls ? 340.0f : 300.0f}, [this, border](Window& shown, Context<FunctionView>&) -> AnyElement {
      ++renders;
      const ListSlice slice = plan_long_list(shown, *rows, ids, "rows", "box");
      auto list = div().id("rows").flex_col();
      fill_long_list(list, rows, slice, ids, [&](std::size_t index) {
        auto row = div().id(ElementId("row", ids[index])).height(px(height_of(ids[index])));
        if (border > 0) row.border(px(border));
        if (controls) {
          row.focusable().tab_stop(TabStop::Yes).on_click([this, id = ids[index]](const ClickEvent&, Window&, App&) { ++clicks[id]; });
        }
        return row;
      });
      built = slice.end - slice.first;
      auto box = div().id("box").size_full().overflow_y_scroll().child(std::move(list));
      if (!controls) return box;
      auto control = [](const char* name) { return div().id(ElementId(std::string(name))).height(px(20)).flex_shrink_0().focusable().tab_stop(TabStop::Yes); };
      return div()
          .size_full()
          .flex_col()
          .key_context("ListTest")
          .on_action<ListNextFocus>([](const ListNextFocus&, Window& in, App&) { in.focus_next(); })
          .on_action<ListPreviousFocus>([](const ListPreviousFocus&, Window& in, App&) { in.focus_previous(); })
          .child(control("before"))
          .child(std::move(box).flex_1().min_height(px(0)))
          .child(control("after"));
    });
    app->run_until_idle();
  }
  // The row or control holding the focus in the last frame: a row's id, or
  // -1 for "before", -2 for "after", -3 for anything else.
  long long focused(HeadlessApp& app) const {
    Window* shown = app->window(window.id());
    auto holds = [&](const ElementId& id) {
      const auto key = shown->key_of(id);
      return key && shown->is_focused(shown->element_focus_handle(*key));
    };
    if (holds("before")) return -1;
    if (holds("after")) return -2;
    for (const auto id : ids) {
      if (holds(ElementId("row", id))) return static_cast<long long>(id);
    }
    return -3;
  }
  std::vector<std::uint64_t> ids;
  std::function<float(std::uint64_t)> height_of;
  std::shared_ptr<LongList> rows;
  WindowHandle<FunctionView> window;
  bool controls = false;
  std::size_t built = 0;
  int renders = 0;
  std::map<std::uint64_t, int> clicks;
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
    float border = 0;
  };
  // The pointer rests on row 120; rows 0..299 at first.
  std::vector<std::uint64_t> fewer = numbered(0, 300);
  fewer.erase(fewer.begin() + 10, fewer.begin() + 40);
  std::vector<std::uint64_t> more = numbered(1000, 25);
  const auto rest = numbered(0, 300);
  more.insert(more.end(), rest.begin(), rest.end());
  std::vector<std::uint64_t> reversed_above = numbered(0, 300);
  std::reverse(reversed_above.begin(), reversed_above.begin() + 100);
  // Rows with a border of their own are measured whole, border included.
  const Case cases[] = {{"rows removed above", fewer},
                        {"rows added above", more},
                        {"rows above reordered", reversed_above},
                        {"bordered rows removed above", fewer, 4}};
  for (const auto& each : cases) {
    HeadlessApp app(Fonts::Latin);
    ListWindow list(app, numbered(0, 300), mixed, false, 60, each.border);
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
  ListView view{.from = 400, .to = 500, .pointer = std::nullopt, .scroll = 400, .drawn = true, .bring = std::nullopt};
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

// With a margin, the next row is built before the focus reaches it; with
// none, Tab from the last row in view meets the box standing in for the rest.
class TabThroughRows : public ::testing::TestWithParam<float> {};

TEST_P(TabThroughRows, TabAndShiftTabMoveTheFocusThroughRowsOutOfView) {
  HeadlessApp app(Fonts::Latin);
  ListWindow list(app, numbered(0, 40), mixed, true, GetParam());
  Driver driver(*app, list.window);
  ASSERT_FALSE(driver.exists(ElementId("row", 20))) << "rows far below are not built";
  auto press = [&](const char* keys) {
    EXPECT_TRUE(driver.send_keystrokes(keys).has_value());
    app->run_until_idle();
  };
  // The whole row in the box's view (the box lies from 20 to 320 px).
  auto in_view = [&](std::uint64_t id) {
    const auto row = driver.find(ElementId("row", id));
    return row.has_value() && row->bounds.top() >= 20 - 0.5f && row->bounds.bottom() <= 320 + 0.5f;
  };
  press("tab");
  ASSERT_EQ(list.focused(app), -1);
  // Down through every row, each one built and scrolled into view as the
  // focus reaches it, then out of the list to the control below.
  for (std::uint64_t id = 0; id < 40; ++id) {
    press("tab");
    ASSERT_EQ(list.focused(app), static_cast<long long>(id)) << "after " << id + 2 << " Tabs";
    EXPECT_TRUE(in_view(id)) << "row " << id;
  }
  EXPECT_FALSE(driver.exists(ElementId("row", 0))) << "rows far above are let go";
  press("tab");
  EXPECT_EQ(list.focused(app), -2);
  // And back up, out of the list to the control above.
  for (std::uint64_t id = 40; id-- > 0;) {
    press("shift-tab");
    ASSERT_EQ(list.focused(app), static_cast<long long>(id)) << "Shift+Tab to row " << id;
    EXPECT_TRUE(in_view(id)) << "row " << id;
  }
  press("shift-tab");
  EXPECT_EQ(list.focused(app), -1);
}
INSTANTIATE_TEST_SUITE_P(LongList, TabThroughRows, ::testing::Values(60.0f, 0.0f));

TEST(LongList, TabIntoAListScrolledHalfwayReachesTheRowsInView) {
  struct Case {
    const char* keys;
    long long start;  // the control the focus starts on
    float margin;
  };
  const Case cases[] = {{"tab", -1, 60}, {"shift-tab", -2, 60}, {"tab", -1, 0}, {"shift-tab", -2, 0}};
  for (const auto& each : cases) {
    HeadlessApp app(Fonts::Latin);
    ListWindow list(app, numbered(0, 400), mixed, true, each.margin);
    Driver driver(*app, list.window);
    for (int notch = 0; notch < 40; ++notch) ASSERT_TRUE(driver.scroll({100, 150}, {0, 60}).has_value());
    app->run_until_idle();
    ASSERT_FALSE(driver.exists(ElementId("row", 0)));
    ASSERT_TRUE(driver.click(each.start == -1 ? ElementId("before") : ElementId("after")).has_value());
    app->run_until_idle();
    ASSERT_EQ(list.focused(app), each.start) << each.keys;
    ASSERT_TRUE(driver.send_keystrokes(each.keys).has_value());
    app->run_until_idle();
    const long long id = list.focused(app);
    ASSERT_GE(id, 0) << each.keys << " " << each.margin;
    const auto row = driver.find(ElementId("row", static_cast<std::uint64_t>(id)));
    ASSERT_TRUE(row.has_value()) << each.keys;
    EXPECT_GE(row->bounds.top(), 20 - 0.5f) << each.keys;
    EXPECT_LE(row->bounds.bottom(), 320 + 0.5f) << each.keys;
  }
}

TEST(LongList, AFocusedRowScrolledFarAwayKeepsTheFocusAndTabGoesOnFromIt) {
  struct Case {
    std::uint64_t focused;
    float wheel;  // how far the wheel scrolls after the row took the focus
    const char* keys;
    std::uint64_t then;  // the row Tab or Shift+Tab reaches from it
  };
  // Far enough either way that the built rows lie far from the focused one.
  const Case cases[] = {{3, 1e6f, "tab", 4},        {3, 1e6f, "shift-tab", 2},     {300, -1e6f, "tab", 301},
                        {300, -1e6f, "shift-tab", 299}, {0, 1e6f, "shift-tab", 0}, {399, -1e6f, "tab", 0}};
  for (const float margin : {60.0f, 0.0f}) {
    for (const auto& each : cases) {
      const std::string what = std::to_string(each.focused) + " " + each.keys + " margin " + std::to_string(margin);
      HeadlessApp app(Fonts::Latin);
      ListWindow list(app, numbered(0, 400), mixed, true, margin);
      Driver driver(*app, list.window);
      ASSERT_TRUE(driver.click(ElementId("row", each.focused)).has_value()) << what;
      app->run_until_idle();
      ASSERT_EQ(list.focused(app), static_cast<long long>(each.focused)) << what;
      ASSERT_TRUE(driver.scroll({100, 150}, {0, each.wheel}).has_value()) << what;
      app->run_until_idle();
      // The rows about the focused one are let go, and it lies out of view,
      // yet it keeps the focus, also across frames.
      for (const std::uint64_t near : {each.focused - 2, each.focused + 2}) {
        if (near < 400) {
          EXPECT_FALSE(driver.exists(ElementId("row", near))) << what;
        }
      }
      app->window(list.window.id())->refresh();
      app->run_until_idle();
      EXPECT_EQ(list.focused(app), static_cast<long long>(each.focused)) << what;
      const auto away = driver.find(ElementId("row", each.focused));
      ASSERT_TRUE(away.has_value()) << what;
      EXPECT_FALSE(away->visible) << what;
      // The boxes on either side of it stand for the rows they replace: the
      // list is as high as its rows.
      EXPECT_NEAR(driver.find("rows")->bounds.size.height, list.rows->height(), 0.5f) << what;
      EXPECT_NEAR(away->bounds.top() - driver.find("rows")->bounds.top(), list.rows->span_of(each.focused)->first, 0.5f) << what;

      ASSERT_TRUE(driver.send_keystrokes(each.keys).has_value()) << what;
      app->run_until_idle();
      // Past the first or the last row the focus leaves the list.
      if (each.focused == 0 || each.focused == 399) {
        EXPECT_EQ(list.focused(app), each.focused == 0 ? -1 : -2) << what;
        continue;
      }
      ASSERT_EQ(list.focused(app), static_cast<long long>(each.then)) << what;
      const auto row = driver.find(ElementId("row", each.then));
      ASSERT_TRUE(row.has_value()) << what;
      EXPECT_GE(row->bounds.top(), 20 - 0.5f) << what;
      EXPECT_LE(row->bounds.bottom(), 320 + 0.5f) << what;
    }
  }
}

TEST(LongList, ACheckPressingARowNotBuiltScrollsItIntoViewFirst) {
  HeadlessApp app(Fonts::Latin);
  ListWindow list(app, numbered(0, 2000), mixed, true);
  Driver driver(*app, list.window);
  ASSERT_FALSE(driver.exists(ElementId("row", 1500)));
  ASSERT_TRUE(driver.click(ElementId("row", 1500)).has_value());
  app->run_until_idle();
  EXPECT_EQ(list.clicks[1500], 1);
  EXPECT_EQ(list.clicks.size(), 1u) << "no other row took the press";
  EXPECT_TRUE(driver.find(ElementId("row", 1500))->visible);
  // Upwards too, to a row built but out of view and to one let go.
  for (const std::uint64_t id : {1490ull, 3ull}) {
    ASSERT_TRUE(driver.click(ElementId("row", id)).has_value()) << id;
    app->run_until_idle();
    EXPECT_EQ(list.clicks[id], 1) << id;
  }
  // An id no row has: not found, and the list stays where it was.
  const auto key = app->window(list.window.id())->key_of("box");
  ASSERT_TRUE(key.has_value());
  const Point before = app->window(list.window.id())->scroll_offset(*key);
  const auto missing = driver.click(ElementId("row", 5000));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "element not found: " + ElementId("row", 5000).to_string());
  app->run_until_idle();
  EXPECT_EQ(app->window(list.window.id())->scroll_offset(*key), before);
  EXPECT_TRUE(driver.find(ElementId("row", 3))->visible);
}

}  // namespace
}  // namespace toolkit
