// Opens one GTK window through the toolkit, waits for GTK to have it drawn,
// reads the window back from the display server, clicks a button, and
// closes the window through its close request. Prints "GTK_WINDOW_OK ..."
// and exits 0 when everything held; otherwise prints the reason and exits
// with a non-zero status. Run by the GTK window test under its own Xvfb.
//
// With the argument "native-focus" it checks that a native child holding
// GTK's focus hands Tab, Shift+Tab and Escape back to the content. Prints
// "GTK_NATIVE_FOCUS_OK".
//
// With the argument "input" it checks the text input and clipboard wiring
// instead: key events sent through GTK reach a focused editor through the
// input method (a plain key commits, a dead key composes and then commits),
// and text goes through GtkClipboard both ways. Prints "GTK_INPUT_OK ...".
//
// The arguments "chooser", "drop" and "resize" run the platform services'
// probes of gtk_probe_services.cpp; "drop-source" is the other program of
// the drop probe.
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "gtk_probe_kit.h"
#include "test_editor.h"
#include "toolkit/glib_handles.h"
#include "toolkit/toolkit.h"

using namespace toolkit;
using namespace std::chrono_literals;
using namespace gtk_probe;

namespace {

struct ProbeView {
  int clicks = 0;
  AnyElement render(Window&, Context<ProbeView>& cx) {
    return div()
        .size_full()
        .flex_row()
        .items_start()
        .padding(px(20))
        .gap(px(20))
        .child(div().id("red").size(px(40)).background(rgb(0xD03030)))
        .child(div()
                   .id("button")
                   .size(px(60))
                   .background(clicks > 0 ? rgb(0x30A030) : rgb(0x3050D0))
                   .on_click(cx.listener<ClickEvent>([](ProbeView& self, const ClickEvent&, Window&, Context<ProbeView>& c) {
                     ++self.clicks;
                     c.notify();
                   })))
        // A scrolled list whose content is blue for 55 px, red for 10 and
        // green below: after one wheel notch its top shows the red band.
        .child(div()
                   .id("list")
                   .width(px(60))
                   .height(px(100))
                   .flex_col()
                   .overflow_y_scroll()
                   .child(div().flex_shrink_0().width_full().height(px(55)).background(rgb(0x3050D0)))
                   .child(div().flex_shrink_0().width_full().height(px(10)).background(rgb(0xD03030)))
                   .child(div().flex_shrink_0().width_full().height(px(335)).background(rgb(0x30A030))));
  }
};

struct EventRelease {
  void operator()(GdkEvent* event) const { gdk_event_free(event); }  // also drops the event's window reference
};
using EventPtr = std::unique_ptr<GdkEvent, EventRelease>;

// The drawing area the toolkit draws a window's content into, found below
// `widget`.
GtkWidget* drawing_area(GtkWidget* widget) {
  if (GTK_IS_DRAWING_AREA(widget)) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GtkWidget* found = nullptr;
  const ListPtr children(gtk_container_get_children(GTK_CONTAINER(widget)));
  for (GList* child = children.get(); child != nullptr && found == nullptr; child = child->next) {
    found = drawing_area(GTK_WIDGET(child->data));
  }
  return found;
}

// One notch of the mouse wheel downwards at (x, y) of the toplevel's
// content, as GTK delivers it to the drawing area.
bool send_wheel_notch(double x, double y) {
  const ListPtr toplevels(gtk_window_list_toplevels());
  GtkWidget* area = toplevels ? drawing_area(GTK_WIDGET(toplevels->data)) : nullptr;
  if (area == nullptr || gtk_widget_get_window(area) == nullptr) return false;
  const EventPtr owned(gdk_event_new(GDK_SCROLL));
  GdkEvent* event = owned.get();
  event->scroll.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(area)));
  event->scroll.send_event = TRUE;
  event->scroll.time = GDK_CURRENT_TIME;
  event->scroll.x = x;
  event->scroll.y = y;
  event->scroll.direction = GDK_SCROLL_DOWN;
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(area)));
  if (pointer != nullptr) gdk_event_set_device(event, pointer);
  gboolean handled = FALSE;
  g_signal_emit_by_name(area, "scroll-event", &event->scroll, &handled);
  return handled == TRUE;
}

// Sends a press and release of `keyval` to the toplevel window through GTK,
// as the display server would deliver them.
void send_key(guint keyval, guint state = 0) {
  const ListPtr toplevels(gtk_window_list_toplevels());
  GtkWidget* toplevel = toplevels ? GTK_WIDGET(toplevels->data) : nullptr;
  if (toplevel == nullptr || gtk_widget_get_window(toplevel) == nullptr) return;
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    key_event(toplevel, type, keyval, static_cast<GdkModifierType>(state));
  }
}

Task<> check_input(App& c, WindowHandle<testing::TestEditor> handle, Outcome& outcome) {
  const auto fail = [&](int code, std::string why) { outcome.fail(c, code, std::move(why)); };
  Window* w = c.window(handle.id());
  if (w->coalesces_pointer_motion()) co_return fail(23, "pointer motion is merged");
  Driver driver(c, handle);
  if (auto clicked = driver.click("editor"); !clicked) co_return fail(24, "click: " + clicked.error());
  co_await c.timer(50ms);
  if (w->input_handler() == nullptr) co_return fail(25, "the focused editor has no input handler");
  auto text = [&] { return handle.root(c)->read(c).text; };

  send_key(GDK_KEY_a);
  if (text() != "a") co_return fail(26, "a plain key did not commit through the input method: \"" + text() + "\"");
  send_key(GDK_KEY_dead_acute);
  const bool composed = w->input_handler() != nullptr && w->input_handler()->marked_text_range().has_value();
  send_key(GDK_KEY_e);
  if (text() != "aé") co_return fail(27, "the dead key did not compose: \"" + text() + "\"");
  if (w->input_handler()->marked_text_range()) co_return fail(28, "the composition stayed open after its commit");

  c.write_to_clipboard(ClipboardItem::plain_text("剪贴板 text"));
  auto own = c.read_from_clipboard();
  if (!own || own->text() != "剪贴板 text") co_return fail(29, "the clipboard did not keep our text");
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "外部 text", -1);
  auto foreign = c.read_from_clipboard();
  if (!foreign || foreign->text() != "外部 text") co_return fail(30, "text another owner put on the clipboard was not read");
  // Another program's text with a NUL in it: every byte arrives, none after
  // the NUL is lost on the way.
  static constexpr std::string_view kWithNul("a\0b 后面", 10);
  static const GtkTargetEntry kUtf8[] = {{const_cast<gchar*>("UTF8_STRING"), 0, 0}};
  gtk_clipboard_set_with_data(
      gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), kUtf8, 1,
      [](GtkClipboard*, GtkSelectionData* data, guint, gpointer) {
        gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8, reinterpret_cast<const guchar*>(kWithNul.data()),
                               static_cast<gint>(kWithNul.size()));
      },
      nullptr, nullptr);
  auto nul = c.read_from_clipboard();
  if (!nul || nul->text() != std::string(kWithNul)) {
    co_return fail(31, "text with a NUL came off the clipboard cut short (" +
                           std::to_string(nul && nul->text() ? nul->text()->size() : 0) + " bytes)");
  }

  outcome.report = std::string("GTK_INPUT_OK text=") + text() + " preedit=" + (composed ? "yes" : "no");
  outcome.status = 0;
  c.window(handle.id())->request_close();
}

// Two controls of the content and a native child (a GTK entry, standing
// for a web page being operated) in the window's stage.
struct FocusView {
  FocusHandle first;
  FocusHandle second;
  int escapes = 0;
  AnyElement render(Window&, Context<FocusView>& cx) {
    return div()
        .size_full()
        .flex_row()
        .padding(px(20))
        .gap(px(20))
        .on_key_down(cx.listener<KeyDownEvent>([](FocusView& self, const KeyDownEvent& event, Window& window, Context<FocusView>&) {
          if (event.keystroke.key == "tab") {
            event.keystroke.modifiers.shift ? window.focus_previous() : window.focus_next();
          } else if (event.keystroke.key == "escape") {
            ++self.escapes;
          }
        }))
        .child(div().id("first").size(px(40)).track_focus(first).tab_stop(TabStop::Yes))
        .child(div().id("second").size(px(40)).track_focus(second).tab_stop(TabStop::Yes));
  }
};

// The platform window's GTK focus, and a native child put into its stage.
GtkWidget* gtk_focus() {
  const ListPtr toplevels(gtk_window_list_toplevels());
  return toplevels ? gtk_window_get_focus(GTK_WINDOW(toplevels->data)) : nullptr;
}

// A native child of the window that has the GTK focus keeps the keys it
// takes (typed text) and hands the focus keys back: Tab and Shift+Tab walk
// the content's controls, Escape reaches the content, and the content has
// the GTK focus again.
Task<> check_native_focus(App& c, WindowHandle<FocusView> handle, Outcome& outcome) {
  const auto fail = [&](int code, std::string why) { outcome.fail(c, code, std::move(why)); };
  Window* w = c.window(handle.id());
  auto* stage = static_cast<GtkWidget*>(w->platform_window()->native_part(NativePart::Stage));
  auto* area = static_cast<GtkWidget*>(w->platform_window()->native_part(NativePart::Content));
  GtkWidget* entry = gtk_entry_new();
  gtk_fixed_put(GTK_FIXED(stage), entry, 150, 20);
  gtk_widget_show(entry);
  const auto view = [&]() -> const FocusView& { return handle.root(c)->read(c); };
  const auto into_child = [&] {
    gtk_widget_grab_focus(entry);
    return gtk_focus() == entry;
  };

  if (!into_child()) co_return fail(93, "the native child did not take the GTK focus");
  send_key(GDK_KEY_x);
  if (std::string_view(gtk_entry_get_text(GTK_ENTRY(entry))) != "x") co_return fail(94, "a typed key did not stay in the native child");
  if (gtk_focus() != entry) co_return fail(95, "a typed key took the focus from the native child");

  send_key(GDK_KEY_Tab);
  if (gtk_focus() != area) co_return fail(96, "Tab left the GTK focus in the native widgets");
  if (w->focused() != view().first.id()) co_return fail(97, "Tab out of the native child did not reach the first control");
  send_key(GDK_KEY_Tab);
  if (w->focused() != view().second.id()) co_return fail(98, "the next Tab did not reach the second control");

  if (!into_child()) co_return fail(99, "the native child did not take the GTK focus again");
  send_key(GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK);
  if (gtk_focus() != area || w->focused() != view().first.id()) co_return fail(100, "Shift+Tab out of the native child did not go back");

  if (!into_child()) co_return fail(101, "the native child did not take the GTK focus a third time");
  send_key(GDK_KEY_Escape);
  if (gtk_focus() != area || view().escapes != 1) co_return fail(102, "Escape in the native child did not reach the content");

  outcome.report = "GTK_NATIVE_FOCUS_OK";
  outcome.status = 0;
  c.window(handle.id())->request_close();
}

Task<> check_window(App& c, WindowHandle<ProbeView> handle, Outcome& outcome) {
  const auto fail = [&](int code, std::string why) { outcome.fail(c, code, std::move(why)); };
  Window* w = c.window(handle.id());
  auto shot = w->capture();
  if (!shot) co_return fail(6, "capture: " + shot.error());
  if (shot->width < 320 || shot->height < 200) co_return fail(7, "captured " + std::to_string(shot->width) + "x" + std::to_string(shot->height));
  const Rgba background = shot->pixel(5, 5);
  const Rgba red = shot->pixel(40, 40);
  const Rgba button = shot->pixel(110, 50);
  if (!near(background, rgb(0x24282D)) || !near(red, rgb(0xD03030)) || !near(button, rgb(0x3050D0))) {
    co_return fail(8, "display shows " + describe(background) + " " + describe(red) + " " + describe(button));
  }
  Driver driver(c, handle);
  if (auto clicked = driver.click("button"); !clicked) co_return fail(9, "click: " + clicked.error());
  const auto frames = c.window(handle.id())->frame_count();
  if (!co_await frames_shown(c, handle, frames + 1)) co_return fail(10, "no frame after the click");
  co_await c.timer(100ms);
  auto after = c.window(handle.id())->capture();
  if (!after || !near(after->pixel(110, 50), rgb(0x30A030))) co_return fail(11, "the click did not show");
  // A wheel notch scrolls the list three lines of 20 px.
  const auto before_wheel = c.window(handle.id())->frame_count();
  if (!send_wheel_notch(190, 70)) co_return fail(12, "the drawing area took no wheel event");
  if (!co_await frames_shown(c, handle, before_wheel + 1)) co_return fail(13, "no frame after the wheel");
  auto scrolled = c.window(handle.id())->capture();
  if (!scrolled) co_return fail(14, "capture after the wheel: " + scrolled.error());
  if (!near(scrolled->pixel(190, 22), rgb(0xD03030))) {
    co_return fail(15, "after one notch the list's top shows " + describe(scrolled->pixel(190, 22)));
  }
  outcome.report = "GTK_WINDOW_OK frames=" + std::to_string(c.window(handle.id())->frame_count()) + " size=" +
                   std::to_string(shot->width) + "x" + std::to_string(shot->height);
  outcome.status = 0;
  c.window(handle.id())->request_close();  // as the close button; the last window closing quits
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "drop-source") return run_drop_source(argc, argv);
  auto platform = gtk_platform();
  if (!platform) {
    std::fprintf(stderr, "GTK_PROBE_FAILED %s\n", platform.error().c_str());
    return 3;
  }
  auto app = App::create(std::move(*platform));
  if (mode == "chooser") return run_chooser_probe(*app);
  if (mode == "drop") return run_drop_probe(*app, argv[0]);
  if (mode == "resize") return run_resize_probe(*app);
  if (mode == "busy") return run_busy_probe(*app);
  if (mode == "busy-timers") return run_busy_timers_probe(*app);
  if (mode == "input") {
    WindowOptions options;
    options.title = "toolkit input probe";
    options.size = {320, 120};
    return run_window_probe<testing::TestEditor>(
        *app, options, {20, 21, 22},
        [](Window&, App& c) {
          return c.new_entity<testing::TestEditor>([](Context<testing::TestEditor>& e) { return testing::TestEditor(e.focus_handle()); });
        },
        check_input);
  }
  if (mode == "native-focus") {
    WindowOptions options;
    options.title = "toolkit native focus probe";
    options.size = {320, 120};
    return run_window_probe<FocusView>(
        *app, options, {90, 91, 92},
        [](Window&, App& c) {
          return c.new_entity<FocusView>([](Context<FocusView>& e) { return FocusView{e.focus_handle(), e.focus_handle()}; });
        },
        check_native_focus);
  }
  WindowOptions options;
  options.title = "toolkit probe";
  options.size = {320, 200};
  options.background = rgb(0x24282D);
  return run_window_probe<ProbeView>(
      *app, options, {10, 4, 5}, [](Window&, App& c) { return c.make_entity<ProbeView>(); }, check_window);
}
