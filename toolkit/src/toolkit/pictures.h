// Pictures from the asset source: SVG documents rendered with librsvg (their
// currentColor set to the requested colour) and PNG files decoded once.
// Rendered sizes are cached per frame range, keyed by asset, size, colour
// and fit.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "kit/result.h"
#include "toolkit/assets.h"
#include "toolkit/color.h"
#include "toolkit/geometry.h"
#include "toolkit/object_fit.h"
#include "toolkit/raster.h"

namespace toolkit {

class PictureCache {
 public:
  explicit PictureCache(std::shared_ptr<const AssetSource> assets);
  PictureCache(const PictureCache&) = delete;
  PictureCache& operator=(const PictureCache&) = delete;
  ~PictureCache();

  // SVG asset `path` at `width` × `height` device pixels with currentColor
  // = `color`. Without a fit the document is drawn into the whole box as its
  // own preserveAspectRatio says (by default whole, centred); with one, the
  // document's own proportions (its size, else its viewBox) are stretched
  // (Fill), kept whole and centred (Contain), or kept at the covering size
  // with the centre part in the box (Cover). A fit needs a document with a
  // size or a viewBox.
  quro_core::Result<std::shared_ptr<const Raster>> render_svg(std::string_view path, int width, int height, Rgba color,
                                                              std::optional<ObjectFit> fit = std::nullopt);
  // SVG source text rendered the same way (not cached).
  static quro_core::Result<Raster> render_svg_source(std::string_view source, int width, int height, Rgba color,
                                                     std::optional<ObjectFit> fit = std::nullopt);
  // The document's own size in px.
  quro_core::Result<Size> svg_size(std::string_view path);
  // PNG asset `path`, decoded.
  quro_core::Result<std::shared_ptr<const Raster>> png(std::string_view path);

  // Drops renderings not used in the last few frames.
  void finish_frame();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace toolkit
