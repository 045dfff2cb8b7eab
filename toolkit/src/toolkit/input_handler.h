// Text input from the platform: an element that edits text registers an
// input handler for its focus handle while it paints
// (`Window::handle_input`). While that handle has keyboard focus, the
// window routes the platform's input method to it (typed characters,
// compositions with their marked text, questions about the text and where
// it is drawn), and headless driving does the same.
//
// The eight operations speak UTF-16 ranges (see PlatformInputHandler in
// platform/platform.h); the element's bounds of the last paint come with
// `bounds_for_range`.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "toolkit/app.h"
#include "toolkit/platform/platform.h"

namespace toolkit {

class InputHandler {
 public:
  virtual ~InputHandler() = default;
  virtual std::optional<std::string> text_for_range(Utf16Range range, std::optional<Utf16Range>& adjusted, Window& window,
                                                    App& app) = 0;
  virtual std::optional<Utf16Selection> selected_text_range(Window& window, App& app) = 0;
  virtual std::optional<Utf16Range> marked_text_range(Window& window, App& app) = 0;
  virtual void unmark_text(Window& window, App& app) = 0;
  virtual void replace_text_in_range(std::optional<Utf16Range> range, std::string_view text, Window& window, App& app) = 0;
  virtual void replace_and_mark_text_in_range(std::optional<Utf16Range> range, std::string_view text,
                                              std::optional<Utf16Range> selection, Window& window, App& app) = 0;
  virtual std::optional<Bounds> bounds_for_range(Utf16Range range, Bounds element_bounds, Window& window, App& app) = 0;
  virtual std::optional<std::size_t> character_index_for_point(Point point, Window& window, App& app) = 0;
};

// An input handler that forwards to an entity V with the same eight
// operations taking `(…, Window&, Context<V>&)`, each as one update of the
// entity. Once the entity is released, questions answer nothing and edits
// do nothing.
template <class V>
class EntityInputHandler final : public InputHandler {
 public:
  explicit EntityInputHandler(WeakEntity<V> entity) : entity_(std::move(entity)) {}

  std::optional<std::string> text_for_range(Utf16Range range, std::optional<Utf16Range>& adjusted, Window& window,
                                            App& app) override {
    return ask<std::optional<std::string>>(app, [&](V& v, Context<V>& cx) { return v.text_for_range(range, adjusted, window, cx); });
  }
  std::optional<Utf16Selection> selected_text_range(Window& window, App& app) override {
    return ask<std::optional<Utf16Selection>>(app, [&](V& v, Context<V>& cx) { return v.selected_text_range(window, cx); });
  }
  std::optional<Utf16Range> marked_text_range(Window& window, App& app) override {
    return ask<std::optional<Utf16Range>>(app, [&](V& v, Context<V>& cx) { return v.marked_text_range(window, cx); });
  }
  void unmark_text(Window& window, App& app) override {
    (void)entity_.update(app, [&](V& v, Context<V>& cx) { v.unmark_text(window, cx); });
  }
  void replace_text_in_range(std::optional<Utf16Range> range, std::string_view text, Window& window, App& app) override {
    (void)entity_.update(app, [&](V& v, Context<V>& cx) { v.replace_text_in_range(range, text, window, cx); });
  }
  void replace_and_mark_text_in_range(std::optional<Utf16Range> range, std::string_view text, std::optional<Utf16Range> selection,
                                      Window& window, App& app) override {
    (void)entity_.update(app, [&](V& v, Context<V>& cx) { v.replace_and_mark_text_in_range(range, text, selection, window, cx); });
  }
  std::optional<Bounds> bounds_for_range(Utf16Range range, Bounds element_bounds, Window& window, App& app) override {
    return ask<std::optional<Bounds>>(app, [&](V& v, Context<V>& cx) { return v.bounds_for_range(range, element_bounds, window, cx); });
  }
  std::optional<std::size_t> character_index_for_point(Point point, Window& window, App& app) override {
    return ask<std::optional<std::size_t>>(app, [&](V& v, Context<V>& cx) { return v.character_index_for_point(point, window, cx); });
  }

 private:
  template <class R, class F>
  R ask(App& app, F&& f) {
    auto answer = entity_.update(app, std::forward<F>(f));
    if (!answer) return R{};
    return std::move(*answer);
  }

  WeakEntity<V> entity_;
};

template <class V>
std::shared_ptr<InputHandler> entity_input_handler(const Entity<V>& entity) {
  return std::make_shared<EntityInputHandler<V>>(entity.downgrade());
}
template <class V>
std::shared_ptr<InputHandler> entity_input_handler(WeakEntity<V> entity) {
  return std::make_shared<EntityInputHandler<V>>(std::move(entity));
}

}  // namespace toolkit
