// `img`: a picture painted into the element's box: a premultiplied BGRA
// raster handed in by the view, or a PNG asset. Without a size it takes the
// picture's own size in px.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "toolkit/element.h"
#include "toolkit/painter.h"
#include "toolkit/raster.h"
#include "toolkit/style.h"

namespace toolkit {

// The newest picture of a source whose pictures change on their own (a
// camera), under the version that names its pixels.
struct LivePicture {
  std::shared_ptr<const Raster> raster;
  std::uint64_t version = 0;
};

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

  // A kept picture whose newest picture `newest` reads (null when the
  // source has none now): a frame for pictures alone
  // (`Context::notify_pictures`) paints what it reads then, without the
  // view being built again. It must read what the view would show.
  Img& follow(std::function<LivePicture(App&)> newest) & {
    follow_ = std::move(newest);
    return *this;
  }
  Img&& follow(std::function<LivePicture(App&)> newest) && {
    follow_ = std::move(newest);
    return std::move(*this);
  }

  // For a frame for pictures alone: the followed picture's newest picture,
  // with `newest` set when it is new; false when only building the view
  // again shows it (it went, or its size changed where the layout takes
  // the picture's own size).
  [[nodiscard]] bool read_newest(App& app, std::optional<LivePicture>& newest) const;
  // Takes `newest` for the paint to come; answers the box to paint again.
  Bounds show_newest(LivePicture newest, Window& window);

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
  std::function<LivePicture(App&)> follow_;
  std::shared_ptr<const Raster> raster_;
  // Where the last prepaint placed the picture.
  Bounds bounds_;
};

inline Img img(std::shared_ptr<const Raster> raster) { return Img(std::move(raster)); }
inline Img img(SharedString asset_path) { return Img(std::move(asset_path)); }

}  // namespace toolkit
