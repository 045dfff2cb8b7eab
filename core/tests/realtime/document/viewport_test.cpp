/*
 * Checks how Viewport is read from JSON, judged and written back. Reading and range checking are
 * separate steps: read_text and read take numbers far outside the range, even ones that overflow
 * to infinity, and valid() then decides whether the four floats are usable. Writing has two forms,
 * to_json with each float widened to double and to_text with the short digits of the float, and
 * both must read back to the same values.
 */
#include "realtime/document/viewport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::ordered_json;
using quro_core::realtime::viewport::Viewport;

// NaN makes every ordered comparison false, so a range check that only looks for "too small" or
// "too large" would let it through. The rows with this value pin that valid() refuses it.
constexpr float kNanValue = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

TEST(RealtimeViewport, RangeTest) {
  struct Row {
    Viewport view;
    bool valid;
  };
  const Viewport base{0, 0, 1000, 562.5f};
  // Changes one field of a copy of the valid base, so a row that is refused can only be refused
  // for that field.
  auto with = [&](float Viewport::*field, float value) {
    Viewport view = base;
    view.*field = value;
    return view;
  };
  // The limits themselves are valid and the refused values lie one or two float steps beyond them.
  // Near 20000 floats are 1/512 apart, so 20000.002f is stored as about 20000.00195, the next
  // float after the limit.
  const Row rows[] = {
      {base, true},
      {with(&Viewport::x, 1000000), true},
      {with(&Viewport::x, -1000000), true},
      {with(&Viewport::x, std::nextafter(1000000.0f, 2e6f)), false},
      {with(&Viewport::x, kNanValue), false},
      {with(&Viewport::x, -kInfinity), false},
      {with(&Viewport::y, -1000), true},
      {with(&Viewport::y, 20000), true},
      {with(&Viewport::y, 20000.002f), false},
      {with(&Viewport::y, -1000.0001f), false},
      {with(&Viewport::y, kNanValue), false},
      {with(&Viewport::width, 1), true},
      {with(&Viewport::width, 0.99999994f), false},
      {with(&Viewport::width, kInfinity), false},
      {with(&Viewport::height, 100000), true},
      {with(&Viewport::height, 100000.01f), false},
      {with(&Viewport::height, kNanValue), false},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(rows[i].view.valid(), rows[i].valid) << "row " << i;
  }
}

TEST(RealtimeViewport, ReadsObjectsAndArrays) {
  struct Row {
    const char* text;
    bool read;
    Viewport view;
  };
  // Unknown members are ignored, but a repeated one is refused even when both values agree. Floats
  // near 1000000 are 0.0625 apart, so 1000000.03 rounds down to 1000000 and 1000000.04 rounds up
  // to 1000000.0625.
  const Row rows[] = {
      {R"({"x":1,"y":2,"width":3,"height":4})", true, {1, 2, 3, 4}},
      {R"({"height":4,"width":3,"y":2,"x":1,"zoom":"big"})", true, {1, 2, 3, 4}},
      {R"({"x":1.0,"y":2.0,"width":3.0,"height":4.0})", true, {1, 2, 3, 4}},
      {R"([0,0,1000,562.5])", true, {0, 0, 1000, 562.5f}},
      {R"({"x":1000000.03,"y":0,"width":1,"height":1})", true, {1000000, 0, 1, 1}},
      {R"({"x":1000000.04,"y":0,"width":1,"height":1})", true, {1000000.0625f, 0, 1, 1}},
      {R"({"x":-5,"y":18446744073709551615,"width":1,"height":1})", true,
       {-5, 18446744073709551615.0f, 1, 1}},
      {R"({"x":"0","y":0,"width":1,"height":1})", false, {}},
      {R"({"y":0,"width":1,"height":1})", false, {}},
      {R"({"x":0,"y":0,"width":1,"height":null})", false, {}},
      {R"({"x":0,"y":0,"width":true,"height":1})", false, {}},
      {R"({"x":0,"y":0,"width":[1],"height":1})", false, {}},
      {R"({"x":0,"x":0,"y":0,"width":1,"height":1})", false, {}},
      {R"([0,0,800])", false, {}},
      {R"([0,0,800,450,1])", false, {}},
      {R"([0,"0",800,450])", false, {}},
      {R"(5)", false, {}},
      {R"("0,0,1,1")", false, {}},
      {R"(true)", false, {}},
      {R"(null)", false, {}},
      {R"([0,0,1,1] x)", false, {}},
  };
  for (const Row& row : rows) {
    const auto view = Viewport::read_text(row.text);
    // Must stop the test on a mismatch, because the next step dereferences the result.
    ASSERT_EQ(view.has_value(), row.read) << row.text;
    if (row.read) {
      EXPECT_EQ(*view, row.view) << row.text;
    }
  }
  EXPECT_EQ(Viewport::read(ordered_json::parse(R"({"y":0,"width":1,"height":1})")).error(),
            R"(viewport member "x" is missing)");
}

TEST(RealtimeViewport, NumbersBeyondTheFloatRangeBecomeInfinite) {
  const auto huge = Viewport::read_text(R"({"x":1e39,"y":0,"width":1,"height":1})");
  ASSERT_TRUE(huge.has_value());
  EXPECT_TRUE(std::isinf(huge->x));
  EXPECT_FALSE(huge->valid());
  const auto negative = Viewport::read_text(R"([0,-1e300,1,1])");
  ASSERT_TRUE(negative.has_value());
  EXPECT_EQ(negative->y, -kInfinity);
  // Just inside the rounding range of the largest float.
  const auto largest = Viewport::read_text(R"([3.4028235e38,0,1,1])");
  // The text is slightly above the largest float, about 3.40282347e38, but nearer to it than to
  // 2^128, so it rounds down instead of becoming infinite.
  ASSERT_TRUE(largest.has_value());
  EXPECT_EQ(largest->x, std::numeric_limits<float>::max());
}

TEST(RealtimeViewport, WritesJsonValuesAndText) {
  const Viewport view{0.1f, 0, 1000, 562.5f};
  // 0.1f is not exactly 0.1; widened to double it shows the digits 0.10000000149011612, while
  // to_text needs only 0.1 to name the same float.
  EXPECT_EQ(view.to_json().dump(),
            R"({"x":0.10000000149011612,"y":0.0,"width":1000.0,"height":562.5})");
  EXPECT_EQ(view.to_text(), R"({"x":0.1,"y":0.0,"width":1000.0,"height":562.5})");
  EXPECT_EQ((Viewport{-1000000, 1e-7f, 3e20f, -0.0f}).to_text(),
            R"({"x":-1000000.0,"y":1e-7,"width":3e20,"height":-0.0})");
  // JSON has no NaN or infinity and the library dumps both as null, which read_text refuses as a
  // member value.
  EXPECT_EQ((Viewport{kNanValue, kInfinity, 1, 1}).to_json().dump(),
            R"({"x":null,"y":null,"width":1.0,"height":1.0})");
  // Read back, both forms give the same floats.
  const auto from_text = Viewport::read_text(view.to_text());
  const auto from_json = Viewport::read(view.to_json());
  ASSERT_TRUE(from_text && from_json);
  EXPECT_EQ(*from_text, view);
  EXPECT_EQ(*from_json, view);
  // Member order is always x, y, width, height.
  EXPECT_EQ(Viewport::read_text(R"({"height":4,"width":3,"y":2,"x":1})")->to_text(),
            R"({"x":1.0,"y":2.0,"width":3.0,"height":4.0})");
}

TEST(RealtimeViewport, EveryPrefixOfValidTextIsRefused) {
  for (const std::string text : {R"({"x":1,"y":2,"width":3,"height":4})", R"([0,0,1000,562.5])"}) {
    // Runs from the empty text to the text without its closing bracket. The full text is read
    // afterwards, which shows that the cut alone caused the refusals.
    for (std::size_t length = 0; length < text.size(); ++length) {
      EXPECT_FALSE(Viewport::read_text(text.substr(0, length)).has_value()) << text.substr(0, length);
    }
    EXPECT_TRUE(Viewport::read_text(text).has_value());
  }
}

}  // namespace
