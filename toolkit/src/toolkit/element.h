// Elements: what views build every frame and the framework lays out, hit
// tests and paints.
//
// Every element follows one skeleton, in phases whose order `AnyElement`
// checks (a phase out of order is a bug and stops the process):
//   1. request_layout: build the layout node (children first) and keep what
//      later phases need (resolved styles, text layouts);
//   2. prepaint: with final bounds, register hit boxes, element ids, scroll
//      state and listeners;
//   3. paint: draw. A frame for pictures alone (`Window::repainting`)
//      paints the last frame's elements again, so painting must leave an
//      element as it was.
// An element tree lives until the next frame replaces it, so listeners and
// hit boxes of the last frame stay valid while events are dispatched.
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "toolkit/element_id.h"
#include "toolkit/geometry.h"
#include "toolkit/layout.h"
#include "toolkit/shared_string.h"

namespace toolkit {

class App;
class Window;
class AnyView;
template <class T>
class Entity;

class Element {
 public:
  virtual ~Element() = default;
  virtual const ElementId* id() const { return nullptr; }
  virtual LayoutId request_layout(Window& window, App& app) = 0;
  virtual void prepaint(Bounds bounds, Window& window, App& app) = 0;
  virtual void paint(Bounds bounds, Window& window, App& app) = 0;
};

// An element of any kind, owned, with its phase and results.
class AnyElement {
 public:
  AnyElement() = default;
  template <class E>
    requires(std::derived_from<E, Element> && !std::is_reference_v<E>)
  AnyElement(E&& element)  // NOLINT(google-explicit-constructor): elements convert implicitly
      : element_(std::make_unique<E>(std::move(element))) {}
  // Text as an element: takes the inherited text style.
  AnyElement(SharedString text);  // NOLINT(google-explicit-constructor)
  template <std::size_t N>
  AnyElement(const char (&literal)[N]) : AnyElement(SharedString(literal)) {}  // NOLINT(google-explicit-constructor)
  AnyElement(std::string text) : AnyElement(SharedString(std::move(text))) {}  // NOLINT(google-explicit-constructor)
  // A view as an element: renders it.
  AnyElement(AnyView view);  // NOLINT(google-explicit-constructor)
  template <class V>
  AnyElement(const Entity<V>& view);  // NOLINT(google-explicit-constructor); defined in view.h

  AnyElement(AnyElement&&) noexcept = default;
  AnyElement& operator=(AnyElement&&) noexcept = default;
  ~AnyElement();

  explicit operator bool() const { return element_ != nullptr; }
  Element* get() const { return element_.get(); }

  LayoutId request_layout(Window& window, App& app);
  // Uses the bounds the layout gave this element (plus the window's current
  // element offset).
  void prepaint(Window& window, App& app);
  void paint(Window& window, App& app);

  LayoutId layout_id() const { return layout_id_; }
  Bounds bounds() const { return bounds_; }
  // The key of this element's state between frames.
  std::uint64_t key() const { return key_; }

 private:
  enum class Phase { Start, LaidOut, Prepainted, Painted };
  void expect(Phase phase, const char* step) const;

  std::unique_ptr<Element> element_;
  Phase phase_ = Phase::Start;
  LayoutId layout_id_ = 0;
  Bounds bounds_;
  std::uint64_t key_ = 0;
};

// Children for container elements.
template <class Self>
class ParentElement {
 public:
  Self& child(AnyElement element) & {
    children_.push_back(std::move(element));
    return static_cast<Self&>(*this);
  }
  Self&& child(AnyElement element) && {
    children_.push_back(std::move(element));
    return std::move(static_cast<Self&>(*this));
  }
  // Appends every element of `range` (moved out).
  template <class Range>
  Self& children(Range&& range) & {
    for (auto& element : range) children_.push_back(AnyElement(std::move(element)));
    return static_cast<Self&>(*this);
  }
  template <class Range>
  Self&& children(Range&& range) && {
    for (auto& element : range) children_.push_back(AnyElement(std::move(element)));
    return std::move(static_cast<Self&>(*this));
  }

 protected:
  std::vector<AnyElement> children_;
};

}  // namespace toolkit
