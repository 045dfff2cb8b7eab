// Views: entities that render an element tree. A view type V has
//   AnyElement-convertible render(Window&, Context<V>&);
// which the framework calls every frame the view is shown.
#pragma once

#include <optional>
#include <utility>

#include "toolkit/app.h"
#include "toolkit/element.h"

namespace toolkit {

template <class V>
concept Renders = requires(V& view, Window& window, Context<V>& context) {
  { AnyElement(view.render(window, context)) };
};

// A view of any type: the entity plus its render function.
class AnyView {
 public:
  AnyView() = default;
  template <class V>
  AnyView(const Entity<V>& view)  // NOLINT(google-explicit-constructor)
      : entity_(view), render_(&render_view<V>) {}

  EntityId id() const { return entity_.id(); }
  const AnyEntity& entity() const { return entity_; }
  explicit operator bool() const { return static_cast<bool>(entity_); }
  // Renders the view (within an update of its entity).
  AnyElement render(Window& window, App& app) const;

 private:
  template <class V>
  static AnyElement render_view(const AnyEntity& entity, Window& window, App& app) {
    auto typed = WeakEntity<V>(entity.cell()).upgrade();
    if (!typed) return AnyElement();
    return typed->update(app, [&](V& value, Context<V>& context) { return AnyElement(value.render(window, context)); });
  }

  AnyEntity entity_;
  AnyElement (*render_)(const AnyEntity&, Window&, App&) = nullptr;
};

template <class V>
AnyElement::AnyElement(const Entity<V>& view) : AnyElement(AnyView(view)) {}

}  // namespace toolkit
