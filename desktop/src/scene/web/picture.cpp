/*
 * Converts window rasters to 8-bit RGBA pictures and answers questions about their pixels. screen
 * reads the window back from the display for the colour checks, while see_through takes the
 * toolkit's own frame and asks the native layer where pages lie. Both go through picture_of, which
 * fixes the scale and the top offset that the functions taking window points rely on.
 */
#include "scene/web/picture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "native/web/kelu_web.h"
#include "toolkit/window.h"

namespace scene::web {

// The limits are tested before the cast, which is undefined for values outside the target range.
// As a float the upper limit rounds to 4294967296, so anything below it fits.
std::uint32_t to_pixel(float value) {
  if (!(value > 0)) return 0;
  if (value >= 4294967295.0f) return 4294967295u;
  return static_cast<std::uint32_t>(value);
}

// An unusable raster gives an empty picture of width and height 0, in which pixel_at finds nothing
// and the counts are 0.
Picture picture_of(const toolkit::Raster& raster, float content_width, float content_height) {
  Picture picture;
  if (!raster.valid() || raster.width <= 0 || raster.height <= 0) return picture;
  picture.width = static_cast<std::uint32_t>(raster.width);
  picture.height = static_cast<std::uint32_t>(raster.height);
  // Widened to size_t first so that the byte count is not computed in 32 bits.
  picture.rgba.resize(static_cast<std::size_t>(picture.width) * picture.height * 4);
  for (int y = 0; y < raster.height; ++y) {
    for (int x = 0; x < raster.width; ++x) {
      const toolkit::Rgba colour = raster.pixel(x, y);
      std::uint8_t* out = &picture.rgba[(static_cast<std::size_t>(y) * picture.width + static_cast<std::size_t>(x)) * 4];
      // Clamped before scaling, so a channel slightly outside 0 to 1 does not wrap around in the
      // byte.
      out[0] = static_cast<std::uint8_t>(std::lround(std::clamp(colour.r, 0.0f, 1.0f) * 255));
      out[1] = static_cast<std::uint8_t>(std::lround(std::clamp(colour.g, 0.0f, 1.0f) * 255));
      out[2] = static_cast<std::uint8_t>(std::lround(std::clamp(colour.b, 0.0f, 1.0f) * 255));
      out[3] = static_cast<std::uint8_t>(std::lround(std::clamp(colour.a, 0.0f, 1.0f) * 255));
    }
  }
  // The scale comes from the width alone, and rows beyond the scaled content height are taken to
  // lie above the content. A 2400 × 1660 raster of 1200 × 800 content has scale 2 and top 1660 -
  // 1600 = 60.
  picture.scale = content_width > 0 ? static_cast<float>(picture.width) / content_width : 1;
  const double top = std::round(static_cast<double>(picture.height) - static_cast<double>(content_height) * picture.scale);
  picture.top = top > 0 ? static_cast<std::uint32_t>(top) : 0;
  return picture;
}

std::optional<Rgb> pixel_at(const Picture& picture, float x, float y) {
  // Negative coordinates become column or row 0 of the content, so only points past the right or
  // bottom edge give none.
  const std::uint64_t column = to_pixel(x * picture.scale);
  // Added in 64 bits, because a saturated row plus top would wrap in 32 and could land inside the
  // picture.
  const std::uint64_t row = static_cast<std::uint64_t>(to_pixel(y * picture.scale)) + picture.top;
  if (column >= picture.width || row >= picture.height) return std::nullopt;
  const std::uint8_t* at = &picture.rgba[(row * picture.width + column) * 4];
  return Rgb{at[0], at[1], at[2]};
}

std::uint64_t see_through_count(const Picture& picture) { return see_through_count(picture, {}); }

// Counts pixels whose alpha is not 255, so half-transparent ones count too. Rows above the content
// and two squares at the bottom corners are left out.
std::uint64_t see_through_count(const Picture& picture, const std::vector<Area>& pages) {
  // Each page as whole pixels, one more on every side.
  struct Span {
    double left, top, right, bottom;
  };
  std::vector<Span> covered;
  covered.reserve(pages.size());
  for (const Area& page : pages) {
    // At scale 2 a page at x 10 with width 50 spans pixels 20 to 120; widened, it covers columns
    // 19 to 120, as the right bound of 121 is exclusive.
    covered.push_back({std::floor(page.x * picture.scale) - 1, std::floor(page.y * picture.scale) + picture.top - 1.0,
                       std::ceil((page.x + page.width) * picture.scale) + 1,
                       std::ceil((page.y + page.height) * picture.scale) + picture.top + 1.0});
  }
  const auto under_page = [&](std::uint64_t column, std::uint64_t row) {
    const auto x = static_cast<double>(column);
    const auto y = static_cast<double>(row);
    return std::ranges::any_of(covered, [&](const Span& s) { return x >= s.left && x < s.right && y >= s.top && y < s.bottom; });
  };
  // The side of the skipped corner squares: 12 window points, or 24 pixels at scale 2.
  const std::uint64_t m = to_pixel(12 * picture.scale);
  std::uint64_t count = 0;
  for (std::uint64_t row = picture.top; row < picture.height; ++row) {
    // Written as a sum because height - m would wrap around in a picture lower than m.
    const bool bottom = row + m >= picture.height;
    for (std::uint64_t column = 0; column < picture.width; ++column) {
      if (bottom && (column < m || column + m >= picture.width)) continue;
      if (picture.rgba[(row * picture.width + column) * 4 + 3] != 255 && !under_page(column, row)) ++count;
    }
  }
  return count;
}

// `colour` is 0xRRGGBB, and alpha is ignored. The rectangle is cut to the picture, so one wholly
// outside it counts 0.
std::uint64_t pixels_matching(const Picture& picture, float x, float y, float width, float height, std::uint32_t colour) {
  const std::uint64_t left = to_pixel(x * picture.scale);
  const std::uint64_t right = std::min<std::uint64_t>(picture.width, left + to_pixel(width * picture.scale));
  const std::uint64_t first = static_cast<std::uint64_t>(to_pixel(y * picture.scale)) + picture.top;
  const std::uint64_t end = std::min<std::uint64_t>(picture.height, first + to_pixel(height * picture.scale));
  const int r = static_cast<int>((colour >> 16) & 0xFF);
  const int g = static_cast<int>((colour >> 8) & 0xFF);
  const int b = static_cast<int>(colour & 0xFF);
  std::uint64_t count = 0;
  for (std::uint64_t row = first; row < end; ++row) {
    for (std::uint64_t column = left; column < right; ++column) {
      const std::uint8_t* at = &picture.rgba[(row * picture.width + column) * 4];
      // Each channel may differ by up to 24 on its own: a wanted 128 accepts 104 to 152.
      if (std::abs(at[0] - r) <= 24 && std::abs(at[1] - g) <= 24 && std::abs(at[2] - b) <= 24) ++count;
    }
  }
  return count;
}

std::optional<Picture> screen(toolkit::Window& window) {
  auto raster = window.capture();
  if (!raster || !raster->valid() || raster->width <= 0 || raster->height <= 0) return std::nullopt;
  const toolkit::Size size = window.viewport_size();
  return picture_of(*raster, size.width, size.height);
}

std::optional<Rgb> pixel(toolkit::Window& window, float x, float y) {
  auto picture = screen(window);
  if (!picture) return std::nullopt;
  return pixel_at(*picture, x, y);
}

std::optional<std::uint64_t> see_through(toolkit::Window& window) {
  auto raster = window.frame_raster();
  if (!raster || !raster->valid() || raster->width <= 0 || raster->height <= 0) return std::nullopt;
  const toolkit::Size size = window.viewport_size();
  const Picture picture = picture_of(*raster, size.width, size.height);
  // Four doubles per page (x, y, width, height), with room for 16 pages at first.
  std::vector<double> rects(4 * 16);
  std::int32_t count = kelu_web_pages(&window, rects.data(), 16);
  // A count above the capacity means more pages exist than were asked for, so the buffer grows and
  // the query runs again.
  if (count > 16) {
    rects.resize(static_cast<std::size_t>(count) * 4);
    count = kelu_web_pages(&window, rects.data(), count);
  }
  std::vector<Area> pages;
  // Also bounded by the buffer, in case the second count is larger than the first; a negative
  // count adds no pages.
  for (std::int32_t i = 0; i < count && std::cmp_less(i * 4 + 3, rects.size()); ++i) {
    const double* at = &rects[static_cast<std::size_t>(i) * 4];
    pages.push_back({static_cast<float>(at[0]), static_cast<float>(at[1]), static_cast<float>(at[2]), static_cast<float>(at[3])});
  }
  return see_through_count(picture, pages);
}

std::optional<std::uint64_t> pixels_of(toolkit::Window& window, float x, float y, float width, float height,
                                       std::uint32_t colour) {
  auto picture = screen(window);
  if (!picture) return std::nullopt;
  return pixels_matching(*picture, x, y, width, height, colour);
}

// False covers both a window that gave no picture and a file that could not be written.
bool capture(toolkit::Window& window, const std::filesystem::path& path) {
  auto raster = window.capture();
  return raster && toolkit::write_png(*raster, path).has_value();
}

}  // namespace scene::web
