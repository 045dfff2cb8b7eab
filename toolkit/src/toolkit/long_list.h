// A long list that builds, lays out and paints only the rows near the view.
// A list of thousands of rows costs a frame per keystroke when every row is
// built, so the view asks a `LongList` which rows meet the visible part of
// the list (plus a margin on each side) and builds only those, with empty
// boxes of the right heights standing in for the rest: the scroll range
// stays that of the whole list.
//
// Rows are known by stable ids (a student's, a member's), not positions, so
// a row keeps its measured height when the list is filtered or reordered,
// and the row the person looks at (the one under the pointer, else the
// first in view) keeps its place on screen when rows come or go above it:
// the plan says by how much the enclosing scroll offset must move.
//
// A row's height is known once it has been laid out (`fill_long_list` adds
// a box that reports it); until then it is the caller's estimate for that
// row when it gives one (a message's from its text's length), else the
// mean of the heights seen, or the estimate given before any. Heights are
// measured at one width: rows laid out at another (a wider panel) make
// every height an estimate again, since text wraps anew.
//
// Rows built at the top of the slice that were never laid out, above rows
// that were, are stacked upward from the first of those: scrolling up into
// rows taller than their estimate, their real heights push them up, out of
// view, rather than the rows in view down; the next plan moves the scroll
// offset by what they grew, so nothing on screen jumps.
//
// Keyboard focus moves through rows out of view: while rows are left
// unbuilt on a side and the built rows hold tab stops, the box standing in
// for them is a tab stop itself, so Tab from the last built row lands
// there; the next plan builds the row beyond, scrolls it into view and,
// once drawn, hands the focus on to its first stop (Shift+Tab likewise to
// the last stop of the row above). A focused element of a built row that
// lies out of view is scrolled into it. The row holding the focus stays
// built wherever the list is scrolled (between boxes standing in for the
// rows on either side), so its element keeps the focus and Tab goes on
// from it.
//
// A check pressing an element of a row not built (`Driver::click`) finds
// it through the seeker the list registers in each frame, which scrolls
// the list a view at a time, as a person looking for it would.
//
// Limits: rows lie in one column with a fixed gap; the list has no
// vertical padding of its own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "toolkit/canvas.h"
#include "toolkit/div.h"
#include "toolkit/element_id.h"
#include "toolkit/focus.h"
#include "toolkit/geometry.h"

namespace toolkit {

class Window;

// The part of the list in view, in px from the list's top.
struct ListView {
  float from = 0;
  float to = 0;
  // The pointer's height over the list, when it is over it.
  std::optional<float> pointer;
  // The enclosing scroll offset now (it may have moved since the frame).
  float scroll = 0;
  // Whether a frame drew the list (else `from` and `to` are a guess).
  bool drawn = false;
  // A part of the list (from its top, as the last frame laid it out) to
  // bring into view: the focused element.
  std::optional<std::pair<float, float>> bring;
};

// The rows of one frame: [first, end) built, boxes of `above` and `below` px
// standing in for the rows before and after (no box when there are none).
// Rows [first, lifted) lie in a box `stacked` px high (gaps between them
// included) that aligns them to its bottom, above row `lifted`; when
// `lifted` is `first` there is no such box. `shift`: how far the enclosing
// scroll offset must move down so that the row the person looked at stays
// where it was. `kept`: a row outside [first, end) built too (the one
// holding the focus), with a box of `between` px for the rows between it
// and the others; `above` then stands for the rows before the first of
// them, `below` for those after the last.
struct ListSlice {
  std::size_t first = 0;
  std::size_t lifted = 0;
  std::size_t end = 0;
  float above = 0;
  float stacked = 0;
  float below = 0;
  float shift = 0;
  std::optional<std::size_t> kept;
  float between = 0;
  friend bool operator==(const ListSlice&, const ListSlice&) = default;
};

// The rows, [from, to), that the boxes above, between and below stand for
// in a list of `count` rows (empty where there is no box).
std::array<std::pair<std::size_t, std::size_t>, 3> stand_ins(const ListSlice& slice, std::size_t count);

class LongList : public std::enable_shared_from_this<LongList> {
 public:
  // `estimate`: a row's height before any was laid out; `margin`: the px
  // built beyond the view on each side; `gap`: between rows.
  LongList(float estimate, float margin, float gap = 0) : estimate_(estimate), margin_(margin), gap_(gap) {}

  // Plans a frame of the rows `ids` (in order, each unique) with `view` the
  // part in view as the last frame had it; `estimates`, when not empty,
  // holds a height for each row of `ids` not yet laid out.
  ListSlice place(std::span<const std::uint64_t> ids, ListView view, std::span<const float> estimates = {});
  // A built row's box (in window coordinates) as the frame laid it out.
  void laid_out(std::uint64_t id, Bounds bounds);
  // Row `index` of the last plan was prepainted with `bounds` in `window`,
  // whose tab stops so far include the row's. A row of the upward stack at
  // another height than planned asks `window` for another frame: the next
  // plan moves the scroll offset, and without a frame to make it a stack
  // grown above the list's top could not be reached by the wheel.
  void prepainted(std::size_t index, std::uint64_t id, Bounds bounds, Window& window);
  // Row `index` of the last plan is about to be prepainted in `window`.
  void starting(std::size_t index, Window& window);
  // Asks the next plan to build row `index` and scroll it into view by the
  // least move.
  void reveal(std::size_t index);

  // The boxes standing in for the rows around the built ones take
  // part in the Tab order through these (empty until `plan_long_list` made
  // them), and only while the built rows hold tab stops.
  const FocusHandle& above_stop() const { return above_stop_; }
  const FocusHandle& between_stop() const { return between_stop_; }
  const FocusHandle& below_stop() const { return below_stop_; }
  bool rows_hold_stops() const { return rows_hold_stops_; }

  // The last plan's rows: row `index`'s top and height from the list's top.
  std::optional<std::pair<float, float>> span_of(std::size_t index) const;
  // The height of the whole list in the last plan, gaps included.
  float height() const;
  // The position of row `id` in the last plan.
  std::optional<std::size_t> index_of(std::uint64_t id) const;
  // The width rows were last laid out at (none before any was).
  std::optional<float> width() const { return width_; }
  float gap() const { return gap_; }

 private:
  float height_of(std::uint64_t id, std::size_t index, std::span<const float> estimates) const;
  // The row built in the last frame whose box holds `box` (window
  // coordinates, that frame's).
  std::optional<std::uint64_t> row_holding(Bounds box) const;
  // The count of the frame's tab stops once row `index` was prepainted.
  std::optional<std::size_t> stop_end(std::size_t index) const;

  float estimate_;
  float margin_;
  float gap_;
  std::optional<float> width_;
  std::unordered_map<std::uint64_t, float> heights_;
  double measured_sum_ = 0;
  std::size_t measured_count_ = 0;
  std::vector<std::uint64_t> ids_;
  // Each row's top and, last, the end of the rows (a gap past the last).
  std::vector<double> tops_;
  // The row the person looked at in the last plan and its top then; the
  // row built then at its planned top (exact: the boxes above it say so),
  // the first below any upward stack, and that top. Rows built around it
  // were laid out at their own heights, which the plan may only have
  // estimated, so the rows' window tops tell where the anchor really lay.
  std::optional<std::uint64_t> anchor_;
  double anchor_top_ = 0;
  std::optional<std::uint64_t> first_built_;
  double first_top_ = 0;
  std::unordered_map<std::uint64_t, float> seen_tops_;
  // The scroll offset the frame of the last plan was laid out at.
  std::optional<float> expected_scroll_;
  // The last plan's slice, and for each of its rows the count of the
  // frame's tab stops once the row was prepainted (0: not prepainted).
  ListSlice slice_;
  std::vector<std::size_t> stop_ends_;
  std::size_t kept_end_ = 0;
  // The count of the frame's tab stops before the first built row.
  std::optional<std::size_t> first_start_;
  // The row holding the focus, built wherever the view lies.
  std::optional<std::uint64_t> held_;
  bool rows_hold_stops_ = false;
  // Whether a stacked row of the last plan already asked for a frame.
  bool settling_ = false;
  std::optional<std::size_t> reveal_;
  FocusHandle above_stop_;
  FocusHandle between_stop_;
  FocusHandle below_stop_;
  // The focus the last plan saw, when not on one of the stand-in boxes.
  std::optional<FocusId> last_focus_;
  // A part of the list (as the last frame laid it out) a check asked to
  // bring into view.
  std::optional<std::pair<float, float>> bring_;

  friend ListSlice plan_long_list(Window& window, LongList& rows, std::span<const std::uint64_t> ids, const ElementId& list,
                                  const ElementId& scroller, std::span<const float> estimates);
  friend void register_long_list_seeker(Window& window, LongList& rows, const ElementId& list, const ElementId& scroller);
};

// The part of the list with id `list` in view, from the last frame, with
// the window's pointer and the scroll offset of the element `scroller`
// that scrolls it; before the list was drawn, the window's height from its
// top.
ListView list_view(const Window& window, const ElementId& list, const std::optional<ElementId>& scroller);

// Plans a frame of `rows` for the list with id `list` inside the element
// `scroller` that scrolls it, and moves the scroll offset by the plan's
// shift, so that the row looked at stays put. `estimates` as for `place`.
ListSlice plan_long_list(Window& window, LongList& rows, std::span<const std::uint64_t> ids, const ElementId& list,
                         const ElementId& scroller, std::span<const float> estimates = {});

// Lets a check's press (`Driver::click`) find an element of a row of
// `rows` not built in this frame, by scrolling `scroller` a view at a time;
// `plan_long_list` does so itself. For a frame planned by `place` alone
// (a page whose list was not drawn yet).
void register_long_list_seeker(Window& window, LongList& rows, const ElementId& list, const ElementId& scroller);

// A stable id for a row from its text id (a student's, a member's).
std::uint64_t row_id(std::string_view text);

// Adds the planned rows of `rows` to `list` (a flex column with the same
// gap): `build(index)` makes row `index` (a Div); each row gets a box that
// reports its height to `rows`.
template <class Build>
void fill_long_list(Div& list, const std::shared_ptr<LongList>& rows, const ListSlice& slice,
                    std::span<const std::uint64_t> ids, Build&& build) {
  auto stand_in = [&](float height, const FocusHandle& stop) {
    Div box = div().flex_shrink_0().height(px(height));
    if (stop && rows->rows_hold_stops()) box.track_focus(stop).tab_stop(TabStop::Yes);
    return box;
  };
  auto built = [&](std::size_t index) {
    // The box that reports the row's height lies inside a plain box around
    // the row, not inside the row itself: inside a row with a border it
    // would leave the border out, and the rows below would drift.
    // A box ahead of the row notes the tab stops before it.
    Div row = div().flex_col().relative_position().flex_shrink_0();
    row.child(canvas(
                  [rows, index](Bounds, Window& window, App&) {
                    rows->starting(index, window);
                    return true;
                  },
                  [](Bounds, bool&, Window&, App&) {})
                  .absolute()
                  .width(px(0))
                  .height(px(0)));
    row.child(build(index));
    row.child(canvas(
                  [rows, index, id = ids[index]](Bounds bounds, Window& window, App&) {
                    rows->prepainted(index, id, bounds, window);
                    return true;
                  },
                  [](Bounds, bool&, Window&, App&) {})
                  .absolute()
                  .inset(px(0)));
    return row;
  };
  const auto boxes = stand_ins(slice, ids.size());
  const bool kept_above = slice.kept && *slice.kept < slice.first;
  const bool kept_below = slice.kept && *slice.kept >= slice.end;
  if (boxes[0].first < boxes[0].second) list.child(stand_in(slice.above, rows->above_stop()));
  if (kept_above) list.child(built(*slice.kept));
  if (kept_above && boxes[1].first < boxes[1].second) list.child(stand_in(slice.between, rows->between_stop()));
  if (slice.lifted > slice.first) {
    Div stack = div().flex_col().flex_shrink_0().justify_end().gap(px(rows->gap())).height(px(slice.stacked));
    for (std::size_t index = slice.first; index < slice.lifted; ++index) stack.child(built(index));
    list.child(std::move(stack));
  }
  for (std::size_t index = slice.lifted; index < slice.end; ++index) list.child(built(index));
  if (kept_below && boxes[1].first < boxes[1].second) list.child(stand_in(slice.between, rows->between_stop()));
  if (kept_below) list.child(built(*slice.kept));
  if (boxes[2].first < boxes[2].second) list.child(stand_in(slice.below, rows->below_stop()));
}

}  // namespace toolkit
