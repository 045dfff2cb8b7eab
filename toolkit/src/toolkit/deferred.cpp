/*
 * Passes layout through to the child, and at prepaint hands the child to the window's deferred
 * drawing.
 */
#include "toolkit/deferred.h"

#include "toolkit/window.h"

namespace toolkit {

LayoutId Deferred::request_layout(Window& window, App& app) { return child_.request_layout(window, app); }

void Deferred::prepaint(Bounds, Window& window, App&) { window.defer_draw(child_, priority_); }

}  // namespace toolkit
