// `img`: a picture painted into the element's box: a premultiplied BGRA
// raster handed in by the view, or a PNG asset. Without a size it takes the
// picture's own size in px.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

#include "toolkit/element.h"
#include "toolkit/painter.h"
#include "toolkit/raster.h"
#include "toolkit/style.h"

namespace toolkit {

class Img final : public Element, public Styled<Img> {
 public:
  explicit Img(std::shared_ptr<const Raster> raster) : source_(std::move(raster)) {}
  explicit Img(SharedString asset_path) : source_(std::move(asset_path)) {}
  Style& style() { return style_; }
  Img& object_fit(ObjectFit fit) & {
    fit_ = fit;
    return *this;
  }
  Img&& object_fit(ObjectFit fit) && {
    fit_ = fit;
    return std::move(*this);
  }
  // A large picture shown smaller than its own size is resampled once per
  // `version` to the device pixels it covers and kept under `id` (unique in
  // the window); a frame showing the same version at the same size only
  // copies the kept picture. The caller changes `version` whenever the
  // raster's pixels change.
  Img& keep_scaled(ElementId id, std::uint64_t version) & {
    kept_ = Kept{std::move(id), version};
    return *this;
  }
  Img&& keep_scaled(ElementId id, std::uint64_t version) && {
    kept_ = Kept{std::move(id), version};
    return std::move(*this);
  }

  LayoutId request_layout(Window& window, App& app) override;
  void prepaint(Bounds bounds, Window& window, App& app) override;
  void paint(Bounds bounds, Window& window, App& app) override;

 private:
  struct Kept {
    ElementId id;
    std::uint64_t version = 0;
  };
  std::shared_ptr<const Raster> resolve(App& app);
  // Paints through the kept copy; false when the picture is drawn at or
  // past its own size, where a copy would only cost memory.
  bool paint_kept(const Kept& kept, Bounds bounds, const Corners<float>& radii, Window& window);

  Style style_;
  std::variant<std::shared_ptr<const Raster>, SharedString> source_;
  ObjectFit fit_ = ObjectFit::Contain;
  std::optional<Kept> kept_;
  std::shared_ptr<const Raster> raster_;
};

inline Img img(std::shared_ptr<const Raster> raster) { return Img(std::move(raster)); }
inline Img img(SharedString asset_path) { return Img(std::move(asset_path)); }

}  // namespace toolkit
