// The chat list's plan of rows, frame after frame, without a window: a small
// column lays the planned boxes out as the toolkit's scrolling column does
// (padding, gaps, the upward stack bottom-aligned, the offset clamped to
// the content) and reports each built row back, while a wheel moves the
// offset between frames. Rows' real heights differ wildly from what their
// text length suggests, which is where a list that builds only what is in
// view goes wrong: rows jump, gaps open, rows come in the wrong order.
#include "workspace/room/chat_scroll.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace {

using workspace::room::ChatRowKey;
using workspace::room::ChatRowMetrics;
using workspace::room::ChatScroll;

constexpr float kViewport = 700;
constexpr float kWidth = 239;

ChatRowMetrics metrics() {
  ChatRowMetrics m;
  m.gap = 12;
  m.padding = 16;
  m.fixed = 44;
  m.inset = 24;
  m.line = 21;
  m.px_per_byte = 3;
  return m;
}

// One row as a frame drew it: its top on the screen, from the list's top.
struct Drawn {
  std::size_t row;
  double top;
  double height;
};

class ChatColumn {
 public:
  explicit ChatColumn(std::vector<ChatRowKey> keys, std::vector<double> heights)
      : keys(std::move(keys)), heights(std::move(heights)) {}

  // A frame: plans, lays out as the toolkit's column would, clamps the
  // offset to the content and reports the rows built.
  std::vector<Drawn> frame() {
    const auto slice = list.place(keys, kViewport, static_cast<float>(offset));
    const double gap = metrics().gap;
    std::vector<Drawn> built;
    double y = metrics().padding;
    if (slice.first > 0) y += slice.above + gap;
    if (slice.lifted > slice.first) {
      double bottom = y + slice.stacked;
      for (std::size_t i = slice.lifted; i-- > slice.first;) {
        built.push_back({i, bottom - heights[i], heights[i]});
        bottom -= heights[i] + gap;
      }
      std::reverse(built.begin(), built.end());
      y += slice.stacked + gap;
    }
    for (std::size_t i = slice.lifted; i < slice.end; ++i) {
      built.push_back({i, y, heights[i]});
      y += heights[i] + gap;
    }
    if (slice.end < keys.size()) y += slice.below + gap;
    limit = std::max(0.0, y - gap + metrics().padding - kViewport);
    offset = std::clamp(static_cast<double>(slice.scroll), 0.0, limit);
    for (auto& row : built) {
      row.top -= offset;
      list.laid_out(row.row, {{0, static_cast<float>(row.top)}, {static_cast<float>(width), static_cast<float>(row.height)}});
    }
    return built;
  }
  // The wheel between frames, as the window applies it: within the last
  // frame's range; returns how far the content moved.
  double wheel(double delta) {
    const double before = offset;
    offset = std::clamp(offset + delta, 0.0, limit);
    return offset - before;
  }

  std::vector<ChatRowKey> keys;
  std::vector<double> heights;
  ChatScroll list{metrics(), kWidth};
  double offset = 0;
  double limit = 0;
  double width = kWidth;
};

// What a person sees in a frame: rows in order, one after the other with
// the gap between, covering the view from top to bottom (but for a gap or
// the padding at either end).
void expect_whole_view(const std::vector<Drawn>& rows, std::size_t count, const char* where) {
  ASSERT_FALSE(rows.empty()) << where;
  for (std::size_t k = 1; k < rows.size(); ++k) {
    EXPECT_EQ(rows[k].row, rows[k - 1].row + 1) << where;
    EXPECT_NEAR(rows[k].top, rows[k - 1].top + rows[k - 1].height + 12, 0.01) << where;
  }
  EXPECT_LE(rows.front().top, rows.front().row == 0 ? 16.01 : 12.01) << where;
  if (rows.back().row + 1 < count) {
    EXPECT_GE(rows.back().top + rows.back().height, kViewport - 12.01) << where;
  }
}

// Rows of 65 to 3,000 px whose text lengths say little about their height,
// beyond the least it can be (the estimate errs low: 65 px for a line,
// about 2,400 px for 8,000 bytes).
ChatColumn uneven(std::size_t count) {
  std::vector<ChatRowKey> keys;
  std::vector<double> heights;
  for (std::size_t i = 0; i < count; ++i) {
    keys.push_back({i % 7 == 3 ? 8000u : 30u + i % 5, i % 3 == 0});
    heights.push_back(i % 7 == 3 ? 3000.0 : i % 4 == 1 ? 400.0 : 65.0 + static_cast<double>(i % 9));
  }
  return ChatColumn(std::move(keys), std::move(heights));
}

// The person first jumps to the newest, so that every row above comes into
// view unmeasured on the way up; then back down to the newest.
TEST(ChatScroll, ScrollingUpAndBackDownMovesRowsExactlyWithTheWheel) {
  ChatColumn column = uneven(120);
  EXPECT_EQ(column.frame().front().row, 0u);
  column.wheel(1e9);
  column.frame();
  column.wheel(1e9);
  auto before = column.frame();
  expect_whole_view(before, 120, "at the newest");
  EXPECT_EQ(before.back().row, 119u);
  std::size_t most = 0;
  for (const double step : {-450.0, 450.0}) {
    for (int n = 0; n < 2000; ++n) {
      const double moved = column.wheel(step);
      if (moved == 0) break;
      const auto after = column.frame();
      expect_whole_view(after, 120, step < 0 ? "up" : "down");
      most = std::max(most, after.size());
      for (const auto& row : after) {
        for (const auto& old : before) {
          if (old.row == row.row) {
            EXPECT_NEAR(row.top, old.top - moved, 0.01) << "row " << row.row << " jumped";
          }
        }
      }
      before = after;
    }
    if (step < 0) {
      EXPECT_EQ(before.front().row, 0u) << "reached the oldest";
      EXPECT_NEAR(before.front().top, 16, 0.01) << "at the top";
    }
  }
  EXPECT_EQ(before.back().row, 119u) << "back at the newest";
  EXPECT_NEAR(before.back().top + before.back().height, kViewport - 16, 0.01);
  EXPECT_LE(most, 20u) << "only the rows in view are built";
}

// A wheel far past the end lands on the newest rows at once; a new message
// then keeps the view where it is until the wheel brings it in.
TEST(ChatScroll, AFarJumpSettlesOnTheNewestAndANewMessageWaitsBelow) {
  std::vector<ChatRowKey> keys(5000, ChatRowKey{8000, false});
  std::vector<double> heights(5000, 2900.0);
  ChatColumn column(std::move(keys), std::move(heights));
  column.frame();
  column.wheel(1e9);
  auto shown = column.frame();
  shown = column.frame();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back().row, 4999u);
  EXPECT_LE(shown.size(), 3u);
  const double at_bottom = column.wheel(1e9);
  shown = column.frame();
  EXPECT_EQ(shown.back().row, 4999u);
  EXPECT_NEAR(shown.back().top + shown.back().height, kViewport - 16, 1.0) << "moved " << at_bottom;

  column.keys.push_back({10, true});
  column.heights.push_back(40);
  const auto kept = column.frame();
  const auto was_newest = std::find_if(kept.begin(), kept.end(), [](const Drawn& row) { return row.row == 4999; });
  ASSERT_NE(was_newest, kept.end());
  EXPECT_NEAR(was_newest->top, shown.back().top, 0.01) << "the view stays where the person left it";
  EXPECT_GT(column.wheel(100), 0);
  const auto brought = column.frame();
  EXPECT_EQ(brought.back().row, 5000u);
  EXPECT_NEAR(brought.back().top + brought.back().height, kViewport - 16, 0.01);
}

// A new width (a wider panel) makes every measured height wrong. The frame
// that shows it first is planned from the old heights; from the next one
// on the rows are estimated again, and the view is whole and scrolls
// smoothly.
TEST(ChatScroll, ANewRowWidthStartsTheHeightsAfresh) {
  ChatColumn column = uneven(60);
  column.frame();
  column.wheel(9000);
  column.frame();
  column.width = kWidth + 80;
  for (auto& height : column.heights) height = std::ceil(height * 0.8 + 20);
  column.frame();
  auto before = column.frame();
  expect_whole_view(before, 60, "new width");
  for (int n = 0; n < 10; ++n) {
    const double moved = column.wheel(-300);
    const auto after = column.frame();
    expect_whole_view(after, 60, "scrolling at the new width");
    for (const auto& row : after) {
      for (const auto& old : before) {
        if (old.row == row.row) {
          EXPECT_NEAR(row.top, old.top - moved, 0.01) << "row " << row.row << " jumped";
        }
      }
    }
    before = after;
  }
}

}  // namespace
