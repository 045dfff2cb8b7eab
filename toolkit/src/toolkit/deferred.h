// `deferred`: lays its child out where it stands but draws it after the
// whole tree, on top of everything and outside its ancestors' clips (menus,
// popovers, dialogs). Lower priorities draw first.
#pragma once

#include "toolkit/element.h"

namespace toolkit {

class Deferred final : public Element {
 public:
  explicit Deferred(AnyElement child) : child_(std::move(child)) {}
  Deferred& priority(int value) & {
    priority_ = value;
    return *this;
  }
  Deferred&& priority(int value) && {
    priority_ = value;
    return std::move(*this);
  }

  LayoutId request_layout(Window& window, App& app) override;
  void prepaint(Bounds bounds, Window& window, App& app) override;
  void paint(Bounds, Window&, App&) override {}

 private:
  AnyElement child_;
  int priority_ = 0;
};

inline Deferred deferred(AnyElement child) { return Deferred(std::move(child)); }

}  // namespace toolkit
