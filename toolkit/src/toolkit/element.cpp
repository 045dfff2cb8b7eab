/*
 * Wraps text and views as owned elements and takes each one through layout, prepaint and paint.
 * Each step checks the phase left by the one before and stores its own results. A view is rendered
 * during layout, and the child it yields serves the later two phases.
 */
#include "toolkit/element.h"

#include <cstdio>
#include <cstdlib>

#include "toolkit/text_element.h"
#include "toolkit/view.h"
#include "toolkit/window.h"

namespace toolkit {

namespace {

// A view shown as an element: renders it during layout.
class ViewElement final : public Element {
 public:
  explicit ViewElement(AnyView view) : view_(std::move(view)) {}

  LayoutId request_layout(Window& window, App& app) override {
    window.record_entity_access(view_.id());
    child_ = view_.render(window, app);
    // A view without a render function yields an empty element, whose layout would abort in
    // `expect`, so a text element takes its place.
    if (!child_) child_ = AnyElement(SharedString());
    return child_.request_layout(window, app);
  }
  void prepaint(Bounds, Window& window, App& app) override { child_.prepaint(window, app); }
  void paint(Bounds, Window& window, App& app) override { child_.paint(window, app); }

 private:
  AnyView view_;
  AnyElement child_;
};

}  // namespace

AnyElement::AnyElement(SharedString text) : element_(std::make_unique<TextElement>(std::move(text))) {}

AnyElement::AnyElement(AnyView view) : element_(std::make_unique<ViewElement>(std::move(view))) {}

AnyElement::~AnyElement() = default;

// A default-constructed or moved-from element holds no pointer and aborts here too, whatever its
// phase.
void AnyElement::expect(Phase phase, const char* step) const {
  if (phase_ != phase || !element_) {
    std::fprintf(stderr, "toolkit: element phase out of order at %s\n", step);
    std::abort();
  }
}

LayoutId AnyElement::request_layout(Window& window, App& app) {
  expect(Phase::Start, "request_layout");
  // Entered before the children are laid out and exited after, so their ids nest under this one.
  key_ = window.enter_element(element_->id());
  layout_id_ = element_->request_layout(window, app);
  window.exit_element();
  phase_ = Phase::LaidOut;
  return layout_id_;
}

void AnyElement::prepaint(Window& window, App& app) {
  expect(Phase::LaidOut, "prepaint");
  bounds_ = window.layout_bounds(layout_id_);
  element_->prepaint(bounds_, window, app);
  phase_ = Phase::Prepainted;
}

void AnyElement::paint(Window& window, App& app) {
  if (phase_ == Phase::LaidOut) return;  // skipped by a hidden parent
  // Reuses the bounds of the last prepaint; outside a repaint, painting twice aborts below.
  if (phase_ == Phase::Painted && window.repainting()) {
    element_->paint(bounds_, window, app);
    return;
  }
  expect(Phase::Prepainted, "paint");
  element_->paint(bounds_, window, app);
  phase_ = Phase::Painted;
}


AnyElement AnyView::render(Window& window, App& app) const {
  if (render_ == nullptr) return AnyElement();
  return render_(entity_, window, app);
}

}  // namespace toolkit
