// Plane geometry in logical pixels: points, sizes, rectangles, and the
// per-side and per-corner groups that styles and layout use.
#pragma once

#include <algorithm>

namespace toolkit {

struct Point {
  float x = 0;
  float y = 0;

  friend bool operator==(Point, Point) = default;
  Point operator+(Point other) const { return {x + other.x, y + other.y}; }
  Point operator-(Point other) const { return {x - other.x, y - other.y}; }
};

struct Size {
  float width = 0;
  float height = 0;

  friend bool operator==(Size, Size) = default;
};

// Four values in the order top, right, bottom, left (as in CSS).
template <class T>
struct Edges {
  T top{};
  T right{};
  T bottom{};
  T left{};

  static Edges all(T value) { return {value, value, value, value}; }
  friend bool operator==(const Edges&, const Edges&) = default;
};

template <class T>
struct Corners {
  T top_left{};
  T top_right{};
  T bottom_right{};
  T bottom_left{};

  static Corners all(T value) { return {value, value, value, value}; }
  friend bool operator==(const Corners&, const Corners&) = default;
};

// An axis-aligned rectangle: origin at the top left, y grows downwards.
struct Bounds {
  Point origin;
  Size size;

  friend bool operator==(const Bounds&, const Bounds&) = default;

  float left() const { return origin.x; }
  float top() const { return origin.y; }
  float right() const { return origin.x + size.width; }
  float bottom() const { return origin.y + size.height; }
  Point center() const { return {origin.x + size.width / 2, origin.y + size.height / 2}; }
  bool empty() const { return size.width <= 0 || size.height <= 0; }

  // Half-open: the right and bottom edges are outside.
  bool contains(Point point) const {
    return point.x >= left() && point.x < right() && point.y >= top() && point.y < bottom();
  }

  // The common part; empty (zero size at a clamped origin) when they do not meet.
  Bounds intersect(const Bounds& other) const {
    const float x0 = std::max(left(), other.left());
    const float y0 = std::max(top(), other.top());
    const float x1 = std::min(right(), other.right());
    const float y1 = std::min(bottom(), other.bottom());
    return {{x0, y0}, {std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)}};
  }

  bool intersects(const Bounds& other) const { return !intersect(other).empty(); }

  Bounds offset(Point by) const { return {origin + by, size}; }

  // Moves each side inwards by its amount (negative amounts grow the box).
  Bounds inset(const Edges<float>& by) const {
    return {{origin.x + by.left, origin.y + by.top},
            {std::max(0.0f, size.width - by.left - by.right),
             std::max(0.0f, size.height - by.top - by.bottom)}};
  }
};

}  // namespace toolkit
