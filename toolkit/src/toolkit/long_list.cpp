#include "toolkit/long_list.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "toolkit/window.h"

namespace toolkit {

float LongList::height_of(std::uint64_t id, std::size_t index, std::span<const float> estimates) const {
  if (const auto found = heights_.find(id); found != heights_.end()) return found->second;
  if (index < estimates.size()) return estimates[index];
  if (measured_count_ > 0) return static_cast<float>(measured_sum_ / static_cast<double>(measured_count_));
  return estimate_;
}

ListSlice LongList::place(std::span<const std::uint64_t> ids, ListView view, std::span<const float> estimates) {
  if (anchor_ && first_built_) {
    const auto anchor = seen_tops_.find(*anchor_);
    const auto first = seen_tops_.find(*first_built_);
    if (anchor != seen_tops_.end() && first != seen_tops_.end()) anchor_top_ = first_top_ + (anchor->second - first->second);
  }
  seen_tops_.clear();
  // The rows hold tab stops when the frame registered some between the
  // first built row's start and the last's end: one row taller than the
  // view is all there is to hold them.
  const std::size_t rows_end = stop_ends_.empty() ? 0 : *std::ranges::max_element(stop_ends_);
  rows_hold_stops_ = first_start_ && rows_end > *first_start_;
  first_start_.reset();
  const std::size_t count = ids.size();
  ids_.assign(ids.begin(), ids.end());
  tops_.resize(count + 1);
  tops_[0] = 0;
  for (std::size_t i = 0; i < count; ++i) tops_[i + 1] = tops_[i] + height_of(ids[i], i, estimates) + gap_;

  ListSlice slice;
  // The view as the frame being planned will lay it out: moved by any
  // scrolling since the last frame, and by the shift this plan asks for.
  double moved = 0;
  if (expected_scroll_) moved = view.scroll - *expected_scroll_;
  if (view.drawn && anchor_) {
    if (const auto index = index_of(*anchor_)) slice.shift = static_cast<float>(tops_[*index] - anchor_top_);
  }
  moved += slice.shift;
  // A row asked for, or the focused element, scrolled into view by the
  // least move: its bottom to the view's bottom from below, its top to the
  // view's top from above (the top wins for a part taller than the view).
  std::optional<std::pair<double, double>> wanted;
  if (reveal_ && *reveal_ < count) {
    wanted = std::pair{tops_[*reveal_], tops_[*reveal_ + 1] - gap_};
  } else if (view.drawn && view.bring) {
    wanted = std::pair{view.bring->first + static_cast<double>(slice.shift), view.bring->second + static_cast<double>(slice.shift)};
  }
  reveal_.reset();
  if (wanted) {
    double extra = 0;
    if (wanted->second > view.to + moved) extra = wanted->second - (view.to + moved);
    if (wanted->first < view.from + moved + extra) extra = wanted->first - (view.from + moved);
    extra = std::max(extra, -static_cast<double>(view.scroll + slice.shift));
    slice.shift += static_cast<float>(extra);
    moved += extra;
  }
  const double from = view.from + moved - margin_;
  const double to = view.to + moved + margin_;

  const auto bottoms = std::upper_bound(tops_.begin() + 1, tops_.end(), from + gap_);
  slice.first = static_cast<std::size_t>(bottoms - (tops_.begin() + 1));
  const auto past = std::lower_bound(tops_.begin(), tops_.begin() + static_cast<std::ptrdiff_t>(count), to);
  slice.end = std::max(slice.first, static_cast<std::size_t>(past - tops_.begin()));
  if (slice.first > 0) slice.above = static_cast<float>(tops_[slice.first] - gap_);
  if (slice.end < count) slice.below = static_cast<float>(tops_[count] - tops_[slice.end] - gap_);
  // The last run of rows laid out before, and the rows not laid out above
  // it, which stack upward from it.
  auto measured = [&](std::size_t index) { return heights_.contains(ids[index]); };
  slice.lifted = slice.end;
  while (slice.lifted > slice.first && !measured(slice.lifted - 1)) --slice.lifted;
  while (slice.lifted > slice.first && measured(slice.lifted - 1)) --slice.lifted;
  if (slice.lifted > slice.first) slice.stacked = static_cast<float>(tops_[slice.lifted] - gap_ - tops_[slice.first]);
  // The row holding the focus is built where it lies, between boxes for the
  // rows on either side of it.
  if (const auto kept = held_ ? index_of(*held_) : std::nullopt; kept && (*kept < slice.first || *kept >= slice.end)) {
    slice.kept = *kept;
    if (*kept < slice.first) {
      slice.above = *kept > 0 ? static_cast<float>(tops_[*kept] - gap_) : 0;
      slice.between = static_cast<float>(tops_[slice.first] - tops_[*kept + 1] - gap_);
    } else {
      slice.between = static_cast<float>(tops_[*kept] - tops_[slice.end] - gap_);
      slice.below = *kept + 1 < count ? static_cast<float>(tops_[count] - tops_[*kept + 1] - gap_) : 0;
    }
  }

  // The row to keep in place next time: the one under the pointer, else the
  // first in view.
  anchor_.reset();
  first_built_.reset();
  if (slice.lifted < slice.end) {
    first_built_ = ids[slice.lifted];
    first_top_ = tops_[slice.lifted];
  }
  expected_scroll_ = view.scroll + slice.shift;
  if (view.drawn && count > 0) {
    const double looked = view.pointer.value_or(view.from) + moved;
    const auto below = std::upper_bound(tops_.begin() + 1, tops_.end(), looked);
    const std::size_t index = std::min(static_cast<std::size_t>(below - (tops_.begin() + 1)), count - 1);
    anchor_ = ids[index];
    anchor_top_ = tops_[index];
  }
  slice_ = slice;
  settling_ = false;
  stop_ends_.assign(slice.end - slice.first, 0);
  kept_end_ = 0;
  return slice;
}

std::array<std::pair<std::size_t, std::size_t>, 3> stand_ins(const ListSlice& slice, std::size_t count) {
  const std::size_t end = std::max(slice.first, slice.end);
  if (slice.kept && *slice.kept < slice.first) return {{{0, *slice.kept}, {*slice.kept + 1, slice.first}, {end, count}}};
  if (slice.kept && *slice.kept >= end) {
    return {{{0, slice.first}, {end, *slice.kept}, {*slice.kept + 1, std::max(count, *slice.kept + 1)}}};
  }
  return {{{0, slice.first}, {end, end}, {end, std::max(count, end)}}};
}

std::optional<std::uint64_t> LongList::row_holding(Bounds box) const {
  for (const auto& [id, top] : seen_tops_) {
    const auto height = heights_.find(id);
    if (height != heights_.end() && box.top() >= top - 0.5f && box.bottom() <= top + height->second + 0.5f) return id;
  }
  return std::nullopt;
}

std::optional<std::size_t> LongList::stop_end(std::size_t index) const {
  if (index >= slice_.first && index - slice_.first < stop_ends_.size() && stop_ends_[index - slice_.first] > 0) {
    return stop_ends_[index - slice_.first];
  }
  if (slice_.kept && index == *slice_.kept && kept_end_ > 0) return kept_end_;
  return std::nullopt;
}

void LongList::starting(std::size_t index, Window& window) {
  if (index == slice_.first) first_start_ = window.tab_stop_count();
}

void LongList::prepainted(std::size_t index, std::uint64_t id, Bounds bounds, Window& window) {
  laid_out(id, bounds);
  const std::size_t stops = window.tab_stop_count();
  if (index >= slice_.first && index < slice_.end && index - slice_.first < stop_ends_.size()) {
    stop_ends_[index - slice_.first] = stops;
  } else if (slice_.kept && index == *slice_.kept) {
    kept_end_ = stops;
  }
  if (settling_ || index < slice_.first || index >= slice_.lifted || index + 1 >= tops_.size()) return;
  const double planned = tops_[index + 1] - tops_[index] - gap_;
  settling_ = std::abs(static_cast<double>(bounds.size.height) - planned) > 0.5;
  if (settling_) window.on_next_frame([](Window& shown, App&) { shown.refresh(); });
}

void LongList::reveal(std::size_t index) { reveal_ = index; }

void LongList::laid_out(std::uint64_t id, Bounds bounds) {
  const float height = bounds.size.height;
  if (width_ && std::abs(bounds.size.width - *width_) > 0.5f) {
    heights_.clear();
    measured_sum_ = 0;
    measured_count_ = 0;
  }
  width_ = bounds.size.width;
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

// The seeker a check's press uses to find a row not built: the list a view
// at a time from its top, then back.
void register_long_list_seeker(Window& window, LongList& rows, const ElementId& list, const ElementId& scroller) {
  struct Seeking {
    Point before;
    float page = 1;
    float list_top = 0;
  };
  Window::Seeker seeker;
  seeker.show = [weak = rows.weak_from_this(), list](Bounds box, Window& shown) {
    const auto held = weak.lock();
    const auto drawn = shown.find(list);
    if (!held || !drawn || box.top() < drawn->bounds.top() || box.bottom() > drawn->bounds.bottom() ||
        box.left() < drawn->bounds.left() || box.right() > drawn->bounds.right()) {
      return false;
    }
    held->bring_ = std::pair{box.top() - drawn->bounds.top(), box.bottom() - drawn->bounds.top()};
    shown.refresh();
    return true;
  };
  seeker.seek = [weak = rows.weak_from_this(), list, scroller, seeking = std::make_shared<Seeking>()](
                         std::size_t part, Window& shown) {
    const auto held = weak.lock();
    const auto key = shown.key_of(scroller);
    if (!held || !key) return false;
    if (part == Window::kSeekBack) {
      shown.set_scroll_offset(*key, seeking->before);
      shown.refresh();
      return true;
    }
    if (part == 0) {
      const ListView at = list_view(shown, list, scroller);
      seeking->before = shown.scroll_offset(*key);
      seeking->page = std::max(1.0f, at.to - at.from);
      seeking->list_top = at.scroll - at.from;
    }
    const float top = static_cast<float>(part) * seeking->page;
    if (part > 0 && top >= held->height()) return false;
    shown.set_scroll_offset(*key, {seeking->before.x, std::max(0.0f, seeking->list_top + top)});
    shown.refresh();
    return true;
  };
  window.register_seeker(std::move(seeker));
}

ListSlice plan_long_list(Window& window, LongList& rows, std::span<const std::uint64_t> ids, const ElementId& list,
                         const ElementId& scroller, std::span<const float> estimates) {
  if (!rows.above_stop_) rows.above_stop_ = window.app().focus_handle();
  if (!rows.between_stop_) rows.between_stop_ = window.app().focus_handle();
  if (!rows.below_stop_) rows.below_stop_ = window.app().focus_handle();
  ListView view = list_view(window, list, scroller);

  // Where the focus went since the last plan. Onto a stand-in box by Tab
  // from a built row: build the row beyond and hand the focus on once it is
  // drawn. Onto it from outside the list: on to the nearest built row's
  // stop. Onto a built row's element out of view: bring that into view.
  const std::optional<FocusId> focused = window.focused();
  // Which stand-in box holds the focus: 0 above, 1 between, 2 below.
  std::optional<std::size_t> on_box;
  const FocusHandle* const boxes[] = {&rows.above_stop_, &rows.between_stop_, &rows.below_stop_};
  for (std::size_t box = 0; box < 3; ++box) {
    if (focused && *focused == boxes[box]->id()) on_box = box;
  }
  std::optional<std::pair<std::size_t, bool>> handing;
  if (on_box) {
    const std::vector<FocusId> order = window.tab_order();
    const auto stand_in = std::ranges::find(order, *focused);
    const auto came_from = rows.last_focus_ ? std::ranges::find(order, *rows.last_focus_) : order.end();
    bool upward = false;
    if (stand_in != order.end() && came_from != order.end()) {
      upward = static_cast<std::size_t>(came_from - order.begin()) ==
               (static_cast<std::size_t>(stand_in - order.begin()) + 1) % order.size();
    }
    // Tab from the row before a box builds the first row it stands for,
    // Shift+Tab from the row after it the last; from outside the list the
    // focus moves on past it. The row the focus left stays built meanwhile.
    const auto [from, to] = stand_ins(rows.slice_, rows.ids_.size())[*on_box];
    if (!upward && *on_box > 0 && from < to && from < ids.size()) {
      handing = std::pair{from, true};
    } else if (upward && *on_box < 2 && from < to && to <= ids.size()) {
      handing = std::pair{to - 1, false};
    } else {
      window.on_next_frame([upward](Window& shown, App&) {
        if (upward) {
          shown.focus_previous();
        } else {
          shown.focus_next();
        }
      });
    }
    if (handing) rows.reveal(handing->first);
  } else {
    rows.held_.reset();
    if (focused && view.drawn) {
      // The focused element's box in the last frame, when it lies in the list.
      const auto shown = window.find(list);
      const auto box = window.focus_bounds(*focused);
      if (shown && box && box->top() >= shown->bounds.top() && box->bottom() <= shown->bounds.bottom() &&
          box->left() >= shown->bounds.left() && box->right() <= shown->bounds.right()) {
        rows.held_ = rows.row_holding(*box);
        if (focused != rows.last_focus_) {
          view.bring = std::pair{box->top() - shown->bounds.top(), box->bottom() - shown->bounds.top()};
        }
      }
    }
    rows.last_focus_ = focused;
  }
  if (rows.bring_) {
    if (!view.bring) view.bring = rows.bring_;
    rows.bring_.reset();
  }

  const ListSlice slice = rows.place(ids, view, estimates);
  const auto key = window.key_of(scroller);
  if (slice.shift != 0 && key) {
    const Point offset = window.scroll_offset(*key);
    window.set_scroll_offset(*key, {offset.x, std::max(0.0f, offset.y + slice.shift)});
  }
  if (handing) {
    // Once drawn: going down, the first stop after the row before it (the
    // one the focus left); going up, the last stop of the row or before it.
    // A row holding no stop passes the focus on past it.
    window.on_next_frame([weak = rows.weak_from_this(), index = handing->first, down = handing->second](Window& shown, App&) {
      const auto held = weak.lock();
      if (!held || (down && index == 0)) return;
      const std::vector<FocusId> order = shown.tab_order();
      const auto end = held->stop_end(down ? index - 1 : index);
      if (!end) return;
      if (down && *end < order.size()) shown.focus(FocusHandle(order[*end]));
      if (!down && *end > 0 && *end <= order.size()) shown.focus(FocusHandle(order[*end - 1]));
    });
  }

  register_long_list_seeker(window, rows, list, scroller);
  return slice;
}

std::uint64_t row_id(std::string_view text) { return std::hash<std::string_view>{}(text); }

}  // namespace toolkit
