// Opens one GTK window through the toolkit with a single-line field and a
// board text box, and checks the road from real key events to the inputs:
// keys sent through GTK type into the focused field through the input
// method, Ctrl+A Ctrl+C then End Ctrl+V round-trips through GtkClipboard,
// and a dead-key composition in the box ends as one committed edit that one
// Ctrl+Z takes back. Prints "GTK_TEXT_INPUT_OK ..." and exits 0, or prints
// the reason and exits non-zero. Run by the GTK text input test under its
// own Xvfb.
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "drawn_window.h"
#include "text_input/actions.h"
#include "text_input/text_input.h"
#include "text_input/text_input_view.h"
#include "toolkit/glib_handles.h"
#include "toolkit/toolkit.h"

using namespace std::chrono_literals;
using workspace::input::TextInput;

namespace {

// The view holds handles to the same two entities it draws, so the script in `main` can read an
// input's content through the root while the window shows it.
struct ProbeRoot {
  toolkit::Entity<TextInput> field;
  toolkit::Entity<TextInput> box;
  toolkit::AnyElement render(toolkit::Window&, toolkit::Context<ProbeRoot>&) {
    return toolkit::div()
        .size_full()
        .flex_col()
        .gap(toolkit::px(10))
        .padding(toolkit::px(20))
        .child(toolkit::div().width(toolkit::px(300)).child(field))
        .child(toolkit::div().width(toolkit::px(300)).child(box));
  }
};

// Lets unique_ptr free the event with GDK's own function, which also drops the references the
// event holds.
struct GdkEventRelease {
  void operator()(GdkEvent* event) const { gdk_event_free(event); }
};

// A press and release of `keyval` with `state`, delivered through GTK as
// the display server would.
void press_key(guint keyval, guint state = 0) {
  // The caller owns the list but not the widgets in it. Taking the first entry is enough because
  // the probe opens a single window.
  const toolkit::ListPtr toplevels(gtk_window_list_toplevels());
  GtkWidget* toplevel = toplevels ? GTK_WIDGET(toplevels->data) : nullptr;
  // Without a realized window no key is sent; the caller notices when the expected text is
  // missing.
  if (toplevel == nullptr || gtk_widget_get_window(toplevel) == nullptr) return;
  GdkWindow* gdk_window = gtk_widget_get_window(toplevel);
  GdkDisplay* display = gdk_window_get_display(gdk_window);
  GdkDevice* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(display));
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    const std::unique_ptr<GdkEvent, GdkEventRelease> owned(gdk_event_new(type));
    GdkEvent* event = owned.get();
    // Freeing the event releases its window, so the event needs a reference of its own; without it
    // the toplevel's reference would be dropped.
    event->key.window = GDK_WINDOW(g_object_ref(gdk_window));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = keyval;
    event->key.state = state;
    GdkKeymapKey* listed = nullptr;
    gint count = 0;
    const bool found = gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &listed, &count);
    const toolkit::GlibMemory<GdkKeymapKey> keys(listed);
    // A key the current layout does not list keeps hardware code 0 and travels by its keyval
    // alone.
    if (found && count > 0) {
      event->key.hardware_keycode = static_cast<guint16>(keys.get()[0].keycode);
      event->key.group = static_cast<guint8>(keys.get()[0].group);
    }
    if (keyboard != nullptr) gdk_event_set_device(event, keyboard);
    // Dispatches the event before returning, which lets the script compare the text right after a
    // key press.
    gtk_main_do_event(event);
  }
}

}  // namespace

int main() {
  auto platform = toolkit::gtk_platform();
  if (!platform) {
    std::fprintf(stderr, "GTK_PROBE_FAILED %s\n", platform.error().c_str());
    return 3;
  }
  auto app = toolkit::App::create(std::move(*platform));
  workspace::input::bind_keys(*app);
  // Stands until the script records an outcome, so a run that ends early exits with 10 and an
  // empty reason.
  int status = 10;
  std::string report;
  // The successful path ends here too: it only asks its window to close, and closing the last
  // window quits the app.
  app->on_window_closed([](toolkit::App& cx) {
    if (cx.windows().empty()) cx.quit();
  });
  app->run([&](toolkit::App& cx) {
    toolkit::WindowOptions options;
    options.title = "text input probe";
    options.size = {360, 240};
    auto window = cx.open_window<ProbeRoot>(options, [](toolkit::Window&, toolkit::App& c) {
      auto field = c.new_entity<TextInput>([](TextInput::Context& e) { return TextInput::create("", "输入", e); });
      auto box = c.new_entity<TextInput>([](TextInput::Context& e) {
        TextInput input = TextInput::create("", "输入文字…", e);
        input.multiline = true;
        return input;
      });
      return c.make_entity<ProbeRoot>(ProbeRoot{field, box});
    });
    if (!window) {
      report = "open: " + window.error();
      status = 4;
      cx.quit();
      return;
    }
    // The handle is copied because `window` is local to this callback, while the coroutine resumes
    // after the callback has returned. `report` and `status` belong to `main` and outlive the run.
    cx.spawn([&, handle = *window](toolkit::App& c) -> toolkit::Task<> {
        // Records the reason and exit code and quits. Paired with co_return, it stops the script
        // at the first failure, so later steps never build on a wrong state.
        auto fail = [&](int code, std::string why) {
          report = std::move(why);
          status = code;
          c.quit();
        };
        if (co_await drawn_window::wait(c, handle, drawn_window::Drawn::Settled, 10s) == nullptr) co_return fail(5, "GTK never drew the window");
        co_await c.timer(100ms);
        toolkit::Driver driver(c, handle);
        const ProbeRoot& root = handle.root(c)->read(c);
        // Reads the entity anew at each call, since every key press may have changed the content.
        auto field = [&] { return root.field.read(c).content.str(); };
        auto box = [&] { return root.box.read(c).content.str(); };

        if (auto clicked = driver.click(workspace::input::kFieldId); !clicked) co_return fail(6, "click: " + clicked.error());
        co_await c.timer(50ms);
        press_key(GDK_KEY_a);
        press_key(GDK_KEY_b);
        if (field() != "ab") co_return fail(7, "keys did not type into the field: \"" + field() + "\"");
        press_key(GDK_KEY_a, GDK_CONTROL_MASK);
        press_key(GDK_KEY_c, GDK_CONTROL_MASK);
        auto copied = c.read_from_clipboard();
        if (!copied || copied->text() != "ab") co_return fail(8, "Ctrl+C did not put the selection on the clipboard");
        // Replaces the copied "ab" with two lines from outside the field, so the paste also tests
        // line breaks.
        gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "x\r\ny", -1);
        // Ctrl+A left "ab" selected. End drops the selection, so the paste appends; otherwise it
        // would replace the text and give "x y".
        press_key(GDK_KEY_End);
        press_key(GDK_KEY_v, GDK_CONTROL_MASK);
        // The CRLF pair becomes one space in the single-line field: "ab" followed by "x\r\ny"
        // reads "abx y".
        if (field() != "abx y") co_return fail(9, "Ctrl+V did not paste one line: \"" + field() + "\"");

        if (auto clicked = driver.click(workspace::input::kBoardTextId); !clicked) co_return fail(10, "click: " + clicked.error());
        co_await c.timer(50ms);
        press_key(GDK_KEY_dead_acute);
        // Only recorded, not required: it is printed as preedit=yes or no, and the probe passes
        // either way. What must hold is the committed letter and a closed composition.
        const bool composed = root.box.read(c).marked_range.has_value();
        press_key(GDK_KEY_e);
        if (box() != "é") co_return fail(11, "the dead key did not compose: \"" + box() + "\"");
        if (root.box.read(c).marked_range) co_return fail(12, "the composition stayed open");
        // The box started empty and untouched, so the stack holds the composition alone. Two
        // entries would mean that the accent and the letter were recorded separately, and one
        // Ctrl+Z would not undo both.
        if (root.box.read(c).undo_stack.size() != 1) {
          co_return fail(13, "the composition made " + std::to_string(root.box.read(c).undo_stack.size()) + " undo steps");
        }
        press_key(GDK_KEY_z, GDK_CONTROL_MASK);
        if (!box().empty()) co_return fail(14, "Ctrl+Z did not take the composed letter back: \"" + box() + "\"");

        report = "GTK_TEXT_INPUT_OK field=" + field() + " preedit=" + (composed ? "yes" : "no");
        status = 0;
        // Closing the window, rather than quitting directly, takes the normal route through the
        // window-closed handler.
        c.window(handle.id())->request_close();
      })
        .detach();
  });
  // Success goes to stdout and a failure, with its prefix, to stderr, so a caller can tell them
  // apart by stream as well as by exit code.
  std::fprintf(status == 0 ? stdout : stderr, "%s\n", status == 0 ? report.c_str() : ("GTK_PROBE_FAILED " + report).c_str());
  return status;
}
