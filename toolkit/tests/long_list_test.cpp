#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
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
      std::vector<float> estimates;
      if (estimate_of) {
        for (const auto id : ids) estimates.push_back(estimate_of(id));
      }
      const ListSlice slice = plan_long_list(shown, *rows, ids, "rows", "box", estimates);
      auto list = div().id("rows").flex_col();
      if (list_width) list.width(px(*list_width));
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
  // A row's height as the caller guesses it before it was laid out; the
  // list's own guess when empty.
  std::function<float(std::uint64_t)> estimate_of;
  // The rows' width, when not the box's.
  std::optional<float> list_width;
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

// Rows taller than the view: one built row holds all the stops in view, and
// Tab still walks on through the rows not built yet.
TEST(LongList, TabWalksThroughRowsTallerThanTheView) {
  HeadlessApp app(Fonts::Latin);
  ListWindow list(app, numbered(0, 6), [](std::uint64_t) { return 400.0f; }, true, 0);
  Driver driver(*app, list.window);
  auto press = [&](const char* keys) {
    EXPECT_TRUE(driver.send_keystrokes(keys).has_value());
    app->run_until_idle();
  };
  press("tab");
  ASSERT_EQ(list.focused(app), -1);
  for (std::uint64_t id = 0; id < 6; ++id) {
    press("tab");
    ASSERT_EQ(list.focused(app), static_cast<long long>(id)) << "after " << id + 2 << " Tabs";
  }
  press("tab");
  EXPECT_EQ(list.focused(app), -2);
  for (std::uint64_t id = 6; id-- > 0;) {
    press("shift-tab");
    ASSERT_EQ(list.focused(app), static_cast<long long>(id)) << "Shift+Tab to row " << id;
  }
}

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

// Rows from 65 to 3,000 px whose estimates say little about their height
// beyond the least it can be, as a chat's messages by their text's length.
float uneven(std::uint64_t id) { return id % 7 == 3 ? 3000.0f : id % 4 == 1 ? 400.0f : 65.0f + static_cast<float>(id % 9); }
float low_estimate(std::uint64_t id) { return id % 7 == 3 ? 2400.0f : 65.0f; }

struct Built {
  std::uint64_t id;
  Bounds bounds;
};

// The rows the last frame built, in the list's order.
std::vector<Built> built_rows(Driver& driver, const ListWindow& list) {
  std::vector<Built> rows;
  for (const auto id : list.ids) {
    if (const auto row = driver.find(ElementId("row", id))) rows.push_back({id, row->bounds});
  }
  return rows;
}

// What a person sees in a frame: rows one after the other in the list's
// order, covering the 300 px box from top to bottom; each row built in both
// of two frames moved by the same distance.
void expect_whole_view(Driver& driver, const std::vector<Built>& rows, const std::vector<std::uint64_t>& ids, const std::string& where) {
  ASSERT_FALSE(rows.empty()) << where;
  // The first row starts the list, wherever it is scrolled to.
  if (rows.front().id == ids.front()) {
    EXPECT_NEAR(rows.front().bounds.top(), driver.find("rows")->bounds.top(), 0.5f) << where;
  }
  for (std::size_t k = 1; k < rows.size(); ++k) {
    EXPECT_EQ(rows[k].id, rows[k - 1].id + 1) << where;
    EXPECT_NEAR(rows[k].bounds.top(), rows[k - 1].bounds.bottom(), 0.5f) << where << ": row " << rows[k].id;
  }
  EXPECT_LE(rows.front().bounds.top(), 0.5f) << where;
  if (rows.back().id != ids.back()) {
    EXPECT_GE(rows.back().bounds.bottom(), 300 - 0.5f) << where;
  }
}
std::optional<float> moved_by(const std::vector<Built>& before, const std::vector<Built>& after, const std::string& where) {
  std::optional<float> moved;
  for (const auto& row : after) {
    for (const auto& old : before) {
      if (old.id != row.id) continue;
      const float by = old.bounds.top() - row.bounds.top();
      if (!moved) moved = by;
      EXPECT_NEAR(by, *moved, 0.5f) << where << ": row " << row.id << " moved apart from the others";
    }
  }
  return moved;
}

// The person first jumps to the newest, so that every row above comes into
// view unmeasured on the way up, then wheels to the oldest and back down:
// the rows move exactly with the wheel, never by themselves, though each
// turns out taller than its estimate as it is built.
TEST(LongList, RowsTallerThanEstimatedMoveOnlyWithTheWheelUpAndDown) {
  for (const float margin : {60.0f, 0.0f}) {
    HeadlessApp app(Fonts::Latin);
    ListWindow list(app, numbered(0, 120), uneven, false, margin);
    list.estimate_of = low_estimate;
    Driver driver(*app, list.window);
    const std::string at = "margin " + std::to_string(margin) + ", ";
    for (int n = 0; n < 10 && !(driver.exists(ElementId("row", 119)) && driver.find(ElementId("row", 119))->bounds.bottom() <= 300.5f);
         ++n) {
      ASSERT_TRUE(driver.scroll({100, 150}, {0, 1e6f}).has_value());
      app->run_until_idle();
    }
    auto before = built_rows(driver, list);
    expect_whole_view(driver, before, list.ids, at + "at the newest");
    ASSERT_EQ(before.back().id, 119u) << at;
    EXPECT_NEAR(before.back().bounds.bottom(), 300, 0.5f) << at;
    std::size_t most = 0;
    for (const float step : {-150.0f, 150.0f}) {
      const std::uint64_t end = step < 0 ? 0 : 119;
      bool reached = false;
      for (int n = 0; n < 3000 && !reached; ++n) {
        ASSERT_TRUE(driver.scroll({100, 150}, {0, step}).has_value());
        app->run_until_idle();
        const auto after = built_rows(driver, list);
        const std::string where = at + (step < 0 ? "up " : "down ") + std::to_string(n);
        expect_whole_view(driver, after, list.ids, where);
        most = std::max(most, after.size());
        const auto moved = moved_by(before, after, where);
        ASSERT_TRUE(moved.has_value()) << where << ": no row stayed built";
        // Far from either end, by the wheel's step exactly.
        const auto ends = [](const std::vector<Built>& rows) { return rows.front().id == 0 || rows.back().id == 119; };
        if (!ends(before) && !ends(after)) {
          EXPECT_NEAR(*moved, step, 0.5f) << where;
        }
        EXPECT_LE(std::abs(*moved), std::abs(step) + 0.5f) << where;
        before = after;
        const Built& edge = step < 0 ? after.front() : after.back();
        reached = edge.id == end && std::abs(step < 0 ? edge.bounds.top() : edge.bounds.bottom() - 300) < 0.5f;
      }
      EXPECT_TRUE(reached) << at << (step < 0 ? "the oldest at the top" : "the newest at the bottom");
    }
    EXPECT_LE(most, 12u) << at << "only the rows near the view are built";
  }
}

// A new width (a wider box) makes every measured height wrong: the rows
// are estimated again, and the list stays whole and scrolls smoothly at it.
TEST(LongList, ANewRowWidthStartsTheHeightsAfresh) {
  HeadlessApp app(Fonts::Latin);
  ListWindow list(app, numbered(0, 60), uneven);
  list.estimate_of = low_estimate;
  list.list_width = 200;
  Driver driver(*app, list.window);
  for (int n = 0; n < 60; ++n) {
    ASSERT_TRUE(driver.scroll({100, 150}, {0, 150}).has_value());
    app->run_until_idle();
  }
  const float tall = list.rows->height();
  list.list_width = 160;
  // Narrower rows wrap into more lines: each is taller.
  list.height_of = [](std::uint64_t id) { return std::ceil(uneven(id) * 1.25f + 20); };
  app->window(list.window.id())->refresh();
  app->run_until_idle();
  app->window(list.window.id())->refresh();
  app->run_until_idle();
  EXPECT_EQ(list.rows->width(), 160);
  auto before = built_rows(driver, list);
  expect_whole_view(driver, before, list.ids, "new width");
  for (int n = 0; n < 10; ++n) {
    ASSERT_TRUE(driver.scroll({100, 150}, {0, -150}).has_value());
    app->run_until_idle();
    const auto after = built_rows(driver, list);
    const std::string where = "at the new width, " + std::to_string(n);
    expect_whole_view(driver, after, list.ids, where);
    const auto moved = moved_by(before, after, where);
    ASSERT_TRUE(moved.has_value()) << where;
    EXPECT_NEAR(*moved, -150, 0.5f) << where;
    before = after;
  }
  // Unmeasured rows count their estimate at the new width, not the old
  // width's heights.
  float estimated = 0;
  for (const auto id : list.ids) estimated += low_estimate(id);
  EXPECT_LT(list.rows->height(), tall);
  EXPECT_GE(list.rows->height(), estimated);
}

// Rows added at the end of a list scrolled to its end, as messages come:
// the view stays where the person left it, and the wheel brings them in;
// in a list with room they show at once.
TEST(LongList, RowsAddedAtTheEndWaitBelowAListScrolledToItsEnd) {
  HeadlessApp app(Fonts::Latin);
  ListWindow list(app, numbered(0, 3), mixed);
  Driver driver(*app, list.window);
  list.ids = numbered(0, 4);
  app->window(list.window.id())->refresh();
  app->run_until_idle();
  EXPECT_TRUE(driver.exists(ElementId("row", 3))) << "a row added to a list with room shows at once";
  list.ids = numbered(0, 40);
  app->window(list.window.id())->refresh();
  app->run_until_idle();
  for (int n = 0; n < 10; ++n) {
    ASSERT_TRUE(driver.scroll({100, 150}, {0, 1e6f}).has_value());
    app->run_until_idle();
  }
  const auto last = driver.find(ElementId("row", 39));
  ASSERT_TRUE(last.has_value());
  ASSERT_NEAR(last->bounds.bottom(), 300, 0.5f);
  list.ids = numbered(0, 41);
  app->window(list.window.id())->refresh();
  app->run_until_idle();
  EXPECT_EQ(driver.find(ElementId("row", 39))->bounds, last->bounds) << "the view stays where the person left it";
  ASSERT_TRUE(driver.scroll({100, 150}, {0, 1e6f}).has_value());
  app->run_until_idle();
  const auto added = driver.find(ElementId("row", 40));
  ASSERT_TRUE(added.has_value());
  EXPECT_NEAR(added->bounds.bottom(), 300, 0.5f);
}

}  // namespace
}  // namespace toolkit
