#include "toolkit/text_element.h"

#include "kit/text.h"

#include <cmath>

#include "toolkit/view.h"
#include "toolkit/window.h"

namespace toolkit {

TextElement::TextElement(SharedString text)
    : text_(quro_core::kit::has_bidi_controls(text.view()) ? SharedString(quro_core::kit::without_bidi_controls(text.view()))
                                                           : std::move(text)) {}

namespace {

const Style& leaf_style() {
  static const Style style;
  return style;
}

}  // namespace

TextLayout TextElement::measure(TextSystem& text_system, float rem_size, std::optional<float> width) {
  const bool wraps = style_.white_space == WhiteSpace::Normal;
  const bool ellipsis = style_.overflow == TextOverflow::Ellipsis;
  layout_ = text_system.layout(text_.view(), style_, rem_size, wraps ? width : std::nullopt,
                               ellipsis && !wraps ? width : std::nullopt);
  layout_width_ = width;
  return layout_;
}

LayoutId TextElement::request_layout(Window& window, App& app) {
  style_ = window.text_style();
  TextSystem& text_system = app.text_system();
  const float rem = window.rem_size();
  // What the measure reads: the text, how it is set, and the fonts there are.
  MeasureKey key;
  key.add(text_.view()).add(style_.font_family.view()).add(static_cast<std::uint64_t>(style_.font_weight.value));
  key.add(static_cast<std::uint64_t>(style_.font_style)).add(style_.font_size).add(style_.line_height_px(rem));
  key.add(static_cast<std::uint64_t>(style_.white_space)).add(static_cast<std::uint64_t>(style_.overflow));
  key.add(text_system.font_generation());
  return window.layout_engine().request_measured_layout(
      leaf_style(), [this, &text_system, rem](std::optional<float> known_width, std::optional<float>,
                                              AvailableSpace available_width, AvailableSpace) {
        std::optional<float> width = known_width;
        if (!width && available_width.is_definite()) width = available_width.value;
        const TextLayout layout = measure(text_system, rem, width);
        Size size = layout.size();
        // Whole pixels, so that rounding the box never wraps the last word.
        size.width = std::ceil(size.width);
        if (style_.overflow == TextOverflow::Ellipsis && width) size.width = std::min(size.width, *width);
        return size;
      },
      key);
}

void TextElement::prepaint(Bounds bounds, Window& window, App& app) {
  // Reuse the last measured layout when its width is the final one.
  const bool same = layout_.valid() && layout_width_ && std::abs(*layout_width_ - bounds.size.width) <= 1.0f;
  const bool needs_width = style_.white_space == WhiteSpace::Normal || style_.overflow == TextOverflow::Ellipsis;
  if (!layout_.valid() || (needs_width && !same)) {
    measure(app.text_system(), window.rem_size(), bounds.size.width + 0.5f);
  }
}

void TextElement::paint(Bounds bounds, Window& window, App&) {
  Painter& painter = window.painter();
  const Bounds reach{bounds.origin, {std::max(bounds.size.width, layout_.size().width), layout_.size().height}};
  if (!painter.may_show(reach)) return;
  layout_.paint(painter, bounds.origin, style_.color, style_.align, bounds.size.width);
}

}  // namespace toolkit
