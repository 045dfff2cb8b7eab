// `canvas`: an element painted by the view's own callbacks. `prepaint(Bounds,
// Window&, App&) -> State` runs once the bounds are final (register hit
// boxes, shape text); `paint(Bounds, State&, Window&, App&)` draws with
// `window.painter()`. Sized by its style like any element.
#pragma once

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#include "toolkit/element.h"
#include "toolkit/style.h"

namespace toolkit {

LayoutId request_canvas_layout(Window& window, const Style& style);

template <class State>
class Canvas final : public Element, public Styled<Canvas<State>> {
 public:
  using Prepaint = std::function<State(Bounds, Window&, App&)>;
  using Paint = std::function<void(Bounds, State&, Window&, App&)>;

  Canvas(Prepaint prepaint, Paint paint) : prepaint_(std::move(prepaint)), paint_(std::move(paint)) {}
  Style& style() { return style_; }

  LayoutId request_layout(Window& window, App&) override { return request_canvas_layout(window, style_); }
  void prepaint(Bounds bounds, Window& window, App& app) override { state_.emplace(prepaint_(bounds, window, app)); }
  void paint(Bounds bounds, Window& window, App& app) override {
    if (state_) paint_(bounds, *state_, window, app);
  }

 private:
  Style style_;
  Prepaint prepaint_;
  Paint paint_;
  std::optional<State> state_;
};

template <class PrepaintFn, class PaintFn>
auto canvas(PrepaintFn prepaint, PaintFn paint) {
  using State = std::invoke_result_t<PrepaintFn&, Bounds, Window&, App&>;
  return Canvas<State>(std::move(prepaint), std::move(paint));
}

}  // namespace toolkit
