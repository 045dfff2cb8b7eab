// `svg`: an SVG asset painted at the element's size in the text colour (the
// document's currentColor). Without a size it takes the document's own.
// Without an object fit the document is drawn into the box as its own
// preserveAspectRatio says; with one it is stretched, contained or covers
// the box as `Img` does (see pictures.h). The element's corner radius clips
// the picture.
#pragma once

#include <optional>

#include "toolkit/element.h"
#include "toolkit/object_fit.h"
#include "toolkit/style.h"

namespace toolkit {

class Svg final : public Element, public Styled<Svg> {
 public:
  Svg() = default;
  Style& style() { return style_; }
  // The asset path, e.g. "close.svg".
  Svg& path(SharedString asset) & {
    path_ = std::move(asset);
    return *this;
  }
  Svg&& path(SharedString asset) && {
    path_ = std::move(asset);
    return std::move(*this);
  }
  Svg& object_fit(ObjectFit fit) & {
    fit_ = fit;
    return *this;
  }
  Svg&& object_fit(ObjectFit fit) && {
    fit_ = fit;
    return std::move(*this);
  }

  LayoutId request_layout(Window& window, App& app) override;
  void prepaint(Bounds bounds, Window& window, App& app) override;
  void paint(Bounds bounds, Window& window, App& app) override;

 private:
  Style style_;
  SharedString path_;
  Rgba color_;
  std::optional<ObjectFit> fit_;
};

inline Svg svg() { return Svg(); }

}  // namespace toolkit
