/*
 * Sweeps a round eraser over the board's ink strokes and turns what survives into new strokes.
 * Each sweep step joins the previous trail point to the new one, finds the covered fraction of
 * every stroke segment in reach, and removes those fractions from the spans kept per stroke.
 * Cutting is done in board space, but spans are fractions between point indices, which scaling and
 * moving leave unchanged, so they apply equally to a stroke's own points. The trail's polylines
 * and the finished pieces both come from the same span interpolation. A log of changes runs beside
 * the spans and must be updated whenever they change.
 */
#include "scene/eraser.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "scene/model/document.h"
#include "scene/model/placer.h"
#include "scene/model/segment_clip.h"

namespace quro_core::scene::eraser {
namespace {

using model::Frame;
using model::Ink;

// A float index as an unsigned one: NaN and negatives give 0, values past the
// largest index saturate.
std::size_t to_index(double value) {
  if (!(value > 0)) return 0;
  // The literal rounds to 2^64 as a double, one past the largest index; converting a value that
  // large would be undefined.
  if (value >= 18446744073709551615.0) return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(value);
}

// The form of this expression matters: an algebraically equal one could round differently, and
// clients would then disagree on piece points.
Point lerp(const Point& a, const Point& b, double t) {
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

// The running hull of the intervals found so far.
struct Hull {
  // The infinities let the first interval set both ends.
  double low = std::numeric_limits<double>::infinity();
  double high = -std::numeric_limits<double>::infinity();
  bool found = false;

  void add(double from, double to) {
    from = std::max(from, 0.0);
    to = std::min(to, 1.0);
    // Drops intervals wholly outside the segment: [1.2, 1.5] is clamped to [1.2, 1.0], which is
    // empty. The negated test also drops NaN.
    if (!(from <= to)) return;
    low = std::min(low, from);
    high = std::max(high, to);
    found = true;
  }
};

// Narrows [from, to] to where offset + t * slope lies in [low, high].
bool narrow(double offset, double slope, double low, double high, double& from, double& to) {
  // Without a slope the value is the same for every t, so the range is either kept whole or
  // rejected, and the division by zero is avoided. Otherwise, offset -2 and slope 10 against [0,
  // 5] narrow the range to [0.2, 0.7].
  if (slope == 0) return low <= offset && offset <= high;
  const double a = (low - offset) / slope;
  const double b = (high - offset) / slope;
  from = std::max(from, std::min(a, b));
  to = std::min(to, std::max(a, b));
  return from <= to;
}

// The eraser between two consecutive trail points: a capsule of radius
// `reach` around the segment prev–cur.
struct Capsule {
  Point previous;
  Point current;
  double reach = 0;
};

// Where segment q0–q1 lies within `reach` of `centre`: the disc interval.
void add_disc(Hull& hull, const Point& q0, double dx, double dy, double length_squared,
              const Point& centre, double reach) {
  const double ox = q0.x - centre.x;
  const double oy = q0.y - centre.y;
  const double reach_squared = reach * reach;
  // A segment this short is treated as a point, covered whole or not at all, since the quadratic
  // below divides by its squared length.
  if (length_squared <= kEpsilon) {
    if (ox * ox + oy * oy <= reach_squared) hull.add(0, 1);
    return;
  }
  // Solves |q0 + t * d - centre| = reach for t. With ox = -5, dx = 10, reach 2 and no y part, b is
  // -100, c is 21 and the root is 40, so t runs from 0.3 to 0.7.
  const double b = 2 * (ox * dx + oy * dy);
  const double c = ox * ox + oy * oy - reach_squared;
  const double discriminant = b * b - 4 * length_squared * c;
  if (discriminant < 0) return;
  const double root = std::sqrt(discriminant);
  hull.add((-b - root) / (2 * length_squared), (-b + root) / (2 * length_squared));
}

// The part [t0, t1] of stroke segment q0–q1 inside the capsule (and inside
// `clip` when given), or none; cuts shorter than `min_cut` are ignored.
std::optional<std::pair<double, double>> capsule_test(const Point& q0, const Point& q1,
                                                      const Capsule& capsule,
                                                      const std::optional<model::Bounds>& clip) {
  const Point& p = capsule.previous;
  const Point& c = capsule.current;
  const double r = capsule.reach;
  // A cheap bounding box test that only rejects segments which cannot touch the capsule.
  if (std::max(q0.x, q1.x) < std::min(p.x, c.x) - r || std::min(q0.x, q1.x) > std::max(p.x, c.x) + r ||
      std::max(q0.y, q1.y) < std::min(p.y, c.y) - r || std::min(q0.y, q1.y) > std::max(p.y, c.y) + r) {
    return std::nullopt;
  }
  const double dx = q1.x - q0.x;
  const double dy = q1.y - q0.y;
  const double length_squared = dx * dx + dy * dy;
  Hull hull;
  // The capsule is two end discs plus the rectangle between them. It is convex, so a segment meets
  // it in one interval, and the hull of the three parts fills no real gap. An eraser that did not
  // move needs only the discs.
  add_disc(hull, q0, dx, dy, length_squared, p, r);
  add_disc(hull, q0, dx, dy, length_squared, c, r);

  const double ex = c.x - p.x;
  const double ey = c.y - p.y;
  const double eraser_length = std::sqrt(ex * ex + ey * ey);
  if (eraser_length > kEpsilon) {
    // Along the eraser from prev (0) to cur (its length), across it within r.
    const double ux = ex / eraser_length;
    const double uy = ey / eraser_length;
    const double rx = q0.x - p.x;
    const double ry = q0.y - p.y;
    double from = 0;
    double to = 1;
    // The first call limits the distance along the eraser's path, the second the signed distance
    // across it, taken from the cross product with the unit direction.
    if (narrow(rx * ux + ry * uy, dx * ux + dy * uy, 0, eraser_length, from, to) &&
        narrow(ux * ry - uy * rx, ux * dy - uy * dx, -r, r, from, to)) {
      hull.add(from, to);
    }
  }
  if (!hull.found) return std::nullopt;
  double t0 = hull.low;
  double t1 = hull.high;
  // Ink outside the clip is not cut, even within reach. The two ranges may not overlap, which the
  // t1 >= t0 test below catches.
  if (clip) {
    const auto inside = model::clip_segment(q0.x, q0.y, q1.x, q1.y, *clip);
    if (!inside) return std::nullopt;
    t0 = std::max(t0, inside->first);
    t1 = std::min(t1, inside->second);
  }
  const double length = std::sqrt(length_squared);
  // The minimum applies to board length: on a segment 10 units long the fraction must be at least
  // 0.001. Segments of almost no length are exempt, or a dot could never be erased.
  if (t1 >= t0 && (length <= kEpsilon || (t1 - t0) * length >= kMinCut)) return std::pair{t0, t1};
  return std::nullopt;
}

// Looks only at objects later in the document's order than the stroke, and only at the given
// point, not at the path leading to it.
bool covered(const model::Covering& covering, std::size_t index, XY point) {
  return std::any_of(covering.begin(), covering.end(), [&](const auto& entry) {
    return entry.first > index && entry.second.contains(point);
  });
}

std::vector<Point> widened(std::span<const XY> points) {
  std::vector<Point> wide;
  wide.reserve(points.size());
  for (const XY& point : points) wide.push_back({point.x, point.y});
  return wide;
}

}  // namespace

Trail::Trail(float radius, kit::Random& random) : id_(Uuid::v4(random)), radius_(radius) {}

bool Trail::sweep(const model::Document& document, const Filter& filter, float x, float y) {
  // A copy, because the push_back below may move the vector's storage. On the first step both
  // points are equal and the capsule is a single disc.
  const XY previous = points_.empty() ? XY{x, y} : points_.back();
  const XY current{x, y};
  points_.push_back(current);
  const model::Covering covering = document.covering_frames();
  model::Placer placer(document);
  bool changed = false;
  for (std::size_t index = 0; index < document.objects.size(); ++index) {
    const BoardObject& object = document.objects[index];
    const auto* ink = std::get_if<Ink>(&object.content);
    if (ink == nullptr) continue;
    const model::Placement placement = placer.place(object);
    const auto& frame = placement.frame;
    if (!frame) continue;

    const XY scale{frame->size.x / ink->size.x, frame->size.y / ink->size.y};
    // Half the ink's width on the board plus the eraser's radius. The larger axis scale is used,
    // so with scale 2, width 4 and radius 10 the reach is 14.
    const float reach = model::max_of(scale.x, scale.y) * ink->width / 2 + radius_;
    const XY low{model::min_of(previous.x, current.x) - reach,
                 model::min_of(previous.y, current.y) - reach};
    const XY high{low.x + std::fabs(current.x - previous.x) + 2 * reach,
                  low.y + std::fabs(current.y - previous.y) + 2 * reach};
    const XY far = frame->far();
    if (!(low.x < far.x && frame->position.x < high.x && low.y < far.y &&
          frame->position.y < high.y)) {
      continue;
    }
    // Cheaper tests first: most strokes lie far from the eraser, and their
    // point lists need not even be read.
    if (ink->points.empty() || !filter(object.id) || covered(covering, index, current)) continue;

    std::optional<model::Bounds> clip;
    if (const auto& clip_rect = placement.clip) {
      const XY corner = clip_rect->far();
      clip = model::Bounds{clip_rect->position.x, clip_rect->position.y, corner.x, corner.y};
    }
    const Capsule capsule{{previous.x, previous.y}, {current.x, current.y}, reach};
    const auto stroke = ink->points.items();
    const std::size_t count = stroke.size();
    const auto on_board = [&](std::size_t at) {
      const XY point{frame->position.x + stroke[at].x * scale.x,
                     frame->position.y + stroke[at].y * scale.y};
      return Point{point.x, point.y};
    };
    // In a one-point stroke the end index is held at 0, so segment 0 has no length and is tested
    // as a point.
    const SegmentTest test = [&](std::size_t segment) {
      return capsule_test(on_board(segment), on_board(std::min(segment + 1, count - 1)), capsule,
                          clip);
    };

    if (count == 1) {
      if (test(0)) {
        // The subscript creates the entry if needed; its empty list marks the dot as erased.
        cuts_[object.id].clear();
        note(object.id, index);
        changed = true;
      }
      continue;
    }
    const auto existing = cuts_.find(object.id);
    // A stroke not yet cut starts as one span over all its points. It gets an entry in the cuts
    // only if this step changes it.
    const std::vector<Span> spans = existing != cuts_.end()
                                        ? existing->second
                                        : std::vector<Span>{{0, static_cast<double>(count - 1)}};
    std::vector<Span> kept;
    bool stroke_changed = false;
    for (const Span& span : spans) {
      // An empty list is still a result here: the span was erased whole and nothing is kept,
      // whereas none keeps the span as it was.
      if (auto pieces = cut(count - 1, test, span.start, span.end)) {
        kept.insert(kept.end(), pieces->begin(), pieces->end());
        stroke_changed = true;
      } else {
        kept.push_back(span);
      }
    }
    if (stroke_changed) {
      cuts_[object.id] = std::move(kept);
      note(object.id, index);
      changed = true;
    }
  }
  return changed;
}

void Trail::uncut(const Filter& drop) {
  std::erase_if(cuts_, [&](const auto& entry) { return drop(entry.first); });
  // What was taken out is in no log: the log starts again past it.
  logged_from_ = revision() + 1;
  changes_.clear();
}

std::optional<std::span<const Trail::Change>> Trail::changes_since(std::uint64_t revision) const {
  // The current revision gives an empty span, not none. With the log starting at 4 and two
  // changes, asking from 5 returns the second. The result points into the log, so it must not be
  // held across a later sweep or uncut.
  if (revision < logged_from_ || revision > this->revision()) return std::nullopt;
  return std::span<const Change>(changes_).subspan(static_cast<std::size_t>(revision - logged_from_));
}

std::optional<std::vector<std::vector<XY>>> Trail::left(const Uuid& stroke,
                                                        std::span<const XY> stroke_points) const {
  // The given points must be those the sweep saw, as spans refer to them by index. A stroke erased
  // completely gives an empty list, which differs from none.
  const auto found = cuts_.find(stroke);
  if (found == cuts_.end()) return std::nullopt;
  const std::vector<Point> wide = widened(stroke_points);
  std::vector<std::vector<XY>> lines;
  lines.reserve(found->second.size());
  for (const Span& span : found->second) {
    std::vector<XY> line;
    for (const Point& point : span_points(wide, span.start, span.end)) {
      line.push_back({static_cast<float>(point.x), static_cast<float>(point.y)});
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

std::optional<std::vector<Span>> cut(std::size_t segments, const SegmentTest& test, double start,
                                     double end) {
  const std::size_t first = to_index(std::floor(start));
  // The guard keeps a saturated index from wrapping to 0. Taking at least one segment lets a span
  // whose start equals its end still be tested.
  const std::size_t after_first = first == std::numeric_limits<std::size_t>::max() ? first : first + 1;
  const std::size_t stop = std::min(std::max(to_index(std::ceil(end)), after_first), segments);
  double reached = start;
  std::vector<Span> kept;
  bool happened = false;
  for (std::size_t segment = first; segment < stop; ++segment) {
    const auto covered_part = test(segment);
    if (!covered_part) continue;
    const double a = static_cast<double>(segment) + covered_part->first;
    const double b = static_cast<double>(segment) + covered_part->second;
    // Skips parts before what is already removed, parts past the span's end and parts of no
    // length. For span [0.5, 3], a cover of [0.2, 0.6] on segment 1 keeps [0.5, 1.2], moves
    // reached to 1.6 and leaves [1.6, 3] as the tail. Cuts meeting at a stroke point merge, since
    // a then equals reached.
    if (b <= reached || a >= end || a >= b) continue;
    if (a > reached) kept.push_back({reached, a});
    reached = b;
    happened = true;
  }
  if (end > reached) kept.push_back({reached, end});
  if (!happened) return std::nullopt;
  return kept;
}

std::vector<Point> span_points(std::span<const Point> points, double start, double end) {
  const std::size_t count = points.size();
  if (count < 2) return {points.begin(), points.end()};
  const std::size_t from = to_index(std::floor(start));
  const std::size_t to = to_index(std::floor(end));
  std::vector<Point> line;
  // The last usable segment is count - 2, so an end at the final point is taken as fraction 1 of
  // that segment instead of reading past the points.
  const std::size_t first = std::min(count - 2, from);
  line.push_back(lerp(points[first], points[first + 1],
                      model::clamped(start - static_cast<double>(first), 0.0, 1.0)));
  // Strictly below end, so a whole-numbered end is not added twice: with 4 points, [0.5, 2] gives
  // the midpoint of 0 and 1, point 1, then point 2. The check on from avoids overflow of a
  // saturated index.
  for (std::size_t index = from < count ? from + 1 : count;
       index < count && static_cast<double>(index) < end; ++index) {
    line.push_back(points[index]);
  }
  const std::size_t last = std::min(count - 2, to);
  line.push_back(lerp(points[last], points[last + 1],
                      model::clamped(end - static_cast<double>(last), 0.0, 1.0)));
  return line;
}

std::vector<XY> shifted(std::span<const Point> points, XY origin) {
  std::vector<XY> moved;
  moved.reserve(points.size());
  for (const Point& point : points) {
    moved.push_back({static_cast<float>(point.x - static_cast<double>(origin.x)),
                     static_cast<float>(point.y - static_cast<double>(origin.y))});
  }
  return moved;
}

std::optional<Piece> piece(const BoardObject& stroke, double start, double end,
                           kit::Random& random) {
  const auto* ink = std::get_if<Ink>(&stroke.content);
  if (ink == nullptr) return std::nullopt;
  const std::vector<Point> line = span_points(widened(ink->points.items()), start, end);
  Point low{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
  Point high{-low.x, -low.y};
  for (const Point& point : line) {
    low = {std::fmin(low.x, point.x), std::fmin(low.y, point.y)};
    high = {std::fmax(high.x, point.x), std::fmax(high.y, point.y)};
  }
  const double margin = 0.5 * static_cast<double>(ink->width) + 2;
  // The origin is rounded before the points are shifted, so points and frame use the same value.
  // With width 4 the margin is 4, and a line from (10, 10) to (30, 10) gets origin (6, 6) and size
  // (28, 8).
  const XY origin{static_cast<float>(low.x - margin), static_cast<float>(low.y - margin)};
  const XY size{static_cast<float>((high.x - low.x) + 2 * margin),
                static_cast<float>((high.y - low.y) + 2 * margin)};
  const XY scale{stroke.frame.size.x / ink->size.x, stroke.frame.size.y / ink->size.y};

  Piece result;
  result.object.id = Uuid::v4(random);
  result.object.name = stroke.name;
  result.object.content = Ink{size, model::SharedPoints(shifted(line, origin)), ink->color, ink->width};
  // Converts from the stroke's point space to its frame's: at scale 2 with the stroke's frame at
  // (100, 100), origin (6, 6) and size (28, 8) give a frame at (112, 112) of size (56, 16).
  result.object.frame = {{stroke.frame.position.x + origin.x * scale.x,
                          stroke.frame.position.y + origin.y * scale.y},
                         {size.x * scale.x, size.y * scale.y}};
  result.object.attachment = stroke.attachment;
  // Source, span and origin are what is needed to compute the piece's points again from the
  // original stroke.
  result.source = stroke.id;
  result.start = start;
  result.end = end;
  result.origin = origin;
  return result;
}

}  // namespace quro_core::scene::eraser
