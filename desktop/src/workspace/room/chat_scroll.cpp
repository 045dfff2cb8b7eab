/*
 * Plans a frame of the chat from the row heights known so far and learns the real ones as rows are
 * laid out. `place` comes first: it settles the heights, adds them up into tops, corrects the
 * scroll and picks the rows. `laid_out` then takes each built row's box, and those heights count
 * from the next `place`. The two share the row table, whose indexes must mean the same rows in
 * both.
 */
#include "workspace/room/chat_scroll.h"

#include <algorithm>
#include <cmath>

namespace workspace::room {

float ChatScroll::estimate(ChatRowKey key) const {
  // The lower bounds of 1 keep a very narrow list from dividing by zero or less, and give an empty
  // text one line.
  const float wrap = std::max(1.0f, width_ - metrics_.inset);
  const float lines = std::max(1.0f, std::ceil(static_cast<float>(key.bytes) * metrics_.px_per_byte / wrap));
  return metrics_.fixed + lines * metrics_.line;
}

ChatSlice ChatScroll::place(std::span<const ChatRowKey> rows, float viewport, float scroll) {
  shown_.clear();
  const std::size_t count = rows.size();
  const std::size_t known = std::min(rows_.size(), count);
  rows_.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (i < known && rows_[i].key == rows[i]) continue;
    rows_[i] = Row{rows[i], estimate(rows[i]), false};
  }
  const double gap = metrics_.gap;
  tops_.resize(count + 1);
  tops_[0] = metrics_.padding;
  for (std::size_t i = 0; i < count; ++i) tops_[i + 1] = tops_[i] + rows_[i].height + gap;

  ChatSlice slice;
  if (count == 0) {
    anchor_.reset();
    slice.scroll = std::max(0.0f, scroll);
    return slice;
  }
  double offset = scroll;
  // Heights learned since the last frame may have moved the anchor row: if its top went from 500
  // to 530, a scroll of 100 becomes 130 and the row stays put on screen.
  if (anchor_ && *anchor_ < count) offset += tops_[*anchor_] - anchor_top_;
  const double reach = tops_[count] - gap + metrics_.padding;
  offset = std::clamp(offset, 0.0, std::max(0.0, reach - viewport));

  // The first row whose bottom lies below the view's top, and the first
  // whose top lies at or below the view's bottom.
  const auto ends = std::upper_bound(tops_.begin() + 1, tops_.end(), offset + gap);
  // `tops_[i + 1]` is row i's bottom plus the gap, hence the search for `offset + gap`. In the
  // padding below the last row nothing is found, and the last row is taken.
  slice.first = std::min(static_cast<std::size_t>(ends - (tops_.begin() + 1)), count - 1);
  const auto past = std::lower_bound(tops_.begin(), tops_.begin() + static_cast<std::ptrdiff_t>(count), offset + viewport);
  slice.end = std::clamp(static_cast<std::size_t>(past - tops_.begin()), slice.first + 1, count);
  // The rows from the last measured one in view back up to the nearest
  // unmeasured one lie where the last frame had them; the rows above them
  // stack upward.
  slice.lifted = slice.end;
  while (slice.lifted > slice.first && !rows_[slice.lifted - 1].measured) --slice.lifted;
  while (slice.lifted > slice.first && rows_[slice.lifted - 1].measured) --slice.lifted;
  // The padding before the box and the gap after it are left out of its height, as the list adds
  // them itself.
  if (slice.first > 0) slice.above = static_cast<float>(tops_[slice.first] - gap - metrics_.padding);
  if (slice.lifted > slice.first) slice.stacked = static_cast<float>(tops_[slice.lifted] - gap - tops_[slice.first]);
  if (slice.end < count) slice.below = static_cast<float>(tops_[count] - tops_[slice.end] - gap);
  slice.scroll = static_cast<float>(offset);
  anchor_ = slice.lifted;
  anchor_top_ = tops_[slice.lifted];
  return slice;
}

void ChatScroll::laid_out(std::size_t row, toolkit::Bounds bounds) {
  if (row >= rows_.size()) return;
  if (std::abs(bounds.size.width - width_) > 0.5f) {
    width_ = bounds.size.width;
    // Rows measured earlier in this same frame lose their heights too; the reported row gets its
    // own back just below.
    for (auto& each : rows_) each = Row{each.key, estimate(each.key), false};
  }
  rows_[row].height = bounds.size.height;
  rows_[row].measured = true;
  shown_.push_back({row, bounds});
}

}  // namespace workspace::room
