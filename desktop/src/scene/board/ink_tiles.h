// Ink tiles: settled ink rasterised in the background into 512 × 512 device
// pixel tiles and painted from them, so that the per-frame cost of settled
// ink is hashing plus one picture per visible tile, whatever the stroke count.
//
// The board groups its ink into layers (free ink, ink on one parent, ink on
// one page of a parent). Tiles render only once a layer's hash has held
// still for 120 ms. Until a changed tile has arrived, the image of its older
// content still serves when that content was a beginning of the new one (ink
// was added on top): the newer strokes, at most kMaxNewer of them, are drawn
// as paths over it, clipped to the tile; a tile that held no ink before takes
// its newer strokes alone. So a new stroke costs a few paths, not the whole
// layer. A tile with neither (a stroke under others changed, was selected or
// is being cut) is shown from the image last rendered in its place outside
// the boxes of the strokes in which the two contents differ; inside those
// boxes (whole device pixels, so the seams blend nothing twice) the strokes
// overlapping them are drawn as paths in order. Without such an image, or
// when the boxes hold as many strokes as the tile, all its strokes are drawn
// as paths in its place while the other tiles keep their images; only when
// those paths would number as many as the layer's strokes is the whole layer
// drawn as paths. A repair made again from the last one (an eraser sweep
// going on, the same edit shown again) is drawn into a copy of the image in
// the frame itself and kept; the frame shows that copy, so its strokes are
// drawn once, not as paths and then again for the kept image. A crowded tile
// (kBandedStrokes strokes or more) is drawn as pictures of runs of its
// strokes laid over one another and keeps them: a change under many others
// is then made in the frame by drawing again, within the changed boxes, only
// the runs that lost or gained strokes, and laying the runs over one another
// there; the repaired tile keeps its runs, so an edit going on (an eraser
// sweep, a drag) costs only its own runs each frame. A run is drawn again
// once for all its changed places, in the exact union of their boxes (not
// their bounds), and only its strokes whose segments reach them; a stroke
// it gains or loses whole (selected, let go, put under others) changed it
// only along its ink, not over its box. Selected strokes are
// always paths. A stroke an eraser trail is cutting stays in its tiles, in
// its place in the layer order, drawn as its surviving pieces; its hash
// holds its spans, and two versions of one stroke cut apart differ only
// near the spans one of them lacks (and where two of its pieces, one fill
// in the other, overlap), so an eraser step draws again only the small
// boxes it cut, not the cut strokes' whole boxes. Tile keys
// are relative to the pixel-snapped layer origin, so panning reuses every
// tile; zooming gives new keys.
//
// This module holds the keys, the hashes, the tile state and the raster
// routine (`draw`, background thread, owned inputs only); the board
// (board_ink.cpp) plans and paints layers with them on the UI thread.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kit/clock.h"
#include "scene/eraser.h"
#include "scene/model/board_object.h"
#include "scene/model/document.h"
#include "toolkit/geometry.h"
#include "toolkit/raster.h"
#include "toolkit/thread_pool.h"

namespace scene::ink_tiles {

using Uuid = quro_core::kit::Uuid;
using XY = quro_core::model::XY;

// The side of a tile, device pixels.
inline constexpr int kTileSize = 512;
// A layer must hold still this long before its tiles render.
inline constexpr std::chrono::milliseconds kSettle{120};
// Tiles unused for longer than this are evicted.
inline constexpr std::chrono::seconds kIdle{3};
// The bytes of tile images kept, at most, unless the frame just painted
// showed more: pages leafed through fast would otherwise each hold their
// tiles for kIdle.
inline constexpr std::size_t kMaxBytes = std::size_t{128} << 20;
// Renders in flight per board.
inline constexpr std::size_t kMaxRenders = 4;
// Tile indices beyond this (either sign) are never formed: 512 × index would
// no longer fit 32 bits.
inline constexpr std::int64_t kMaxTileIndex = 4194303;
// Strokes drawn as paths over an older image of their tile, at most.
inline constexpr std::size_t kMaxNewer = 64;
// A tile of at least this many strokes is drawn as pictures of consecutive
// runs of its strokes (about kRunStrokes each, at most kMaxBands runs) laid
// over one another, the runs kept with the tile: taking a stroke out from
// under the others (selecting it, an eraser cutting it, moving it) then
// draws again only its own run where it lay, not every stroke there.
inline constexpr std::size_t kBandedStrokes = 384;
inline constexpr std::size_t kRunStrokes = 128;
inline constexpr std::size_t kMaxBands = 16;

// One ink layer: the ink with the same attachment.
struct LayerKey {
  std::optional<Uuid> parent;
  std::optional<std::uint64_t> page;
  friend bool operator==(const LayerKey&, const LayerKey&) = default;
};
struct LayerKeyHash {
  std::size_t operator()(const LayerKey& key) const;
};

// The layer an ink object belongs to.
LayerKey layer_key(const quro_core::scene::model::BoardObject& object);
// Whether `layer_key(object) == key`, without forming the key.
bool in_layer(const quro_core::scene::model::BoardObject& object, const LayerKey& key);

// The spans of a stroke that survive an eraser trail cutting it, as the
// trail keeps them (point-index units, ascending; none left: erased).
using Spans = std::vector<quro_core::scene::eraser::Span>;
using Cut = std::shared_ptr<const Spans>;

// One ink object prepared for rasterising, device pixels relative to the
// layer origin.
struct Stroke {
  quro_core::scene::model::SharedPoints points;
  XY scale;
  XY offset;
  std::uint32_t color = 0;  // 0xAARRGGBB, alpha 0 = opaque
  float width = 0;
  // Being cut: only these spans are drawn, each a piece of its own as the
  // window draws them and as they become objects when the sweep ends.
  Cut cut = nullptr;
};

struct TileKey {
  LayerKey layer;
  std::uint32_t scale = 0;  // bits of the f32 pixel scale
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint64_t hash = 0;
  friend bool operator==(const TileKey&, const TileKey&) = default;
};
struct TileKeyHash {
  std::size_t operator()(const TileKey& key) const;
};

using TileImage = std::shared_ptr<const toolkit::Raster>;
using Instant = quro_core::kit::MonotonicTime;

// The paint plan of one layer for one frame: indices into the visible list.
struct Layer {
  std::vector<std::size_t> direct;
  std::vector<std::size_t> live;
  // (rectangle in window logical pixels, tile); absent when the layer is
  // drawn wholly as paths. A missing tile has an older image of it here, or
  // none (its strokes are all in `newer`).
  std::optional<std::vector<std::pair<toolkit::Bounds, TileImage>>> tiles;
  // The strokes of a missing tile that its older image (if any) lacks: (the
  // tile's rectangle, indices into the visible list), painted as paths
  // clipped to the rectangle over the tiles.
  std::vector<std::pair<toolkit::Bounds, std::vector<std::size_t>>> newer;
  // Older images of other content shown in part: (the piece of the tile
  // shown, the tile's rectangle, the image). The rest of such a tile is in
  // `newer`. While a layer is at a pixel scale whose tiles have not arrived,
  // its tiles of the last scale it was wholly tiled at stand in here, scaled
  // (the piece then clips them to the missing tile's visible part).
  std::vector<std::tuple<toolkit::Bounds, toolkit::Bounds, TileImage>> parts;
};

// A stroke's box in device pixels relative to the layer origin; empty
// (min > max) for a stroke that takes part in no tile.
struct StrokeBox {
  double min_x = 1, min_y = 1, max_x = 0, max_y = 0;
  bool empty() const { return !(min_x <= max_x && min_y <= max_y); }
};

// What a tile image was drawn from: per stroke, in layer order, its hash
// and box, its hash apart from its cut (`bases`; when left empty, the
// hashes) and its cut (`cuts`; when left empty, none is cut); and the bases
// sorted, for finding what another content lacks. A tile drawn in runs also
// holds the picture of each run and where each run ends (a count of
// strokes); the tile image is those pictures laid over one another.
struct TileContent {
  std::vector<std::uint64_t> hashes;
  std::vector<StrokeBox> boxes;
  std::vector<std::uint64_t> sorted;
  std::vector<TileImage> bands = {};
  std::vector<std::size_t> band_ends = {};
  std::vector<std::uint64_t> bases = {};
  std::vector<Cut> cuts = {};
  // Per stroke, its id: held only by a content some of whose strokes are
  // cut, so that the pieces the cut strokes become at the end of the sweep
  // are known for what the image already shows.
  std::vector<Uuid> ids = {};

  [[nodiscard]] std::uint64_t base(std::size_t i) const { return bases.empty() ? hashes[i] : bases[i]; }
  [[nodiscard]] const Spans* cut(std::size_t i) const { return cuts.empty() ? nullptr : cuts[i].get(); }
};

// The strokes of a tile as a repair compares them with an older content:
// per stroke, in layer order, its hash, its hash apart from its cut, its
// box and its cut, and the tile stroke itself (asked only of strokes the
// two contents cut apart).
// Where one stroke drawn two ways differs (`cut_difference`), by its hash
// as drawn each way (which names the stroke, where it lies and its cut):
// kept while the layer is being cut, as an eraser sweep compares each
// frame's strokes with the same images again, most of them cut as before.
inline constexpr std::size_t kMaxCutDifferences = 1 << 15;
class CutDifferences {
 public:
  // Appends to `boxes` where the stroke drawn as `before` and as `after`
  // (its hashes with each cut) differs; `differ()` makes that once per
  // pair. The oldest are not kept apart: past kMaxCutDifferences pairs all
  // go and are made again as asked.
  template <class Differ>
  void add(std::vector<StrokeBox>& boxes, std::uint64_t before, std::uint64_t after, const Differ& differ);
  // Lets go of the memory too (a cleared table keeps its buckets).
  void clear() {
    if (!kept_.empty()) kept_ = {};
  }
  [[nodiscard]] std::size_t size() const { return kept_.size(); }

 private:
  struct PairHash {
    std::size_t operator()(const std::pair<std::uint64_t, std::uint64_t>& pair) const {
      return static_cast<std::size_t>(pair.first ^ (pair.second * 0x9E3779B97F4A7C15ull));
    }
  };
  std::unordered_map<std::pair<std::uint64_t, std::uint64_t>, std::vector<StrokeBox>, PairHash> kept_;
};

struct TileStrokes {
  std::span<const std::uint64_t> hashes;
  std::span<const std::uint64_t> bases;
  std::span<const StrokeBox> boxes;
  std::span<const Cut> cuts;
  std::function<Stroke(std::size_t)> stroke;
  // The whole tile stroke of a stroke the list lacks, by its hash apart
  // from its cut, while the layer still shows it elsewhere (selected): none
  // for one that is gone or was changed.
  std::function<std::optional<Stroke>(std::uint64_t)> lost = nullptr;
  // Kept differences of cut strokes, when the layer is being cut.
  CutDifferences* differences = nullptr;
  // Per stroke, its id, and where an eraser piece came from (null: not a
  // piece), by position; empty or null when not known.
  std::span<const Uuid> ids = {};
  std::function<const quro_core::scene::model::PieceSource*(std::size_t)> piece = nullptr;
};

// Where a stroke's ink lies, device pixels relative to the layer origin:
// the boxes of runs of kInkSegments segments of each piece it is drawn as,
// widened as `cut_difference` widens its boxes. A stroke a tile gains or
// loses whole changes its pixels only there, far less than its box where it
// curls about.
inline constexpr std::size_t kInkSegments = 1;
[[nodiscard]] std::vector<StrokeBox> ink_boxes(const Stroke& stroke);

// Where one stroke drawn cut as `before` and as `after` (none: whole) may
// differ, device pixels relative to the layer origin: the boxes of the
// stretches only one of them keeps, widened by half the stroke and the
// pixels its edges shade (the caps at the new cuts lie within them), and,
// for pieces of one that lie in a single piece of the other (drawn apart in
// one, as one fill in the other), where their boxes overlap. Elsewhere the
// two draw the very same pixels.
[[nodiscard]] std::vector<StrokeBox> cut_difference(const Stroke& stroke, const Spans* before, const Spans* after);

template <class Differ>
void CutDifferences::add(std::vector<StrokeBox>& boxes, std::uint64_t before, std::uint64_t after, const Differ& differ) {
  auto found = kept_.find({before, after});
  if (found == kept_.end()) {
    if (kept_.size() >= kMaxCutDifferences) clear();
    found = kept_.emplace(std::pair{before, after}, differ()).first;
  }
  boxes.insert(boxes.end(), found->second.begin(), found->second.end());
}

// Appends where stroke `k` of `strokes`, cut as it is there, differs from
// the same stroke drawn as `before` (its hash) cut as `before_cut`: from
// `strokes.differences` when that holds it.
void add_cut_difference(std::vector<StrokeBox>& boxes, const TileStrokes& strokes, std::size_t k, std::uint64_t before,
                        const Spans* before_cut);

// A rectangle of device pixels relative to the layer origin, [x0, x1) ×
// [y0, y1).
struct DeviceRect {
  std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  friend bool operator==(const DeviceRect&, const DeviceRect&) = default;
};

// The boxes within tile (x, y), widened to whole pixels, overlapping ones
// merged (the lot into one past 48), so that the result is disjoint.
std::vector<DeviceRect> box_areas(std::span<const StrokeBox> boxes, std::int32_t x, std::int32_t y);
// The union of the boxes within tile (x, y), widened to whole pixels, as
// disjoint rectangles: bands of rows in which the union spans the same
// columns. Past kMaxCovered boxes, `box_areas` of them.
inline constexpr std::size_t kMaxCovered = 256;
std::vector<DeviceRect> box_cover(std::span<const StrokeBox> boxes, std::int32_t x, std::int32_t y);

// Where tile (x, y) drawn from `old` differs from the same tile holding the
// strokes `hashes` (boxes `boxes`): the boxes of the strokes only one of the
// two holds, cut to the tile and widened to whole pixels, overlapping ones
// merged, so that the result is disjoint. Outside these rectangles the old
// image is the new content's very picture, and inside them the new content
// is the strokes whose boxes overlap them, drawn in order. None when the
// strokes both hold are not in the same order (outside the rectangles the
// image would then be wrong).
std::optional<std::vector<DeviceRect>> changed_areas(const TileContent& old, std::span<const std::uint64_t> hashes,
                                                     std::span<const StrokeBox> boxes, std::int32_t x, std::int32_t y);
// The same for strokes some of which are being cut: a stroke both hold,
// cut apart, counts as held by both, its boxes those of `cut_difference`.
// None as well once more than `most` strokes differ (an image another has
// beaten already); `differing`, when given, is set to how many did.
std::optional<std::vector<DeviceRect>> changed_areas(const TileContent& old, const TileStrokes& strokes, std::int32_t x,
                                                     std::int32_t y, std::size_t most, std::size_t* differing);

// Whether a stroke box overlaps a rectangle (strictly, as tiles take strokes).
bool overlaps(const StrokeBox& box, const DeviceRect& rect);

// The hashes of one layer's direct strokes, kept between frames. Each frame
// compares every stroke with what its hash was made of (id, point list,
// count, colour, width, frame, ink size) and hashes again only the strokes
// that differ, so a frame in which nothing changed does no hashing; the
// layer hash and the tile grid are formed again only after a change.
class LayerHashes {
 public:
  using Visible = std::pair<const quro_core::scene::model::BoardObject*, quro_core::scene::model::Frame>;

  // The strokes of one visible tile range, row-major, with their tile hashes.
  struct Grid {
    std::int64_t col0 = 0, col1 = 0, row0 = 0, row1 = 0;
    // Per tile: positions in the direct list, in layer order.
    std::vector<std::vector<std::size_t>> cells;
    std::vector<std::uint64_t> hashes;
    std::int64_t columns() const { return std::max<std::int64_t>(col1 - col0, 0); }
  };

  // Brings the hashes up to date with the layer's direct strokes (`direct`
  // indexes `objects`) placed at `pixel_scale` device pixels per board unit
  // relative to the layer origin `origin` (board units), each cut as
  // `cuts` says (aligned with `direct`; empty or null: whole). True when
  // anything changed since the last call. With `helpers`, a long layer is
  // compared on them too. With `only`, the caller vouches that the direct
  // list is the last call's, its objects unchanged, and that only the
  // strokes at those positions may differ (their cuts): only they are
  // compared, unless the placement or the count changed.
  bool update(std::span<const Visible> objects, std::span<const std::size_t> direct, float pixel_scale, XY origin,
              std::span<const Spans* const> cuts = {}, toolkit::ThreadPool* helpers = nullptr,
              std::optional<std::span<const std::size_t>> only = std::nullopt);

  // The layer hash: of the pixel scale, the count, and the sum of each
  // stroke hash mixed with its position (a step that changes a few strokes
  // of a long layer changes their shares alone).
  std::uint64_t layer_hash() const { return layer_hash_; }
  // The same without the pixel scale: equal for two scales exactly when the
  // layer holds the same strokes, placed alike relative to its origin, so
  // that the tiles of one are the tiles of the other scaled.
  std::uint64_t content_hash() const { return content_hash_; }
  std::span<const std::uint64_t> hashes() const { return hashes_; }
  std::span<const StrokeBox> boxes() const { return boxes_; }
  // Per stroke: (scale, offset) of its tile Stroke.
  std::span<const std::pair<XY, XY>> placements() const { return placements_; }
  std::span<const Uuid> ids() const { return ids_; }
  // Per stroke: its hash apart from its cut, and its cut (null: whole).
  std::span<const std::uint64_t> bases() const { return bases_; }
  std::span<const Cut> cuts() const { return cuts_; }
  // An ink object placed as the layer's strokes are at the last update:
  // its hash apart from any cut, as `bases()` holds it, and its whole tile
  // stroke. For a stroke of the layer the direct list lacks (a selected
  // one). None for an object that is not ink.
  [[nodiscard]] std::optional<std::pair<std::uint64_t, Stroke>> placed(const Visible& object) const;
  // The strokes and tile hashes of tiles [col0, col1) × [row0, row1): a
  // stroke goes to every tile its box overlaps strictly. Kept while neither
  // the strokes nor the range change. With `helpers`, a long layer's grid
  // made anew is made on them too.
  const Grid& grid(std::int64_t col0, std::int64_t col1, std::int64_t row0, std::int64_t row1,
                   toolkit::ThreadPool* helpers = nullptr);

 private:
  struct Made {
    bool valid = false;
    // The very list it was made from: a list shared with it holds the same
    // points, told without reading the list itself.
    quro_core::scene::model::SharedPoints points;
    std::uint32_t color = 0;
    float width = 0;
    quro_core::scene::model::Frame frame{};
    XY size{};
    // Cut when made; the spans are those of `cuts_`.
    bool cut = false;
  };
  std::vector<std::uint64_t> bases_;
  std::vector<Cut> cuts_;
  float pixel_scale_ = 0;
  XY origin_{};
  bool placed_ = false;
  std::vector<Uuid> ids_;
  std::vector<Made> made_;
  std::vector<std::uint64_t> hashes_;
  std::vector<StrokeBox> boxes_;
  std::vector<std::pair<XY, XY>> placements_;
  std::vector<std::uint64_t> contents_;
  // The lists of the last change of the count, kept for the next one.
  struct Spare {
    std::vector<Uuid> ids;
    std::vector<Made> made;
    std::vector<std::uint64_t> bases;
    std::vector<Cut> cuts;
    std::vector<std::uint64_t> hashes;
    std::vector<StrokeBox> boxes;
    std::vector<std::pair<XY, XY>> placements;
    std::vector<std::uint64_t> contents;
  };
  Spare spare_;
  std::uint64_t layer_hash_ = 0;
  std::uint64_t content_hash_ = 0;
  // What the two are made from: per stroke a share of its hash and place,
  // summed (see `update`).
  std::uint64_t layer_sum_ = 0;
  std::uint64_t content_sum_ = 0;
  Grid grid_;
  bool grid_valid_ = false;
  // The grid was made once: a change of a few strokes moves only those
  // strokes between its cells and hashes only their cells again. Positions
  // changed since (with the box the grid holds them by), up to a few
  // hundred; past that, or when strokes came or went, it is made anew. A
  // stroke changed within its box (an eraser cutting it) stays in its cells,
  // which are only hashed again, however many change.
  static constexpr std::size_t kMaxMoved = 256;
  // The fewest strokes a helper compares, so that handing a slice over
  // costs less than comparing it.
  static constexpr std::size_t kCompareSlice = 16384;
  bool grid_made_ = false;
  bool grid_whole_ = true;
  std::vector<std::pair<std::size_t, StrokeBox>> moved_;
  std::vector<std::size_t> rehashed_;
};

// The tiles of a layer's last frame drawn wholly from tiles: every tile of
// the range [col0, col1) × [row0, row1) at `scale`, the ones without ink
// left out, exact within `shown` (the part of the layer then in view, device
// pixels relative to its origin; tiles hold only the strokes in view).
// Shown scaled while the layer is at another pixel scale (a zoom) and its
// own tiles are missing, as long as the layer's strokes, in view or not, are
// those of `content`.
struct SharpTiles {
  std::uint32_t scale = 0;  // bits of the f32 pixel scale
  std::uint64_t visible = 0;  // the content hash of the strokes then in view
  std::uint64_t content = 0;  // of all the layer's strokes not drawn as paths
  std::int64_t col0 = 0, col1 = 0, row0 = 0, row1 = 0;
  DeviceRect shown;
  std::vector<std::tuple<std::int32_t, std::int32_t, TileImage>> tiles;
  // When the layer was last drawn: kept like the tiles, kIdle past it.
  Instant used{};
};

// A layer's strokes sorted among the visible objects, kept while the
// frame's walk (`walk`, the board's count of walks) and the selection stand
// still: sorting reads every visible object, and a frame of a selection or
// of an eraser sweep going on changes none of them.
struct SortedLayer {
  std::uint64_t walk = 0;
  std::vector<Uuid> selected;
  std::vector<std::size_t> direct;
  std::vector<std::size_t> live;
  // Positions in `direct` of the strokes a trail cut in the last frame.
  std::vector<std::size_t> cut;
  // While the local trail alone cuts: the cut of each stroke of `direct`
  // (aligned with it, null: whole), and the trail and the revision of its
  // cuts they were brought up to, so that the next frame looks up only the
  // strokes the steps since cut.
  std::vector<const Spans*> cuts;
  const quro_core::scene::eraser::Trail* trail = nullptr;
  Uuid trail_id;
  std::uint64_t trail_revision = 0;
};

// The board's tile state.
struct InkTiles {
  std::unordered_map<TileKey, std::pair<TileImage, Instant>, TileKeyHash> tiles;
  std::unordered_set<TileKey, TileKeyHash> pending;
  std::unordered_map<LayerKey, std::pair<std::uint64_t, Instant>, LayerKeyHash> layers;
  // The stroke hashes of each layer, kept as long as the layer in `layers`,
  // and its sorted strokes.
  std::unordered_map<LayerKey, LayerHashes, LayerKeyHash> hashes;
  std::unordered_map<LayerKey, SortedLayer, LayerKeyHash> sorted;
  // What each image in `tiles` was drawn from, and per place (a key with
  // hash 0) the key of the image last rendered there: a tile whose content
  // changed is shown from that image outside the changed strokes' boxes.
  std::unordered_map<TileKey, std::shared_ptr<const TileContent>, TileKeyHash> contents;
  std::unordered_map<TileKey, TileKey, TileKeyHash> newest;
  // For an image made from another by redrawing where the two differ: that
  // image's key (still a candidate for the next change, which may differ
  // from it less).
  std::unordered_map<TileKey, TileKey, TileKeyHash> made_from;
  // Per layer, its tiles of the last scale it was wholly tiled at, while
  // the layer is drawn and kIdle after: a layer out of view (a page turned
  // away) would otherwise hold its tiles as long as it holds ink.
  std::unordered_map<LayerKey, SharpTiles, LayerKeyHash> sharp;
  // Drawn from tiles this frame. A list, refilled every frame without
  // allocating; only the checks search it.
  std::vector<Uuid> tiled;
  std::uint64_t tiled_layers = 0;
  // Layers drawn this frame while some of their tiles are missing.
  std::uint64_t path_layers = 0;
  // Of those, drawn from older tile images with newer strokes over them.
  std::uint64_t patched_layers = 0;
  // Tiles shown from an older image of other content with the changed
  // boxes drawn as paths; grows only, for checks and benchmarks.
  std::uint64_t repaired_tiles = 0;
  std::uint64_t renders_started = 0;  // grows only; for checks and tests
  // Repaired tiles being made into images of their own in the background,
  // and how many repairs were kept as images, in the frame or so (grows
  // only; for checks and tests).
  std::unordered_set<TileKey, TileKeyHash> repairing;
  // Per place, what its last repair showed (kept as an image or not): a
  // change that differs from it less than from the images at hand means
  // edits going on, whose repairs are then kept.
  std::unordered_map<TileKey, std::shared_ptr<const TileContent>, TileKeyHash> last_repair;
  std::uint64_t repairs_started = 0;
  CutDifferences cut_differences;
  // A repaint is already due when the changing layer may have settled.
  bool settle_wake = false;

  // Removes tiles unused for more than kIdle before `now` (with what they
  // were drawn from), then the least recently used beyond kMaxBytes but for
  // those shown since `painted_from` (the frame just painted: each layer
  // reads the clock as it is drawn), and layers' sharp tiles not drawn for
  // kIdle; returns the tiles.
  std::vector<TileImage> forget(Instant now, Instant painted_from);
  // Keeps a rendered tile with what it was drawn from, as the newest image
  // of its place. An image made by repair that is neither the new one nor
  // what it was made from is dropped: an eraser sweep makes one per frame.
  void keep(const TileKey& key, TileImage image, std::shared_ptr<const TileContent> content, Instant now,
            std::optional<TileKey> from = std::nullopt);
  // Drops every image and what it was drawn from.
  void clear();
};

// SipHash-1-3 with both keys zero, fed piece by piece.
class Hasher {
 public:
  void bytes(const void* data, std::size_t length);
  void u32(std::uint32_t value);
  void u64(std::uint64_t value);
  void f32(float value);
  std::uint64_t finish() const;

 private:
  void block(std::uint64_t m);
  // The state, the bytes not yet forming a block, and the length so far.
  std::uint64_t v0_ = 0x736f6d6570736575ULL;
  std::uint64_t v1_ = 0x646f72616e646f6dULL;
  std::uint64_t v2_ = 0x6c7967656e657261ULL;
  std::uint64_t v3_ = 0x7465646279746573ULL;
  std::uint64_t tail_ = 0;
  std::size_t length_ = 0;
};
std::uint64_t siphash13(std::span<const std::uint8_t> bytes);

// Rasterises one tile (x, y): the strokes in order, each a polyline (a lone
// point gets a second at +0.01 so that it shows as a dot), stroked round with
// miter limit 4 under scale (scale) and translation (offset − 512·(x, y)).
// A stroke with a point that is not finite is left out. Premultiplied BGRA,
// as the painter takes it.
TileImage draw(const std::vector<Stroke>& strokes, std::int32_t x, std::int32_t y);

// Where the runs of a tile of `count` strokes (at least kBandedStrokes) end:
// count / kRunStrokes of them (at most kMaxBands), as even as may be.
std::vector<std::size_t> band_ends(std::size_t count);

// A tile image and, for a tile drawn in runs, the pictures of its runs.
struct DrawnTile {
  TileImage image;
  std::vector<TileImage> bands;
};

// Tile (x, y) of `strokes`: as `draw`, or, from kBandedStrokes strokes on,
// each run of `band_ends(strokes.size())` drawn by `draw` and the runs laid
// over one another (source over, bottom first).
DrawnTile draw_tile(const std::vector<Stroke>& strokes, std::int32_t x, std::int32_t y);

// Tile (x, y) made from `base` by laying `bands` over one another (bottom
// first) inside each of `areas` in place of what `base` held there.
TileImage compose(const toolkit::Raster& base, std::span<const TileImage> bands, std::span<const DeviceRect> areas, std::int32_t x,
                  std::int32_t y);

// Disjoint rectangles of a tile to draw again, with the strokes overlapping
// them in order. The strokes are drawn once for all the parts, into one
// picture of their bounds, and only those of their stretches that reach a
// part.
struct RedrawnArea {
  std::vector<DeviceRect> parts;
  std::vector<Stroke> strokes;
};

// Tile (x, y) made from `base`, the image of other content, by clearing each
// area's parts and drawing its strokes in them clipped to them as `draw`
// does: where the parts are those of `changed_areas`, the very image `draw`
// gives for the new content.
TileImage redraw(const toolkit::Raster& base, const std::vector<RedrawnArea>& areas, std::int32_t x, std::int32_t y);
// The same for one area, in place: only the pixels of its parts are
// written, so areas with disjoint parts may be drawn into one picture at
// once.
void redraw_into(toolkit::Raster& raster, const RedrawnArea& area, std::int32_t x, std::int32_t y);

// The position in `objects` (the visible list, bottom first) at which live
// content belonging to `parent` is painted (see ink_tiles.cpp).
std::size_t layer_slot(std::span<const quro_core::scene::model::BoardObject* const> objects,
                       const quro_core::scene::model::IdSet& pictures, const std::optional<Uuid>& parent);

}  // namespace scene::ink_tiles
