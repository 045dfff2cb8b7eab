/*
 * Shows a web page or courseware inside the viewer through a native web view, which is created at
 * the first render because it needs the window. While the user is not operating the page, the
 * native view is placed hidden and the canvas shows the last frame copied from it. A loop fetches
 * state and frames, toggle switches between the two modes, and each paint of the canvas passes its
 * bounds on to the native view.
 */
#include "workspace/library_web/preview.h"

#include <chrono>
#include <variant>
#include <vector>

#include "toolkit/canvas.h"
#include "toolkit/div.h"
#include "toolkit/painter.h"
#include "widgets/buttons.h"
#include "widgets/control.h"
#include "widgets/helpers.h"

namespace workspace::library_web {

namespace {

using namespace std::chrono_literals;
using toolkit::px;
using toolkit::rems;

constexpr auto kPollEvery = 100ms;
constexpr std::uint32_t kHidden = 0;
constexpr std::uint32_t kOperating = 3;
constexpr std::uint32_t kSnapshotAndHide = 0;
// One row of a frame: 1024 pixels of 4 bytes, 4096 bytes. The width must agree with the 1024 given
// to raster_from_bgra in poll.
constexpr std::size_t kRowBytes = 1024 * 4;

toolkit::Task<void> poll_loop(toolkit::WeakEntity<Preview> self, toolkit::App& app) {
  while (true) {
    co_await app.timer(kPollEvery);
    if (!self.update(app, [](Preview& preview, Preview::Context& cx) { preview.poll(cx); }).has_value()) co_return;
  }
}

}  // namespace

std::string_view note_for(const WebKind& kind) {
  if (kind.type == WebKind::Type::Plain) return "独立网页预览 · 登录与操作不会发送给其他人";
  return "课件预览 · 这里的操作只在本机，不会同步给学生";
}

Preview Preview::create(std::string address, WebKind kind, Context& cx, const scene::web::Native& native) {
  cx.on_release([](Preview& preview, toolkit::App&) { preview.image.reset(); });
  cx.spawn([](toolkit::WeakEntity<Preview> weak, toolkit::App& app) { return poll_loop(weak, app); }).detach();
  return Preview(std::move(address), std::move(kind), native);
}

void Preview::poll(Context& cx) {
  if (!view) return;
  scene::web::State fresh = view->state();
  // A frame is copied only when the counter has moved, as a whole page is large. The height must
  // be positive before it is cast to unsigned; a page 600 high needs 600 * 4096 = 2457600 bytes.
  if (fresh.frames != state.frames && view->page_height() > 0) {
    const auto height = static_cast<std::uint32_t>(view->page_height());
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(height) * kRowBytes);
    const std::int32_t copied = native_->frame(view->handle(), pixels.data(), static_cast<std::uint32_t>(pixels.size()));
    // If nothing was copied or the raster cannot be made, the previous picture stays.
    if (copied >= 1) {
      if (auto raster = pdf::raster_from_bgra(1024, height, std::move(pixels))) image = pdf::into_image(std::move(*raster));
    }
  }
  state = std::move(fresh);
  cx.notify();
}

void Preview::toggle(Context& cx) {
  const bool was = interactive;
  interactive = !interactive;
  // Sent only on leaving the operating mode. The next paint then calls place with the hidden mode,
  // because `interactive` has already been flipped.
  if (was && view) native_->action(view->handle(), kSnapshotAndHide);
  cx.notify();
}

// Called from the canvas while it paints, since the bounds are known only after layout. The same
// rectangle is passed twice.
void Preview::place(toolkit::Bounds bounds) const {
  if (!view) return;
  const auto& b = bounds;
  native_->place(view->handle(), interactive ? kOperating : kHidden, b.origin.x, b.origin.y, b.size.width, b.size.height,
                 b.origin.x, b.origin.y, b.size.width, b.size.height);
}

toolkit::AnyElement Preview::render(toolkit::Window& window, Context& cx) {
  if (!view) {
    // Tried again at each render until it succeeds; success clears the error of an earlier
    // attempt.
    auto made = scene::web::View::create(address, kind, true, window, *native_);
    if (made) {
      view.emplace(std::move(*made));
      error.clear();
    } else {
      error = std::move(made.error());
    }
  }
  // On the viewer's dark ground, in the dark look so the label can be read.
  auto toggle_button = ui::dark_button_look(
      ui::control(toolkit::ElementId("web-preview-interact"), interactive ? "结束操作" : "操作网页", false, 0x4D7396, cx,
                  [](Preview& preview, toolkit::Window&, Context& inner) { preview.toggle(inner); }),
      false);
  // An error reported by the page's state takes precedence over one from creating the view.
  const std::string& shown_error = state.error.empty() ? error : state.error;
  // The canvas holds the entity and the picture of this drawing only.
  auto strong = cx.entity();
  auto painted = image;
  auto canvas = toolkit::canvas([](toolkit::Bounds bounds, toolkit::Window&, toolkit::App&) { return bounds; },
                                [strong, painted](toolkit::Bounds bounds, toolkit::Bounds&, toolkit::Window& window, toolkit::App& app) {
                                  strong.read(app).place(bounds);
                                  auto& painter = window.painter();
                                  painter.paint_quad(toolkit::PaintQuad{bounds, {}, toolkit::rgb(0xFFFFFF), {}, {}});
                                  // Painted over the white ground, which stays visible around a
                                  // picture of other proportions and until the first frame
                                  // arrives.
                                  if (painted) painter.paint_raster(*painted, bounds, toolkit::ObjectFit::Contain);
                                });
  canvas.width_full().flex_1().min_height(px(200));
  return toolkit::AnyElement(toolkit::div()
                                 .id("library-web")
                                 .flex_col()
                                 .size_full()
                                 .gap(rems(0.5f))
                                 .child(ui::text(std::string(note_for(kind)), 0xDCE4EC, 12))
                                 .child(toolkit::div().flex_row().items_center().gap(rems(0.5f)).child(std::move(toggle_button)))
                                 .child(ui::text(shown_error, 0xB34C42, 12))
                                 .child(std::move(canvas)));
}

}  // namespace workspace::library_web
