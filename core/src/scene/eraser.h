// Eraser geometry: an eraser trail swept point by point over the board
// document, the spans of each stroke that survive it, and the conversion of a
// surviving span into a new ink object (a piece).
//
// A span is measured in point-index units: i + t is the point at fraction t
// of the way from point i to point i + 1, so a whole stroke of n points is
// [0, n - 1]. Spans of one stroke are disjoint and ascending, and only shrink
// while a trail lives.
//
// Every client must produce identical pieces: the room document's reducer
// rebuilds piece points with `span_points` and `shifted`, so both (and
// `piece`) follow fixed steps in double precision with stated roundings to
// 32-bit floats. The capsule test of a sweep is this module's own
// formulation; cuts shorter than 0.01 board units are ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kit/random.h"
#include "scene/model/board_object.h"

namespace quro_core::scene::model {
class Document;
}

namespace quro_core::scene::eraser {

using model::BoardObject;
using model::Uuid;
using model::XY;

// The single-precision machine epsilon: extents below it count as zero.
inline constexpr double kEpsilon = 1.1920929e-7;
// The shortest cut, in board units.
inline constexpr double kMinCut = 0.01;

// A surviving part of a stroke, in point-index units.
struct Span {
  double start = 0;
  double end = 0;

  friend bool operator==(const Span&, const Span&) = default;
};

// A point in double precision, as pieces are computed.
struct Point {
  double x = 0;
  double y = 0;

  friend bool operator==(const Point&, const Point&) = default;
};

// Which strokes a sweep may cut.
using Filter = std::function<bool(const Uuid&)>;
// The part [t0, t1] of segment `index` that the eraser covers, or none.
using SegmentTest = std::function<std::optional<std::pair<double, double>>(std::size_t)>;

class Trail {
 public:
  // A trail of the given radius (board units) with a new random id.
  Trail(float radius, kit::Random& random);
  // Another client's trail, replayed here under its own id.
  Trail(float radius, const Uuid& id) : id_(id), radius_(radius) {}

  // Extends the trail to the board point (x, y) and cuts every ink stroke that
  // `filter` accepts and that the eraser newly reaches, unless a material above
  // the stroke covers (x, y). True when some stroke's spans changed; a
  // one-point stroke within reach counts as a change every time.
  bool sweep(const model::Document& document, const Filter& filter, float x, float y);

  // The polylines of the stroke's surviving spans, from the stroke's points;
  // none when the trail has not cut it.
  [[nodiscard]] std::optional<std::vector<std::vector<XY>>> left(
      const Uuid& id, std::span<const XY> points) const;

  // Takes the strokes that `drop` accepts out of the cuts, so that they show
  // whole again and the finished sweep leaves them alone.
  void uncut(const Filter& drop);

  // The eraser's positions so far, board units.
  [[nodiscard]] const std::vector<XY>& points() const { return points_; }
  // Surviving spans per cut stroke; an empty list means erased completely.
  // Spans only shrink while the trail lives.
  [[nodiscard]] const std::unordered_map<Uuid, std::vector<Span>, model::UuidHash>& cuts() const {
    return cuts_;
  }
  [[nodiscard]] const Uuid& id() const { return id_; }
  [[nodiscard]] float radius() const { return radius_; }

  // One change of the cuts: the stroke whose spans changed, and where the
  // sweep found it among the document's objects.
  struct Change {
    Uuid id;
    std::size_t index = 0;
  };
  // Counts the changes of the cuts, so that a view of a long board can ask
  // which strokes the steps since it last looked cut, instead of reading
  // every cut stroke of the sweep again.
  [[nodiscard]] std::uint64_t revision() const { return logged_from_ + changes_.size(); }
  // The changes after `revision`, oldest first (a stroke cut by several steps
  // comes once per step); none when they are no longer known: strokes were
  // uncut since, or `revision` is not one this trail counted.
  [[nodiscard]] std::optional<std::span<const Change>> changes_since(std::uint64_t revision) const;

 private:
  // A log past kMaxChanges starts again: a view then reads every cut once.
  static constexpr std::size_t kMaxChanges = std::size_t{1} << 20;
  void note(const Uuid& stroke, std::size_t index) {
    if (changes_.size() >= kMaxChanges) {
      logged_from_ = revision() + 1;
      changes_.clear();
    }
    changes_.push_back({stroke, index});
  }

  std::vector<XY> points_;
  std::unordered_map<Uuid, std::vector<Span>, model::UuidHash> cuts_;
  std::vector<Change> changes_;
  // The revision the log begins at: what came before it is forgotten.
  std::uint64_t logged_from_ = 0;
  Uuid id_;
  float radius_ = 0;
};

// Cuts one span of a stroke with `segments` segments: asks `test` for every
// segment the span reaches and returns the parts that remain (possibly none),
// or none when nothing was cut (the span stays as it was).
[[nodiscard]] std::optional<std::vector<Span>> cut(std::size_t segments, const SegmentTest& test,
                                                   double start, double end);

// The polyline of one span: the interpolated start point, the stroke's own
// points inside the span, and the interpolated end point. Fewer than two
// points come back as they are; otherwise the result has at least two.
[[nodiscard]] std::vector<Point> span_points(std::span<const Point> points, double start, double end);

// Every point minus `origin`, computed in double precision and rounded to f32.
[[nodiscard]] std::vector<XY> shifted(std::span<const Point> points, XY origin);

// A new ink object for one surviving span of an ink stroke.
struct Piece {
  BoardObject object;
  Uuid source;
  double start = 0;
  double end = 0;
  XY origin;  // where the piece's point space begins in the stroke's
};

// The piece for [start, end] of `stroke`: points shifted to a space with a
// margin of width / 2 + 2 around them, a frame placed accordingly, a new id,
// the stroke's name and attachment. None when `stroke` is not ink.
[[nodiscard]] std::optional<Piece> piece(const BoardObject& stroke, double start, double end,
                                         kit::Random& random);

}  // namespace quro_core::scene::eraser
