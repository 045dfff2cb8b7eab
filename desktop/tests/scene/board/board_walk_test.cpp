// The frame's walk over the objects is kept while the document reports no
// change and found again after one: the frame after each kind of change
// paints what a board painted afresh from the same document paints, and a
// frame in which the document stands still (a selection, an eraser sweep
// going on) reads none of its objects.
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "scene/board/board.h"
#include "scene/board/board_support.h"

namespace board_walk_tests {
namespace {

using namespace board_testing;
using Tool = quro_core::model::Tool;

Uuid walk_id(std::uint32_t n) {
  Uuid::Bytes bytes{};
  bytes[0] = static_cast<std::uint8_t>(n);
  bytes[1] = static_cast<std::uint8_t>(n >> 8);
  bytes[2] = 0x3E;
  bytes[6] = 0x40;
  bytes[8] = 0x80;
  return Uuid(bytes);
}

model::BoardObject walk_stroke(std::uint32_t n, float x, float y) {
  std::vector<model::XY> points;
  for (int k = 0; k < 10; ++k) points.push_back({static_cast<float>(k) * 12, 40 + 30 * std::sin(static_cast<float>(k + n))});
  return ink_object(walk_id(n), std::move(points), {{x, y}, {120, 80}}, n % 2 == 0 ? 0xD36D61 : 0x8078A9CF, 5);
}

// Sixty scribbles and a text box over an 800 × 600 board.
void walk_board(scene::Board& b) {
  b.model.set_view({0, 0}, 1);
  std::mt19937 random(9);
  std::uniform_real_distribution<float> x(0, 680);
  std::uniform_real_distribution<float> y(0, 520);
  for (std::uint32_t i = 0; i < 60; ++i) b.model.doc.objects.push_back(walk_stroke(i, x(random), y(random)));
  b.model.doc.objects.push_back(text_object(walk_id(999), {{40, 40}, {120, 40}}));
  b.model.doc.rewrote_objects();
}

void walk_sweep(scene::Board& b) {
  b.model.set_tool(Tool::Eraser);
  b.model.begin(100, 100);
  for (int step = 1; step <= 20; ++step) (void)b.model.erase_to([](const Uuid&) { return true; }, 100 + 15.0f * step, 100 + 10.0f * step);
  b.model.finish();
}

// The text box replaced by a changed copy, as the text editor commits it.
void walk_text(scene::Board& b, const std::function<void(model::Text&)>& change) {
  model::BoardObject copy = *b.model.doc.get(walk_id(999));
  change(std::get<model::Text>(copy.content));
  b.model.doc.replace_text(copy);
}

void walk_restyle(scene::Board& b) {
  walk_text(b, [](model::Text& text) {
    text.color = 0x2E7D32;
    text.bold = true;
  });
}

void walk_move(scene::Board& b) { b.model.doc.resize(walk_id(7), 1.5f); }

// Stroke 12 dragged by 40 × 30 view pixels in three steps.
void walk_drag(scene::Board& b) {
  const model::Frame frame = b.model.doc.get(walk_id(12))->frame;
  const float x = frame.position.x + 20;
  const float y = frame.position.y + 20;
  b.model.begin_move(walk_id(12), std::nullopt, x, y);
  for (int step = 1; step <= 3; ++step) b.model.motion(x + 13.3f * step, y + 10.0f * step);
  b.model.finish();
}

bool walk_same(const toolkit::Raster& a, const toolkit::Raster& b) {
  return a.width == b.width && a.height == b.height && a.pixels == b.pixels && !a.pixels.empty();
}

TEST(BoardWalk, TheFrameAfterEachChangePaintsWhatAFreshBoardPaints) {
  // Each step is followed by frames until the board settles: a later step
  // changes what an earlier frame showed (a drag going on, an undo).
  using Step = std::function<void(scene::Board&)>;
  struct Case {
    std::string name;
    std::vector<Step> steps;
  };
  const Step undo = [](scene::Board& b) { b.model.doc.undo(); };
  const Step edit_text = [](scene::Board& b) { walk_text(b, [](model::Text& text) { text.text = "再见了"; }); };
  const Uuid dragged = walk_id(12);
  model::XY grip;
  const std::vector<Case> cases = {
      {"a stroke added", {[](scene::Board& b) { (void)b.model.doc.insert_board_object(walk_stroke(500, 300, 300)); }}},
      {"an eraser sweep ended", {walk_sweep}},
      {"a stroke moved", {walk_move}},
      {"a stroke changed in place", {[](scene::Board& b) { b.model.doc.get_mut(walk_id(8))->frame.position.x += 90; }}},
      {"a stroke recoloured in place",
       {[](scene::Board& b) { std::get<model::Ink>(b.model.doc.get_mut(walk_id(8))->content).color = 0x2E7D32; }}},
      {"a stroke widened in place", {[](scene::Board& b) { std::get<model::Ink>(b.model.doc.get_mut(walk_id(9))->content).width = 12; }}},
      {"a text edited", {edit_text}},
      {"a text restyled", {walk_restyle}},
      {"a text made larger", {[](scene::Board& b) { b.model.doc.resize(walk_id(999), 1.5f); }}},
      {"a stroke dragged over frames",
       {[&](scene::Board& b) {
          const model::Frame frame = b.model.doc.get(dragged)->frame;
          grip = {frame.position.x + 20, frame.position.y + 20};
          b.model.begin_move(dragged, std::nullopt, grip.x, grip.y);
          b.model.motion(grip.x + 25, grip.y + 10);
        },
        [&](scene::Board& b) { b.model.motion(grip.x + 60, grip.y + 45); },
        [](scene::Board& b) { b.model.finish(); }}},
      {"a move undone", {walk_move, undo}},
      {"a drag undone and done again", {walk_drag, undo, [](scene::Board& b) { b.model.doc.redo(); }}},
      {"a text edit undone", {edit_text, undo}},
      {"a restyle undone", {walk_restyle, undo}},
      {"a sweep undone",
       {[](scene::Board& b) {
         walk_sweep(b);
         b.model.doc.undo();
       }}},
      {"more changes than the log keeps",
       {[](scene::Board& b) {
         for (std::size_t i = 0; i <= model::kLogLimit; ++i) b.model.doc.get_mut(walk_id(9))->frame.position.y += 0.05f;
       }}},
      {"a stroke taken out directly",
       {[](scene::Board& b) {
         b.model.doc.objects.erase(b.model.doc.objects.begin() + 3);
         b.model.doc.rewrote_objects();
       }}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    BoardHarness h;
    h.with([](scene::Board& b, auto&) { walk_board(b); });
    h.settle();
    const std::uint64_t walks = h.state().walks;
    for (const Step& step : test.steps) {
      h.with([&](scene::Board& b, auto&) { step(b); });
      h.settle();
    }
    EXPECT_EQ(h.state().walks, walks + test.steps.size()) << "one walk per change, none for the frames after it";
    const toolkit::Raster shown = h.shot();

    BoardHarness fresh;
    model::Document copy;
    h.with([&](scene::Board& b, auto&) { copy.objects = b.model.doc.objects; });
    fresh.with([&](scene::Board& b, auto&) {
      b.model.set_view({0, 0}, 1);
      b.model.doc.objects = copy.objects;
      b.model.doc.rewrote_objects();
    });
    fresh.settle();
    EXPECT_TRUE(walk_same(shown, fresh.shot()));
  }
}

TEST(BoardWalk, ASelectionOrASweepGoingOnReadsNoObjectAndAViewChangeReadsThemAgain) {
  BoardHarness h;
  h.with([](scene::Board& b, auto&) { walk_board(b); });
  h.settle();
  const std::uint64_t walks = h.state().walks;
  h.with([](scene::Board& b, auto&) { b.model.set_selection({walk_id(4)}); });
  h.redraw();
  h.with([](scene::Board& b, auto&) {
    b.model.set_tool(Tool::Eraser);
    b.model.begin(100, 100);
    (void)b.model.erase_to([](const Uuid&) { return true; }, 300, 250);
  });
  h.redraw();
  EXPECT_EQ(h.state().walks, walks);
  // Panning moves every object on the screen.
  h.with([](scene::Board& b, auto&) {
    b.model.abandon();
    b.model.set_view({-30, 0}, 1);
  });
  h.redraw();
  EXPECT_EQ(h.state().walks, walks + 1);
}

TEST(BoardWalk, SelectionsOneAfterAnotherPaintWhatAFreshBoardWithThatSelectionPaints) {
  // Each selection in turn, with strokes taken out of the layer and put
  // back at other places of its order.
  const std::vector<std::vector<Uuid>> selections = {
      {walk_id(10)}, {walk_id(11)}, {walk_id(30), walk_id(12)}, {}, {walk_id(59)}, {walk_id(0), walk_id(59)}};
  BoardHarness h;
  h.with([](scene::Board& b, auto&) { walk_board(b); });
  h.settle();
  for (const auto& selection : selections) {
    SCOPED_TRACE(testing::Message() << selection.size() << " selected");
    h.with([&](scene::Board& b, auto&) { b.model.set_selection(selection); });
    h.settle();
    BoardHarness fresh;
    fresh.with([&](scene::Board& b, auto&) {
      walk_board(b);
      b.model.set_selection(selection);
    });
    fresh.settle();
    EXPECT_TRUE(walk_same(h.shot(), fresh.shot()));
  }
}

}  // namespace
}  // namespace board_walk_tests
