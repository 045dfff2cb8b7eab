#include "toolkit/layout.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "toolkit/recent_entries.h"

namespace toolkit {

namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();

// What a kept subtree weighs besides its measures: its hash node (key,
// value, link) and the allocator's header.
constexpr std::size_t kKeptOverhead = 64;

float clamp_size(float value, std::optional<float> min, std::optional<float> max) {
  // As in CSS, a minimum wins over a smaller maximum.
  if (max) value = std::min(value, *max);
  if (min) value = std::max(value, *min);
  return value;
}

// Where free space along an axis goes: before the first of `count` children
// and between each two of them (negative free space only shifts the start).
struct Spread {
  float start = 0;
  float between = 0;
};

Spread spread_free_space(JustifyContent kind, float free, float count) {
  switch (kind) {
    case JustifyContent::Start: return {};
    case JustifyContent::End: return {free, 0};
    case JustifyContent::Center: return {free / 2, 0};
    case JustifyContent::SpaceBetween:
      if (free > 0 && count > 1) return {0, free / (count - 1)};
      return {};
    case JustifyContent::SpaceAround:
      if (free > 0) {
        const float between = free / count;
        return {between / 2, between};
      }
      return {free / 2, 0};
    case JustifyContent::SpaceEvenly:
      if (free > 0) {
        const float between = free / (count + 1);
        return {between, between};
      }
      return {free / 2, 0};
  }
  return {};
}

// The lines of a wrapping container spread like children of a row; stretch
// is handled by its caller.
JustifyContent as_justify(AlignContent content) {
  switch (content) {
    case AlignContent::End: return JustifyContent::End;
    case AlignContent::Center: return JustifyContent::Center;
    case AlignContent::SpaceBetween: return JustifyContent::SpaceBetween;
    case AlignContent::SpaceAround: return JustifyContent::SpaceAround;
    case AlignContent::SpaceEvenly: return JustifyContent::SpaceEvenly;
    case AlignContent::Start:
    case AlignContent::Stretch: break;
  }
  return JustifyContent::Start;
}

AvailableSpace shrink_space(AvailableSpace space, float by) {
  if (space.is_definite()) return AvailableSpace::definite(std::max(0.0f, space.value - by));
  return space;
}

// The layout fields of a style: every one that `compute` reads.
std::uint64_t layout_fingerprint(const Style& style) {
  MeasureKey key;
  const auto length = [&](const Length& value) { key.add(static_cast<std::uint64_t>(value.unit)).add(value.value); };
  const auto edges = [&](const Edges<Length>& value) {
    length(value.top);
    length(value.right);
    length(value.bottom);
    length(value.left);
  };
  const auto optional = [&](const auto& value) {
    key.add(static_cast<std::uint64_t>(value.has_value() ? 1 + static_cast<std::uint64_t>(*value) : 0));
  };
  key.add(static_cast<std::uint64_t>(style.display)).add(static_cast<std::uint64_t>(style.position));
  edges(style.inset);
  for (const Length* value : {&style.width, &style.height, &style.min_width, &style.min_height, &style.max_width,
                              &style.max_height, &style.column_gap, &style.row_gap, &style.flex_basis}) {
    length(*value);
  }
  edges(style.margin);
  edges(style.padding);
  edges(style.border_widths);
  key.add(static_cast<std::uint64_t>(style.flex_direction)).add(static_cast<std::uint64_t>(style.flex_wrap));
  optional(style.align_items);
  optional(style.align_self);
  optional(style.align_content);
  optional(style.justify_content);
  key.add(style.flex_grow).add(style.flex_shrink);
  key.add(static_cast<std::uint64_t>(style.overflow_x)).add(static_cast<std::uint64_t>(style.overflow_y));
  return key.value();
}

bool clips(Overflow overflow) { return overflow != Overflow::Visible; }

// The space inside a box of border-box size `outer_size` when known, else
// what the parent offers; minus the box's padding and border.
AvailableSpace inner_space(std::optional<float> outer_size, AvailableSpace offered, float frame) {
  return shrink_space(outer_size ? AvailableSpace::definite(outer_size.value_or(0)) : offered, frame);
}

}  // namespace

// A flex or block container as its own layout sees it. The main axis is x
// for rows, y for columns and blocks.
struct LayoutEngine::FlexBox {
  const Style* style = nullptr;
  bool block = false;
  bool row = false;
  bool wrap = false;
  Edges<float> padding;
  Edges<float> border;
  float frame_h = 0;  // padding and border, left and right
  float frame_v = 0;  // padding and border, top and bottom
  std::optional<float> min_w, max_w, min_h, max_h;
  std::optional<float> width, height;     // the border box, when known
  AvailableSpace avail_w, avail_h;        // inside padding and border
  std::optional<float> inner_w, inner_h;  // inside padding and border, when definite
  std::optional<float> inner_main, inner_cross;
  AvailableSpace avail_main, avail_cross;
  float gap_main = 0;
  float gap_cross = 0;
  Align align_items = Align::Stretch;

  float main_of(float w, float h) const { return row ? w : h; }
  float cross_of(float w, float h) const { return row ? h : w; }
};

// One in-flow child of a flex container during layout.
struct LayoutEngine::Item {
  LayoutId id = 0;
  const Style* style = nullptr;
  Align align = Align::Stretch;
  // Margins along the main and cross axes (start, end) and which are auto.
  float margin_main_start = 0, margin_main_end = 0, margin_cross_start = 0, margin_cross_end = 0;
  bool auto_main_start = false, auto_main_end = false, auto_cross_start = false, auto_cross_end = false;
  std::optional<float> size_main, size_cross;  // specified sizes (border box)
  std::optional<float> min_main, max_main, min_cross, max_cross;
  bool automatic_min_main = false;  // min main is "auto" and content-based
  float grow = 0, shrink = 1;
  float basis = 0;
  float hypothetical_main = 0;
  float target_main = 0;
  bool frozen = false;
  float cross = 0;
  float main_position = 0, cross_position = 0;

  float outer_hypothetical() const { return hypothetical_main + margin_main_start + margin_main_end; }
  float outer_target() const { return target_main + margin_main_start + margin_main_end; }
  float outer_cross() const { return cross + margin_cross_start + margin_cross_end; }
};

struct LayoutEngine::FlexChildren {
  std::vector<Item> items;          // in flow, in tree order
  std::vector<LayoutId> absolutes;  // absolutely positioned, in tree order
};

struct LayoutEngine::FlexLine {
  std::size_t begin = 0;  // the line's items are [begin, end)
  std::size_t end = 0;
  float cross = 0;   // the line's cross size
  float offset = 0;  // where it starts across the content box
};

// SplitMix64's finalizer over the running value: every bit of an added
// value reaches every bit of the key.
MeasureKey& MeasureKey::add(std::uint64_t value) {
  std::uint64_t z = value_ ^ (value + 0x9E3779B97F4A7C15ull + (value_ << 6) + (value_ >> 2));
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  value_ = z ^ (z >> 31);
  return *this;
}

MeasureKey& MeasureKey::add(float value) { return add(static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(value))); }

MeasureKey& MeasureKey::add(std::string_view text) {
  add(static_cast<std::uint64_t>(text.size()));
  return add(static_cast<std::uint64_t>(std::hash<std::string_view>{}(text)));
}

std::size_t LayoutEngine::kept_weight(const Kept& kept) {
  return kKeptOverhead + kept.entries.capacity() * sizeof(CacheEntry);
}

void LayoutEngine::clear() {
  ++frame_;
  for (Node& node : nodes_) {
    if (node.fingerprint == 0 || node.cache.empty()) continue;
    const auto [place, added] = previous_.try_emplace(node.fingerprint);
    Kept& kept = place->second;
    if (!added) kept_bytes_ -= kept_weight(kept);
    kept.last_used = frame_;
    for (CacheEntry& entry : node.cache) {
      if (std::ranges::any_of(kept.entries, [&](const CacheEntry& held) { return held.input == entry.input; })) continue;
      // The newest measures are the likeliest asked for again.
      if (kept.entries.size() >= kKeptEntries) kept.entries.erase(kept.entries.begin());
      kept.entries.push_back(entry);
    }
    kept_bytes_ += kept_weight(kept);
  }
  // A subtree's measures stay valid while its fingerprint is the same, so
  // only the budget lets them go.
  drop_least_recent_by_weight(previous_, kept_bytes_, kKeptBytes, frame_, 1,
                              [](const Kept& kept) { return kept.last_used; }, kept_weight);
  nodes_.clear();
}

LayoutId LayoutEngine::request_layout(const Style& style, std::span<const LayoutId> children) {
  Node node;
  node.style = &style;
  node.children.assign(children.begin(), children.end());
  MeasureKey key;
  key.add(layout_fingerprint(style)).add(static_cast<std::uint64_t>(children.size()));
  bool whole = true;
  for (LayoutId child : children) {
    const std::uint64_t fingerprint = child < nodes_.size() ? nodes_[child].fingerprint : 0;
    whole = whole && fingerprint != 0;
    key.add(fingerprint);
  }
  node.fingerprint = whole ? key.value() : 0;
  nodes_.push_back(std::move(node));
  return static_cast<LayoutId>(nodes_.size() - 1);
}

LayoutId LayoutEngine::request_measured_layout(const Style& style, MeasureFunction measure) {
  Node node;
  node.style = &style;
  node.measure = std::move(measure);
  nodes_.push_back(std::move(node));
  return static_cast<LayoutId>(nodes_.size() - 1);
}

LayoutId LayoutEngine::request_measured_layout(const Style& style, MeasureFunction measure, const MeasureKey& key) {
  const LayoutId id = request_measured_layout(style, std::move(measure));
  MeasureKey fingerprint = key;
  fingerprint.add(layout_fingerprint(style)).add(std::uint64_t{0x6C656166});  // "leaf": never a container's
  nodes_[id].fingerprint = fingerprint.value();
  return id;
}

std::optional<float> LayoutEngine::resolve(const Length& length, std::optional<float> basis) const {
  float out = 0;
  if (length.resolve(rem_size_, basis ? &*basis : nullptr, out)) return out;
  return std::nullopt;
}

void LayoutEngine::compute_layout(LayoutId root, Size available) {
  if (root >= nodes_.size()) return;
  Input input;
  input.parent_width = available.width;
  input.parent_height = available.height;
  input.available_width = AvailableSpace::definite(available.width);
  input.available_height = AvailableSpace::definite(available.height);
  Node& node = nodes_[root];
  const Style& style = *node.style;
  // The root takes its own size when it has one; percentages refer to the window.
  input.known_width = resolve(style.width, available.width);
  input.known_height = resolve(style.height, available.height);
  const Size size = compute(root, input, Mode::Layout);
  nodes_[root].size = size;
  nodes_[root].location = {};
  round_subtree(root, {}, {});
}

Bounds LayoutEngine::layout_bounds(LayoutId id) const {
  if (id >= nodes_.size()) return {};
  return nodes_[id].rounded;
}

void LayoutEngine::round_subtree(LayoutId id, Point parent_absolute, Point parent_rounded) {
  Node& node = nodes_[id];
  const Point absolute = parent_absolute + node.location;
  const float x0 = std::round(absolute.x);
  const float y0 = std::round(absolute.y);
  const float x1 = std::round(absolute.x + node.size.width);
  const float y1 = std::round(absolute.y + node.size.height);
  node.rounded = {{x0, y0}, {x1 - x0, y1 - y0}};
  (void)parent_rounded;
  for (LayoutId child : node.children) round_subtree(child, absolute, {x0, y0});
}

void LayoutEngine::hide_subtree(LayoutId id) {
  Node& node = nodes_[id];
  node.location = {};
  node.size = {};
  for (LayoutId child : node.children) hide_subtree(child);
}

Size LayoutEngine::compute(LayoutId id, const Input& input, Mode mode) {
  Node& node = nodes_[id];
  if (mode == Mode::Measure) {
    for (const auto& entry : node.cache) {
      if (entry.input == input) return entry.size;
    }
    if (const auto earlier = node.fingerprint != 0 ? previous_.find(node.fingerprint) : previous_.end();
        earlier != previous_.end()) {
      for (const auto& entry : earlier->second.entries) {
        if (entry.input != input) continue;
        remember(node, entry);
        return entry.size;
      }
    }
  }
  Size size;
  if (node.style->display == Display::None) {
    hide_subtree(id);
    size = {};
  } else if (node.measure) {
    size = compute_leaf(node, input);
  } else {
    size = compute_flex(id, input, mode);
  }
  remember(node, {input, size});  // `nodes_` does not grow during layout; the reference stays valid
  return size;
}

void LayoutEngine::remember(Node& node, const CacheEntry& entry) {
  if (node.cache.size() >= kCacheEntries) node.cache.erase(node.cache.begin());
  node.cache.push_back(entry);
}

Size LayoutEngine::compute_leaf(Node& node, const Input& input) {
  const Style& style = *node.style;
  const float pad_left = resolve(style.padding.left, input.parent_width).value_or(0);
  const float pad_right = resolve(style.padding.right, input.parent_width).value_or(0);
  const float pad_top = resolve(style.padding.top, input.parent_width).value_or(0);
  const float pad_bottom = resolve(style.padding.bottom, input.parent_width).value_or(0);
  const float border_h = resolve(style.border_widths.left, {}).value_or(0) + resolve(style.border_widths.right, {}).value_or(0);
  const float border_v = resolve(style.border_widths.top, {}).value_or(0) + resolve(style.border_widths.bottom, {}).value_or(0);
  const float frame_h = pad_left + pad_right + border_h;
  const float frame_v = pad_top + pad_bottom + border_v;
  const auto min_w = resolve(style.min_width, input.parent_width);
  const auto max_w = resolve(style.max_width, input.parent_width);
  const auto min_h = resolve(style.min_height, input.parent_height);
  const auto max_h = resolve(style.max_height, input.parent_height);

  std::optional<float> width = input.known_width;
  if (!width && !input.intrinsic) {
    if (auto specified = resolve(style.width, input.parent_width)) width = clamp_size(*specified, min_w, max_w);
  }
  std::optional<float> height = input.known_height;
  if (!height && !input.intrinsic) {
    if (auto specified = resolve(style.height, input.parent_height)) height = clamp_size(*specified, min_h, max_h);
  }
  if (width && height) return {*width, *height};

  const auto content_width = width ? std::optional<float>(std::max(0.0f, *width - frame_h)) : std::nullopt;
  const auto content_height = height ? std::optional<float>(std::max(0.0f, *height - frame_v)) : std::nullopt;
  AvailableSpace available_width = content_width ? AvailableSpace::definite(*content_width) : shrink_space(input.available_width, frame_h);
  AvailableSpace available_height =
      content_height ? AvailableSpace::definite(*content_height) : shrink_space(input.available_height, frame_v);
  // A maximum width also bounds what the content may use.
  if (!content_width && max_w) {
    const float limit = std::max(0.0f, *max_w - frame_h);
    if (!available_width.is_definite() || available_width.value > limit) available_width = AvailableSpace::definite(limit);
  }
  const Size content = node.measure(content_width, content_height, available_width, available_height);
  const float w = width ? *width : std::max(frame_h, clamp_size(content.width + frame_h, min_w, max_w));
  const float h = height ? *height : std::max(frame_v, clamp_size(content.height + frame_v, min_h, max_h));
  return {w, h};
}

Size LayoutEngine::compute_flex(LayoutId id, const Input& input, Mode mode) {
  const FlexBox box = resolve_container(*nodes_[id].style, input);
  FlexChildren children = collect_children(id, box);
  std::vector<Item>& items = children.items;
  const float main_size = inner_main_size(box, items);
  std::vector<FlexLine> lines = break_lines(box, items, main_size);
  resolve_flexible_lengths(box, items, lines, main_size);
  size_items_cross(box, items, lines.size());
  const float cross_size = size_lines_cross(box, items, lines);
  align_lines(box, lines, cross_size);
  place_items(box, items, lines, main_size);
  const Size size = border_box(box, main_size, cross_size);
  if (mode == Mode::Layout) {
    lay_out_items(box, items, size);
    lay_out_absolutes(box, children.absolutes, size);
  }
  return size;
}

// The container's padding and border, its limits and own size, the space
// inside it, and both axes with their gaps.
LayoutEngine::FlexBox LayoutEngine::resolve_container(const Style& style, const Input& input) const {
  FlexBox box;
  box.style = &style;
  box.block = style.display == Display::Block;
  box.row = !box.block && style.flex_direction == FlexDirection::Row;
  box.wrap = !box.block && style.flex_wrap == FlexWrap::Wrap;

  box.padding.left = resolve(style.padding.left, input.parent_width).value_or(0);
  box.padding.right = resolve(style.padding.right, input.parent_width).value_or(0);
  box.padding.top = resolve(style.padding.top, input.parent_width).value_or(0);
  box.padding.bottom = resolve(style.padding.bottom, input.parent_width).value_or(0);
  box.border.left = resolve(style.border_widths.left, {}).value_or(0);
  box.border.right = resolve(style.border_widths.right, {}).value_or(0);
  box.border.top = resolve(style.border_widths.top, {}).value_or(0);
  box.border.bottom = resolve(style.border_widths.bottom, {}).value_or(0);
  box.frame_h = box.padding.left + box.padding.right + box.border.left + box.border.right;
  box.frame_v = box.padding.top + box.padding.bottom + box.border.top + box.border.bottom;

  box.min_w = resolve(style.min_width, input.parent_width);
  box.max_w = resolve(style.max_width, input.parent_width);
  box.min_h = resolve(style.min_height, input.parent_height);
  box.max_h = resolve(style.max_height, input.parent_height);
  box.width = input.known_width;
  if (!box.width && !input.intrinsic) {
    if (auto specified = resolve(style.width, input.parent_width)) box.width = clamp_size(*specified, box.min_w, box.max_w);
  }
  box.height = input.known_height;
  if (!box.height && !input.intrinsic) {
    if (auto specified = resolve(style.height, input.parent_height)) box.height = clamp_size(*specified, box.min_h, box.max_h);
  }

  box.avail_w = inner_space(box.width, input.available_width, box.frame_h);
  box.avail_h = inner_space(box.height, input.available_height, box.frame_v);
  if (box.avail_w.is_definite() && box.width) box.inner_w = box.avail_w.value;
  if (box.avail_h.is_definite() && box.height) box.inner_h = box.avail_h.value;

  box.inner_main = box.row ? box.inner_w : box.inner_h;
  box.inner_cross = box.row ? box.inner_h : box.inner_w;
  box.avail_main = box.row ? box.avail_w : box.avail_h;
  box.avail_cross = box.row ? box.avail_h : box.avail_w;
  if (!box.block) {
    box.gap_main = resolve(box.row ? style.column_gap : style.row_gap, box.inner_main).value_or(0);
    box.gap_cross = resolve(box.row ? style.row_gap : style.column_gap, box.inner_cross).value_or(0);
  }
  box.align_items = box.block ? Align::Stretch : style.align_items.value_or(Align::Stretch);
  return box;
}

// The in-flow children as items with their base and hypothetical main sizes,
// and the absolutely positioned children; hidden children take no space.
LayoutEngine::FlexChildren LayoutEngine::collect_children(LayoutId id, const FlexBox& box) {
  FlexChildren children;
  const std::vector<LayoutId> ids = nodes_[id].children;
  children.items.reserve(ids.size());
  for (LayoutId child : ids) {
    const Style& style = *nodes_[child].style;
    if (style.display == Display::None) {
      hide_subtree(child);
      continue;
    }
    if (style.position == Position::Absolute) {
      children.absolutes.push_back(child);
      continue;
    }
    Item item = resolve_item(box, child);
    item.basis = flex_base_size(box, item);
    // The basis within min/max (an automatic minimum only matters when
    // shrinking and is applied there).
    item.hypothetical_main = clamp_size(item.basis, item.min_main, item.max_main);
    children.items.push_back(item);
  }
  return children;
}

// An in-flow child's alignment, margins, sizes and limits along the
// container's axes, and its flex factors.
LayoutEngine::Item LayoutEngine::resolve_item(const FlexBox& box, LayoutId child) const {
  const Style& cs = *nodes_[child].style;
  const bool row = box.row;
  Item item;
  item.id = child;
  item.style = &cs;
  item.align = box.block ? Align::Stretch : cs.align_self.value_or(box.align_items);
  const Length& ms = row ? cs.margin.left : cs.margin.top;
  const Length& me = row ? cs.margin.right : cs.margin.bottom;
  const Length& cs0 = row ? cs.margin.top : cs.margin.left;
  const Length& ce = row ? cs.margin.bottom : cs.margin.right;
  item.auto_main_start = ms.is_auto();
  item.auto_main_end = me.is_auto();
  item.auto_cross_start = cs0.is_auto();
  item.auto_cross_end = ce.is_auto();
  // Margins in percent refer to the container's width on both axes.
  item.margin_main_start = resolve(ms, box.inner_w).value_or(0);
  item.margin_main_end = resolve(me, box.inner_w).value_or(0);
  item.margin_cross_start = resolve(cs0, box.inner_w).value_or(0);
  item.margin_cross_end = resolve(ce, box.inner_w).value_or(0);
  item.size_main = resolve(row ? cs.width : cs.height, box.inner_main);
  item.size_cross = resolve(row ? cs.height : cs.width, box.inner_cross);
  item.min_main = resolve(row ? cs.min_width : cs.min_height, box.inner_main);
  item.max_main = resolve(row ? cs.max_width : cs.max_height, box.inner_main);
  item.min_cross = resolve(row ? cs.min_height : cs.min_width, box.inner_cross);
  item.max_cross = resolve(row ? cs.max_height : cs.max_width, box.inner_cross);
  const bool overflow_main = clips(row ? cs.overflow_x : cs.overflow_y);
  item.automatic_min_main = !item.min_main && !overflow_main && (row ? cs.min_width : cs.min_height).is_auto();
  if (item.size_cross) item.size_cross = clamp_size(*item.size_cross, item.min_cross, item.max_cross);
  item.grow = box.block ? 0 : cs.flex_grow;
  item.shrink = box.block ? 0 : cs.flex_shrink;
  return item;
}

// The item's flex base size: its flex basis, else its main size, else its
// content measured with the cross size it is known to get.
float LayoutEngine::flex_base_size(const FlexBox& box, const Item& item) {
  if (!box.block) {
    if (auto basis = resolve(item.style->flex_basis, box.inner_main)) return std::max(0.0f, *basis);
  }
  if (item.size_main) return std::max(0.0f, *item.size_main);
  std::optional<float> known_cross = item.size_cross;
  if (!known_cross && item.align == Align::Stretch && box.inner_cross && !item.auto_cross_start && !item.auto_cross_end) {
    known_cross = clamp_size(std::max(0.0f, *box.inner_cross - item.margin_cross_start - item.margin_cross_end), item.min_cross,
                             item.max_cross);
  }
  const AvailableSpace space_main =
      box.row ? (box.avail_main.kind == AvailableSpace::Kind::MinContent ? box.avail_main : AvailableSpace::max_content())
              : box.avail_main;
  const AvailableSpace space_cross = shrink_space(box.avail_cross, item.margin_cross_start + item.margin_cross_end);
  const Size measured = measure_item(box, item.id, std::nullopt, known_cross, space_main, space_cross);
  return std::max(0.0f, box.main_of(measured.width, measured.height));
}

// The container's inner main size: its own when known, else what the items
// and gaps take, within the space available (rows) and its limits.
float LayoutEngine::inner_main_size(const FlexBox& box, const std::vector<Item>& items) {
  if (box.inner_main) return *box.inner_main;
  float sum = 0;
  for (std::size_t i = 0; i < items.size(); ++i) sum += items[i].outer_hypothetical() + (i > 0 ? box.gap_main : 0);
  float main_size = sum;
  // A row without a width takes at most the space available (fit-content).
  if (box.row && box.avail_main.is_definite()) main_size = std::min(sum, box.avail_main.value);
  const auto min_inner = box.row ? box.min_w : box.min_h;
  const auto max_inner = box.row ? box.max_w : box.max_h;
  const float frame_main = box.row ? box.frame_h : box.frame_v;
  main_size = clamp_size(main_size, min_inner ? std::optional<float>(*min_inner - frame_main) : std::nullopt,
                         max_inner ? std::optional<float>(*max_inner - frame_main) : std::nullopt);
  return std::max(0.0f, main_size);
}

// The items in lines: one line, unless the container wraps and an item no
// longer fits (or the container is sized to its min-content).
std::vector<LayoutEngine::FlexLine> LayoutEngine::break_lines(const FlexBox& box, const std::vector<Item>& items,
                                                             float main_size) {
  std::vector<FlexLine> lines;
  const bool limited = box.inner_main || box.avail_main.is_definite();
  const float limit = box.inner_main ? *box.inner_main : (box.avail_main.is_definite() ? main_size : kInfinity);
  std::size_t begin = 0;
  float used = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const float add = items[i].outer_hypothetical() + (i > begin ? box.gap_main : 0);
    const bool breaks = box.wrap && i > begin &&
                        (box.avail_main.kind == AvailableSpace::Kind::MinContent || (limited && used + add > limit + 0.01f));
    if (breaks) {
      lines.push_back(FlexLine{begin, i});
      begin = i;
      used = items[i].outer_hypothetical();
    } else {
      used += add;
    }
  }
  if (!items.empty()) lines.push_back(FlexLine{begin, items.size()});
  return lines;
}

// Each item's target main size: free space shared by grow or shrink factors
// line by line, within the items' limits.
void LayoutEngine::resolve_flexible_lengths(const FlexBox& box, std::vector<Item>& items, const std::vector<FlexLine>& lines,
                                            float main_size) {
  for (const FlexLine& line : lines) resolve_line_lengths(box, items, line, main_size);
}

// One line's flexible lengths: items that reach a limit freeze there and the
// rest share what is left, until every item is frozen.
void LayoutEngine::resolve_line_lengths(const FlexBox& box, std::vector<Item>& items, const FlexLine& line, float main_size) {
  const std::size_t begin = line.begin;
  const std::size_t end = line.end;
  const float gap_main = box.gap_main;
  float used = 0;
  for (std::size_t i = begin; i < end; ++i) used += items[i].outer_hypothetical() + (i > begin ? gap_main : 0);
  const float initial_free = main_size - used;
  const bool growing = initial_free > 0;
  for (std::size_t i = begin; i < end; ++i) {
    Item& item = items[i];
    item.target_main = item.hypothetical_main;
    const float factor = growing ? item.grow : item.shrink;
    item.frozen = factor == 0 || (growing && item.basis > item.hypothetical_main) ||
                  (!growing && item.basis < item.hypothetical_main) || initial_free == 0;
  }
  if (initial_free == 0) return;
  // Minimums for shrinking: explicit, or the automatic content minimum.
  std::vector<float> minimums(end - begin, 0.0f);
  for (std::size_t i = begin; i < end; ++i) {
    const Item& item = items[i];
    if (item.min_main) {
      minimums[i - begin] = *item.min_main;
    } else if (!growing && item.automatic_min_main && !item.frozen) {
      minimums[i - begin] = automatic_min_main(box, item);
    }
  }
  for (int round = 0; round < 64; ++round) {
    bool any_unfrozen = false;
    float remaining = main_size;
    float factors = 0;
    for (std::size_t i = begin; i < end; ++i) {
      const Item& item = items[i];
      remaining -= (i > begin ? gap_main : 0);
      if (item.frozen) {
        remaining -= item.outer_target();
      } else {
        any_unfrozen = true;
        remaining -= item.basis + item.margin_main_start + item.margin_main_end;
        factors += growing ? item.grow : item.shrink * item.basis;
      }
    }
    if (!any_unfrozen) break;
    if (growing) {
      float grow_sum = 0;
      for (std::size_t i = begin; i < end; ++i) {
        if (!items[i].frozen) grow_sum += items[i].grow;
      }
      if (grow_sum < 1) {
        const float scaled = initial_free * grow_sum;
        if (std::abs(scaled) < std::abs(remaining)) remaining = scaled;
      }
    }
    float violation = 0;
    for (std::size_t i = begin; i < end; ++i) {
      Item& item = items[i];
      if (item.frozen) continue;
      float target = item.basis;
      if (factors > 0) {
        if (growing) {
          target = item.basis + remaining * (item.grow / factors);
        } else {
          target = item.basis + remaining * (item.shrink * item.basis / factors);
        }
      }
      const float clamped = std::max(clamp_size(target, std::nullopt, item.max_main), minimums[i - begin]);
      violation += clamped - target;
      item.target_main = clamped;
    }
    for (std::size_t i = begin; i < end; ++i) {
      Item& item = items[i];
      if (item.frozen) continue;
      const float unclamped_min = minimums[i - begin];
      const bool at_min = item.target_main <= unclamped_min + 1e-4f && violation > 0;
      const bool at_max = item.max_main && item.target_main >= *item.max_main - 1e-4f && violation < 0;
      if (std::abs(violation) < 1e-4f || at_min || at_max) item.frozen = true;
    }
  }
}

// The content-based minimum main size of an item: its min-content size, at
// most its specified and maximum sizes (computed only when shrinking).
float LayoutEngine::automatic_min_main(const FlexBox& box, const Item& item) {
  const AvailableSpace space_cross = shrink_space(box.avail_cross, item.margin_cross_start + item.margin_cross_end);
  Input child_input;
  child_input.known_width = box.row ? std::nullopt : item.size_cross;
  child_input.known_height = box.row ? item.size_cross : std::nullopt;
  child_input.parent_width = box.inner_w;
  child_input.parent_height = box.inner_h;
  child_input.available_width = box.row ? AvailableSpace::min_content() : space_cross;
  child_input.available_height = box.row ? space_cross : AvailableSpace::min_content();
  child_input.intrinsic = true;
  const Size measured = compute(item.id, child_input, Mode::Measure);
  float minimum = box.main_of(measured.width, measured.height);
  if (item.size_main) minimum = std::min(minimum, *item.size_main);
  if (item.max_main) minimum = std::min(minimum, *item.max_main);
  return minimum;
}

// Each item's cross size: specified, stretched across the single line of a
// container that knows its cross size, else measured at its main size.
void LayoutEngine::size_items_cross(const FlexBox& box, std::vector<Item>& items, std::size_t line_count) {
  for (auto& item : items) {
    if (item.size_cross) {
      item.cross = *item.size_cross;
      continue;
    }
    if (item.align == Align::Stretch && box.inner_cross && line_count == 1 && !item.auto_cross_start && !item.auto_cross_end) {
      item.cross = clamp_size(std::max(0.0f, *box.inner_cross - item.margin_cross_start - item.margin_cross_end),
                              item.min_cross, item.max_cross);
      continue;
    }
    const AvailableSpace space_cross =
        box.inner_cross ? AvailableSpace::definite(std::max(0.0f, *box.inner_cross - item.margin_cross_start - item.margin_cross_end))
                        : shrink_space(box.avail_cross, item.margin_cross_start + item.margin_cross_end);
    const Size measured = measure_item(box, item.id, item.target_main, std::nullopt, AvailableSpace::definite(item.target_main),
                                       space_cross);
    item.cross = clamp_size(box.cross_of(measured.width, measured.height), item.min_cross, item.max_cross);
  }
}

// Each line's cross size (its largest outer item) and the container's inner
// cross size: its own when known, else the lines' within its limits.
float LayoutEngine::size_lines_cross(const FlexBox& box, const std::vector<Item>& items, std::vector<FlexLine>& lines) {
  for (FlexLine& line : lines) {
    for (std::size_t i = line.begin; i < line.end; ++i) line.cross = std::max(line.cross, items[i].outer_cross());
  }
  float cross_size = 0;
  if (box.inner_cross) {
    cross_size = *box.inner_cross;
  } else {
    for (std::size_t l = 0; l < lines.size(); ++l) cross_size += lines[l].cross + (l > 0 ? box.gap_cross : 0);
    const auto min_inner = box.row ? box.min_h : box.min_w;
    const auto max_inner = box.row ? box.max_h : box.max_w;
    const float frame_cross = box.row ? box.frame_v : box.frame_h;
    cross_size = clamp_size(cross_size, min_inner ? std::optional<float>(*min_inner - frame_cross) : std::nullopt,
                            max_inner ? std::optional<float>(*max_inner - frame_cross) : std::nullopt);
    cross_size = std::max(0.0f, cross_size);
  }
  // The one line of a container that does not wrap is as large as the container.
  if (!box.wrap && lines.size() == 1) lines[0].cross = cross_size;
  return cross_size;
}

// align-content: the lines of a wrapping container share the free cross
// space (stretched or spread); every line gets its cross offset.
void LayoutEngine::align_lines(const FlexBox& box, std::vector<FlexLine>& lines, float cross_size) {
  float total = 0;
  for (std::size_t l = 0; l < lines.size(); ++l) total += lines[l].cross + (l > 0 ? box.gap_cross : 0);
  const float free = cross_size - total;
  const AlignContent content = box.style->align_content.value_or(AlignContent::Stretch);
  Spread spread;
  const auto n = static_cast<float>(lines.size());
  if (box.wrap && !lines.empty()) {
    if (content == AlignContent::Stretch) {
      if (free > 0) {
        for (FlexLine& line : lines) line.cross += free / n;
      }
    } else {
      spread = spread_free_space(as_justify(content), free, n);
    }
  }
  float position = spread.start;
  for (FlexLine& line : lines) {
    line.offset = position;
    position += line.cross + box.gap_cross + spread.between;
  }
}

// Stretched items fill their line, then every item gets its position on
// both axes.
void LayoutEngine::place_items(const FlexBox& box, std::vector<Item>& items, const std::vector<FlexLine>& lines,
                               float main_size) {
  for (const FlexLine& line : lines) place_line(box, items, line, main_size);
}

// One line: stretch, then auto margins or justify-content along the main
// axis, and the item's alignment within the line across it.
void LayoutEngine::place_line(const FlexBox& box, std::vector<Item>& items, const FlexLine& line, float main_size) {
  const std::size_t begin = line.begin;
  const std::size_t end = line.end;
  for (std::size_t i = begin; i < end; ++i) {
    Item& item = items[i];
    if (item.align == Align::Stretch && !item.size_cross && !item.auto_cross_start && !item.auto_cross_end) {
      item.cross = clamp_size(std::max(0.0f, line.cross - item.margin_cross_start - item.margin_cross_end), item.min_cross,
                              item.max_cross);
    }
  }
  float used = 0;
  int auto_margins = 0;
  for (std::size_t i = begin; i < end; ++i) {
    used += items[i].outer_target() + (i > begin ? box.gap_main : 0);
    auto_margins += (items[i].auto_main_start ? 1 : 0) + (items[i].auto_main_end ? 1 : 0);
  }
  float free = main_size - used;
  // Automatic margins take the free space before justify-content sees it.
  if (auto_margins > 0 && free > 0) {
    const float share = free / static_cast<float>(auto_margins);
    for (std::size_t i = begin; i < end; ++i) {
      if (items[i].auto_main_start) items[i].margin_main_start += share;
      if (items[i].auto_main_end) items[i].margin_main_end += share;
    }
    free = 0;
  }
  const JustifyContent justify = box.block ? JustifyContent::Start : box.style->justify_content.value_or(JustifyContent::Start);
  const Spread spread = spread_free_space(justify, free, static_cast<float>(end - begin));
  float position = spread.start;
  for (std::size_t i = begin; i < end; ++i) {
    Item& item = items[i];
    position += item.margin_main_start;
    item.main_position = position;
    position += item.target_main + item.margin_main_end + box.gap_main + spread.between;

    const float room = line.cross - item.cross - item.margin_cross_start - item.margin_cross_end;
    float offset = item.margin_cross_start;
    if (item.auto_cross_start && item.auto_cross_end) {
      offset += std::max(0.0f, room) / 2;
    } else if (item.auto_cross_start) {
      offset += std::max(0.0f, room);
    } else if (!item.auto_cross_end) {
      switch (item.align) {
        case Align::Start:
        case Align::Stretch: break;
        case Align::End: offset += room; break;
        case Align::Center: offset += room / 2; break;
      }
    }
    item.cross_position = line.offset + offset;
  }
}

// The container's border box: its own size where known, else its content
// plus padding and border.
Size LayoutEngine::border_box(const FlexBox& box, float main_size, float cross_size) {
  const float inner_w = box.row ? main_size : cross_size;
  const float inner_h = box.row ? cross_size : main_size;
  const float width = box.width ? *box.width : std::max(box.frame_h, inner_w + box.frame_h);
  const float height = box.height ? *box.height : std::max(box.frame_v, inner_h + box.frame_v);
  return {width, height};
}

// Lays every item out at its final size and places it in the content box
// of a container of border-box size `size`.
void LayoutEngine::lay_out_items(const FlexBox& box, const std::vector<Item>& items, Size size) {
  const float content_x = box.border.left + box.padding.left;
  const float content_y = box.border.top + box.padding.top;
  const float inner_w = std::max(0.0f, size.width - box.frame_h);
  const float inner_h = std::max(0.0f, size.height - box.frame_v);
  for (const auto& item : items) {
    const float width = box.row ? item.target_main : item.cross;
    const float height = box.row ? item.cross : item.target_main;
    Input child_input;
    child_input.known_width = width;
    child_input.known_height = height;
    child_input.parent_width = inner_w;
    // Heights in percent stay unresolved in a container without a definite height.
    if (box.inner_h) child_input.parent_height = inner_h;
    child_input.available_width = AvailableSpace::definite(width);
    child_input.available_height = AvailableSpace::definite(height);
    const Size child_size = compute(item.id, child_input, Mode::Layout);
    Node& child = nodes_[item.id];
    child.size = child_size;
    child.location = box.row ? Point{content_x + item.main_position, content_y + item.cross_position}
                             : Point{content_x + item.cross_position, content_y + item.main_position};
  }
}

// Lays out the absolutely positioned children in the padding box of a
// container of border-box size `size`: sized by their own size or opposite
// insets (else their content), placed by their insets.
void LayoutEngine::lay_out_absolutes(const FlexBox& box, const std::vector<LayoutId>& absolutes, Size size) {
  const float box_w = std::max(0.0f, size.width - box.border.left - box.border.right);
  const float box_h = std::max(0.0f, size.height - box.border.top - box.border.bottom);
  for (LayoutId child_id : absolutes) {
    const Style& cs = *nodes_[child_id].style;
    const auto inset_left = resolve(cs.inset.left, box_w);
    const auto inset_right = resolve(cs.inset.right, box_w);
    const auto inset_top = resolve(cs.inset.top, box_h);
    const auto inset_bottom = resolve(cs.inset.bottom, box_h);
    const float ml = resolve(cs.margin.left, box_w).value_or(0);
    const float mr = resolve(cs.margin.right, box_w).value_or(0);
    const float mt = resolve(cs.margin.top, box_w).value_or(0);
    const float mb = resolve(cs.margin.bottom, box_w).value_or(0);
    std::optional<float> w = resolve(cs.width, box_w);
    if (!w && inset_left && inset_right) w = std::max(0.0f, box_w - *inset_left - *inset_right - ml - mr);
    if (w) w = clamp_size(*w, resolve(cs.min_width, box_w), resolve(cs.max_width, box_w));
    std::optional<float> h = resolve(cs.height, box_h);
    if (!h && inset_top && inset_bottom) h = std::max(0.0f, box_h - *inset_top - *inset_bottom - mt - mb);
    if (h) h = clamp_size(*h, resolve(cs.min_height, box_h), resolve(cs.max_height, box_h));
    Input child_input;
    child_input.known_width = w;
    child_input.known_height = h;
    child_input.parent_width = box_w;
    child_input.parent_height = box_h;
    child_input.available_width =
        AvailableSpace::definite(std::max(0.0f, box_w - inset_left.value_or(0) - inset_right.value_or(0) - ml - mr));
    child_input.available_height =
        AvailableSpace::definite(std::max(0.0f, box_h - inset_top.value_or(0) - inset_bottom.value_or(0) - mt - mb));
    if (!w || !h) {
      const Size measured = compute(child_id, child_input, Mode::Measure);
      if (!w) w = measured.width;
      if (!h) h = measured.height;
    }
    child_input.known_width = w;
    child_input.known_height = h;
    const Size child_size = compute(child_id, child_input, Mode::Layout);
    float x = box.border.left + box.padding.left + ml;
    if (inset_left) {
      x = box.border.left + *inset_left + ml;
    } else if (inset_right) {
      x = box.border.left + box_w - *inset_right - mr - child_size.width;
    }
    float y = box.border.top + box.padding.top + mt;
    if (inset_top) {
      y = box.border.top + *inset_top + mt;
    } else if (inset_bottom) {
      y = box.border.top + box_h - *inset_bottom - mb - child_size.height;
    }
    Node& child = nodes_[child_id];
    child.size = child_size;
    child.location = {x, y};
  }
}

// Measures a child given sizes and space along the container's main and
// cross axes.
Size LayoutEngine::measure_item(const FlexBox& box, LayoutId child, std::optional<float> known_main,
                                std::optional<float> known_cross, AvailableSpace space_main, AvailableSpace space_cross) {
  Input child_input;
  child_input.known_width = box.row ? known_main : known_cross;
  child_input.known_height = box.row ? known_cross : known_main;
  child_input.parent_width = box.inner_w;
  child_input.parent_height = box.inner_h;
  child_input.available_width = box.row ? space_main : space_cross;
  child_input.available_height = box.row ? space_cross : space_main;
  return compute(child, child_input, Mode::Measure);
}

}  // namespace toolkit
