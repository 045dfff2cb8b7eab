// The raise check's reading of a board's order: only material windows
// count, and a step by the student holds only once its press had time to
// change the order.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "checks/room/raise_check.h"

namespace raise_check_tests {

namespace {

using namespace std::chrono_literals;
namespace raise = workspace::room::raise_check;
namespace model = quro_core::scene::model;
using quro_core::kit::Uuid;
using workspace::checks::Role;

// Tests the raise check in its two stages: drawing the order of the material windows out of a
// board document, then judging whether that order holds for a step. The first test feeds the
// result of one stage into the other, and the second hands made-up orders to the judgement
// directly. Fixed ids parsed here name the windows, and the upper one is the window expected on
// top throughout.
Uuid id(const char* text) { return Uuid::parse(text).value(); }

const Uuid kLower = id("00000000-0000-4000-8000-0000000000a1");
const Uuid kUpper = id("00000000-0000-4000-8000-0000000000a2");
const Uuid kText = id("00000000-0000-4000-8000-0000000000b1");
const Uuid kInk = id("00000000-0000-4000-8000-0000000000b2");

// Every object gets the same frame, so nothing but its place in the document tells which lies
// above.
model::BoardObject object(const Uuid& object_id, model::Content content) {
  return model::BoardObject{object_id, "x", std::move(content), model::Frame{{0, 0}, {100, 80}}, std::nullopt};
}

TEST(RaiseCheck, TheOrderListsMaterialWindowsBottomFirstAndSkipsTextAndInk) {
  model::Document document;
  // Listed from the bottom up: ink, lower window, upper window, text. The image and the PDF count
  // as material, so the order keeps two of the four and the upper window comes last.
  document.objects = {object(kInk, model::Ink{}), object(kLower, model::Image{kLower}),
                      object(kUpper, model::Pdf{kUpper, {}, 0}), object(kText, model::Text{"above both", 12, 0, false, {}})};
  const std::vector<Uuid> order = raise::material_order(document);
  EXPECT_EQ(order, (std::vector<Uuid>{kLower, kUpper}));
  // A text box above both windows leaves the upper window on top.
  EXPECT_TRUE(raise::order_holds(order, kUpper, Role::Teacher, 100ms));
}

TEST(RaiseCheck, AStepHoldsWithItsWindowOnTopAndAStudentsStepOnlyAfterOneAndAHalfSeconds) {
  struct Case {
    const char* name;
    std::vector<Uuid> order;
    Role acting;
    // The time since the step's press. It matters for the student's steps, where an unchanged
    // order proves nothing until the press has had time to act.
    std::chrono::milliseconds since;
    bool holds;
  };
  // The last id in an order is the window on top. The teacher's step holds after 100 ms, while the
  // student's fails at exactly 1500 ms and holds at 1600 ms. Waiting does not excuse a wrong
  // order: at 3000 ms the raised lower window still fails, and an empty order fails too.
  const Case cases[] = {
      {"the teacher's window on top", {kLower, kUpper}, Role::Teacher, 100ms, true},
      {"another window on top", {kUpper, kLower}, Role::Teacher, 100ms, false},
      {"no windows", {}, Role::Teacher, 100ms, false},
      {"the student's step at 1.5 s", {kLower, kUpper}, Role::Student, 1500ms, false},
      {"the student's step past 1.5 s", {kLower, kUpper}, Role::Student, 1600ms, true},
      {"a student's press that raised the window", {kUpper, kLower}, Role::Student, 3000ms, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(raise::order_holds(c.order, kUpper, c.acting, c.since), c.holds);
  }
}

}  // namespace

}  // namespace raise_check_tests
