/*
 * Judges whether a pen stroke looks the same once finished as it did while being drawn. The path
 * runs from grab, which cuts a board-local rectangle out of a captured picture, to compare, which
 * reduces two such cuts to a Comparison, whose passes gives the verdict. The remaining functions
 * are small verdicts on eraser counts, ink spans and frame positions, plus the text for report
 * lines.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "checks/classroom/ink_check.h"
#include "checks/harness/format.h"

namespace workspace::classroom::ink_checks {

namespace {

// The largest difference in any one channel: (200, 100, 50) against (190, 140, 50) gives 40.
double contrast(const scene::web::Rgb& p, const scene::web::Rgb& r) {
  int most = 0;
  for (std::size_t i = 0; i < 3; ++i) most = std::max(most, std::abs(int{p[i]} - int{r[i]}));
  return most;
}

struct Measure {
  double weight = 0;
  double x = 0;
  double y = 0;
  std::uint64_t soft = 0;
};

// Each pixel weighs as much as it differs from r, so plain background adds nothing to the centre.
// Both images must be row-major and row pixels wide, or the columns are wrong. An image with no
// contrast divides zero by zero, and the NaN centre then fails every test in passes. With a peak
// of 200, the soft pixels are those from 40 up to just below 160.
Measure measure(const Image& image, const scene::web::Rgb& r, std::uint64_t row, double peak) {
  Measure m;
  double sum_x = 0;
  double sum_y = 0;
  for (std::size_t i = 0; i < image.size(); ++i) {
    const double c = contrast(image[i], r);
    m.weight += c;
    sum_x += static_cast<double>(i % row) * c;
    sum_y += static_cast<double>(i / row) * c;
    if (c >= peak / 5 && c < peak * 0.8) ++m.soft;
  }
  m.x = sum_x / m.weight;
  m.y = sum_y / m.weight;
  return m;
}

bool near(float a, float b) { return std::fabs(a - b) < 0.1f; }

}  // namespace

Image grab(const scene::web::Picture& picture, const toolkit::Bounds& rect) {
  const float s = picture.scale;
  // A negative origin is moved to 0 without shortening the width. picture.top shifts only the
  // rows.
  const std::uint64_t x0 = scene::web::to_pixel(std::max(0.0f, rect.origin.x * s));
  const std::uint64_t x1 = std::min<std::uint64_t>(picture.width, x0 + scene::web::to_pixel(rect.size.width * s));
  const std::uint64_t y0 = std::uint64_t{picture.top} + scene::web::to_pixel(std::max(0.0f, rect.origin.y * s));
  const std::uint64_t y1 = std::min<std::uint64_t>(picture.height, y0 + scene::web::to_pixel(rect.size.height * s));
  Image image;
  if (x0 >= x1 || y0 >= y1) return image;
  image.reserve((x1 - x0) * (y1 - y0));
  for (std::uint64_t y = y0; y < y1; ++y) {
    for (std::uint64_t x = x0; x < x1; ++x) {
      const std::uint8_t* p = &picture.rgba[(y * picture.width + x) * 4];
      image.push_back({p[0], p[1], p[2]});
    }
  }
  return image;
}

Comparison compare(const Image& live, const Image& finished, float scale) {
  // The first live pixel serves as the background for both images, so the stroke must keep clear
  // of that corner. The peak also comes from the live image alone, which holds both to the same
  // soft-edge limits.
  const scene::web::Rgb r = live.empty() ? scene::web::Rgb{} : live.front();
  double peak = 0;
  for (const auto& p : live) peak = std::max(peak, contrast(p, r));
  // A zero-length row would leave no column to number the pixels by.
  const std::uint64_t row = std::max<std::uint64_t>(1, scene::web::to_pixel(scale * 340));
  const Measure l = measure(live, r, row, peak);
  const Measure f = measure(finished, r, row, peak);
  return Comparison{std::fabs(l.x - f.x), std::fabs(l.y - f.y), f.weight / l.weight, l.soft, f.soft};
}

bool Comparison::passes() const {
  // The last test is 1.5 times the live count plus 10, kept in integers: 100 soft pixels while
  // drawn allow 160 finished.
  return shift_x <= 0.25 && shift_y <= 0.25 && std::fabs(ink - 1) <= 0.05 && 2 * soft_finished <= 3 * soft_live + 20;
}

std::string Comparison::failure() const {
  return fmt::format(
      "a finished stroke shows as it was drawn: centre moved ({}, {}) pixels, ink ×{:.3f}, soft edge {} while drawn, "
      "{} finished",
      workspace::checks::number_text(shift_x), workspace::checks::number_text(shift_y), ink, soft_live, soft_finished);
}

std::string Comparison::line(int zoom) const {
  return fmt::format("INK_CRISP_OK zoom={} shift={:.3f},{:.3f} ink={:.3f} soft_edge={}/{} tiled=true", zoom, shift_x,
                     shift_y, ink, soft_live, soft_finished);
}

bool eraser_cursor_shows(std::uint64_t up_right, std::uint64_t down_left, std::uint64_t rubber) {
  return up_right >= 41 && down_left == 0 && rubber >= 1;
}

// With e = 10 the spans must be (296.5, 442) and (458, 603.5), each end within 0.1. Their order is
// free and further spans are ignored.
bool cut_in_two(const std::vector<std::pair<float, float>>& spans, float e) {
  const auto left = std::any_of(spans.begin(), spans.end(),
                                [&](const auto& s) { return near(s.first, 296.5f) && near(s.second, 452 - e); });
  const auto right = std::any_of(spans.begin(), spans.end(),
                                 [&](const auto& s) { return near(s.first, 448 + e) && near(s.second, 603.5f); });
  return left && right;
}

std::string spans_text(const std::vector<std::pair<float, float>>& spans) {
  std::string text = "[";
  for (std::size_t i = 0; i < spans.size(); ++i) {
    if (i > 0) text += ", ";
    text += '(';
    text += workspace::checks::number_text(spans[i].first);
    text += ", ";
    text += workspace::checks::number_text(spans[i].second);
    text += ')';
  }
  return text + "]";
}

// A frame at exactly 600 is neither far away nor reselected.
bool far_away(const Frame& frame) { return frame.position.x > 600; }
bool reselected(const Frame& frame) { return frame.position.x < 600; }

}  // namespace workspace::classroom::ink_checks
