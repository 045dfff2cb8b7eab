#include "toolkit/long_list.h"

#include <algorithm>
#include <functional>

#include "toolkit/window.h"

namespace toolkit {

float LongList::height_of(std::uint64_t id) const {
  if (const auto found = heights_.find(id); found != heights_.end()) return found->second;
  if (measured_count_ > 0) return static_cast<float>(measured_sum_ / static_cast<double>(measured_count_));
  return estimate_;
}

ListSlice LongList::place(std::span<const std::uint64_t> ids, ListView view) {
  if (anchor_ && first_built_) {
    const auto anchor = seen_tops_.find(*anchor_);
    const auto first = seen_tops_.find(*first_built_);
    if (anchor != seen_tops_.end() && first != seen_tops_.end()) anchor_top_ = first_top_ + (anchor->second - first->second);
  }
  seen_tops_.clear();
  const std::size_t count = ids.size();
  ids_.assign(ids.begin(), ids.end());
  tops_.resize(count + 1);
  tops_[0] = 0;
  for (std::size_t i = 0; i < count; ++i) tops_[i + 1] = tops_[i] + height_of(ids[i]) + gap_;

  ListSlice slice;
  // The view as the frame being planned will lay it out: moved by any
  // scrolling since the last frame, and by the shift this plan asks for.
  double moved = 0;
  if (expected_scroll_) moved = view.scroll - *expected_scroll_;
  if (view.drawn && anchor_) {
    if (const auto index = index_of(*anchor_)) slice.shift = static_cast<float>(tops_[*index] - anchor_top_);
  }
  moved += slice.shift;
  const double from = view.from + moved - margin_;
  const double to = view.to + moved + margin_;

  const auto bottoms = std::upper_bound(tops_.begin() + 1, tops_.end(), from + gap_);
  slice.first = static_cast<std::size_t>(bottoms - (tops_.begin() + 1));
  const auto past = std::lower_bound(tops_.begin(), tops_.begin() + static_cast<std::ptrdiff_t>(count), to);
  slice.end = std::max(slice.first, static_cast<std::size_t>(past - tops_.begin()));
  if (slice.first > 0) slice.above = static_cast<float>(tops_[slice.first] - gap_);
  if (slice.end < count) slice.below = static_cast<float>(tops_[count] - tops_[slice.end] - gap_);

  // The row to keep in place next time: the one under the pointer, else the
  // first in view.
  anchor_.reset();
  first_built_.reset();
  if (slice.first < slice.end) {
    first_built_ = ids[slice.first];
    first_top_ = tops_[slice.first];
  }
  expected_scroll_ = view.scroll + slice.shift;
  if (view.drawn && count > 0) {
    const double looked = view.pointer.value_or(view.from) + moved;
    const auto below = std::upper_bound(tops_.begin() + 1, tops_.end(), looked);
    const std::size_t index = std::min(static_cast<std::size_t>(below - (tops_.begin() + 1)), count - 1);
    anchor_ = ids[index];
    anchor_top_ = tops_[index];
  }
  return slice;
}

void LongList::laid_out(std::uint64_t id, Bounds bounds) {
  const float height = bounds.size.height;
  seen_tops_[id] = bounds.top();
  auto [at, added] = heights_.try_emplace(id, height);
  if (added) {
    ++measured_count_;
  } else {
    measured_sum_ -= at->second;
    at->second = height;
  }
  measured_sum_ += height;
}

std::optional<std::pair<float, float>> LongList::span_of(std::size_t index) const {
  if (index >= ids_.size()) return std::nullopt;
  return std::pair{static_cast<float>(tops_[index]), static_cast<float>(tops_[index + 1] - tops_[index] - gap_)};
}

float LongList::height() const { return ids_.empty() ? 0 : static_cast<float>(tops_.back() - gap_); }

std::optional<std::size_t> LongList::index_of(std::uint64_t id) const {
  const auto found = std::ranges::find(ids_, id);
  if (found == ids_.end()) return std::nullopt;
  return static_cast<std::size_t>(found - ids_.begin());
}

ListView list_view(const Window& window, const ElementId& list, const std::optional<ElementId>& scroller) {
  ListView view;
  if (scroller) {
    if (const auto key = window.key_of(*scroller)) view.scroll = window.scroll_offset(*key).y;
  }
  const auto shown = window.find(list);
  if (!shown) {
    view.to = window.viewport_size().height;
    return view;
  }
  view.drawn = true;
  const Bounds& bounds = shown->bounds;
  if (shown->visible) {
    view.from = shown->visible_bounds.top() - bounds.top();
    view.to = view.from + shown->visible_bounds.size.height;
  } else {
    view.from = -bounds.top();
    view.to = view.from + window.viewport_size().height;
  }
  const Point pointer = window.pointer_position();
  const Bounds& seen = shown->visible_bounds;
  if (shown->visible && pointer.x >= seen.left() && pointer.x < seen.right() && pointer.y >= seen.top() && pointer.y < seen.bottom()) {
    view.pointer = pointer.y - bounds.top();
  }
  return view;
}

ListSlice plan_long_list(Window& window, LongList& rows, std::span<const std::uint64_t> ids, const ElementId& list,
                         const ElementId& scroller) {
  const ListView view = list_view(window, list, scroller);
  const ListSlice slice = rows.place(ids, view);
  if (slice.shift != 0) {
    if (const auto key = window.key_of(scroller)) {
      const Point offset = window.scroll_offset(*key);
      window.set_scroll_offset(*key, {offset.x, std::max(0.0f, offset.y + slice.shift)});
    }
  }
  return slice;
}

std::uint64_t row_id(std::string_view text) { return std::hash<std::string_view>{}(text); }

}  // namespace toolkit
