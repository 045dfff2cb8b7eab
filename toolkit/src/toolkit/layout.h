// Our own flexbox subset, sized for what views need: flex rows and columns
// with wrap, gap, grow/shrink/basis, min/max sizes, padding, margins (auto
// margins included), borders, the four alignments, absolutely positioned
// children with insets, block containers (children stacked and stretched),
// and leaves measured by a callback (text, pictures).
//
// Left out on purpose: reverse directions, baseline alignment, order,
// aspect ratios, grid and margin collapsing.
//
// Nodes live for one frame: `clear`, build bottom-up with `request_*`, then
// `compute_layout` from the root. Results are rounded to whole pixels the
// way browsers snap boxes (edges rounded, sizes derived from the edges).
//
// Measured sizes carry over to later frames: each node has a fingerprint
// of its subtree (the styles' layout fields and the keys of measured
// leaves), and a subtree unchanged since a frame that measured it is not
// measured again, whether that was the last frame or one some frames before
// (a tab switched back), while the measures kept stay within their budget.
// A leaf without a key has no fingerprint, nor have its ancestors.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "toolkit/geometry.h"
#include "toolkit/style.h"

namespace toolkit {

using LayoutId = std::uint32_t;

struct AvailableSpace {
  enum class Kind { Definite, MinContent, MaxContent };
  Kind kind = Kind::MaxContent;
  float value = 0;

  static AvailableSpace definite(float value) { return {Kind::Definite, value}; }
  static AvailableSpace min_content() { return {Kind::MinContent, 0}; }
  static AvailableSpace max_content() { return {Kind::MaxContent, 0}; }
  bool is_definite() const { return kind == Kind::Definite; }
  friend bool operator==(const AvailableSpace&, const AvailableSpace&) = default;
};

// Measures a leaf's content box: known sizes when the layout fixed them,
// else the space available. Must be pure for equal inputs (results are cached).
using MeasureFunction = std::function<Size(std::optional<float> known_width, std::optional<float> known_height,
                                           AvailableSpace available_width, AvailableSpace available_height)>;

// Builds the key of a measured leaf from everything its measure reads
// besides its arguments.
class MeasureKey {
 public:
  MeasureKey& add(std::uint64_t value);
  MeasureKey& add(float value);
  MeasureKey& add(std::string_view text);
  std::uint64_t value() const { return value_ == 0 ? 1 : value_; }  // 0 means "no fingerprint"

 private:
  std::uint64_t value_ = 0x243F6A8885A308D3ull;
};

class LayoutEngine {
 public:
  explicit LayoutEngine(float rem_size = 16) : rem_size_(rem_size) {}

  // A new size of rem changes what earlier frames measured.
  void set_rem_size(float rem_size) {
    if (rem_size != rem_size_) {
      previous_.clear();
      kept_bytes_ = 0;
    }
    rem_size_ = rem_size;
  }
  float rem_size() const { return rem_size_; }
  void clear();

  // The bytes of earlier frames' measures kept, at most, besides those of
  // the last frame (which always stay). Every frame in which a text changes
  // (a clock, a chat line, a page number) leaves new fingerprints for the
  // text and each of its ancestors, so a cap by count filled a long class
  // with subtrees no frame asks for again, megabytes of them. A subtree's
  // measures are some hundred bytes: this keeps a few thousand subtrees of
  // the pages shown before (a tab switched back), those longest unused go.
  static constexpr std::size_t kKeptBytes = std::size_t{1} << 20;
  // The bytes of earlier frames' measures held now.
  std::size_t kept_bytes() const { return kept_bytes_; }

  // A container node; `style` must stay alive and unchanged until the
  // layout has been read.
  LayoutId request_layout(const Style& style, std::span<const LayoutId> children);
  // A leaf measured by `measure`, measured again every frame.
  LayoutId request_measured_layout(const Style& style, MeasureFunction measure);
  // A leaf whose measure depends on nothing but its arguments and what
  // `key` was built from: equal keys must mean equal measures.
  LayoutId request_measured_layout(const Style& style, MeasureFunction measure, const MeasureKey& key);

  // Lays out the tree under `root` in a space of `available` logical pixels.
  void compute_layout(LayoutId root, Size available);
  // The node's border box relative to the root's origin (rounded).
  Bounds layout_bounds(LayoutId id) const;
  std::size_t node_count() const { return nodes_.size(); }

 private:
  enum class Mode { Measure, Layout };
  struct Input {
    std::optional<float> known_width;
    std::optional<float> known_height;
    std::optional<float> parent_width;
    std::optional<float> parent_height;
    AvailableSpace available_width;
    AvailableSpace available_height;
    // Size from content only: the node's own width and height are ignored
    // (for the content-based minimum of a flex item).
    bool intrinsic = false;
    friend bool operator==(const Input&, const Input&) = default;
  };
  struct CacheEntry {
    Input input;
    Size size;
  };
  static constexpr std::size_t kCacheEntries = 8;  // a node's measures kept, newest last
  // A subtree's measures kept between frames, newest last: more than one
  // node's, since equal subtrees in other places (a cell of the same text
  // in two tabs) are measured in other spaces.
  static constexpr std::size_t kKeptEntries = 24;
  struct Node {
    const Style* style = nullptr;
    MeasureFunction measure;
    std::vector<LayoutId> children;
    Point location;  // relative to the parent's border box, unrounded
    Size size;
    Bounds rounded;  // relative to the root
    std::vector<CacheEntry> cache;
    std::uint64_t fingerprint = 0;  // of the subtree; 0 when it has none
  };
  struct FlexBox;
  struct Item;
  struct FlexChildren;
  struct FlexLine;

  Size compute(LayoutId id, const Input& input, Mode mode);
  static void remember(Node& node, const CacheEntry& entry);
  Size compute_leaf(Node& node, const Input& input);
  // A flex or block container, in these steps and in this order (layout.cpp
  // states what each one does).
  Size compute_flex(LayoutId id, const Input& input, Mode mode);
  FlexBox resolve_container(const Style& style, const Input& input) const;
  FlexChildren collect_children(LayoutId id, const FlexBox& box);
  static float inner_main_size(const FlexBox& box, const std::vector<Item>& items);
  static std::vector<FlexLine> break_lines(const FlexBox& box, const std::vector<Item>& items, float main_size);
  void resolve_flexible_lengths(const FlexBox& box, std::vector<Item>& items, const std::vector<FlexLine>& lines,
                                float main_size);
  void size_items_cross(const FlexBox& box, std::vector<Item>& items, std::size_t line_count);
  static float size_lines_cross(const FlexBox& box, const std::vector<Item>& items, std::vector<FlexLine>& lines);
  static void align_lines(const FlexBox& box, std::vector<FlexLine>& lines, float cross_size);
  static void place_items(const FlexBox& box, std::vector<Item>& items, const std::vector<FlexLine>& lines, float main_size);
  static Size border_box(const FlexBox& box, float main_size, float cross_size);
  void lay_out_items(const FlexBox& box, const std::vector<Item>& items, Size size);
  void lay_out_absolutes(const FlexBox& box, const std::vector<LayoutId>& absolutes, Size size);
  // Helpers of those steps.
  Item resolve_item(const FlexBox& box, LayoutId child) const;
  float flex_base_size(const FlexBox& box, const Item& item);
  void resolve_line_lengths(const FlexBox& box, std::vector<Item>& items, const FlexLine& line, float main_size);
  float automatic_min_main(const FlexBox& box, const Item& item);
  static void place_line(const FlexBox& box, std::vector<Item>& items, const FlexLine& line, float main_size);
  Size measure_item(const FlexBox& box, LayoutId child, std::optional<float> known_main, std::optional<float> known_cross,
                    AvailableSpace space_main, AvailableSpace space_cross);

  void hide_subtree(LayoutId id);
  void round_subtree(LayoutId id, Point parent_absolute, Point parent_rounded);
  std::optional<float> resolve(const Length& length, std::optional<float> basis) const;

  float rem_size_;
  std::vector<Node> nodes_;
  // Earlier frames' measures, by subtree fingerprint, with the frame that
  // last had the subtree.
  struct Kept {
    std::vector<CacheEntry> entries;
    std::uint64_t last_used = 0;
  };
  static std::size_t kept_weight(const Kept& kept);
  std::unordered_map<std::uint64_t, Kept> previous_;
  std::size_t kept_bytes_ = 0;  // of `previous_`, as `kept_weight` in layout.cpp counts them
  std::uint64_t frame_ = 0;
};

}  // namespace toolkit
