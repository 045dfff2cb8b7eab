/*
 * Lays out small trees of boxes and compares their bounds with known rectangles, then counts how
 * often leaves are measured when one engine serves several frames. A tree is plain data made by
 * box and text; build turns it into engine requests, and frame clears the engine, builds, computes
 * and reads the bounds back. Tests of carried-over measures pass the same engine to frame again
 * and compare with a fresh engine or with a call count. Text is simulated by arithmetic, so no
 * fonts are involved and the expected numbers are exact.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "toolkit/layout.h"

namespace toolkit {
namespace {

// A box of a layout case: a style, children, and for text-like leaves the
// width of their single line and their line height (they wrap into as many
// lines as the width they get needs).
struct Box {
  Style style;
  std::vector<Box> children;
  // Set only for leaves made by text(). build tests this to choose a measured leaf, and then does
  // not pass on any children.
  std::optional<Size> text;
};

// The overlay edits result.style in place, so what the callback sets is already in the box when it
// is returned.
Box box(std::function<void(StyleOverlay&)> edit, std::vector<Box> children = {}) {
  Box result;
  StyleOverlay overlay(result.style);
  edit(overlay);
  result.children = std::move(children);
  return result;
}

// The style callback is optional. Without it the leaf keeps its automatic minimum width, which
// matters in the two cases where text sits beside a fixed box.
Box text(float line_width, float line_height, std::function<void(StyleOverlay&)> edit = [](StyleOverlay&) {}) {
  Box result = box(std::move(edit));
  result.text = Size{line_width, line_height};
  return result;
}

// Measures like text: one line at its max-content and min-content sizes
// (as the toolkit's text does), wrapped to a definite width.
MeasureFunction text_measure(Size line) {
  // Arguments are the known width and height, then the available width and height; both heights
  // are ignored. A known width wins over an available one. For a 300x20 line and a width of 150,
  // ceil(300 / 150) gives 2 lines and the result is 150x40.
  return [line](std::optional<float> known, std::optional<float>, AvailableSpace available, AvailableSpace) {
    std::optional<float> width = known;
    if (!width && available.is_definite()) width = std::min(line.width, available.value);
    // Reached when the space is min-content or max-content: both answer with the whole line, so
    // this text never reports a smaller minimum by breaking itself up.
    if (!width) return line;
    // A width of zero would divide by zero, so it counts as one line. The max below likewise keeps
    // a line of zero width at one line's height.
    const float lines = *width > 0 ? std::ceil(line.width / *width) : 1;
    return Size{std::min(line.width, *width), std::max(1.0f, lines) * line.height};
  };
}

// How leaves are requested: measured again each frame, or keyed by their
// line so that later frames may reuse what they measured (`measures`
// counts the calls).
struct Leaves {
  bool keyed = false;
  // May be null, which means no counting. The pointer is captured by the measure functions, so the
  // counter must live until compute_layout has finished.
  int* measures = nullptr;
};

// Requests the node's subtree and stores its id at order[slot], which the caller has already
// reserved. Returns the same id, for the parent's list of children.
LayoutId build(LayoutEngine& engine, const Box& node, std::vector<LayoutId>& order, std::size_t slot, Leaves leaves) {
  std::vector<LayoutId> children;
  std::vector<std::size_t> slots;
  // Slots for the whole row of siblings are taken before going deeper, so grandchildren land after
  // them. They are kept as indices because the recursion grows the vector and may move its
  // storage.
  for (std::size_t i = 0; i < node.children.size(); ++i) {
    slots.push_back(order.size());
    order.push_back(0);
  }
  // Children come first because request_layout needs their ids.
  for (std::size_t i = 0; i < node.children.size(); ++i) {
    children.push_back(build(engine, node.children[i], order, slots[i], leaves));
  }
  LayoutId id = 0;
  if (node.text) {
    MeasureFunction measure = text_measure(*node.text);
    if (leaves.measures != nullptr) {
      // The wrapper counts calls that reach the measure function; an answer the engine reuses does
      // not pass through here and is not counted.
      measure = [measure, count = leaves.measures](auto... arguments) {
        ++*count;
        return measure(arguments...);
      };
    }
    // The key holds the line's width and height because text_measure depends on nothing else. Two
    // leaves with equal lines therefore share a key, and may share measures without changing the
    // result.
    id = leaves.keyed ? engine.request_measured_layout(node.style, std::move(measure),
                                                       MeasureKey().add(node.text->width).add(node.text->height))
                      : engine.request_measured_layout(node.style, std::move(measure));
  } else {
    id = engine.request_layout(node.style, children);
  }
  order[slot] = id;
  return id;
}

// One frame on `engine`. Boxes are listed breadth-first per parent: the
// root, then its children, then each child's children right after that
// child's siblings.
std::vector<Bounds> frame(LayoutEngine& engine, const Box& root, Size available, Leaves leaves = {}) {
  // Drops the previous frame's requests before new ones are made. What the engine remembers of
  // keyed measures is meant to outlive this, which the tests below rely on.
  engine.clear();
  // One element, the root's slot 0; build appends the rest.
  std::vector<LayoutId> order{0};
  const LayoutId id = build(engine, root, order, 0, leaves);
  engine.compute_layout(id, available);
  std::vector<Bounds> result;
  // Bounds are relative to the root's origin and not to the parent's: in the scroll area case the
  // inner box is at y 30, like the area around it.
  for (auto node : order) result.push_back(engine.layout_bounds(node));
  return result;
}

std::vector<Bounds> lay_out(const Box& root, Size available) {
  LayoutEngine engine;
  return frame(engine, root, available);
}

// The tree is a function so that it can be built anew for each layout. Expected rectangles follow
// the order frame gives: parent, its children, then their children.
struct LayoutCase {
  const char* name;
  std::function<Box()> tree;
  std::vector<Bounds> expected;
};

Bounds rect(float x, float y, float w, float h) { return {{x, y}, {w, h}}; }

// Shared by the table test and by the test that lays out the same tree twice, so a new case is
// checked both ways.
const std::vector<LayoutCase>& cases() {
  static const std::vector<LayoutCase> table = {
      {"row with fixed items, gap and padding",
       [] {
         return box([](auto& s) { s.flex_row().width(px(400)).height(px(100)).padding(px(10)).gap(px(5)); },
                    {box([](auto& s) { s.width(px(50)).height(px(20)); }), box([](auto& s) { s.width(px(60)).height(px(30)); })});
       },
       {rect(0, 0, 400, 100), rect(10, 10, 50, 20), rect(65, 10, 60, 30)}},
      {"grow shares the free space by factor",
       [] {
         return box([](auto& s) { s.flex_row().width(px(400)).height(px(50)); },
                    {box([](auto& s) { s.flex_grow(1).flex_basis(px(0)); }), box([](auto& s) { s.flex_grow(3).flex_basis(px(0)); })});
       },
       {rect(0, 0, 400, 50), rect(0, 0, 100, 50), rect(100, 0, 300, 50)}},
      {"shrink follows the bases and stops at a minimum width",
       [] {
         // The bases add up to 500, 200 too many. Shared by base, the third would fall to 60,
         // below its minimum, so it is held at 100 and the other two give up 100 each.
         return box([](auto& s) { s.flex_row().width(px(300)).height(px(40)); },
                    {box([](auto& s) { s.width(px(200)); }), box([](auto& s) { s.width(px(200)); }),
                     box([](auto& s) { s.width(px(100)).min_width(px(100)); })});
       },
       {rect(0, 0, 300, 40), rect(0, 0, 100, 40), rect(100, 0, 100, 40), rect(200, 0, 100, 40)}},
      {"column centred on both axes",
       [] {
         // Content is 20 + 10 + 30 = 60 high, which leaves 70 above and puts the second box at 70
         // + 20 + 10 = 100. Across, (200 - 50) / 2 = 75 and (200 - 80) / 2 = 60.
         return box([](auto& s) { s.flex_col().size(px(200)).justify_center().items_center().gap(px(10)); },
                    {box([](auto& s) { s.width(px(50)).height(px(20)); }), box([](auto& s) { s.width(px(80)).height(px(30)); })});
       },
       {rect(0, 0, 200, 200), rect(75, 70, 50, 20), rect(60, 100, 80, 30)}},
      {"space between with items at the end",
       [] {
         // The free 300 - 120 = 180 makes two gaps of 90, hence x 0, 130 and 260. Each y is 60
         // less the item's height.
         return box([](auto& s) { s.flex_row().width(px(300)).height(px(60)).justify_between().items_end(); },
                    {box([](auto& s) { s.width(px(40)).height(px(20)); }), box([](auto& s) { s.width(px(40)).height(px(30)); }),
                     box([](auto& s) { s.width(px(40)).height(px(10)); })});
       },
       {rect(0, 0, 300, 60), rect(0, 40, 40, 20), rect(130, 30, 40, 30), rect(260, 50, 40, 10)}},
      {"space around",
       [] {
         auto item = [] { return box([](auto& s) { s.width(px(10)).height(px(10)); }); };
         // The free 60 gives each item 20, half on either side: 10 at the ends, 20 between items.
         return box([](auto& s) { s.flex_row().width(px(90)).height(px(10)).justify_around(); }, {item(), item(), item()});
       },
       {rect(0, 0, 90, 10), rect(10, 0, 10, 10), rect(40, 0, 10, 10), rect(70, 0, 10, 10)}},
      {"space evenly",
       [] {
         auto item = [] { return box([](auto& s) { s.width(px(10)).height(px(10)); }); };
         // Here the free 80 is split into four equal gaps, the ends included, so the first item
         // starts at 20.
         return box([](auto& s) { s.flex_row().width(px(110)).height(px(10)).justify_evenly(); }, {item(), item(), item()});
       },
       {rect(0, 0, 110, 10), rect(20, 0, 10, 10), rect(50, 0, 10, 10), rect(80, 0, 10, 10)}},
      {"wrapped lines centred",
       [] {
         auto item = [] { return box([](auto& s) { s.width(px(30)).height(px(20)); }); };
         // Two items need 60 of the 50 available, so each has a line of its own. Three lines take
         // 60 of 100, and half of the 40 left goes above them.
         return box([](auto& s) { s.flex_row().flex_wrap().width(px(50)).height(px(100)).content_center(); },
                    {item(), item(), item()});
       },
       {rect(0, 0, 50, 100), rect(0, 20, 30, 20), rect(0, 40, 30, 20), rect(0, 60, 30, 20)}},
      {"wrapped lines spaced between",
       [] {
         auto item = [] { return box([](auto& s) { s.width(px(30)).height(px(20)); }); };
         return box([](auto& s) { s.flex_row().flex_wrap().width(px(50)).height(px(100)).content_between(); },
                    {item(), item(), item()});
       },
       {rect(0, 0, 50, 100), rect(0, 0, 30, 20), rect(0, 40, 30, 20), rect(0, 80, 30, 20)}},
      {"wrap moves the fourth item to a second line",
       [] {
         auto item = [] { return box([](auto& s) { s.width(px(60)).height(px(20)); }); };
         // Three items and two gaps fill exactly 200, which still counts as fitting. The gap also
         // applies between lines: the second starts at 20 + 10 = 30.
         return box([](auto& s) { s.flex_row().flex_wrap().width(px(200)).gap(px(10)); }, {item(), item(), item(), item()});
       },
       {rect(0, 0, 200, 50), rect(0, 0, 60, 20), rect(70, 0, 60, 20), rect(140, 0, 60, 20), rect(0, 30, 60, 20)}},
      {"absolute children placed by their insets in the padding box",
       [] {
         // Insets ignore the padding: x is 300 - 15 - 50 = 235 and y is 5, not 15. The second
         // child has no width and gets it from left and right both being 0.
         return box([](auto& s) { s.width(px(300)).height(px(200)).padding(px(10)); },
                    {box([](auto& s) { s.absolute().top(px(5)).right(px(15)).width(px(50)).height(px(40)); }),
                     box([](auto& s) { s.absolute().left(px(0)).right(px(0)).bottom(px(0)).height(px(20)); })});
       },
       {rect(0, 0, 300, 200), rect(235, 5, 50, 40), rect(0, 180, 300, 20)}},
      {"percent width and margins",
       [] {
         // The percentage is of the content width, 400 - 40 = 360, and the margin is added to the
         // padding: x is 20 + 10.
         return box([](auto& s) { s.flex_row().width(px(400)).height(px(100)).padding(px(20)).items_start(); },
                    {box([](auto& s) { s.width(percent(50)).height(px(30)).margin_left(px(10)).margin_top(px(5)); })});
       },
       {rect(0, 0, 400, 100), rect(30, 25, 180, 30)}},
      {"automatic side margins centre a block child",
       [] {
         return box([](auto& s) { s.width(px(300)).height(px(100)); },
                    {box([](auto& s) { s.width(px(100)).height(px(40)).margin_x(auto_length()); })});
       },
       {rect(0, 0, 300, 100), rect(100, 0, 100, 40)}},
      {"a maximum width caps growth and the rest goes to the other item",
       [] {
         // An equal share would be 150 each. The first stops at 50, and the 100 it cannot use goes
         // to the second.
         return box([](auto& s) { s.flex_row().width(px(300)).height(px(20)); },
                    {box([](auto& s) { s.flex_1().max_width(px(50)); }), box([](auto& s) { s.flex_1(); })});
       },
       {rect(0, 0, 300, 20), rect(0, 0, 50, 20), rect(50, 0, 250, 20)}},
      {"block children stack and stretch across",
       [] {
         return box([](auto& s) { s.width(px(200)).padding(px(5)); },
                    {box([](auto& s) { s.height(px(20)); }), box([](auto& s) { s.height(px(30)).margin_top(px(10)); })});
       },
       {rect(0, 0, 200, 70), rect(5, 5, 190, 20), rect(5, 35, 190, 30)}},
      {"text allowed to shrink wraps into the width left",
       [] {
         // A minimum of zero lets the text shrink to 200 - 50 = 150, where it needs two lines; the
         // row, having no height of its own, grows to 40.
         return box([](auto& s) { s.flex_row().width(px(200)).items_start(); },
                    {box([](auto& s) { s.width(px(50)).height(px(20)).flex_shrink_0(); }), text(300, 20, [](auto& s) { s.min_width(px(0)); })});
       },
       {rect(0, 0, 200, 40), rect(0, 0, 50, 20), rect(50, 0, 150, 40)}},
      {"text keeps its line when its minimum is its content",
       [] {
         // The same row without that minimum: the text's min-content is its full line, so it stays
         // 300 wide and runs past the row's 200.
         return box([](auto& s) { s.flex_row().width(px(200)).items_start(); },
                    {box([](auto& s) { s.width(px(50)).height(px(20)).flex_shrink_0(); }), text(300, 20)});
       },
       {rect(0, 0, 200, 20), rect(0, 0, 50, 20), rect(50, 0, 300, 20)}},
      {"a hidden child takes no space",
       [] {
         // A hidden box still has a slot in the results, as an empty rectangle at the origin, and
         // the next item follows directly at x 30.
         return box([](auto& s) { s.flex_row().width(px(200)).height(px(20)); },
                    {box([](auto& s) { s.width(px(30)).height(px(20)); }), box([](auto& s) { s.width(px(40)).height(px(20)).hidden(); }),
                     box([](auto& s) { s.width(px(30)).height(px(20)); })});
       },
       {rect(0, 0, 200, 20), rect(0, 0, 30, 20), rect(0, 0, 0, 0), rect(30, 0, 30, 20)}},
      {"align self overrides the container's alignment",
       [] {
         return box([](auto& s) { s.flex_row().width(px(100)).height(px(50)).items_start(); },
                    {box([](auto& s) { s.width(px(20)).height(px(10)).self_end(); }), box([](auto& s) { s.width(px(20)).self_stretch(); })});
       },
       {rect(0, 0, 100, 50), rect(0, 40, 20, 10), rect(20, 0, 20, 50)}},
      {"a growing scroll area with no minimum takes the height left",
       [] {
         // The area gets 100 - 30 = 70 although its content is 500 high. Without the zero minimum
         // that content could hold it open. The content's own bounds are reported unclipped.
         return box([](auto& s) { s.flex_col().width(px(100)).height(px(100)); },
                    {box([](auto& s) { s.height(px(30)).flex_shrink_0(); }),
                     box([](auto& s) { s.flex_grow().min_height(px(0)).overflow_y_scroll(); },
                         {box([](auto& s) { s.height(px(500)); })})});
       },
       {rect(0, 0, 100, 100), rect(0, 0, 100, 30), rect(0, 30, 100, 70), rect(0, 30, 100, 500)}},
      {"a row without a width fits its content within the space",
       [] {
         // Width is 4 + 30 + 6 + 50 + 4 = 94 and height 4 + 16 + 4 = 24. items_start on the column
         // keeps the row from stretching to 300.
         return box([](auto& s) { s.flex_col().items_start().width(px(300)); },
                    {box([](auto& s) { s.flex_row().padding(px(4)).gap(px(6)); },
                         {box([](auto& s) { s.width(px(30)).height(px(10)); }), text(50, 16)})});
       },
       {rect(0, 0, 300, 24), rect(0, 0, 94, 24), rect(4, 4, 30, 10), rect(40, 4, 50, 16)}},
  };
  return table;
}

TEST(FlexLayout, Table) {
  for (const auto& layout_case : cases()) {
    SCOPED_TRACE(layout_case.name);
    const auto got = lay_out(layout_case.tree(), {400, 300});
    // Must stop the test on a mismatch, because the loop indexes both lists by the same i.
    ASSERT_EQ(got.size(), layout_case.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i], layout_case.expected[i]) << "box " << i << ": got (" << got[i].origin.x << ", " << got[i].origin.y << ", "
                                                 << got[i].size.width << ", " << got[i].size.height << ")";
    }
  }
}

TEST(FlexLayout, EdgesAreRoundedAndSizesFollowTheEdges) {
  // Three equal thirds of 100 px: 33.33 each; edges land on whole pixels.
  const auto got = lay_out(box([](auto& s) { s.flex_row().width(px(100)).height(px(10)); },
                               {box([](auto& s) { s.flex_1(); }), box([](auto& s) { s.flex_1(); }), box([](auto& s) { s.flex_1(); })}),
                           {400, 300});
  EXPECT_EQ(got[1], rect(0, 0, 33, 10));
  // Its edges, 33.33 and 66.67, round to 33 and 67, so it is 34 wide. Rounding widths instead
  // would give three times 33 and leave a pixel uncovered.
  EXPECT_EQ(got[2], rect(33, 0, 34, 10));
  EXPECT_EQ(got[3], rect(67, 0, 33, 10));
}

TEST(FlexLayout, RootTakesPercentagesOfTheAvailableSpace) {
  const auto got = lay_out(box([](auto& s) { s.size_full().flex_col(); }, {box([](auto& s) { s.flex_grow(); })}), {640, 480});
  EXPECT_EQ(got[0], rect(0, 0, 640, 480));
  EXPECT_EQ(got[1], rect(0, 0, 640, 480));
}

// Cards of wrapped text in a wrapping row, as a page of courses is: the
// shape that measures the same leaves many times over.
Box cards(float first_line, float padding) {
  // Only the first card takes first_line, so changing it alters one leaf and leaves its
  // neighbours' texts as they were. The padding goes to all four cards.
  std::vector<Box> items;
  for (int i = 0; i < 4; ++i) {
    items.push_back(box([padding](auto& s) { s.flex_col().width(px(120)).padding(px(padding)).gap(px(4)); },
                        {text(i == 0 ? first_line : 90, 16), text(200, 14),
                         box([](auto& s) { s.flex_row().gap(px(4)); }, {text(30, 12), box([](auto& s) { s.flex_grow(); }), text(20, 12)})}));
  }
  return box([](auto& s) { s.flex_col().width(px(300)); },
             {text(500, 18), box([](auto& s) { s.flex_row().flex_wrap().gap(px(8)); }, std::move(items))});
}

TEST(FlexLayout, AFrameAfterAnotherGivesWhatAFreshLayoutGives) {
  struct Change {
    const char* name;
    Box before;
    Box after;
    // Applied between the two frames. In the last change both trees are equal and only this
    // differs, so a reuse that looked at styles alone would keep sizes worked out for the old rem.
    float rem_after = 16;
  };
  const Change changes[] = {
      {"nothing changed", cards(90, 6), cards(90, 6)},
      {"a leaf's text grew", cards(90, 6), cards(250, 6)},
      {"the padding of every card", cards(90, 6), cards(90, 10)},
      {"a child more",
       box([](auto& s) { s.flex_row().width(px(200)); }, {text(150, 16)}),
       box([](auto& s) { s.flex_row().width(px(200)); }, {text(150, 16), text(150, 16)})},
      {"the size of rem",
       box([](auto& s) { s.flex_row().width(px(300)); }, {box([](auto& s) { s.width(rems(4)).height(px(10)); }), text(400, 16)}),
       box([](auto& s) { s.flex_row().width(px(300)); }, {box([](auto& s) { s.width(rems(4)).height(px(10)); }), text(400, 16)}),
       20},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.name);
    LayoutEngine engine;
    (void)frame(engine, change.before, {400, 300}, {.keyed = true});
    engine.set_rem_size(change.rem_after);
    const auto carried = frame(engine, change.after, {400, 300}, {.keyed = true});
    LayoutEngine fresh(change.rem_after);
    // The reference comes from a new engine with unkeyed leaves, so nothing kept can have shaped
    // it.
    EXPECT_EQ(carried, frame(fresh, change.after, {400, 300}));
  }
  // The table's own cases, each laid out a second time.
  for (const auto& layout_case : cases()) {
    SCOPED_TRACE(layout_case.name);
    LayoutEngine engine;
    (void)frame(engine, layout_case.tree(), {400, 300}, {.keyed = true});
    EXPECT_EQ(frame(engine, layout_case.tree(), {400, 300}, {.keyed = true}), layout_case.expected);
  }
}

TEST(FlexLayout, AnUnchangedTreeIsNotMeasuredAgain) {
  const Box tree = cards(90, 6);
  // One heading plus four cards of four texts: two in the column and two in the row at its foot,
  // 17 in all. The growing spacer is a box and is not measured.
  const std::size_t leaves = 1 + 4 * 4;
  for (const bool keyed : {false, true}) {
    SCOPED_TRACE(keyed ? "keyed leaves" : "leaves without a key");
    LayoutEngine engine;
    int first = 0;
    int second = 0;
    (void)frame(engine, tree, {400, 300}, {keyed, &first});
    (void)frame(engine, tree, {400, 300}, {keyed, &second});
    if (keyed) {
      // Only the final layout of each leaf reads it again.
      EXPECT_LE(second, static_cast<int>(leaves));
      // Guards the bound above: the first frame must have measured more often, or the comparison
      // would show no saving.
      EXPECT_GT(first, second);
    } else {
      // Without a key the engine cannot tell that a leaf is unchanged, so an identical frame costs
      // the same number of calls.
      EXPECT_EQ(first, second);
    }
  }
}

TEST(FlexLayout, ATreeShownAgainAfterFramesOfAnotherIsNotMeasuredAgain) {
  // As a tab switched away from and back: frames of another tree between.
  const Box shown = cards(90, 6);
  // Its cards share some line sizes with the shown tree but differ in padding and first line, so
  // the two trees have keys in common while their layouts differ.
  const Box other = box([](auto& s) { s.flex_col().width(px(300)); }, {text(320, 18), text(140, 12), cards(250, 10)});
  const std::size_t leaves = 1 + 4 * 4;
  LayoutEngine engine;
  int first = 0;
  (void)frame(engine, shown, {400, 300}, {true, &first});
  // More than one frame in between, so keeping just the previous frame's measures would not be
  // enough to pass.
  for (int between = 0; between < 12; ++between) (void)frame(engine, other, {400, 300}, {.keyed = true});
  int back = 0;
  const auto again = frame(engine, shown, {400, 300}, {true, &back});
  EXPECT_LE(back, static_cast<int>(leaves)) << "only the final layout of each leaf reads it";
  EXPECT_GT(first, back);
  LayoutEngine fresh;
  EXPECT_EQ(again, frame(fresh, shown, {400, 300}));
}

TEST(FlexLayout, MeasuresKeptFromEarlierFramesStayWithinTheirBytesAndTheLastFramesStay) {
  // Every frame's texts are new, as a class's clock and chat make them:
  // each frame leaves fingerprints no later frame asks for.
  constexpr int kLines = 40;
  // Widths run from tick * 40 + 1 to tick * 40 + 40: page 0 has 1 to 40, page 1 has 41 to 80. No
  // two pages share a line, and so no key.
  const auto page = [](int tick) {
    std::vector<Box> lines;
    for (int line = 0; line < kLines; ++line) lines.push_back(text(static_cast<float>(tick * kLines + line + 1), 14));
    return box([](auto& s) { s.flex_col().width(px(300)); }, std::move(lines));
  };
  LayoutEngine engine;
  (void)frame(engine, page(0), {400, 300}, {.keyed = true});
  (void)frame(engine, page(1), {400, 300}, {.keyed = true});
  // The average of two frames, used as the size of one. The assertion that follows also protects
  // the division below.
  const std::size_t one_frame = engine.kept_bytes() / 2;
  ASSERT_GT(one_frame, 0u);
  // Enough frames to fill the budget about three times, so older measures have to be dropped along
  // the way.
  const int frames = static_cast<int>(3 * LayoutEngine::kKeptBytes / one_frame);
  std::size_t most = 0;
  for (int tick = 2; tick < frames; ++tick) {
    (void)frame(engine, page(tick), {400, 300}, {.keyed = true});
    most = std::max(most, engine.kept_bytes());
  }
  EXPECT_LE(most, LayoutEngine::kKeptBytes);
  // Together with the check above this brackets the peak: at most the budget, and less than one
  // frame short of it.
  EXPECT_GT(most, LayoutEngine::kKeptBytes - one_frame) << "the budget is used before anything goes";

  // The number of calls page 0 costs an engine that has never seen it. Equality below means the
  // long-used engine had nothing of that page left.
  int new_engine = 0;
  LayoutEngine other;
  (void)frame(other, page(0), {400, 300}, {true, &new_engine});
  int fresh = 0;
  (void)frame(engine, page(0), {400, 300}, {true, &fresh});
  EXPECT_EQ(fresh, new_engine) << "the first frame's measures went with the budget";
  // The last frame's measures stay whatever the budget: the same page again
  // reads each line only for its final layout.
  int last = 0;
  (void)frame(engine, page(0), {400, 300}, {true, &last});
  // Page 0 has just been measured again by the frame before, so this time its measures are found
  // even though the budget is in use.
  EXPECT_LT(last, fresh);
  EXPECT_LE(last, kLines);
}

}  // namespace
}  // namespace toolkit
