/*
 * Keeps the layout engine call out of the `Canvas` template, so `canvas.h` itself need not include
 * `window.h`.
 */
#include "toolkit/canvas.h"

#include "toolkit/window.h"

namespace toolkit {

LayoutId request_canvas_layout(Window& window, const Style& style) { return window.layout_engine().request_layout(style, {}); }

}  // namespace toolkit
