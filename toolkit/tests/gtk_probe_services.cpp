// The platform services under GTK on the probe's own Xvfb, one mode each:
//
// "chooser": the system's prompt for paths. The probe's session has no
// desktop portal, so GtkFileChooserNative shows GTK's own file chooser
// dialog; the probe finds it among its toplevels, checks its title, action,
// multiple choice and filters, and answers it as a person would: two files,
// one folder, a cancel, and a window that closes first. Prints
// "GTK_CHOOSER_OK ...".
//
// "drop": files dragged in from another program over a full XDND exchange.
// A second process ("drop-source") shows a plain GTK window that offers
// text/uri-list (two files and a web address); the pointer moves by XTEST
// (xdotool) from it onto the target element, and once more onto a spot
// without one. Prints "GTK_DROP_OK ...".
//
// "resize": the window resized from the program, 1280×800 → 1000×720 → back,
// then below its minimum. Prints "GTK_RESIZE_OK ...".
//
// "busy": the app's loop kept busy by a task that is always due, while a
// GLib source at G_PRIORITY_HIGH_IDLE waits (the priority at which a web
// view hands over its page's messages and answers). Prints "GTK_BUSY_OK
// heard=yes" once that source ran while the loop was still busy.
//
// "busy-timers": two loops whose steps take longer than the timers they
// then wait for, so that one's timer comes due while the other runs (a
// machine slower than the app's own periods); the GLib source is added from
// inside the toolkit's turn. Prints "GTK_BUSY_TIMERS_OK heard=yes" once it
// ran while the loops were still busy.
#include <fcntl.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>
#include <string>
#include <string_view>
#include <vector>

#include "child_process.h"
#include "gtk_probe_kit.h"
#include "toolkit/glib_handles.h"

extern char** environ;

namespace gtk_probe {

namespace {

using Paths = std::vector<std::filesystem::path>;

// Polls `condition` every 10 ms for at most 30 s (a loaded machine starts a
// second GTK program slowly); whether it came true.
Task<bool> until(App& app, std::function<bool()> condition) {
  for (int i = 0; i < 3000; ++i) {
    if (condition()) co_return true;
    co_await app.timer(10ms);
  }
  co_return condition();
}

// A folder of the probe's own, removed with it.
struct Scratch {
  std::filesystem::path root;
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "toolkit-probe-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) root = pattern;
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch() {
    std::error_code ignored;
    if (!root.empty()) std::filesystem::remove_all(root, ignored);
  }
  std::filesystem::path file(const std::string& name) {
    std::ofstream(root / name) << name;
    return root / name;
  }
  std::filesystem::path folder(const std::string& name) {
    std::filesystem::create_directory(root / name);
    return root / name;
  }
};

std::string text_of(const PathAnswer& answer) {
  if (!answer) return "error " + answer.error();
  if (!*answer) return "nothing";
  std::string text;
  // Appends rather than "[" + ... + "]": GCC 12 sees a false overlap in the
  // temporary's insert at the front (-Wrestrict) once optimising.
  for (const auto& path : **answer) text.append("[").append(path.string()).append("]");
  return text;
}

struct Blank {
  AnyElement render(Window&, Context<Blank>&) { return div().size_full().background(rgb(0xF4F7FB)); }
};

// GTK's file chooser dialog on show, if one is.
GtkWidget* shown_chooser() {
  const ListPtr toplevels(gtk_window_list_toplevels());
  for (GList* node = toplevels.get(); node != nullptr; node = node->next) {
    GtkWidget* widget = GTK_WIDGET(node->data);
    if (GTK_IS_FILE_CHOOSER_DIALOG(widget) && gtk_widget_get_visible(widget)) return widget;
  }
  return nullptr;
}

struct EventRelease {
  void operator()(GdkEvent* event) const { gdk_event_free(event); }  // also drops the event's window reference
};
using EventPtr = std::unique_ptr<GdkEvent, EventRelease>;


// GTK's complaints while a check runs.
struct GtkCriticals {
  GtkCriticals() {
    handler = g_log_set_handler("Gtk", static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING), &heard, &texts);
  }
  ~GtkCriticals() { g_log_remove_handler("Gtk", handler); }
  GtkCriticals(const GtkCriticals&) = delete;
  GtkCriticals& operator=(const GtkCriticals&) = delete;
  static void heard(const gchar*, GLogLevelFlags, const gchar* message, gpointer data) {
    static_cast<std::vector<std::string>*>(data)->emplace_back(message != nullptr ? message : "");
  }
  std::vector<std::string> texts;
  guint handler = 0;
};

Task<GtkWidget*> chooser_shown(App& app) {
  co_await until(app, [] { return shown_chooser() != nullptr; });
  co_return shown_chooser();
}

std::vector<std::string> filter_names(GtkFileChooser* chooser) {
  std::vector<std::string> names;
  GSList* filters = gtk_file_chooser_list_filters(chooser);  // the list is ours, the filters are not
  for (GSList* node = filters; node != nullptr; node = node->next) {
    const char* name = gtk_file_filter_get_name(GTK_FILE_FILTER(node->data));
    names.emplace_back(name != nullptr ? name : "");
  }
  g_slist_free(filters);
  return names;
}

std::vector<std::string> chosen_names(GtkFileChooser* chooser) {
  std::vector<std::string> names;
  GSList* files = gtk_file_chooser_get_filenames(chooser);
  for (GSList* node = files; node != nullptr; node = node->next) names.emplace_back(static_cast<const char*>(node->data));
  g_slist_free_full(files, g_free);
  return names;
}

Task<bool> answered(App& app, const Task<PathAnswer>& task) {
  co_return co_await until(app, [&] { return task.ready(); });
}

Task<> check_chooser(App& c, WindowHandle<Blank> handle, Outcome& outcome) {
  const auto fail = [&](int code, std::string why) { outcome.fail(c, code, std::move(why)); };
  Scratch scratch;
  if (scratch.root.empty()) co_return fail(40, "no scratch folder");
  const auto first = scratch.file("甲 1.pdf");
  const auto second = scratch.file("b.pdf");
  Window* w = c.window(handle.id());
  auto* toplevel = static_cast<GtkWindow*>(w->platform_window()->native_part(NativePart::Toplevel));

  // Two files, with the title, action, several and filters as asked.
  PathPrompt files;
  files.title = "发送 PDF\xff";
  files.several = true;
  files.filters = {{"PDF 文档", {"*.pdf"}}, {"所有文件", {"*"}}};
  auto files_task = w->prompt_for_paths(files);
  GtkWidget* dialog = co_await chooser_shown(c);
  if (dialog == nullptr) co_return fail(41, "no file chooser dialog showed");
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  const std::string title = gtk_window_get_title(GTK_WINDOW(dialog)) != nullptr ? gtk_window_get_title(GTK_WINDOW(dialog)) : "";
  if (title != "发送 PDF\xEF\xBF\xBD") co_return fail(42, "title \"" + title + "\"");
  if (gtk_file_chooser_get_action(chooser) != GTK_FILE_CHOOSER_ACTION_OPEN) co_return fail(43, "not an open action");
  if (!gtk_file_chooser_get_select_multiple(chooser)) co_return fail(44, "several not allowed");
  if (filter_names(chooser) != std::vector<std::string>{"PDF 文档", "所有文件"}) co_return fail(45, "filters differ");
  {
    // Ctrl+L opens the location bar with the focus in it, and its keys
    // meet a realized bar: GTK says nothing.
    if (!co_await until(c, [&] { return gtk_widget_get_mapped(dialog) == TRUE; })) co_return fail(66, "the chooser never mapped");
    GtkCriticals criticals;
    key_event(dialog, GDK_KEY_PRESS, GDK_KEY_Control_L, static_cast<GdkModifierType>(0));
    key_event(dialog, GDK_KEY_PRESS, GDK_KEY_l, GDK_CONTROL_MASK);
    key_event(dialog, GDK_KEY_RELEASE, GDK_KEY_l, GDK_CONTROL_MASK);
    key_event(dialog, GDK_KEY_RELEASE, GDK_KEY_Control_L, GDK_CONTROL_MASK);
    key_event(dialog, GDK_KEY_PRESS, GDK_KEY_slash, static_cast<GdkModifierType>(0));
    key_event(dialog, GDK_KEY_RELEASE, GDK_KEY_slash, static_cast<GdkModifierType>(0));
    co_await c.timer(50ms);
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(dialog));
    if (focus == nullptr || !GTK_IS_ENTRY(focus)) co_return fail(67, "Ctrl+L put the focus in no location bar");
    if (!std::string_view(gtk_entry_get_text(GTK_ENTRY(focus))).starts_with("/")) {
      co_return fail(68, std::string("the typed key did not reach the location bar: ") + gtk_entry_get_text(GTK_ENTRY(focus)));
    }
    if (!criticals.texts.empty()) co_return fail(69, "GTK complained: " + criticals.texts.front());
  }
  if (gtk_window_get_transient_for(GTK_WINDOW(dialog)) != toplevel) co_return fail(46, "not transient for the window");
  if (!w->path_prompt() || w->path_prompt()->title != title) co_return fail(47, "the window shows other options");
  gtk_file_chooser_set_current_folder(chooser, scratch.root.c_str());
  // The dialog loads its folder in the background; a choice made before it
  // finished may be dropped, so it is made again until it shows. (Each
  // selection of one file replaces the last: both are chosen as all of the
  // folder.)
  if (!co_await until(c, [&] {
        if (chosen_names(chooser).size() == 2) return true;
        const GlibMemory<char> shown(gtk_file_chooser_get_current_folder(chooser));
        if (shown && scratch.root == shown.get()) gtk_file_chooser_select_all(chooser);
        return false;
      })) {
    const GlibMemory<char> folder_now(gtk_file_chooser_get_current_folder(chooser));
    std::string names;
    for (const auto& name : chosen_names(chooser)) names += "[" + name + "]";
    co_return fail(48, "the two files were not chosen in the dialog: folder " + std::string(folder_now ? folder_now.get() : "none") +
                           " chosen " + names);
  }
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  if (!co_await answered(c, files_task)) co_return fail(49, "no answer after accepting two files");
  const PathAnswer& two = *files_task.result();
  if (!two || !*two || (*two)->size() != 2) co_return fail(50, "two files answered " + text_of(two));
  for (const auto& path : **two) {
    if (path != first && path != second) co_return fail(51, "an unknown file answered " + text_of(two));
  }

  // One folder.
  const auto folder = scratch.folder("课件");
  PathPrompt folders;
  folders.title = "选择课件文件夹（根目录有 index.html）";
  folders.files = false;
  folders.folders = true;
  auto folder_task = w->prompt_for_paths(folders);
  dialog = co_await chooser_shown(c);
  if (dialog == nullptr) co_return fail(52, "no folder chooser showed");
  chooser = GTK_FILE_CHOOSER(dialog);
  if (gtk_file_chooser_get_action(chooser) != GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER) co_return fail(53, "not a folder action");
  if (gtk_file_chooser_get_select_multiple(chooser)) co_return fail(54, "several allowed for one folder");
  if (!filter_names(chooser).empty()) co_return fail(55, "filters without any asked");
  gtk_file_chooser_set_current_folder(chooser, scratch.root.c_str());
  co_await until(c, [&] {
    if (chosen_names(chooser) == std::vector<std::string>{folder.string()}) return true;
    gtk_file_chooser_select_filename(chooser, folder.c_str());
    return false;
  });
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  if (!co_await answered(c, folder_task)) co_return fail(56, "no answer after accepting a folder");
  if (*folder_task.result() != PathAnswer(Paths{folder})) co_return fail(57, "folder answered " + text_of(*folder_task.result()));

  // A cancel answers nothing.
  auto cancel_task = w->prompt_for_paths(files);
  dialog = co_await chooser_shown(c);
  if (dialog == nullptr) co_return fail(58, "no chooser showed to cancel");
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  if (!co_await answered(c, cancel_task)) co_return fail(59, "no answer after cancelling");
  if (*cancel_task.result() != PathAnswer(std::nullopt)) co_return fail(60, "cancel answered " + text_of(*cancel_task.result()));

  // A window closing first takes its chooser with it and answers nothing.
  WindowOptions options;
  options.title = "second window";
  options.size = {300, 200};
  auto other = c.open_window<Blank>(options, [](Window&, App& cx) { return cx.make_entity<Blank>(); });
  if (!other || !co_await frames_shown(c, *other, 1)) co_return fail(61, "the second window did not show");
  auto closed_task = c.window(other->id())->prompt_for_paths(files);
  if (co_await chooser_shown(c) == nullptr) co_return fail(62, "no chooser showed over the second window");
  c.window(other->id())->remove_window();
  if (!co_await answered(c, closed_task)) co_return fail(63, "no answer after the window closed");
  if (*closed_task.result() != PathAnswer(std::nullopt)) co_return fail(64, "closing answered " + text_of(*closed_task.result()));
  co_await c.timer(50ms);
  if (shown_chooser() != nullptr) co_return fail(65, "the chooser outlived its window");

  outcome.report = "GTK_CHOOSER_OK files=2 folder=1 cancel=yes closed=yes";
  outcome.status = 0;
  c.window(handle.id())->request_close();
}

// --- Drop ----------------------------------------------------------------------

// Runs a program to its end; whether it succeeded.
bool run_tool(std::vector<std::string> arguments) {
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The pointer, moved and pressed through XTEST as a person's hand would.
bool pointer_to(Point at) { return run_tool({"xdotool", "mousemove", std::to_string(static_cast<int>(at.x)), std::to_string(static_cast<int>(at.y))}); }
bool button(const char* how) { return run_tool({"xdotool", how, "1"}); }

// What the other program prints, read as it comes without blocking.
struct Feed {
  int fd = -1;
  std::string text;
  void pump() {
    char buffer[4096];
    while (true) {
      const auto n = ::read(fd, buffer, sizeof(buffer));
      if (n <= 0) return;
      text.append(buffer, static_cast<std::size_t>(n));
    }
  }
  std::size_t count(std::string_view line) const {
    std::size_t found = 0;
    for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++found;
    return found;
  }
};

Task<bool> printed(App& app, Feed& feed, std::string_view line, std::size_t times = 1) {
  co_return co_await until(app, [&] {
    feed.pump();
    return feed.count(line) >= times;
  });
}

constexpr std::uint32_t kHover = 0x30A030;

struct DropView {
  std::vector<Paths> drops;
  AnyElement render(Window&, Context<DropView>& cx) {
    return div().size_full().background(rgb(0xF4F7FB)).child(
        div()
            .id("target")
            .absolute()
            .left(px(50))
            .top(px(50))
            .size(px(200))
            .background(white())
            .drag_over<ExternalPaths>([](StyleOverlay& s) { s.background(rgb(kHover)); })
            .on_drop<ExternalPaths>(cx.listener<ExternalPaths>([](DropView& self, const ExternalPaths& dropped, Window&, Context<DropView>& c) {
              self.drops.push_back(dropped.paths);
              c.notify();
            })));
  }
};

// Whether the last frame shows `colour` at `at` (copying a frame is slow
// under the sanitizers: only once nothing is left to draw).
bool target_looks(Window& window, Point at, std::uint32_t colour) {
  if (window.dirty()) return false;
  auto frame = window.frame_raster();
  return frame && !window.dirty() && near(frame->pixel(static_cast<int>(at.x), static_cast<int>(at.y)), rgb(colour));
}

// Presses on the source window and moves far enough to start its drag.
Task<bool> start_drag(App& app, Feed& feed, Point source, std::size_t drags) {
  if (!pointer_to(source) || !button("mousedown")) co_return false;
  for (int step = 1; step <= 4; ++step) pointer_to({source.x + 6.0f * step, source.y + 4.0f * step});
  co_return co_await printed(app, feed, "SOURCE_BEGIN", drags);
}

// Moves the dragging pointer to `to` in a few steps.
void glide(Point from, Point to) {
  for (int step = 1; step <= 4; ++step) {
    const float t = static_cast<float>(step) / 4;
    pointer_to({from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
  }
  pointer_to({to.x + 1, to.y + 1});
}

void trace(const char* step) {
  if (std::getenv("TOOLKIT_PROBE_TRACE") != nullptr) std::fprintf(stderr, "probe: %s\n", step);
}

Task<> check_drop(App& c, WindowHandle<DropView> handle, Outcome& outcome, const char* program) {
  const auto fail = [&](int code, std::string why) { outcome.fail(c, code, std::move(why)); };
  Scratch scratch;
  if (scratch.root.empty()) co_return fail(70, "no scratch folder");
  const auto first = scratch.file("课件 1.pdf");
  const auto second = scratch.file("b#2.png");
  auto [pid, fd] = child_process::start({program, "drop-source", first.string(), second.string()},
                                        child_process::current_environment({}), child_process::Streams::OutputPiped);
  if (pid <= 0) co_return fail(71, "the source program did not start");
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  Feed feed{fd, {}};
  struct Stop {
    pid_t pid;
    int fd;
    ~Stop() {
      ::kill(pid, SIGTERM);
      child_process::wait_for(pid, std::chrono::seconds(10));
      ::close(fd);
    }
  } stop{pid, fd};

  trace("if (!co_await printed(c, feed,");
  if (!co_await printed(c, feed, "SOURCE_READY")) co_return fail(72, "the source window never showed: " + feed.text);
  int sx = 0, sy = 0, sw = 0, sh = 0;
  const auto ready = feed.text.find("SOURCE_READY");
  if (std::sscanf(feed.text.c_str() + ready, "SOURCE_READY %d %d %d %d", &sx, &sy, &sw, &sh) != 4) co_return fail(73, "source: " + feed.text);
  const Point source{static_cast<float>(sx + sw / 2), static_cast<float>(sy + sh / 2)};

  Window* w = c.window(handle.id());
  const Point origin = w->bounds().origin;
  auto target_info = w->find("target");
  if (!target_info) co_return fail(74, "no target element");
  const Point target_local = target_info->bounds.center();
  const Point target{origin.x + target_local.x, origin.y + target_local.y};
  const Point empty_local{450, 300};
  const Point empty{origin.x + empty_local.x, origin.y + empty_local.y};

  trace("// Onto the target: it lights ");
  // Onto the target: it lights up while the files hover, takes them on the drop.
  if (!co_await start_drag(c, feed, source, 1)) co_return fail(75, "the source's drag did not begin: " + feed.text);
  trace("glide(source, target);");
  glide(source, target);
  if (std::getenv("TOOLKIT_PROBE_TRACE") != nullptr) {
    co_await c.timer(3s);
    auto frame = w->frame_raster();
    std::fprintf(stderr, "probe: hovering %d dirty %d frames %d pointer %.0f,%.0f target %.0f,%.0f shows %s\n", w->has_external_drag() ? 1 : 0,
                 w->dirty() ? 1 : 0, static_cast<int>(w->frame_count()), static_cast<double>(w->pointer_position().x),
                 static_cast<double>(w->pointer_position().y), static_cast<double>(target_local.x), static_cast<double>(target_local.y),
                 frame ? describe(frame->pixel(static_cast<int>(target_local.x), static_cast<int>(target_local.y))).c_str() : "-");
  }
  if (!co_await until(c, [&] { return w->has_external_drag() && target_looks(*w, target_local, kHover); })) {
    auto frame = w->frame_raster();
    co_return fail(76, std::string("the target showed no drag-over look; hovering ") + (w->has_external_drag() ? "yes" : "no") +
                           " shows " + (frame ? describe(frame->pixel(static_cast<int>(target_local.x), static_cast<int>(target_local.y))) : "nothing") +
                           " at " + std::to_string(target.x) + "," + std::to_string(target.y));
  }
  trace("button(mouseup);");
  button("mouseup");
  if (!co_await printed(c, feed, "SOURCE_END delivered")) co_return fail(77, "the source did not hear the drop taken: " + feed.text);
  const auto drops = [&] { return handle.root(c)->read(c).drops; };
  co_await until(c, [&] { return !drops().empty(); });
  if (drops() != std::vector<Paths>{{first, second}}) {
    co_return fail(78, "the target got " + std::to_string(drops().size()) + " drops" +
                           (drops().empty() ? "" : ": " + text_of(PathAnswer(drops().front()))));
  }
  if (!co_await until(c, [&] { return target_looks(*w, target_local, 0xFFFFFF); })) co_return fail(79, "the drag-over look stayed after the drop");

  trace("// Onto a spot that takes noth");
  // Onto a spot that takes nothing: the source hears a refusal.
  if (!co_await start_drag(c, feed, source, 2)) co_return fail(80, "the second drag did not begin: " + feed.text);
  trace("glide(source, empty);");
  glide(source, empty);
  if (!co_await until(c, [&] { return w->has_external_drag(); })) co_return fail(81, "the window never saw the second drag");
  trace("button(mouseup);");
  button("mouseup");
  if (!co_await printed(c, feed, "SOURCE_END refused")) co_return fail(82, "the source was not told of the refusal: " + feed.text);
  co_await c.timer(100ms);
  if (drops().size() != 1) co_return fail(83, "a refused drop was delivered");
  if (w->has_external_drag()) co_return fail(84, "the drag stayed after it ended");

  outcome.report = "GTK_DROP_OK paths=2 over=yes refused=yes";
  outcome.status = 0;
  w->request_close();
}

// --- Resize --------------------------------------------------------------------

struct Bar {
  AnyElement render(Window&, Context<Bar>&) {
    return div().size_full().child(div().id("bar").width_full().height(px(20)).background(rgb(0x4D7396)));
  }
};

Task<> check_resize(App& c, WindowHandle<Bar> handle, Outcome& outcome) {
  const auto fail = [&](int code, std::string why) { outcome.fail(c, code, std::move(why)); };
  Window* w = c.window(handle.id());
  std::string report = "GTK_RESIZE_OK";
  struct Step {
    Size asked;
    Size given;
  };
  const Step steps[] = {{{1000, 720}, {1000, 720}}, {{1280, 800}, {1280, 800}}, {{900, 600}, {1000, 720}}};
  int code = 90;
  for (const Step& step : steps) {
    const auto frames = w->frame_count();
    w->resize(step.asked);
    const bool followed = co_await until(c, [&] { return w->viewport_size() == step.given && w->frame_count() > frames && !w->dirty(); });
    const std::string size = std::to_string(static_cast<int>(step.given.width)) + "x" + std::to_string(static_cast<int>(step.given.height));
    if (!followed) co_return fail(code, "no frame at " + size);
    auto bar = w->find("bar");
    if (!bar || bar->bounds.size.width != step.given.width) co_return fail(code + 1, "the bar did not follow to " + size);
    co_await c.timer(50ms);
    auto shot = w->capture();
    if (!shot || shot->width != static_cast<int>(step.given.width) || shot->height != static_cast<int>(step.given.height)) {
      co_return fail(code + 2, "the display shows " + (shot ? std::to_string(shot->width) + "x" + std::to_string(shot->height) : shot.error()));
    }
    if (!near(shot->pixel(static_cast<int>(step.given.width) - 2, 10), rgb(0x4D7396))) co_return fail(code + 3, "the bar's end is not shown at " + size);
    report += " " + size;
    code += 4;
  }
  outcome.report = report;
  outcome.status = 0;
  w->request_close();
}

// --- The other program of the drop -----------------------------------------------

struct SourceState {
  std::vector<std::string> uris;
  bool failed = false;
  bool ready = false;
};

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

void key_event(GtkWidget* toplevel, GdkEventType type, guint keyval, GdkModifierType state) {
  GdkWindow* gdk_window = gtk_widget_get_window(toplevel);
  if (gdk_window == nullptr) return;
  GdkDisplay* display = gdk_window_get_display(gdk_window);
  const EventPtr owned(gdk_event_new(type));
  GdkEvent* event = owned.get();
  event->key.window = GDK_WINDOW(g_object_ref(gdk_window));
  event->key.send_event = TRUE;
  event->key.time = GDK_CURRENT_TIME;
  event->key.keyval = keyval;
  event->key.state = state;
  GdkKeymapKey* listed = nullptr;
  gint count = 0;
  const bool found = gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &listed, &count);
  const GlibMemory<GdkKeymapKey> keys(listed);
  if (found && count > 0) {
    event->key.hardware_keycode = static_cast<guint16>(keys.get()[0].keycode);
    event->key.group = static_cast<guint8>(keys.get()[0].group);
  }
  if (GdkDevice* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(display))) gdk_event_set_device(event, keyboard);
  gtk_main_do_event(event);
}

int run_chooser_probe(App& app) {
  WindowOptions options;
  options.title = "toolkit chooser probe";
  options.size = {400, 300};
  return run_window_probe<Blank>(app, options, {30, 31, 32}, [](Window&, App& c) { return c.make_entity<Blank>(); }, check_chooser);
}

int run_drop_probe(App& app, const char* program) {
  WindowOptions options;
  options.title = "toolkit drop probe";
  options.size = {600, 400};
  options.origin = Point{20, 20};
  return run_window_probe<DropView>(app, options, {33, 34, 35}, [](Window&, App& c) { return c.make_entity<DropView>(); },
                                    [program](App& c, WindowHandle<DropView> handle, Outcome& outcome) {
                                      return check_drop(c, handle, outcome, program);
                                    });
}

int run_resize_probe(App& app) {
  WindowOptions options;
  options.title = "toolkit resize probe";
  options.size = {1280, 800};
  options.min_size = Size{1000, 720};
  options.origin = Point{0, 0};
  return run_window_probe<Bar>(app, options, {36, 37, 38}, [](Window&, App& c) { return c.make_entity<Bar>(); }, check_resize);
}

namespace {

// A GLib source at the priority at which a web view hands over its page's
// messages and answers; `heard` goes up once it ran.
void listen_at_high_idle(bool& heard) {
  g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      +[](gpointer data) {
        *static_cast<bool*>(data) = true;
        return G_SOURCE_REMOVE;
      },
      &heard, nullptr);
}

}  // namespace

int run_busy_probe(App& app) {
  struct Busy {
    bool heard = false;
    int turns = 0;
  } busy;
  // Enough turns of an always-due loop that a starved source shows.
  constexpr int kTurns = 2000;
  Outcome outcome{40, "the app stopped before the busy loop ended"};
  app.run([&](App& cx) {
    listen_at_high_idle(busy.heard);
    cx.spawn([&](App& c) -> Task<> {
        while (!busy.heard && busy.turns < kTurns) {
          ++busy.turns;
          co_await c.timer(0ms);
        }
        if (!busy.heard) co_return outcome.fail(c, 41, "a waiting GLib source never ran while the loop was busy");
        outcome = {0, "GTK_BUSY_OK heard=yes"};
        c.quit();
      })
        .detach();
  });
  std::printf("%s\n", outcome.report.c_str());
  return outcome.status;
}

int run_busy_timers_probe(App& app) {
  struct Busy {
    bool heard = false;
    bool added = false;
    int steps = 0;
  } busy;
  constexpr int kSteps = 400;
  Outcome outcome{40, "the app stopped before the busy loops ended"};
  app.run([&](App& cx) {
    for (int loop = 0; loop < 2; ++loop) {
      cx.spawn([&](App& c) -> Task<> {
          while (!busy.heard && busy.steps < kSteps) {
            ++busy.steps;
            if (busy.steps == 10 && !busy.added) {
              busy.added = true;
              listen_at_high_idle(busy.heard);
            }
            // A step slower than the timer it then waits for.
            std::this_thread::sleep_for(3ms);
            co_await c.timer(1ms);
          }
          if (busy.heard) {
            outcome = {0, "GTK_BUSY_TIMERS_OK heard=yes"};
          } else if (outcome.status != 0) {
            outcome = {41, "a waiting GLib source never ran while timers kept coming due"};
          }
          c.quit();
        })
          .detach();
    }
  });
  std::printf("%s\n", outcome.report.c_str());
  return outcome.status;
}

// A plain GTK window that offers its arguments' files and a web address as
// text/uri-list to whatever it is dragged onto, and says on its output when
// it is shown, when a drag begins and how each ends.
int run_drop_source(int argc, char** argv) {
  if (!gtk_init_check(nullptr, nullptr)) return 3;
  SourceState state;
  for (int i = 2; i < argc; ++i) {
    const GlibMemory<gchar> uri(g_filename_to_uri(argv[i], nullptr, nullptr));
    if (uri) state.uris.emplace_back(uri.get());
  }
  state.uris.emplace_back("http://example.com/lesson.pdf");
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "drop source");
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 200);
  gtk_window_move(GTK_WINDOW(window), 760, 200);
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), box);
  gtk_container_add(GTK_CONTAINER(box), gtk_label_new("拖我"));
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, nullptr, 0, GDK_ACTION_COPY);
  gtk_drag_source_add_uri_targets(box);
  g_signal_connect(box, "drag-begin", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gpointer data) {
                     static_cast<SourceState*>(data)->failed = false;
                     say("SOURCE_BEGIN");
                   }),
                   &state);
  g_signal_connect(box, "drag-data-get",
                   G_CALLBACK(+[](GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer user) {
                     auto* source = static_cast<SourceState*>(user);
                     std::vector<gchar*> uris;
                     for (auto& uri : source->uris) uris.push_back(uri.data());
                     uris.push_back(nullptr);
                     gtk_selection_data_set_uris(data, uris.data());
                   }),
                   &state);
  g_signal_connect(box, "drag-failed", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, GtkDragResult, gpointer data) -> gboolean {
                     static_cast<SourceState*>(data)->failed = true;
                     return TRUE;  // no animation back
                   }),
                   &state);
  g_signal_connect(box, "drag-end", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gpointer data) {
                     say(static_cast<SourceState*>(data)->failed ? "SOURCE_END refused" : "SOURCE_END delivered");
                   }),
                   &state);
  g_signal_connect(box, "draw", G_CALLBACK(+[](GtkWidget* widget, cairo_t*, gpointer data) -> gboolean {
                     auto* source = static_cast<SourceState*>(data);
                     if (source->ready) return FALSE;
                     source->ready = true;
                     int x = 0;
                     int y = 0;
                     gdk_window_get_origin(gtk_widget_get_window(gtk_widget_get_toplevel(widget)), &x, &y);
                     GtkAllocation allocation;
                     gtk_widget_get_allocation(widget, &allocation);
                     say("SOURCE_READY " + std::to_string(x + allocation.x) + " " + std::to_string(y + allocation.y) + " " +
                         std::to_string(allocation.width) + " " + std::to_string(allocation.height));
                     return FALSE;
                   }),
                   &state);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}

}  // namespace gtk_probe
