// Text as an element: shaped with the inherited text style, wrapped to the
// width the layout gives it (unless white space is "nowrap"), cut with an
// ellipsis when the style asks for it.
#pragma once

#include <optional>

#include "toolkit/element.h"
#include "toolkit/style.h"
#include "toolkit/text_system.h"

namespace toolkit {

class TextElement final : public Element {
 public:
  // Bidirectional controls are left out of what is shown: a name cannot
  // make its end look like its start (kit/text.h).
  explicit TextElement(SharedString text);

  LayoutId request_layout(Window& window, App& app) override;
  void prepaint(Bounds bounds, Window& window, App& app) override;
  void paint(Bounds bounds, Window& window, App& app) override;

  const TextLayout& text_layout() const { return layout_; }

 private:
  TextLayout measure(TextSystem& text_system, float rem_size, std::optional<float> width);

  SharedString text_;
  TextStyle style_;
  TextLayout layout_;
  std::optional<float> layout_width_;
};

}  // namespace toolkit
