// Synthetic pointer input (kelu_web_press, _hover): events are put into
// GDK's own queue for the window that would take them, as the stage routes
// the mouse. Window pictures come from the toolkit's window capture.
#include <gtk/gtk.h>

#include <cmath>
#include <memory>

#include "native/web/kelu_web.h"
#include "native/web/stage.h"

namespace {

struct InputEventFree {
  void operator()(GdkEvent* event) const { gdk_event_free(event); }
};

// Where the events of a gesture that starts at (x, y) go.
struct InputTarget {
  GdkWindow* window = nullptr;
  double dx = 0;  // add to window points to get the target window's points
  double dy = 0;
  GdkDevice* device = nullptr;
};

InputTarget input_target(kelu::web::Stage& stage, double x, double y) {
  InputTarget target;
  GtkWidget* area = stage.area();
  kelu::web::StageMember* member = stage.route(x, y);
  GtkWidget* widget = member != nullptr ? member->page : area;
  if (widget == nullptr || area == nullptr) return target;
  GdkWindow* area_window = gtk_widget_get_window(area);
  target.window = gtk_widget_get_window(widget);
  if (area_window == nullptr || target.window == nullptr) return {};
  int ax = 0, ay = 0, tx = 0, ty = 0;
  gdk_window_get_origin(area_window, &ax, &ay);
  gdk_window_get_origin(target.window, &tx, &ty);
  target.dx = ax - tx;
  target.dy = ay - ty;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(area_window));
  target.device = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  return target;
}

guint32 input_time() { return static_cast<guint32>(g_get_monotonic_time() / 1000); }

void put_motion(const InputTarget& target, double x, double y, guint state) {
  std::unique_ptr<GdkEvent, InputEventFree> event(gdk_event_new(GDK_MOTION_NOTIFY));
  event->motion.window = GDK_WINDOW(g_object_ref(target.window));
  event->motion.send_event = TRUE;
  event->motion.time = input_time();
  event->motion.x = x + target.dx;
  event->motion.y = y + target.dy;
  event->motion.state = state;
  int ox = 0, oy = 0;
  gdk_window_get_origin(target.window, &ox, &oy);
  event->motion.x_root = event->motion.x + ox;
  event->motion.y_root = event->motion.y + oy;
  if (target.device != nullptr) gdk_event_set_device(event.get(), target.device);
  gdk_event_put(event.get());
  // GDK holds a motion back until its window's frame clock flushes events
  // (or another event follows it), as it does to compress real motion; a
  // hover alone would otherwise never arrive.
  if (GdkFrameClock* clock = gdk_window_get_frame_clock(target.window)) {
    gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_FLUSH_EVENTS);
  }
}

void put_button(const InputTarget& target, GdkEventType type, double x, double y, guint state) {
  std::unique_ptr<GdkEvent, InputEventFree> event(gdk_event_new(type));
  event->button.window = GDK_WINDOW(g_object_ref(target.window));
  event->button.send_event = TRUE;
  event->button.time = input_time();
  event->button.x = x + target.dx;
  event->button.y = y + target.dy;
  event->button.state = state;
  event->button.button = 1;
  int ox = 0, oy = 0;
  gdk_window_get_origin(target.window, &ox, &oy);
  event->button.x_root = event->button.x + ox;
  event->button.y_root = event->button.y + oy;
  if (target.device != nullptr) gdk_event_set_device(event.get(), target.device);
  gdk_event_put(event.get());
}

}  // namespace

extern "C" {

void kelu_web_press(void* view, double x, double y, double dx, double dy) {
  kelu::web::Stage* stage = kelu::web::Stage::of(view);
  if (stage == nullptr) return;
  // The whole gesture goes where it began, as a held button keeps the mouse.
  const InputTarget target = input_target(*stage, x, y);
  if (target.window == nullptr) return;
  put_motion(target, x, y, 0);
  put_button(target, GDK_BUTTON_PRESS, x, y, 0);
  put_motion(target, x + dx, y + dy, GDK_BUTTON1_MASK);
  put_button(target, GDK_BUTTON_RELEASE, x + dx, y + dy, GDK_BUTTON1_MASK);
}

void kelu_web_hover(void* view, double x, double y) {
  kelu::web::Stage* stage = kelu::web::Stage::of(view);
  if (stage == nullptr) return;
  const InputTarget target = input_target(*stage, x, y);
  if (target.window != nullptr) put_motion(target, x, y, 0);
}

bool kelu_web_input_pending(void) { return gdk_events_pending() != FALSE; }

}
