#include "toolkit/layout.h"

#include <algorithm>
#include <cmath>
#include <limits>

// GCC 12 reports copies of std::optional<float> in the long flex routine as
// possibly uninitialised in optimised builds (a known false positive of
// that release); every optional here is checked before it is read.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace toolkit {

namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();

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

bool clips(Overflow overflow) { return overflow != Overflow::Visible; }

// The space inside a box of border-box size `outer_size` when known, else
// what the parent offers; minus the box's padding and border.
AvailableSpace inner_space(std::optional<float> outer_size, AvailableSpace offered, float frame) {
  return shrink_space(outer_size ? AvailableSpace::definite(outer_size.value_or(0)) : offered, frame);
}

}  // namespace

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

void LayoutEngine::clear() { nodes_.clear(); }

LayoutId LayoutEngine::request_layout(const Style& style, std::span<const LayoutId> children) {
  Node node;
  node.style = &style;
  node.children.assign(children.begin(), children.end());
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
  Node& stored = nodes_[id];  // `nodes_` does not grow during layout; the reference stays valid
  if (stored.cache.size() >= 8) stored.cache.erase(stored.cache.begin());
  stored.cache.push_back({input, size});
  return size;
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
  const Style& style = *nodes_[id].style;
  const bool block = style.display == Display::Block;
  const bool row = !block && style.flex_direction == FlexDirection::Row;
  const bool wrap = !block && style.flex_wrap == FlexWrap::Wrap;

  const float pad_left = resolve(style.padding.left, input.parent_width).value_or(0);
  const float pad_right = resolve(style.padding.right, input.parent_width).value_or(0);
  const float pad_top = resolve(style.padding.top, input.parent_width).value_or(0);
  const float pad_bottom = resolve(style.padding.bottom, input.parent_width).value_or(0);
  const float border_left = resolve(style.border_widths.left, {}).value_or(0);
  const float border_right = resolve(style.border_widths.right, {}).value_or(0);
  const float border_top = resolve(style.border_widths.top, {}).value_or(0);
  const float border_bottom = resolve(style.border_widths.bottom, {}).value_or(0);
  const float frame_h = pad_left + pad_right + border_left + border_right;
  const float frame_v = pad_top + pad_bottom + border_top + border_bottom;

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

  const AvailableSpace avail_w = inner_space(width, input.available_width, frame_h);
  const AvailableSpace avail_h = inner_space(height, input.available_height, frame_v);
  const std::optional<float> inner_w = avail_w.is_definite() && width ? std::optional<float>(avail_w.value) : std::nullopt;
  const std::optional<float> inner_h = avail_h.is_definite() && height ? std::optional<float>(avail_h.value) : std::nullopt;

  // Axis helpers: main is x for rows, y for columns (and blocks).
  auto main_of = [row](float w, float h) { return row ? w : h; };
  auto cross_of = [row](float w, float h) { return row ? h : w; };
  const std::optional<float> inner_main = row ? inner_w : inner_h;
  const std::optional<float> inner_cross = row ? inner_h : inner_w;
  const AvailableSpace avail_main = row ? avail_w : avail_h;
  const AvailableSpace avail_cross = row ? avail_h : avail_w;
  const float gap_main =
      block ? 0 : resolve(row ? style.column_gap : style.row_gap, inner_main).value_or(0);
  const float gap_cross =
      block ? 0 : resolve(row ? style.row_gap : style.column_gap, inner_cross).value_or(0);
  const Align align_items = block ? Align::Stretch : style.align_items.value_or(Align::Stretch);

  // Measures a child with sizes given along (main, cross).
  auto measure_child = [&](LayoutId child, std::optional<float> known_main, std::optional<float> known_cross,
                           AvailableSpace space_main, AvailableSpace space_cross, Mode child_mode) {
    Input child_input;
    child_input.known_width = row ? known_main : known_cross;
    child_input.known_height = row ? known_cross : known_main;
    child_input.parent_width = inner_w;
    child_input.parent_height = inner_h;
    child_input.available_width = row ? space_main : space_cross;
    child_input.available_height = row ? space_cross : space_main;
    return compute(child, child_input, child_mode);
  };

  // 1. Collect the in-flow items and their hypothetical main sizes.
  std::vector<Item> items;
  std::vector<LayoutId> absolutes;
  const std::vector<LayoutId> children = nodes_[id].children;
  items.reserve(children.size());
  const std::optional<float> margin_basis = inner_w;
  for (LayoutId child : children) {
    const Style& cs = *nodes_[child].style;
    if (cs.display == Display::None) {
      hide_subtree(child);
      continue;
    }
    if (cs.position == Position::Absolute) {
      absolutes.push_back(child);
      continue;
    }
    Item item;
    item.id = child;
    item.style = &cs;
    item.align = block ? Align::Stretch : cs.align_self.value_or(align_items);
    const Length& ms = row ? cs.margin.left : cs.margin.top;
    const Length& me = row ? cs.margin.right : cs.margin.bottom;
    const Length& cs0 = row ? cs.margin.top : cs.margin.left;
    const Length& ce = row ? cs.margin.bottom : cs.margin.right;
    item.auto_main_start = ms.is_auto();
    item.auto_main_end = me.is_auto();
    item.auto_cross_start = cs0.is_auto();
    item.auto_cross_end = ce.is_auto();
    item.margin_main_start = resolve(ms, margin_basis).value_or(0);
    item.margin_main_end = resolve(me, margin_basis).value_or(0);
    item.margin_cross_start = resolve(cs0, margin_basis).value_or(0);
    item.margin_cross_end = resolve(ce, margin_basis).value_or(0);
    item.size_main = resolve(row ? cs.width : cs.height, inner_main);
    item.size_cross = resolve(row ? cs.height : cs.width, inner_cross);
    item.min_main = resolve(row ? cs.min_width : cs.min_height, inner_main);
    item.max_main = resolve(row ? cs.max_width : cs.max_height, inner_main);
    item.min_cross = resolve(row ? cs.min_height : cs.min_width, inner_cross);
    item.max_cross = resolve(row ? cs.max_height : cs.max_width, inner_cross);
    const bool overflow_main = clips(row ? cs.overflow_x : cs.overflow_y);
    item.automatic_min_main = !item.min_main && !overflow_main && (row ? cs.min_width : cs.min_height).is_auto();
    if (item.size_cross) item.size_cross = clamp_size(*item.size_cross, item.min_cross, item.max_cross);
    item.grow = block ? 0 : cs.flex_grow;
    item.shrink = block ? 0 : cs.flex_shrink;

    // Flex base size.
    std::optional<float> basis = block ? std::nullopt : resolve(cs.flex_basis, inner_main);
    if (!basis && item.size_main) basis = item.size_main;
    if (!basis) {
      std::optional<float> known_cross = item.size_cross;
      if (!known_cross && item.align == Align::Stretch && inner_cross && !item.auto_cross_start && !item.auto_cross_end) {
        known_cross = clamp_size(std::max(0.0f, *inner_cross - item.margin_cross_start - item.margin_cross_end),
                                 item.min_cross, item.max_cross);
      }
      const AvailableSpace space_main =
          row ? (avail_main.kind == AvailableSpace::Kind::MinContent ? avail_main : AvailableSpace::max_content())
              : avail_main;
      const AvailableSpace space_cross =
          shrink_space(avail_cross, item.margin_cross_start + item.margin_cross_end);
      const Size measured = measure_child(child, std::nullopt, known_cross, space_main, space_cross, Mode::Measure);
      basis = main_of(measured.width, measured.height);
    }
    item.basis = std::max(0.0f, *basis);
    // Hypothetical size: the basis within min/max (an automatic minimum only
    // matters when shrinking and is applied there).
    item.hypothetical_main = clamp_size(item.basis, item.min_main, item.max_main);
    items.push_back(item);
  }

  // Content-based minimum main size of an item (its min-content size, at
  // most its specified size), computed only when shrinking needs it.
  auto automatic_min = [&](Item& item) -> float {
    const AvailableSpace space_cross = shrink_space(avail_cross, item.margin_cross_start + item.margin_cross_end);
    Input child_input;
    child_input.known_width = row ? std::nullopt : item.size_cross;
    child_input.known_height = row ? item.size_cross : std::nullopt;
    child_input.parent_width = inner_w;
    child_input.parent_height = inner_h;
    child_input.available_width = row ? AvailableSpace::min_content() : space_cross;
    child_input.available_height = row ? space_cross : AvailableSpace::min_content();
    child_input.intrinsic = true;
    const Size measured = compute(item.id, child_input, Mode::Measure);
    float minimum = main_of(measured.width, measured.height);
    if (item.size_main) minimum = std::min(minimum, *item.size_main);
    if (item.max_main) minimum = std::min(minimum, *item.max_main);
    return minimum;
  };

  // 2. The container's inner main size.
  float main_size = 0;
  {
    float sum = 0;
    for (std::size_t i = 0; i < items.size(); ++i) sum += items[i].outer_hypothetical() + (i > 0 ? gap_main : 0);
    if (inner_main) {
      main_size = *inner_main;
    } else {
      main_size = sum;
      // A row without a width takes at most the space available (fit-content).
      if (row && avail_main.is_definite()) main_size = std::min(sum, avail_main.value);
      const auto min_inner = row ? min_w : min_h;
      const auto max_inner = row ? max_w : max_h;
      const float frame_main = row ? frame_h : frame_v;
      main_size = clamp_size(main_size, min_inner ? std::optional<float>(*min_inner - frame_main) : std::nullopt,
                             max_inner ? std::optional<float>(*max_inner - frame_main) : std::nullopt);
      main_size = std::max(0.0f, main_size);
    }
  }

  // 3. Lines.
  std::vector<std::pair<std::size_t, std::size_t>> lines;  // [begin, end)
  {
    const bool limited = inner_main || avail_main.is_definite();
    const float limit = inner_main ? *inner_main : (avail_main.is_definite() ? main_size : kInfinity);
    std::size_t begin = 0;
    float used = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
      const float add = items[i].outer_hypothetical() + (i > begin ? gap_main : 0);
      const bool breaks = wrap && i > begin &&
                          (avail_main.kind == AvailableSpace::Kind::MinContent || (limited && used + add > limit + 0.01f));
      if (breaks) {
        lines.emplace_back(begin, i);
        begin = i;
        used = items[i].outer_hypothetical();
      } else {
        used += add;
      }
    }
    if (!items.empty()) lines.emplace_back(begin, items.size());
  }

  // 4. Flexible lengths, line by line.
  for (const auto& [begin, end] : lines) {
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
    if (initial_free == 0) continue;
    // Minimums for shrinking: explicit, or the automatic content minimum.
    std::vector<float> minimums(end - begin, 0.0f);
    for (std::size_t i = begin; i < end; ++i) {
      Item& item = items[i];
      if (item.min_main) {
        minimums[i - begin] = *item.min_main;
      } else if (!growing && item.automatic_min_main && !item.frozen) {
        minimums[i - begin] = automatic_min(item);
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
        const float clamped =
            std::max(clamp_size(target, std::nullopt, item.max_main), minimums[i - begin]);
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

  // 5. Cross sizes of the items.
  for (auto& item : items) {
    if (item.size_cross) {
      item.cross = *item.size_cross;
      continue;
    }
    const AvailableSpace space_cross = inner_cross ? AvailableSpace::definite(std::max(
                                                         0.0f, *inner_cross - item.margin_cross_start - item.margin_cross_end))
                                                   : shrink_space(avail_cross, item.margin_cross_start + item.margin_cross_end);
    // A stretched item with a definite line already knows its cross size.
    if (item.align == Align::Stretch && inner_cross && lines.size() == 1 && !item.auto_cross_start && !item.auto_cross_end) {
      item.cross = clamp_size(std::max(0.0f, *inner_cross - item.margin_cross_start - item.margin_cross_end), item.min_cross,
                              item.max_cross);
      continue;
    }
    const Size measured =
        measure_child(item.id, item.target_main, std::nullopt, AvailableSpace::definite(item.target_main), space_cross, Mode::Measure);
    item.cross = clamp_size(cross_of(measured.width, measured.height), item.min_cross, item.max_cross);
  }

  // 6. Line cross sizes and the container's inner cross size.
  std::vector<float> line_cross(lines.size(), 0.0f);
  for (std::size_t l = 0; l < lines.size(); ++l) {
    for (std::size_t i = lines[l].first; i < lines[l].second; ++i) line_cross[l] = std::max(line_cross[l], items[i].outer_cross());
  }
  float cross_size = 0;
  if (inner_cross) {
    cross_size = *inner_cross;
  } else {
    for (std::size_t l = 0; l < lines.size(); ++l) cross_size += line_cross[l] + (l > 0 ? gap_cross : 0);
    const auto min_inner = row ? min_h : min_w;
    const auto max_inner = row ? max_h : max_w;
    const float frame_cross = row ? frame_v : frame_h;
    cross_size = clamp_size(cross_size, min_inner ? std::optional<float>(*min_inner - frame_cross) : std::nullopt,
                            max_inner ? std::optional<float>(*max_inner - frame_cross) : std::nullopt);
    cross_size = std::max(0.0f, cross_size);
  }
  if (!wrap && lines.size() == 1) line_cross[0] = cross_size;

  // align-content: distribute extra cross space among the lines.
  std::vector<float> line_offset(lines.size(), 0.0f);
  {
    float total = 0;
    for (std::size_t l = 0; l < lines.size(); ++l) total += line_cross[l] + (l > 0 ? gap_cross : 0);
    float free = cross_size - total;
    const AlignContent content = style.align_content.value_or(AlignContent::Stretch);
    float start = 0;
    float between = 0;
    const auto n = static_cast<float>(lines.size());
    if (wrap && !lines.empty()) {
      if (content == AlignContent::Stretch) {
        if (free > 0) {
          for (auto& c : line_cross) c += free / n;
        }
      } else {
        const Spread spread = spread_free_space(as_justify(content), free, n);
        start = spread.start;
        between = spread.between;
      }
    }
    float position = start;
    for (std::size_t l = 0; l < lines.size(); ++l) {
      line_offset[l] = position;
      position += line_cross[l] + gap_cross + between;
    }
  }

  // 7. Stretch, then place the items along both axes.
  const JustifyContent justify = block ? JustifyContent::Start : style.justify_content.value_or(JustifyContent::Start);
  for (std::size_t l = 0; l < lines.size(); ++l) {
    const auto [begin, end] = lines[l];
    for (std::size_t i = begin; i < end; ++i) {
      Item& item = items[i];
      if (item.align == Align::Stretch && !item.size_cross && !item.auto_cross_start && !item.auto_cross_end) {
        item.cross = clamp_size(std::max(0.0f, line_cross[l] - item.margin_cross_start - item.margin_cross_end), item.min_cross,
                                item.max_cross);
      }
    }
    float used = 0;
    int auto_margins = 0;
    for (std::size_t i = begin; i < end; ++i) {
      used += items[i].outer_target() + (i > begin ? gap_main : 0);
      auto_margins += (items[i].auto_main_start ? 1 : 0) + (items[i].auto_main_end ? 1 : 0);
    }
    float free = main_size - used;
    const auto count = static_cast<float>(end - begin);
    float position = 0;
    float between = 0;
    if (auto_margins > 0 && free > 0) {
      const float share = free / static_cast<float>(auto_margins);
      for (std::size_t i = begin; i < end; ++i) {
        if (items[i].auto_main_start) items[i].margin_main_start += share;
        if (items[i].auto_main_end) items[i].margin_main_end += share;
      }
      free = 0;
    }
    {
      const Spread spread = spread_free_space(justify, free, count);
      position = spread.start;
      between = spread.between;
    }
    for (std::size_t i = begin; i < end; ++i) {
      Item& item = items[i];
      position += item.margin_main_start;
      item.main_position = position;
      position += item.target_main + item.margin_main_end + gap_main + between;

      const float room = line_cross[l] - item.cross - item.margin_cross_start - item.margin_cross_end;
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
      item.cross_position = line_offset[l] + offset;
    }
  }

  // 8. The container's border box.
  const float final_inner_w = row ? main_size : cross_size;
  const float final_inner_h = row ? cross_size : main_size;
  const float result_w = width ? *width : std::max(frame_h, final_inner_w + frame_h);
  const float result_h = height ? *height : std::max(frame_v, final_inner_h + frame_v);

  if (mode == Mode::Layout) {
    const float content_x = border_left + pad_left;
    const float content_y = border_top + pad_top;
    const float layout_inner_w = std::max(0.0f, result_w - frame_h);
    const float layout_inner_h = std::max(0.0f, result_h - frame_v);
    for (auto& item : items) {
      Input child_input;
      child_input.known_width = row ? item.target_main : item.cross;
      child_input.known_height = row ? item.cross : item.target_main;
      child_input.parent_width = layout_inner_w;
      child_input.parent_height = inner_h ? std::optional<float>(layout_inner_h) : std::nullopt;
      child_input.available_width = AvailableSpace::definite(*child_input.known_width);
      child_input.available_height = AvailableSpace::definite(*child_input.known_height);
      const Size size = compute(item.id, child_input, Mode::Layout);
      Node& child = nodes_[item.id];
      child.size = size;
      child.location = row ? Point{content_x + item.main_position, content_y + item.cross_position}
                           : Point{content_x + item.cross_position, content_y + item.main_position};
    }
    // Absolutely positioned children: placed in the padding box.
    const float box_w = std::max(0.0f, result_w - border_left - border_right);
    const float box_h = std::max(0.0f, result_h - border_top - border_bottom);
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
      const auto cmin_w = resolve(cs.min_width, box_w);
      const auto cmax_w = resolve(cs.max_width, box_w);
      const auto cmin_h = resolve(cs.min_height, box_h);
      const auto cmax_h = resolve(cs.max_height, box_h);
      std::optional<float> w = resolve(cs.width, box_w);
      if (!w && inset_left && inset_right) w = std::max(0.0f, box_w - *inset_left - *inset_right - ml - mr);
      if (w) w = clamp_size(*w, cmin_w, cmax_w);
      std::optional<float> h = resolve(cs.height, box_h);
      if (!h && inset_top && inset_bottom) h = std::max(0.0f, box_h - *inset_top - *inset_bottom - mt - mb);
      if (h) h = clamp_size(*h, cmin_h, cmax_h);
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
      const Size size = compute(child_id, child_input, Mode::Layout);
      float x = border_left + pad_left + ml;
      if (inset_left) {
        x = border_left + *inset_left + ml;
      } else if (inset_right) {
        x = border_left + box_w - *inset_right - mr - size.width;
      }
      float y = border_top + pad_top + mt;
      if (inset_top) {
        y = border_top + *inset_top + mt;
      } else if (inset_bottom) {
        y = border_top + box_h - *inset_bottom - mb - size.height;
      }
      Node& child = nodes_[child_id];
      child.size = size;
      child.location = {x, y};
    }
  }
  return {result_w, result_h};
}

}  // namespace toolkit
