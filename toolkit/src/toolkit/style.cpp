/*
 * Turns colours, lengths and text overrides into the concrete values that layout and painting work
 * with. Lengths are resolved against a rem size plus a basis, which is the box's shorter side for
 * corner radii and the font size for text. The shadow helpers only build lists to store in
 * Style::box_shadow.
 */
#include "toolkit/style.h"

#include <algorithm>
#include <cmath>

namespace toolkit {

// With r and a at 1 and the others at 0 the result is 0xFF0000FF. Clamping first keeps 1.2 at 255,
// so it cannot spill into the neighbouring byte.
std::uint32_t Rgba::to_rgba32() const {
  auto byte = [](float v) { return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
  return byte(r) << 24 | byte(g) << 16 | byte(b) << 8 | byte(a);
}

Corners<float> Style::resolved_corner_radii(Size size, float rem_size) const {
  Corners<float> radii;
  const float basis = std::min(size.width, size.height);
  corner_radii.top_left.resolve(rem_size, &basis, radii.top_left);
  corner_radii.top_right.resolve(rem_size, &basis, radii.top_right);
  corner_radii.bottom_right.resolve(rem_size, &basis, radii.bottom_right);
  corner_radii.bottom_left.resolve(rem_size, &basis, radii.bottom_left);
  return radii;
}

float TextStyle::line_height_px(float rem_size) const {
  float out = font_size * kDefaultLineHeight;
  line_height.resolve(rem_size, &font_size, out);
  return out;
}

void TextStyleRefinement::apply_to(TextStyle& style, float rem_size) const {
  if (color) style.color = *color;
  if (font_family) style.font_family = *font_family;
  if (font_weight) style.font_weight = *font_weight;
  if (font_style) style.font_style = *font_style;
  if (font_size) {
    // Fractions of a font size refer to the inherited size (like em).
    float size = style.font_size;
    // The result goes into a separate local because the basis points at style.font_size itself.
    font_size->resolve(rem_size, &style.font_size, size);
    style.font_size = size;
  }
  if (line_height) style.line_height = *line_height;
  if (white_space) style.white_space = *white_space;
  if (overflow) style.overflow = *overflow;
  if (align) style.align = *align;
}

std::vector<BoxShadow> shadow_small() { return {{black().with_alpha(0.05f), {0, 1}, 2, 0}}; }

std::vector<BoxShadow> shadow_medium() {
  return {{black().with_alpha(0.1f), {0, 4}, 6, -1}, {black().with_alpha(0.1f), {0, 2}, 4, -2}};
}

std::vector<BoxShadow> shadow_large() {
  return {{black().with_alpha(0.1f), {0, 10}, 15, -3}, {black().with_alpha(0.1f), {0, 4}, 6, -4}};
}

}  // namespace toolkit
