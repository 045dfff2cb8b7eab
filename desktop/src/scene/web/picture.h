// What the window really shows, native web pages included, for the built-in
// checks: a picture of the window read back from the display in memory
// (no file), single pixels, the count of pixels that are not opaque and
// the count of pixels near a colour in a rectangle. The picture holds only
// the window's content, so `top` (rows above the content) is 0 here.
//
// Window points map to picture pixels as (x × scale, y × scale + top);
// float-to-pixel conversions truncate toward zero, turn negative values and
// NaN into 0 and saturate at 4294967295.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "toolkit/raster.h"

namespace toolkit {
class Window;
}

namespace scene::web {

struct Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // straight RGBA, rows of width × 4 bytes
  float scale = 1;
  std::uint32_t top = 0;
};
using Rgb = std::array<std::uint8_t, 3>;

std::uint32_t to_pixel(float value);
// A picture of a window capture whose content is `content_width` logical
// pixels wide and `content_height` high.
Picture picture_of(const toolkit::Raster& raster, float content_width, float content_height);
std::optional<Rgb> pixel_at(const Picture& picture, float x, float y);
std::uint64_t see_through_count(const Picture& picture);
// A rectangle in window points.
struct Area {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
};
// The same, where a pixel that a native page lies beneath (within a pixel
// of its edge, for the drawing's soft edges) is not counted: the page shows
// there, not what lies behind the window.
std::uint64_t see_through_count(const Picture& picture, const std::vector<Area>& pages);
std::uint64_t pixels_matching(const Picture& picture, float x, float y, float width, float height, std::uint32_t colour);

// The same on a fresh picture of the window; none when none could be taken.
std::optional<Picture> screen(toolkit::Window& window);
std::optional<Rgb> pixel(toolkit::Window& window, float x, float y);
// What the window lets show through, counted on the toolkit's own frame: the
// native pages lie beneath that frame and show only where it is left open,
// and the GTK window has no alpha of its own, so a picture read back from
// the display is opaque whatever it shows. An open pixel with no page
// beneath it is where the desktop would show; none when the window has not
// drawn a frame.
std::optional<std::uint64_t> see_through(toolkit::Window& window);
std::optional<std::uint64_t> pixels_of(toolkit::Window& window, float x, float y, float width, float height,
                                       std::uint32_t colour);
// Writes the window's picture as PNG to `path`; true when written.
bool capture(toolkit::Window& window, const std::filesystem::path& path);

}  // namespace scene::web
